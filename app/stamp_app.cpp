/*
 * Shows the main dialog and returns once it is closed.
 */
#include "app/stamp_app.h"

#include "app/stamp_dlg.h"

bool CStampApp::InitInstance()
{
    CStampDlg dlg;
    dlg.DoModal();
    return false;
}
