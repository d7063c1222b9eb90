/*
 * Builds the page of image stamps, where a stamp is a picture path with separate width and height
 * scales in percent. Adding goes from the file picker through a check that the picture can be read
 * to AppendStamp. The scale boxes pass what is typed or chosen on to ScaleTyped and ScaleChosen,
 * and ShowStamp works the other way, putting a record into the controls and filling in missing
 * scales.
 */
#include "app/image_stamp_page.h"

#include "app/recent_folders.h"
#include "app/stamping_run.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/ui/modal.h"

// Pairs of a label and its patterns, parted by bars and closed by a double bar; patterns within a
// pair are parted by semicolons. A new picture type needs a pair of its own and a place in both
// the label and the patterns of the first pair, or "All Image Files" will not show it.
const char* const kImageFileFilter =
    "All Image Files (*.jpg;*.jpeg;*.gif;*.tif;*.tiff;*.png;*.tga;*.pcx;*.bmp;*.emf;*.wmf;*.j2k;*.jp2;*.mng;*.jng;"
    "*.ico;*.wbmp;*.jbg;*.pgx;*.ras;*.pnm;*.pgm;*.ppm)|*.jpg;*.jpeg;*.gif;*.tif;*.tiff;*.png;*.tga;*.pcx;*.bmp;*.emf;"
    "*.wmf;*.j2k;*.jp2;*.mng;*.jng;*.ico;*.wbmp;*.jbg;*.pgx;*.ras;*.pnm;*.pgm;*.ppm|"
    "JPG File (*.jpg;*.jpeg)|*.jpg;*.jpeg|GIF File (*.gif)|*.gif|TIF File (*.tif;*.tiff)|*.tif;*.tiff|"
    "PNG File (*.png)|*.png|TGA File (*.tga)|*.tga|PCX File (*.pcx)|*.pcx|BMP file (*.bmp)|*.bmp|"
    "EMF File (*.emf)|*.emf|WMF File (*.wmf)|*.wmf|JPEG2000 File (*.j2k;*.jp2)|*.j2k;*.jp2|"
    "MNG File (*.mng;*.jng)|*.mng;*.jng|ICO File (*.ico)|*.ico|WBMP File (*.wbmp)|*.wbmp|JBIG File (*.jbg)|*.jbg|"
    "PGX File (*.pgx)|*.pgx|RAS File (*.ras)|*.ras|PNM File (*.pnm;*.pgm;*.ppm)|*.pnm;*.pgm;*.ppm|All File (*.*)|*.*||";

CImageStampPage::CImageStampPage() : StampListPage(kTemplateId, kStampImage, "Image Stamp", IDC_IMAGE_LIST)
{
    MapCommand(IDC_STAMP_ADD, [this] { OnAdd(); });
    // These setters are all that differs between the two scale boxes: each names the record field
    // to write, and the handlers are shared.
    auto width = [](StampRecord& r, int v) { r.zoomW = v; };
    auto height = [](StampRecord& r, int v) { r.zoomH = v; };
    MapNotify(IDC_IMAGE_WIDTH_SCALE, ui::Notify::Change, [this, width] { ScaleTyped(IDC_IMAGE_WIDTH_SCALE, width); });
    MapNotify(IDC_IMAGE_WIDTH_SCALE, ui::Notify::SelChange, [this, width] { ScaleChosen(IDC_IMAGE_WIDTH_SCALE, width); });
    MapNotify(IDC_IMAGE_HEIGHT_SCALE, ui::Notify::Change, [this, height] { ScaleTyped(IDC_IMAGE_HEIGHT_SCALE, height); });
    MapNotify(IDC_IMAGE_HEIGHT_SCALE, ui::Notify::SelChange,
              [this, height] { ScaleChosen(IDC_IMAGE_HEIGHT_SCALE, height); });
    MapActionControls();
    MapListNotify(IDC_IMAGE_LIST, ui::Notify::DblClk, [this](const ui::ListNotifyInfo&) {
        // The search starts before the first row with -1 and ends when -1 comes back, so the
        // double click opens the picture of each selected row, taking the text of column 0 as its
        // path.
        for (int r = List().GetNextItem(-1, ui::LVNI_SELECTED); r != -1; r = List().GetNextItem(r, ui::LVNI_SELECTED))
            platform::shellOpen(List().GetItemText(r, 0));
    });
}

