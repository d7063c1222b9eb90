/*
 * Runs the page where text stamps are listed and edited, and works out which typed characters the
 * stamp's code page would lose. Control changes go through small handlers that alter the selected
 * stamp's record, and ShowStamp carries the record back to the controls. Typed text is different:
 * it reaches a stamp only through OnAdd or OnEdit, so ShowStamp remembers what it last showed and
 * does not overwrite text being typed. Both handlers look for lost characters before storing the
 * text and warn afterwards.
 */
#include "app/text_stamp_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/text.h"
#include "platform/ui/modal.h"

// The codes are a backslash and a letter as the stamp text holds them; the doubling is C++
// escaping. The row order is also the order of the drop-down list, whose index OnDynamicText uses
// here, and the length 14 is repeated in its range check.
const DynamicTextItem kDynamicTextItems[14] = {
    {"Local time", "\\t"},           {"Local date(YY-MM-DD)", "\\d"}, {"Local date(DD-MM-YY)", "\\D"},
    {"Page No.", "\\p"},             {"Page No. + a value", "\\P+"},  {"Total pages", "\\c"},
    {"Title", "\\T"},                {"Author", "\\A"},               {"Subject", "\\S"},
    {"New line", "\\n"},             {"Backslash character", "\\\\"}, {"PDF Filename", "\\f"},
    {"Filepath\\Filename", "\\F"},   {"Bates numbering", "\\B(000001)"}};

// Splits the text by UTF-8 lead bytes and sends each character to Windows-1252 and back; one that
// does not return unchanged is lost. "é" survives, while U+2192 (bytes E2 86 92) is reported, once
// however often it occurs.
std::vector<std::string> CharactersNotInCodePage(std::string_view utf8)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // A stray continuation byte (0x80 to 0xBF) counts as one byte, so the loop always moves
        // on. A sequence cut off at the end is safe too, since substr stops at the end of the
        // text.
        const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string c(utf8.substr(i, n));
        i += n;
        if (platform::cp1252ToUtf8(platform::utf8ToCp1252(c)) != c &&
            std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    }
    return out;
}

// Lists each character with its code point, since the character alone may be hard to recognise.
// The caller passes a list that is not empty; one entry selects the singular wording.
std::string CodePageWarningText(const std::vector<std::string>& characters)
{
    std::string names;
    for (const std::string& c : characters) {
        if (!names.empty())
            names += ", ";
        const std::u16string u = platform::utf8ToUtf16(c);
        char code[16] = "";
        if (!u.empty()) {
            // A character beyond the first plane comes as two halves.
            unsigned v = u[0];
            // For U+1F600 the halves are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 gives
            // 0x1F600.
            if (u.size() == 2 && v >= 0xD800 && v < 0xDC00)
                v = 0x10000 + ((v - 0xD800) << 10) + (unsigned(u[1]) - 0xDC00);
            std::snprintf(code, sizeof code, " (U+%04X)", v);
        }
        names += c + code;
    }
    return "The stamp's font holds its text in the Windows-1252 code page, which cannot carry " +
           std::string(characters.size() == 1 ? "this character: " : "these characters: ") + names +
           ".\nThe stamp shows and prints \"?\" in their place.";
}

// The font, outline and alignment handlers each pass Edit a function that changes one field of the
// record. The lambdas read the list selection at the time of the event, not when they are mapped.
CTextStampPage::CTextStampPage() : StampListPage(kTemplateId, kStampText, "Text Stamp", IDC_TEXT_LIST)
{
    MapCommand(IDC_STAMP_ADD, [this] { OnAdd(); });
    MapCommand(IDC_TEXT_EDIT, [this] { OnEdit(); });
    MapNotify(IDC_TEXT_DYNAMIC, ui::Notify::SelChange, [this] { OnDynamicText(); });
    MapCommand(IDC_TEXT_CHOOSE_FONT, [this] { OnChooseFont(); });
    MapCommand(IDC_TEXT_ADOBE_FONT, [this] { Edit([](StampRecord& r) { r.systemFont = 0; }); });
    MapCommand(IDC_TEXT_SYSTEM_FONT, [this] { Edit([](StampRecord& r) { r.systemFont = 1; }); });
    // Flips the stored flag instead of reading the check box; ShowStamp then sets the box from the
    // record.
    MapCommand(IDC_TEXT_OUTLINE, [this] { Edit([](StampRecord& r) { r.hollow = r.hollow ? 0 : 1; }); });
    MapNotify(IDC_TEXT_STANDARD_FONT, ui::Notify::SelChange,
              [this] { Edit([this](StampRecord& r) { r.fontcode = GetDlgItem(IDC_TEXT_STANDARD_FONT).GetCurSel(); }); });
    // The list index counts from 0 but the record counts from kAlignLeft; ShowStamp subtracts it
    // again.
    MapNotify(IDC_TEXT_ALIGN, ui::Notify::SelChange,
              [this] { Edit([this](StampRecord& r) { r.alignment = kAlignLeft + GetDlgItem(IDC_TEXT_ALIGN).GetCurSel(); }); });
    MapActionControls();
}

