/*
 * Finds, names and creates the fonts that resource dictionaries refer to, and converts text to the
 * bytes such fonts take. AddFontResource gets the Font dictionary from ResourceFontDictionary and
 * reuses a fitting entry; otherwise NewFontDict makes the font, and a reference is entered under a
 * key that is free. The fonts it makes are remembered in madeFonts_, which its later calls
 * consult. AddFontReferences instead enters fonts whose object numbers the caller already has.
 */
#include "toolkit/commands/font_resources.h"

#include "platform/text.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/text_convert.h"

// F1 is returned as it is when free, else F1_1, F1_2 and so on. The key is not reserved, so the
// caller has to add its entry before asking for another.
std::string FreeFontKey(PdfObject* fonts, std::string_view key)
{
    std::string candidate(key);
    for (long long i = 1; FindEntry(fonts, candidate); ++i)
        candidate = std::string(key) + "_" + FormatInteger(i);
    return candidate;
}

namespace {

// The object an entry refers to, when it is a reference to an existing object.
PdfObject* referredObject(PdfObjectTable& table, PdfObject* entry)
{
    if (!entry || entry->Kind() != KindReference || entry->ObjectNumber() <= 0)
        return nullptr;
    return table.GetObject(entry->ObjectNumber());
}

std::string directValue(PdfObject* dictionary, std::string_view key)
{
    PdfObject* entry = FindEntry(dictionary, key);
    return entry ? std::string(entry->Value()) : std::string();
}

} // namespace

// A number outside the table gives false without a lookup. The encoding has to be a name written
// directly in the font; one held by reference gives false.
bool IsGbkFont(PdfObjectTable& table, int objectNumber)
{
    PdfObject* font = objectNumber > 0 && objectNumber < table.Size() ? table.GetObject(objectNumber) : nullptr;
    if (!font || font->Kind() != KindDictionary)
        return false;
    PdfObject* encoding = FindEntry(font, "Encoding");
    return directValue(font, "Subtype") == "Type0" && encoding && encoding->Kind() == KindName &&
           (encoding->Value() == "GBK-EUC-H" || encoding->Value() == "GBK-EUC-V");
}

// References are followed for the resources and for their Font entry, but the font's own entry has
// to be a reference. A font dictionary written in place has no object number, so it gives 0 just
// as a missing key does.
int ResourceFontNumber(PdfObjectTable& table, PdfObject* resources, std::string_view key)
{
    if (resources && resources->Kind() == KindReference)
        resources = table.GetObject(resources->ObjectNumber());
    PdfObject* fonts = resources ? FindEntry(resources, "Font") : nullptr;
    if (fonts && fonts->Kind() == KindReference)
        fonts = table.GetObject(fonts->ObjectNumber());
    PdfObject* entry = fonts ? FindEntry(fonts, key) : nullptr;
    return entry && entry->Kind() == KindReference && entry->ObjectNumber() > 0 ? entry->ObjectNumber() : 0;
}

std::string LocalToGbk(std::string_view text)
{
    return platform::utf8ToGbk(LocalToUtf8(text));
}

// With gbk set, lacking stays as the caller passed it; only the code page conversion is given it
// to fill.
std::string ShownText(std::string_view line, bool gbk, std::u32string& lacking)
{
    return gbk ? LocalToGbk(line) : LocalToCodePage(line, &lacking);
}

std::string UndrawnCharactersText(std::u32string_view lacking)
{
    return "its font has the characters of Windows-1252 only, so " + CharacterNames(lacking) +
           (lacking.size() == 1 ? " is" : " are") + " drawn as the default character";
}

// Style and weight matter only to AddTrueTypeFont. When that yields no font, an Arial dictionary
// is made instead, and the caller gets its number with no sign of the change.
int CommandWorkspace::NewFontDict(std::string_view font, std::string_view style, std::string_view weight)
{
    std::string name(font);
    const bool standard = IsStandardFont(name) != 0;
    if (!standard) {
        const int n = objectTable.AddTrueTypeFont(name, style, weight);
        if (n > 0)
            return n;
        name = "Arial";
    }
    const int number = objectTable.NewObject();
    PdfObject* dict = objectTable.GetObject(number);
    if (!dict)
        return -1;
    dict->AddChild("Type", "Font", KindName);
    // The flag still describes the font that was asked for, so the Arial fallback is written as
    // TrueType.
    dict->AddChild("Subtype", standard ? "Type1" : "TrueType", KindName);
    // Symbol and ZapfDingbats draw through their built-in encodings.
    if (name != "Symbol" && name != "ZapfDingbats")
        dict->AddChild("Encoding", "WinAnsiEncoding", KindName);
    dict->AddChild("BaseFont", name, KindName);
    return number;
}

