#include "app/stamping_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "pdf/zent.h"
#include "platform/files.h"
#include "platform/paths.h"

int EngineFontCode(int listIndex)
{
    static const int codes[13] = {100, 101, 102, 103, 200, 201, 202, 203, 300, 301, 302, 303, 400};
    return listIndex >= 0 && listIndex < 13 ? codes[listIndex] : listIndex;
}

std::vector<StampRecord> CollectRunStamps(const std::vector<StampRecord>& text,
                                          const std::vector<StampRecord>& image,
                                          const std::vector<StampRecord>& line)
{
    std::vector<StampRecord> out;
    auto take = [&out](const std::vector<StampRecord>& list, int type) {
        for (const StampRecord& r : list)
            if (r.type == type)
                out.push_back(r);
    };
    take(text, kStampText);
    take(image, kStampImage);
    take(line, kStampLine);
    for (StampRecord& r : out) {
        r.position = r.position2 = -(r.position + 1);
        if (r.type == kStampText) {
            if (r.systemFont == 1) {
                r.fontcode = 0;
            } else {
                r.fontcode = EngineFontCode(r.fontcode);
                r.fontname.clear();
            }
        } else if (r.type == kStampLine) {
            if (r.lengthByHeight == 1)
                r.zoomW = 0;
            else
                r.zoomH = 0;
        }
    }
    return out;
}

std::string OpenErrorLine(int result)
{
    switch (result) {
    case 0: return "Error:parameter error.\n\n";
    case -1: return "Error:Open the PDF file failed.\n\n";
    case -2: return "Error:Password protected PDF file.\n\n";
    case -3: return "Error:Version too low (must above PDF-1.1).\n\n";
    default: return "Error:Abnormity.\n\n";
    }
}

namespace {
// The version line's number as major * 10 + minor ("%PDF-1.7" gives 17),
// -1 when the digits are not there.
int VersionNumber(std::string_view head)
{
    if (head.size() < 8 || !std::isdigit(static_cast<unsigned char>(head[5])) || head[6] != '.' ||
        !std::isdigit(static_cast<unsigned char>(head[7])))
        return -1;
    return (head[5] - '0') * 10 + (head[7] - '0');
}
} // namespace

std::string VersionErrorLine(const std::string& path)
{
    std::string head;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[1024];
        head.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    // The header compared as the engine does: "%PDF-" in any letter case.
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("%pdf-");
    if (at == std::string::npos)
        return kNotPdfLine;
    const int version = VersionNumber(std::string_view(head).substr(at));
    if (version > 16)
        return "Error:Version too high (PDF-" + head.substr(at + 5, 3) + "; only PDF-1.0 to PDF-1.6 can be stamped).\n\n";
    if (version < 0)
        return kNoVersionLine;
    if (version >= 10 && at > 0)
        return kHeaderNotFirstLine;
    return OpenErrorLine(-3);
}

std::string CellText(const std::string& line)
{
    std::string cell = line;
    while (!cell.empty() && (cell.back() == '\n' || cell.back() == '\r'))
        cell.pop_back();
    return cell;
}

std::string StampName(const StampRecord& r)
{
    switch (r.type) {
    case kStampImage: return "image " + r.string;
    case kStampText: return "text \"" + r.string + "\"";
    case kStampLine: return "line";
    default: return "stamp";
    }
}

std::string StampRefusedLine(const StampRecord& r, bool othersAdded)
{
    return std::string("Error:A stamp could not be added (") + StampName(r) + ")" +
           (othersAdded ? "; the other stamps were added" : "") + ".\n\n";
}

bool IsStampPicture(const std::string& path)
{
    return platform::checkRegularInput(path) == 0 && zentImageBitsPerPixel(path.c_str()) >= 0;
}

std::vector<std::string> UnreadableStampImages(const std::vector<StampRecord>& stamps)
{
    std::vector<std::string> out;
    for (const StampRecord& r : stamps)
        if (r.type == kStampImage && std::find(out.begin(), out.end(), r.string) == out.end() &&
            !IsStampPicture(r.string))
            out.push_back(r.string);
    return out;
}

