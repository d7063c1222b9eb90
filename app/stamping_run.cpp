#include "app/stamping_run.h"

#include <cstdlib>

#include "pdf/zent.h"
#include "platform/files.h"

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

StampOutcome StampOneFile(const std::vector<StampRecord>& stamps, const StampPageRange& range,
                          const std::string& input, const std::string& output)
{
    StampOutcome outcome;
    std::string target = input;
    if (!platform::isRegularFile(input)) {
        outcome.result = -1;
        outcome.errors.push_back(OpenErrorLine(-1));
        return outcome;
    }
    if (!output.empty() && !platform::isSameFile(input, output)) {
        // A failed copy stamps nothing: an old file at the output is never
        // stamped and reported as new.
        // The engine syncs the file when it appends the stamps to it.
        if (!platform::copyFile(input, output, false, false)) {
            outcome.result = -1;
            outcome.errors.push_back(kCopyFailedLine);
            return outcome;
        }
        target = output;
    }
    const int h = ZentOpenStamp(target.c_str());
    if (h < 1) {
        outcome.result = h;
        outcome.errors.push_back(OpenErrorLine(h));
        return outcome;
    }
    ZentSetOption(h, ZentOptSourceName, 0, 0, input.c_str(), nullptr);
    ZentSetOption(h, ZentOptStampPageRange, range.first, range.second, nullptr, nullptr);
    std::vector<std::string> converted;
    bool refused = false;
    for (const StampRecord& r : stamps) {
        const char* link = r.link.c_str();
        const int linkNumber = std::atoi(link);
        int added = 1;
        if (r.type == kStampImage) {
            std::string path = r.string;
            if (NeedsImageConversion(path) == 1) {
                const std::string copy = ConvertStampImage(path);
                if (!copy.empty() && copy != path) {
                    converted.push_back(copy);
                    path = copy;
                } else {
                    refused = true;   // not an image the engine can draw
                }
            }
            added = ZentAddImageStamp(h, r.position, r.position2, 0, 0, path.c_str(), r.shift_lr, r.shift_tb, r.rotate,
                                      r.layer, r.zoomW, r.zoomH, r.action, link, linkNumber);
        } else if (r.type == kStampText) {
            added = ZentAddTextStamp(h, r.position, r.position2, 0, 0, r.string.c_str(), r.color, r.alignment,
                                     r.shift_lr, r.shift_tb, r.rotate, r.layer, r.hollow, r.fontcode,
                                     r.fontname.c_str(), r.fontsize, r.action, link, linkNumber);
        } else if (r.type == kStampLine) {
            added = ZentAddLineStamp(h, r.position, r.position2, r.position, r.position2, r.lineWidth, r.color,
                                     r.shift_lr, r.shift_tb, r.rotate, r.layer, r.zoomW, r.zoomH);
        }
        refused = refused || added != 1;
    }
    ZentCloseStamp(h);
    for (const std::string& path : converted)
        platform::deleteFile(path);
    outcome.result = ZentLastCloseAppended() == 1 ? 1 : -1;
    if (outcome.result != 1)
        outcome.errors.push_back(kWriteFailedLine);
    else if (refused)
        outcome.errors.push_back(kStampRefusedLine);
    return outcome;
}
