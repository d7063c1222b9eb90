#pragma once
// The pieces of a stamping run that need no window: the run's stamps, the
// engine's font codes, the "Error.log" entries and the engine sequence for
// one file.
#include <string>
#include <vector>

#include "app/page_range.h"
#include "app/stamp_record.h"
#include "platform/files.h"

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
inline constexpr const char* kWriteFailedLine = "Error:Write the PDF file failed.\n\n";
inline constexpr const char* kReadOnlyLine =
    "Error:The PDF file is read-only, so it cannot be stamped in place (choose a save folder, or allow writing "
    "to the file).\n\n";
// Error lines of a file the engine refuses for its first line (its -3): a
// version line above 1.6 names its version; one that holds no version, one
// that does not begin the file, and a file without any, say so; a version
// that is really below 1.0 keeps the engine's own line.
inline constexpr const char* kNotPdfLine = "Error:This is not a PDF file (it has no %PDF- version line).\n\n";
inline constexpr const char* kNoVersionLine = "Error:The PDF version line holds no version number.\n\n";
inline constexpr const char* kHeaderNotFirstLine =
    "Error:The PDF version line is not at the start of the file.\n\n";
std::string VersionErrorLine(const std::string& path);
// A stamp the engine could not add, named by its kind and its text or image
// path; othersAdded says that the file has the other stamps.
std::string StampRefusedLine(const StampRecord& r, bool othersAdded);
// Whether path names a picture an image stamp can show: a file that can be
// read and holds an image the engine reads.
bool IsStampPicture(const std::string& path);
// The image files of the run's image stamps that are gone or no pictures
// (each once).
std::vector<std::string> UnreadableStampImages(const std::vector<StampRecord>& stamps);
// An error line as an Output cell shows it: without its line ends.
std::string CellText(const std::string& line);
// Whether the user may write the file, as stamping it in place needs.
bool CanStampInPlace(const std::string& path);
// Copies path to its backup beside it: path + ".bak" while that name is
// free, else the first free name of path + ".1.bak", ".2.bak", ...; a backup
// that is there already is never replaced.  When the newest backup (the
// last before that free name) holds the bytes path holds, nothing is copied
// and its name is returned.  A name that is a link to path itself holds no
// old bytes and is passed over.  The name of the backup, "" when the copy
// failed.
std::string BackupBeside(const std::string& path);
// Why folder cannot take files ("the folder /a/b does not exist", "/a/b is
// not a folder"), "" when it is a folder.
std::string MissingFolderText(const std::string& folder);
// The error line of a copy to output that failed: kCopyFailedLine, and
// the reason when output's folder is missing.
std::string CopyFailedLine(const std::string& output);
// The error line of an input whose output an earlier input of the run had.
std::string SharedOutputLine(const std::string& otherInput);
// The error line of an output that is another input of the run.
std::string InputOutputLine(const std::string& otherInput);
// The entry a path names: its folder with every link resolved, and its
// name, a link there included.
std::string OutputEntry(const std::string& path);
// The file a path names, every link resolved: one key for a file however
// its path is written.
std::string RealPath(const std::string& path);
// The error line of an open that failed (-1): OpenErrorLine(-1), followed
// by the reason of its repair run when the toolkit gave one.
std::string RepairFailedLine();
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

// The engine sequence for one file: the input copied to output (unless
// output is the input's own name: its path, or its entry reached through
// another folder path), the copy opened and every stamp added, then
// closed.  The copy is made under a temporary name beside output,
// owner-writable, and renamed to output only when all its stamps were
// appended; on any failure it is removed and an old file at output stays as
// it was.  An output that is another name of the input, or of one of
// runInputs (a hard or symbolic link), is written the same way as a new file
// that takes the link's place (the link is moved aside meanwhile and back
// when the file fails); the file the link leads to is never written.  The input path names the source for
// the file-name codes.  An input that is not there fails as the engine's
// open does, without a copy; a file to be stamped in place that the user
// may not write fails with kReadOnlyLine.  An image stamp that cannot be
// read or converted stamps nothing into the file.  With backup, a file
// stamped in place is copied to its backup (BackupBeside) once the engine
// has opened it and before anything is appended; a backup that cannot be
// made leaves the file as it was (kBackupFailedLine).
StampOutcome StampOneFile(const std::vector<StampRecord>& stamps, const StampPageRange& range,
                          const std::string& input, const std::string& output, bool backup = false,
                          const std::vector<platform::FileId>& runInputs = {});