std::string MissingFolderText(const std::string& folder)
{
    if (folder.empty() || platform::isDirectory(folder))
        return {};
    return platform::fileExists(folder) ? folder + " is not a folder" : "the folder " + folder + " does not exist";
}

std::string CopyFailedLine(const std::string& output)
{
    std::string why = MissingFolderText(platform::dirName(output));
    if (why.empty())
        return kCopyFailedLine;
    why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    return CellText(kCopyFailedLine) + " " + why + ".\n\n";
}

std::string RepairFailedLine()
{
    std::string why = ZentLastRepairProblem();
    if (why.empty())
        return OpenErrorLine(-1);
    if (why.back() != '.')
        why += '.';
    return CellText(OpenErrorLine(-1)) + " quillet could not repair it: " + why + "\n\n";
}

std::string SharedOutputLine(const std::string& otherInput)
{
    return "Error:The output file is also that of " + otherInput +
           ", an earlier file of this run; this file was not stamped.\n\n";
}

std::string InputOutputLine(const std::string& otherInput)
{
    return "Error:The output file is " + otherInput +
           ", an input file of this run, which is never written over; this file was not stamped.\n\n";
}

std::string OutputEntry(const std::string& path)
{
    // The folder resolved, the name itself not: a link at the name stays a
    // name of its own.
    const std::filesystem::path p(path);
    std::error_code ec;
    const auto folder = std::filesystem::weakly_canonical(p.has_parent_path() ? p.parent_path() : ".", ec);
    return ec ? path : (folder / p.filename()).string();
}

std::string RealPath(const std::string& path)
{
    std::error_code ec;
    const auto real = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return ec ? path : real.string();
}

std::string FormatErrorEntry(const std::string& errorLine, const std::string& input, const std::string& output)
{
    return "input  file:" + input + "\noutput file:" + output + "\n" + errorLine;
}

int NeedsImageConversion(const std::string& path)
{
    const int type = zentSniffImageType(path.c_str());
    return type == 3 || type == 4 || type == 6 ? 0 : 1;
}

std::string ConvertStampImage(const std::string& path)
{
    const char* suffix = zentConvertedImageSuffix(path.c_str());
    if (!suffix)
        return {};
    const std::string target = platform::makeTempFile(suffix);
    if (target.empty())
        return {};
    if (zentConvertImage(path.c_str(), target.c_str()) == 0) {
        platform::deleteFile(target);
        return {};
    }
    return target;
}

bool CanStampInPlace(const std::string& path)
{
    return !platform::isReadOnly(path) && ::access(path.c_str(), W_OK) == 0;
}

namespace {
// Whether two regular files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b)
{
    const std::int64_t size = platform::fileSize(a);
    if (size < 0 || size != platform::fileSize(b) || !platform::isRegularFile(a) || !platform::isRegularFile(b))
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> fa(std::fopen(a.c_str(), "rb"), std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> fb(std::fopen(b.c_str(), "rb"), std::fclose);
    if (!fa || !fb)
        return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa.get());
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb.get());
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0)
            return false;
        if (na < ba.size())
            return std::ferror(fa.get()) == 0 && std::ferror(fb.get()) == 0;
    }
}
} // namespace

std::string BackupBeside(const std::string& path)
{
    // The bound only ends the search in a folder that refuses every name.
    constexpr int kMostBackups = 10000;
    std::string newest;   // the last backup before the first free name
    for (int n = 0; n < kMostBackups; ++n) {
        const std::string name = path + (n == 0 ? std::string() : "." + std::to_string(n)) + ".bak";
        if (platform::fileExists(name)) {
            // A link to the file itself (hard or symbolic) holds no old bytes.
            if (platform::isRegularFile(name) && !platform::isSameFile(name, path))
                newest = name;
            continue;
        }
        // A file that has not changed since its newest backup is not
        // backed up again.
        if (!newest.empty() && SameBytes(newest, path))
            return newest;
        // Refused, not replaced, when the name was taken meanwhile.
        if (platform::copyFile(path, name, true, true, platform::Naming::Program))
            return name;
        if (!platform::fileExists(name))
            return {};
    }
    return {};
}