// Lays out two columns: the stamp list and its text at x = 4, the properties of the selected stamp
// from x = 138.
void CTextStampPage::BuildTemplate(ui::DialogTemplate& t)
{
    using K = ui::ControlKind;
    StampListPage::BuildTemplate(t);
    t.Add(K::ListView, IDC_TEXT_LIST, "", 4, 4, 124, 138);
    t.Add(K::Edit, IDC_TEXT_STRING, "Text Stamp", 4, 146, 124, 14);
    t.Add(K::Button, IDC_STAMP_ADD, "Add", 4, 164, 38, 15);
    t.Add(K::Button, IDC_STAMP_DEL, "Del", 47, 164, 38, 15);
    t.Add(K::Button, IDC_TEXT_EDIT, "Edit", 90, 164, 38, 15);
    t.Add(K::Static, IDC_TEXT_DYNAMIC_LABEL, "Dynamic Text", 4, 186, 124, 10);
    t.Add(K::ComboList, IDC_TEXT_DYNAMIC, "", 4, 198, 124, 14);

    const int x = 138;
    t.Add(K::RadioButton, IDC_TEXT_ADOBE_FONT, "Adobe Font", x, 4, 60, 12).group = true;
    t.Add(K::ComboList, IDC_TEXT_STANDARD_FONT, "", x + 62, 3, 122, 14);
    t.Add(K::RadioButton, IDC_TEXT_SYSTEM_FONT, "System Font", x, 20, 60, 12);
    t.Add(K::ReadOnlyEdit, IDC_TEXT_FONT_NAME, "", x + 62, 19, 100, 14).codec = ui::TextCodec::FaceName;
    t.Add(K::Button, IDC_TEXT_CHOOSE_FONT, "...", x + 166, 19, 18, 14);
    t.Add(K::Static, 2201, "Size", x, 38, 24, 10);
    t.Add(K::Edit, IDC_TEXT_SIZE, "16", x + 26, 36, 30, 14);
    t.Add(K::Button, IDC_STAMP_COLOR, "Color", x + 62, 36, 40, 14);
    t.Add(K::Frame, IDC_STAMP_SWATCH, "", x + 106, 36, 30, 14);
    t.Add(K::CheckBox, IDC_TEXT_OUTLINE, "Outline", x + 140, 37, 44, 12);
    t.Add(K::Static, 2202, "Align", x, 56, 24, 10);
    t.Add(K::ComboList, IDC_TEXT_ALIGN, "", x + 26, 54, 76, 14);
    AddPlacementControls(t, x, 74);
    AddActionControls(t, x, 130);
}

// The lists are filled before Refresh, because showing a stamp selects entries in them by index.
bool CTextStampPage::OnInitDialog()
{
    StampListPage::OnInitDialog();
    for (const DynamicTextItem& d : kDynamicTextItems)
        GetDlgItem(IDC_TEXT_DYNAMIC).AddString(d.item);
    for (std::string_view name : kStandardFontNames)
        GetDlgItem(IDC_TEXT_STANDARD_FONT).AddString(name);
    for (const char* a : {"Left Align", "Center Align", "Right Align"})
        GetDlgItem(IDC_TEXT_ALIGN).AddString(a);
    GetDlgItem(IDC_TEXT_ALIGN).SetCurSel(1);
    GetDlgItem(IDC_STAMP_POSITION).SetCurSel(0);
    GetDlgItem(IDC_STAMP_LAYER).SetCurSel(0);
    GetDlgItem(IDC_TEXT_STANDARD_FONT).SetCurSel(0);
    MapIntField(IDC_TEXT_SIZE, &StampRecord::fontsize);
    Refresh();
    return true;
}

// Copies the record into the controls. The standard font list and the font chooser button are
// enabled in turn, depending on which kind of font the stamp uses.
void CTextStampPage::ShowStamp(StampRecord& r)
{
    StampListPage::ShowStamp(r);
    // The text field shows the stamp's text whenever another stamp (or
    // another text of this one) comes to be shown; while one stamp stays
    // shown, a text typed for Edit stays as typed.  A field whose text the
    // stamp holds already is left alone, with its caret.
    if (Selected != m_shownIndex || r.string != m_shownText) {
        if (GetDlgItemText(IDC_TEXT_STRING) != r.string)
            SetDlgItemText(IDC_TEXT_STRING, r.string);
        m_shownIndex = Selected;
        m_shownText = r.string;
    }
    ShowAction(r);
    CheckRadioButton(IDC_TEXT_ADOBE_FONT, IDC_TEXT_SYSTEM_FONT,
                     r.systemFont == 1 ? IDC_TEXT_SYSTEM_FONT : IDC_TEXT_ADOBE_FONT);
    GetDlgItem(IDC_TEXT_STANDARD_FONT).EnableWindow(r.systemFont != 1);
    GetDlgItem(IDC_TEXT_CHOOSE_FONT).EnableWindow(r.systemFont == 1);
    GetDlgItem(IDC_TEXT_STANDARD_FONT).SetCurSel(r.fontcode);
    SetDlgItemText(IDC_TEXT_FONT_NAME, r.fontname);
    // The size field is rewritten only when it does not already read as the stamp's size, so a
    // number being typed is not disturbed.
    const std::optional<int> size = FieldInt(*this, IDC_TEXT_SIZE);
    if (!size || *size != r.fontsize)
        SetDlgItemText(IDC_TEXT_SIZE, platform::formatInt(r.fontsize));
    // An alignment below kAlignLeft is taken as a list index as it stands.
    GetDlgItem(IDC_TEXT_ALIGN).SetCurSel(r.alignment >= kAlignLeft ? r.alignment - kAlignLeft : r.alignment);
    CheckDlgButton(IDC_TEXT_OUTLINE, r.hollow != 0 ? 1 : 0);
}

