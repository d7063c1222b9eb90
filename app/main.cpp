/*
 * Starts the user interface, runs the main dialog and then exits with 0.
 */
#include "app/stamp_app.h"
#include "platform/ui/app.h"

int main(int argc, char** argv)
{
    ui::Application app(argc, argv, "pelorin");
    CStampApp theApp;
    theApp.InitInstance();
    return 0;
}