namespace {
// An image stamp's file as the engine takes it: a converted copy (listed
// for deletion) when the file is no JPEG, PNG or TIFF; "" when it cannot be
// converted.
std::string PrepareImage(const std::string& path, std::vector<std::string>& converted)
{
    if (NeedsImageConversion(path) == 0)
        return path;
    const std::string copy = ConvertStampImage(path);
    if (copy.empty() || copy == path)
        return {};
    converted.push_back(copy);
    return copy;
}

// Moves the link at path out of the way, to a free name beside it that
// marks it as this program's; the new name, "" when it could not be moved.
std::string MoveLinkAside(const std::string& path)
{
    constexpr int kMostTries = 100;
    for (int n = 0; n < kMostTries; ++n) {
        const std::string name =
            platform::joinPath(platform::dirName(path), ".pelorin-link-" + std::to_string(::getpid()) + "-" +
                                                            std::to_string(n) + "-" + platform::baseName(path));
        if (platform::moveFile(path, name))
            return name;
        if (!platform::fileExists(name))
            return {};
    }
    return {};
}

// Removes the temporary copy of a file that failed.
void Discard(const std::string& path)
{
    if (!path.empty()) {
        platform::setArchiveOnly(path);
        platform::deleteFile(path);
    }
}
} // namespace

