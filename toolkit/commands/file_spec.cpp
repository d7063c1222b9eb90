// File specifications of actions as F elements, and the side file that
// carries the sound and script data of actions beside the XML file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/text_convert.h"

namespace {

bool isStringKind(int kind)
{
    return kind == KindString || kind == KindHexString;
}

// The bytes a stream piece carries: the stream's object text with its data
// decoded, "/Length" set to the decoded size and the filter entries gone.
bool streamPiece(PdfObjectTable& table, PdfObject* stream, std::string& out)
{
    const auto decoded = table.GetDecodedStream(stream);
    if (!decoded)
        return false;
    const std::string text = stream->ToText();
    // The changes are made on a copy parsed from the text, so the document's own stream keeps its
    // filters and its encoded data.
    PdfObject copy;
    if (!copy.ParseIndirectObject(text.data(), text.data() + text.size()) || copy.Kind() != KindStream)
        return false;
    // Each key is removed until none is left, since it can occur twice. A Filter left behind would
    // make a reader decode data that is already plain.
    for (const char* key : {"Length", "Filter", "DecodeParms", "DL"})
        while (PdfObject* entry = FindEntry(&copy, key))
            copy.RemoveChild(entry);
    while (PdfObject* data = copy.FindStreamData())
        copy.RemoveChild(data);
    copy.AddInteger("Length", static_cast<long long>(decoded->size()));
    copy.SetStreamData({}, decoded->data(), decoded->size());
    std::string body = copy.ToText();
    // Keeps what lies between the "n g obj" line and the endobj line. The first " obj\n" and the
    // last "\nendobj" are searched because the stream data between them may contain the same
    // bytes; 5 is the length of " obj\n".
    const std::size_t start = body.find(" obj\n");
    const std::size_t end = body.rfind("\nendobj");
    if (start == std::string::npos || end == std::string::npos || end < start + 5)
        return false;
    out = body.substr(start + 5, end - start - 5);
    return true;
}

} // namespace

// The XML file out.xml gets the side file out.xml.dat. For an import the name has to be set before
// the side file is first opened, because OpenSideFile loads it only once.
void CommandWorkspace::SetSideFileName(std::string_view xmlPath)
{
    sideFilePath = xmlPath.empty() ? workFolder + ".dat" : std::string(xmlPath) + ".dat";
}

std::string CommandWorkspace::SideFilePath() const
{
    return sideFilePath.empty() ? workFolder + ".dat" : sideFilePath;
}

// Only data collected for an export (mode 1) is staged; data loaded for an import is not written
// back. Having nothing to stage counts as success, so PutExport goes on.
bool CommandWorkspace::StageSideFile(platform::StagedFiles& staged)
{
    if (openMode_ != 1 || sideData.empty())
        return true;
    return staged.add(SideFilePath(), sideData, platform::Naming::Program);
}

int CommandWorkspace::PutExport(const std::string& path, std::string_view text)
{
    platform::StagedFiles staged;
    // The commit is reached only when both files could be staged. Text for standard output follows
    // after it, so nothing is printed when the side file could not be stored.
    bool ok = StageSideFile(staged) && (path.empty() || staged.add(path, text)) && staged.commit();
    if (ok && path.empty())
        ok = WriteStandardOutput(text);
    if (!ok) {
        // The code is saved first because deleting the pictures can change errno; a failure that
        // left errno at 0 is reported as EIO.
        const int code = errno ? errno : EIO;
        RemoveSavedPictures();
        errno = code;
        return -1;
    }
    return 0;
}

// Takes back the pictures of an export that failed. Both lists are emptied, so a second call has
// nothing left to delete.
void CommandWorkspace::RemoveSavedPictures()
{
    for (const std::string& picture : savedPictures)
        platform::deleteFile(picture);
    savedPictures.clear();
    savedStampImages_.clear();
}

// The result is 1 when an F element was added and 0 when the action has no usable F entry. A
// specification dictionary gets its element even if none of the keys below has a value.
int CommandWorkspace::ExportFileSpec(PdfObject* action, XmlElement* parent)
{
    if (!action || !parent)
        return 0;
    PdfObject* entry = FindEntry(action, "F");
    PdfObject* spec = resolve(entry);
    if (!spec)
        return 0;
    if (spec->Kind() != KindDictionary) {
        // A plain file name: written as the F path of a specification.
        const std::optional<Scalar> name = scalarValue(entry);
        if (!name || !isStringKind(name->kind))
            return 0;
        std::string text = name->text;
        PdfTextToLocal(text, name->kind);
        XmlElement* element = parent->AddChild("F", "");
        element->AddAttribute("F", PdfPathToDosPath(text));
        return 1;
    }
    XmlElement* element = parent->AddChild("F", "");
    for (const char* key : {"FS", "F", "DOS", "Mac", "Unix", "V"}) {
        const std::optional<Scalar> value = scalarValue(FindEntry(spec, key));
        if (!value)
            continue;
        const std::string_view k(key);
        if (k == "V") {
            element->AddAttributeInteger("V", LeadingInteger(value->text));
            continue;
        }
        std::string text = value->text;
        // FS holds a name and not a text string, so it is left out of the conversion to the local
        // code page.
        if (k != "FS")
            PdfTextToLocal(text, value->kind);
        if (k == "F" || k == "DOS")
            text = PdfPathToDosPath(text);
        element->AddAttribute(key, text);
    }
    return 1;
}