std::string CommandWorkspace::LookupFormFont(std::string_view name)
{
    PdfObject* catalog = objectTable.GetObject(objectTable.rootNumber);
    PdfObject* form = catalog ? objectTable.Resolve(catalog->Find("AcroForm")) : nullptr;
    PdfObject* fonts = form ? objectTable.Resolve(form->Find("Font")) : nullptr;
    if (!fonts)
        return {};
    const int n = fonts->ChildCount();
    for (int i = 0; i < n; ++i) {
        PdfObject* entry = fonts->ChildAt(i);
        PdfObject* font = referredObject(objectTable, entry);
        if (font && font->GetValueOf("Font") == name)
            return entry->GetKey();
    }
    return {};
}

std::string CommandWorkspace::GetFontBaseName(std::string_view resourceName)
{
    PdfObject* catalog = objectTable.GetObject(objectTable.rootNumber);
    PdfObject* form = catalog ? objectTable.Resolve(catalog->Find("AcroForm")) : nullptr;
    if (!form)
        return {};
    // The form's own Font entry goes before the one in its default resources (DR). The two are not
    // merged: a name missing from the first is not looked up in the second.
    PdfObject* fonts = form->Find("Font");
    if (!fonts) {
        PdfObject* resources = objectTable.Resolve(form->Find("DR"));
        fonts = resources ? resources->Find("Font") : nullptr;
    }
    fonts = objectTable.Resolve(fonts);
    if (!fonts)
        return {};
    const int n = fonts->ChildCount();
    for (int i = 0; i < n; ++i) {
        PdfObject* font = referredObject(objectTable, fonts->ChildAt(i));
        // A font without a Name entry is passed over, even when resourceName is empty.
        if (font && FindEntry(font, "Name") && font->GetValueOf("Name") == resourceName)
            return font->GetValueOf("BaseFont");
    }
    return {};
}

// Adds an empty Font dictionary when there is none, so a mere call can change the resources. One
// held by reference is returned itself, and what is added to it shows in all resources that share
// it. An entry of another kind gives null.
PdfObject* ResourceFontDictionary(PdfObjectTable& table, PdfObject* resources)
{
    resources = table.Resolve(resources);
    if (!resources)
        return nullptr;
    PdfObject* fonts = FindEntry(resources, "Font");
    if (!fonts)
        fonts = resources->AddChild("Font", "", KindDictionary);
    fonts = table.Resolve(fonts);
    return fonts && fonts->Kind() == KindDictionary ? fonts : nullptr;
}

std::string CommandWorkspace::AddFontResource(PdfObject* resources, std::string_view name)
{
    PdfObject* fonts = ResourceFontDictionary(objectTable, resources);
    if (!fonts)
        return {};
    std::string key = EscapeName(name);
    if (PdfObject* existing = FindEntry(fonts, key)) {
        // A font written in place gets -1, which matches no number in madeFonts_, as only positive
        // ones are recorded.
        const int number = existing->Kind() == KindReference ? existing->ObjectNumber() : -1;
        PdfObject* font = objectTable.Resolve(existing);
        // A font made earlier for this name may carry another BaseFont, as the Arial fallback
        // does, and would fail the comparison below. Without this search a second call for the
        // name would add the font again.
        for (const auto& [madeName, madeNumber] : madeFonts_)
            if (madeNumber == number && madeName == name)
                return key;
        if (font && font->Kind() == KindDictionary && directValue(font, "Type") == "Font" &&
            directValue(font, "BaseFont") == key)
            return key;
        // The key belongs to a different font that page content may already use, so that entry is
        // kept and the new font gets a key such as Arial_1.
        key = FreeFontKey(fonts, key);
    }
    const int number = NewFontDict(name, "", "");
    if (number <= 0)
        return {};
    madeFonts_.emplace_back(std::string(name), number);
    AddReference(fonts, key, number);
    return key;
}

void CommandWorkspace::AddFontReferences(PdfObject* resources, const std::vector<std::pair<std::string, int>>& fonts)
{
    PdfObject* dict = ResourceFontDictionary(objectTable, resources);
    if (!dict)
        return;
    for (const auto& [key, number] : fonts) {
        // An entry already under the key is turned into the new reference in place. Its children
        // are freed first, and kind, value text, object number and generation are all set so that
        // they agree.
        if (PdfObject* existing = FindEntry(dict, key)) {
            existing->FreeChildren();
            existing->SetKind(KindReference);
            existing->SetValue(FormatInteger(number) + " 0 R");
            existing->SetObjectNumber(number);
            existing->SetGeneration(0);
            continue;
        }
        AddReference(dict, key, number);
    }
}