StampOutcome StampOneFile(const std::vector<StampRecord>& stamps, const StampPageRange& range,
                          const std::string& input, const std::string& output, bool backup,
                          const std::vector<platform::FileId>& runInputs)
{
    StampOutcome outcome;
    auto fail = [&outcome](int result, std::string line) {
        outcome.result = result;
        outcome.errors.push_back(std::move(line));
        return outcome;
    };
    if (!platform::isRegularFile(input))
        return fail(-1, OpenErrorLine(-1));
    // In place: no output, the input's own name, or the very entry the
    // input is (its folder reached another way).  Another name of the input
    // (a link) is no place to stamp it.
    const bool inPlace = output.empty() || output == input || OutputEntry(output) == RealPath(input);
    if (inPlace && !CanStampInPlace(input))
        return fail(-1, kReadOnlyLine);
    // An output that is a link to an input of the run (hard or symbolic)
    // is replaced by a new file: the link goes, never its file.
    bool linked = false;
    if (platform::FileId at, in; !inPlace && platform::fileId(output, at))
        linked = (platform::fileId(input, in) && at == in) ||
                 std::find(runInputs.begin(), runInputs.end(), at) != runInputs.end();

    // Every image made ready before the file is touched: a stamp that cannot
    // be drawn stamps nothing.
    std::vector<std::string> converted;
    std::vector<std::string> images(stamps.size());
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        if (stamps[i].type != kStampImage)
            continue;
        images[i] = PrepareImage(stamps[i].string, converted);
        if (images[i].empty()) {
            for (const std::string& path : converted)
                platform::deleteFile(path);
            return fail(-1, StampRefusedLine(stamps[i], false));
        }
    }
    // The link at the output while the new file is made; it is back in
    // its place when the file fails.
    std::string aside;
    auto done = [&converted, &outcome, &aside, &output]() {
        // The input is the run's only while its copy is made: a file that
        // takes its name (or, once it is deleted, its inode) later is no input.
        platform::forgetInputs();
        for (const std::string& path : converted)
            platform::deleteFile(path);
        if (!aside.empty()) {
            std::error_code ec;
            if (outcome.result >= 1)
                std::filesystem::remove(aside, ec);   // a name, never the bytes of its file
            else
                platform::moveFile(aside, output);
        }
        return outcome;
    };

    // A copy is stamped under a temporary name beside its target and takes
    // the target's name only once its stamps are appended, so that a file
    // that fails leaves nothing in the output folder (and an old file there
    // stays as it was).  The copy can be written whatever the input's mode.
    std::string target = input;
    std::string temp;
    // The copy goes through the platform's door: never over the input,
    // never through a link at the name made up for it in the output folder.
    platform::OutputFile copy;
    if (!inPlace) {
        platform::forgetInputs();
        platform::registerInput(input);
        // The input's permissions, and the owner's read and write.
        struct stat st {};
        platform::OutputFile::Options options;
        options.naming = platform::Naming::Program;
        options.mode = ::stat(input.c_str(), &st) == 0 ? (st.st_mode & 0777) | 0600 : 0600;
        // The engine syncs the file when it appends the stamps to it.
        options.sync = false;
        if (linked && (aside = MoveLinkAside(output)).empty()) {
            fail(-1, CopyFailedLine(output));
            return done();
        }
        const bool copied =
            copy.open(output, options) && platform::copyFileData(input, copy.fd()) && copy.closeTemp();
        temp = copy.tempPath();
        if (!copied) {
            Discard(temp);
            fail(-1, CopyFailedLine(output));
            return done();
        }
        target = temp;
    }
    const int h = ZentOpenStamp(target.c_str());
    if (h < 1) {
        Discard(temp);
        fail(h, h == -3 ? VersionErrorLine(input) : h == -1 ? RepairFailedLine() : OpenErrorLine(h));
        return done();
    }
    // The backup of a file stamped in place is made once the engine has
    // taken the file, before anything is appended to it: a file the engine
    // refuses gets none.
    if (backup && inPlace && BackupBeside(input).empty()) {
        ZentDiscardStamp(h);
        fail(-1, kBackupFailedLine);
        return done();
    }
    ZentSetOption(h, ZentOptSourceName, 0, 0, input.c_str(), nullptr);
    ZentSetOption(h, ZentOptStampPageRange, range.first, range.second, nullptr, nullptr);
    const StampRecord* refused = nullptr;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const StampRecord& r = stamps[i];
        const char* link = r.link.c_str();
        const int linkNumber = std::atoi(link);
        int added = 1;
        if (r.type == kStampImage) {
            added = ZentAddImageStamp(h, r.position, r.position2, 0, 0, images[i].c_str(), r.shift_lr, r.shift_tb,
                                      r.rotate, r.layer, r.zoomW, r.zoomH, r.action, link, linkNumber);
        } else if (r.type == kStampText) {
            added = ZentAddTextStamp(h, r.position, r.position2, 0, 0, r.string.c_str(), r.color, r.alignment,
                                     r.shift_lr, r.shift_tb, r.rotate, r.layer, r.hollow, r.fontcode,
                                     r.fontname.c_str(), r.fontsize, r.action, link, linkNumber);
        } else if (r.type == kStampLine) {
            added = ZentAddLineStamp(h, r.position, r.position2, r.position, r.position2, r.lineWidth, r.color,
                                     r.shift_lr, r.shift_tb, r.rotate, r.layer, r.zoomW, r.zoomH);
        }
        if (added != 1 && !refused)
            refused = &r;
    }
    ZentCloseStamp(h);
    const int closed = ZentLastCloseAppended();
    if (closed == -1) {
        // A stamp could not be drawn: nothing was appended.
        Discard(temp);
        fail(-1, refused ? StampRefusedLine(*refused, false) : std::string("Error:A stamp could not be added.\n\n"));
    } else if (closed != 1) {
        Discard(temp);
        fail(-1, kWriteFailedLine);
    } else if (refused) {
        // A copy without all its stamps is not kept; a file stamped in place
        // has its other stamps now, and says so.
        Discard(temp);
        fail(-1, StampRefusedLine(*refused, inPlace));
    } else if (!temp.empty()) {
        if (!copy.commit()) {
            Discard(temp);
            fail(-1, kCopyFailedLine);
        } else {
            outcome.result = 1;
        }
    } else {
        outcome.result = 1;
    }
    return done();
}