// The specification is written as an object of its own, so a plain file name that ExportFileSpec
// turned into an F element comes back as a specification with an F entry. The result is 1 on every
// path; without an F child the action is left alone.
int CommandWorkspace::ImportFileSpec(PdfObject* action, XmlElement* element)
{
    XmlElement* child = element ? element->FindChild("F") : nullptr;
    if (!child || !action)
        return 1;
    const int number = objectTable.NewObject();
    AddReference(action, "F", number);
    PdfObject* spec = objectTable.GetObject(number);
    if (!spec)
        return 1;
    spec->AddChild("Type", "Filespec", KindName);
    const std::string fs = child->GetAttribute("FS");
    if (!fs.empty())
        spec->AddChild("FS", EscapeName(fs), KindName);
    // The F path goes back into PDF form; the DOS, Mac and Unix paths are
    // in their own forms already.
    for (const char* key : {"F", "DOS", "Mac", "Unix"}) {
        const std::string value = child->GetAttribute(key);
        if (!value.empty())
            spec->AddChild(key, std::string_view(key) == "F" ? DosPathToPdfPath(value)
                                                             : EscapeLiteralString(LocalToPdfString(value)),
                           KindString);
    }
    return 1;
}

// Once openMode_ is set (0 reading, 1 writing, 2 failed) the mode asked for is ignored. A result
// of 1 therefore says only that the side file is open, and callers still compare openMode_ with
// the mode they need.
int CommandWorkspace::OpenSideFile(int mode)
{
    if (openMode_ >= 0)
        return openMode_ == 2 ? 0 : 1;
    if (mode == 1) {
        // Standard output has no folder: its side file lies in the work folder.
        if (SideFilePath() == workFolder + ".dat" && !EnsureWorkFolder())
            return 0;
        sideData.clear();
        openMode_ = 1;
        return 1;
    }
    // Read whole, as a regular file of a bounded size; 2: it cannot be.
    openMode_ = platform::readWholeFile(SideFilePath(), sideData) ? 0 : 2;
    return openMode_ == 0 ? 1 : 0;
}

// Returns the number of bytes added and puts their start in offset, the pair ReadSideData takes.
// With 100 bytes held, a piece of 40 gives offset 100 and result 40, and the next piece starts at
// 140. On -1 offset is not set.
int CommandWorkspace::AppendSideData(PdfObject* object, std::int64_t* offset)
{
    if (!object || !offset || !OpenSideFile(1) || openMode_ != 1)
        return -1;
    std::string bytes;
    PdfObject* target = object;
    if (object->Kind() == KindReference) {
        target = objectTable.GetObject(object->ObjectNumber());
        if (!target || target->Kind() != KindStream || !streamPiece(objectTable, target, bytes))
            return -1;
    } else if (isStringKind(object->Kind())) {
        // The value bytes of a string go in without conversion, and ReadSideData hands them to
        // AddRawChild in the same form.
        bytes.assign(object->ValueData(), std::size_t(object->ValueLength()));
    } else {
        return -1;
    }
    if (bytes.size() > std::size_t(INT32_MAX))
        return -1;
    *offset = static_cast<std::int64_t>(sideData.size());
    sideData += bytes;
    return static_cast<int>(bytes.size());
}

int CommandWorkspace::ReadSideData(PdfObject* parent, std::string_view key, int kind, std::int64_t offset,
                                   std::int64_t length)
{
    if (!parent || length <= 0 || offset < 0 || (!isStringKind(kind) && kind != KindStream))
        return -1;
    if (!OpenSideFile(0) || openMode_ != 0)
        return -1;
    const std::int64_t size = static_cast<std::int64_t>(sideData.size());
    // Subtracting avoids the overflow that offset + length could cause. With 100 bytes held,
    // offset 90 passes with length 10 but not with 11.
    if (offset > size || length > size - offset || length > INT32_MAX)
        return -1;
    std::string bytes = sideData.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    if (kind != KindStream) {
        parent->AddRawChild(key, std::move(bytes), static_cast<PdfObjectKind>(kind));
        return static_cast<int>(length);
    }
    const int number = objectTable.NewObject();
    PdfObject* stream = objectTable.GetObject(number);
    // The piece has neither an object header nor an endobj, as streamPiece cut them off; both are
    // put back here, with the new number.
    const std::string text = FormatInteger(number) + " 0 obj\n" + bytes + "\nendobj\n";
    if (!stream || !stream->ParseIndirectObject(text.data(), text.data() + text.size()) ||
        stream->Kind() != KindStream || stream->ParseWasIncomplete()) {
        if (stream) {
            stream->FreeChildren();
            // The number is already taken, so the object is marked deleted instead of staying half
            // parsed. The parent has no reference to it yet.
            stream->SetKind(KindDeleted);
        }
        return -1;
    }
    stream->SetObjectNumber(number);
    stream->SetGeneration(0);
    AddReference(parent, key, number);
    return static_cast<int>(length);
}