void CImageStampPage::BuildTemplate(ui::DialogTemplate& t)
{
    using K = ui::ControlKind;
    StampListPage::BuildTemplate(t);
    t.Add(K::ListView, IDC_IMAGE_LIST, "", 4, 4, 124, 194).codec = ui::TextCodec::Native;
    t.Add(K::Button, IDC_STAMP_ADD, "Add", 4, 204, 58, 16);
    t.Add(K::Button, IDC_STAMP_DEL, "Del", 70, 204, 58, 16);
    const int x = 138;
    t.Add(K::Static, 2301, "Width Scale (%)", x, 6, 64, 10);
    t.Add(K::ComboEdit, IDC_IMAGE_WIDTH_SCALE, "", x + 66, 4, 60, 14);
    t.Add(K::Static, 2302, "Height Scale (%)", x, 24, 64, 10);
    t.Add(K::ComboEdit, IDC_IMAGE_HEIGHT_SCALE, "", x + 66, 22, 60, 14);
    AddPlacementControls(t, x, 46);
    AddActionControls(t, x, 104);
}

bool CImageStampPage::OnInitDialog()
{
    StampListPage::OnInitDialog();
    // Both lists offer 1 to 500, so an entry's index is one less than its percentage: index 99 is
    // 100.
    for (int id : {int(IDC_IMAGE_WIDTH_SCALE), int(IDC_IMAGE_HEIGHT_SCALE)})
        for (int i = 1; i <= 500; ++i)
            GetDlgItem(id).AddString(platform::formatInt(i));
    GetDlgItem(IDC_STAMP_POSITION).SetCurSel(0);
    GetDlgItem(IDC_STAMP_LAYER).SetCurSel(0);
    Refresh();
    return true;
}

void CImageStampPage::ShowStamp(StampRecord& r)
{
    StampListPage::ShowStamp(r);
    ShowAction(r);
    // Zero or less counts as not set. The default is written into the record itself, not just
    // shown, so the stamp keeps it.
    if (r.zoomW <= 0)
        r.zoomW = 100;
    if (r.zoomH <= 0)
        r.zoomH = 100;
    for (const auto& [id, value] : {std::pair{int(IDC_IMAGE_WIDTH_SCALE), r.zoomW}, std::pair{int(IDC_IMAGE_HEIGHT_SCALE), r.zoomH}}) {
        const std::string text = platform::formatInt(value);
        // A box that shows the value already is left alone, so a user typing in it is not
        // disturbed by the refresh.
        if (GetDlgItemText(id) != text)
            SetDlgItemText(id, text);
    }
}

void CImageStampPage::OnAdd()
{
    ui::FileRequest request;
    request.flags = ui::OFN_HIDEREADONLY | ui::OFN_OVERWRITEPROMPT;
    request.filters = ui::ParseFileFilter(kImageFileFilter);
    std::string path;
    if (!ui::GetOpenFileName(this, StartInLastFolder(FileDialogKind::Image, request), path) || path.empty())
        return;
    // Done before the picture is checked, so a refused file still sets the folder where the next
    // dialog starts.
    RememberDialogFolder(FileDialogKind::Image, path);
    // A file that is no picture would make every file of a run fail.
    if (!IsStampPicture(path)) {
        ui::MessageBoxNative(this, "This file cannot be read as a picture, so no image stamp was added:\n" + path,
                             ui::AfxGetAppTitle(), ui::MB_ICONERROR);
        return;
    }
    StampRecord r = NewStampRecord(kStampImage);
    r.string = path;
    AppendStamp(std::move(r));
}