// Makes a new stamp from the text field; an empty field adds nothing.
void CTextStampPage::OnAdd()
{
    const std::string text = GetDlgItemText(IDC_TEXT_STRING);
    if (text.empty())
        return;
    // Checks the text as shown in the field, before the stamp is appended, so the warning speaks
    // of what the user typed.
    const std::vector<std::string> lost = CharactersNotInCodePage(GetDlgItem(IDC_TEXT_STRING).GetShownText());
    StampRecord r = NewStampRecord(kStampText);
    r.string = text;
    r.color = kNewStampColor;
    AppendStamp(std::move(r));
    WarnOfLostCharacters(lost);
}

void CTextStampPage::Refresh()
{
    StampListPage::Refresh();
    // Forgetting the index makes ShowStamp refill the text field at the next selection, even when
    // the same stamp with the same text is chosen again.
    if (!HasSelection())
        m_shownIndex = -1;
}

void CTextStampPage::WarnOfLostCharacters(const std::vector<std::string>& lost)
{
    if (!lost.empty())
        ui::MessageBoxNative(this, CodePageWarningText(lost), ui::AfxGetAppTitle(), ui::MB_OK | ui::MB_ICONWARNING);
}

// Puts the field's text into the selected stamp and its list row. Without a selection or with an
// empty field nothing changes, so a stamp cannot be emptied this way.
void CTextStampPage::OnEdit()
{
    const std::string text = GetDlgItemText(IDC_TEXT_STRING);
    StampRecord* r = SelectedStamp();
    if (text.empty() || !r)
        return;
    const std::vector<std::string> lost = CharactersNotInCodePage(GetDlgItem(IDC_TEXT_STRING).GetShownText());
    r->string = text;
    List().SetItemText(Selected, 0, text);
    Refresh();
    WarnOfLostCharacters(lost);
}

// Appends the chosen code to the end of the text field, wherever the caret is: "Page " and entry 3
// give "Page \p". The stamp itself changes only with Add or Edit.
void CTextStampPage::OnDynamicText()
{
    const int i = GetDlgItem(IDC_TEXT_DYNAMIC).GetCurSel();
    if (i >= 0 && i < 14)
        SetDlgItemText(IDC_TEXT_STRING, GetDlgItemText(IDC_TEXT_STRING) + kDynamicTextItems[i].code);
}

// Translates between the record, which keeps points and a face name with " Bold" and " Italic" in
// it, and the chooser, which works with pixels, a weight and an italic flag. Cancelling leaves the
// stamp as it was.
void CTextStampPage::OnChooseFont()
{
    StampRecord* r = SelectedStamp();
    if (!r)
        return;
    const int dpi = ui::ScreenDpiY();
    ui::FontChoice initial;
    // Points are 1/72 inch: at 96 dpi, 16 points become 21 pixels, and on the way back 21 * 72 /
    // 96 = 15.75 rounds to 16.
    initial.height = std::abs(static_cast<int>(std::lround(r->fontsize * double(dpi) / 72)));
    std::string face = r->fontname;
    // Removes a style word from face and tells whether it was there, so "Arial Bold Italic" comes
    // down to "Arial" with both styles set. The search starts at 1 so that the name left over is
    // never empty.
    auto take = [&face](std::string_view suffix) {
        const auto at = face.find(suffix, 1);
        if (at == std::string::npos)
            return false;
        face.erase(at, suffix.size());
        return true;
    };
    if (take(" Bold"))
        initial.weight = 700;
    initial.italic = take(" Italic");
    initial.faceName = ChooserInput(IDC_TEXT_FONT_NAME, face);
    ui::FontChoice chosen;
    if (!ui::ChooseFont(this, initial, chosen))
        return;
    Edit([&](StampRecord& s) {
        s.fontsize = std::abs(static_cast<int>(std::lround(chosen.height * 72.0 / dpi)));
        s.fontname = chosen.faceName.empty() ? "Arial" : ChooserText(IDC_TEXT_FONT_NAME, chosen.faceName);
        // The styles go back into the name in the form that the next call takes apart.
        if (chosen.weight == 700)
            s.fontname += " Bold";
        if (chosen.italic)
            s.fontname += " Italic";
    });
}
