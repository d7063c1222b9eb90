#pragma once
// The pieces of a stamping run that need no window: the run's stamps, the
// engine's font codes, the "Error.log" entries and the engine sequence for
// one file.
#include <string>
#include <vector>

#include "app/page_range.h"
#include "app/stamp_record.h"

// The engine's code of a standard font (list index 0..12); other values pass.
int EngineFontCode(int listIndex);

// The run's stamps: the text, then the image, then the line stamps, each
// made ready for the engine (anchors as -(anchor + 1), engine font codes, the
// unused length field 0).  Every stamp is taken, however many there are.
std::vector<StampRecord> CollectRunStamps(const std::vector<StampRecord>& text,
                                          const std::vector<StampRecord>& image,
                                          const std::vector<StampRecord>& line);

// The error line of an engine open result (below 1).
std::string OpenErrorLine(int result);
// Error lines of failures after the open.
inline constexpr const char* kCopyFailedLine = "Error:Copy the PDF file failed.\n\n";
inline constexpr const char* kBackupFailedLine = "Error:Backup the PDF file failed.\n\n";
inline constexpr const char* kStampRefusedLine = "Error:A stamp could not be added.\n\n";
inline constexpr const char* kWriteFailedLine = "Error:Write the PDF file failed.\n\n";
// A whole "Error.log" entry.
std::string FormatErrorEntry(const std::string& errorLine, const std::string& input, const std::string& output);

// 0 when the file's first bytes name a JPEG, PNG or TIFF image, else 1.
int NeedsImageConversion(const std::string& path);
// A temporary converted copy of the image, "" when it cannot be converted.
std::string ConvertStampImage(const std::string& path);

// What stamping one file came to.
struct StampOutcome {
    int result = 0;                  // 1 stamped, else the engine's open result
    std::vector<std::string> errors; // error lines of an entry each (empty: none)
};

// The engine sequence for one file: the input copied to output (unless they
// name one file: the same path, or the same device and inode), the copy
// opened and every stamp added, then closed.  The input path names the
// source for the file-name codes.  An input that is not there fails as the
// engine's open does, without a copy.  An image stamp whose file cannot be
// read or converted is still handed over, and reported.
StampOutcome StampOneFile(const std::vector<StampRecord>& stamps, const StampPageRange& range,
                          const std::string& input, const std::string& output);
