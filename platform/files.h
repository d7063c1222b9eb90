#pragma once
// File services over POSIX calls.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool fileExists(const std::string& path);      // any kind of entry
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
// The same file: the same path, or the same device and inode.
bool isSameFile(const std::string& a, const std::string& b);
// The identity of a file: its device and inode, links followed.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};
// false when the path names nothing that can be examined.
bool fileId(const std::string& path, FileId& id);
// Size in bytes, -1 when the file cannot be examined.
std::int64_t fileSize(const std::string& path);

// Read-only means the owner write bit is clear.
bool isReadOnly(const std::string& path);
bool setReadOnly(const std::string& path, bool readOnly);
// "Archive only": owner read and write, so that the file can be written.
bool setArchiveOnly(const std::string& path);

// Copies src to dst through a temporary file beside dst and a rename.
// Refused (false, dst untouched) when both name the same file (same path or
// same device and inode), when src cannot be read, or when failIfExists and
// dst exists.  A read-only dst is not replaced,
// and the copy takes src's permission bits (so its read-only state) and
// modification time.  A symbolic link as dst is written through.  The copy
// reaches the disk before the rename; with sync false that is left to a
// caller that syncs the new file itself right after.
bool copyFile(const std::string& src, const std::string& dst, bool failIfExists = false, bool sync = true);
// Copies the bytes of the regular file src to the descriptor dstFd (open
// for writing, at its start) as copyFileBytes does; false when src cannot
// be read or a write fails.
bool copyFileData(const std::string& src, int dstFd);
// Copies the whole of the regular file open on fromFd, from its first byte
// to its end (its offset is neither used nor moved), to toFd at toFd's
// offset: in the kernel where the two file systems allow it
// (copy_file_range), else, from where that stopped, through a buffer.
// false when a read or a write fails.
bool copyFileBytes(int fromFd, int toFd);
// Removes a file or link; false for a folder and for a read-only file.
bool deleteFile(const std::string& path);
// Renames (or, across file systems, copies and removes); never replaces an
// existing dst.
bool moveFile(const std::string& src, const std::string& dst);
bool makeDirectories(const std::string& path);

// Whether a file may be replaced through a temporary file beside it and a
// rename.  A symbolic link is followed (resolved: the file it names, which
// is replaced while the link stays); a path that does not exist yet is fine.
enum class ReplaceCheck {
    Ok,
    ReadOnly,       // the owner write bit is clear
    NotRegular,     // a folder, pipe, socket or device
    DanglingLink,   // a symbolic link to nothing
};
ReplaceCheck checkReplaceTarget(const std::string& path, std::string* resolved = nullptr);
// Why a target is refused, for a message ("it is read-only", ...), and the
// errno value that stands for it (EACCES, EISDIR or EINVAL, ENOENT; 0 for Ok).
const char* replaceCheckText(ReplaceCheck check);
int replaceCheckError(ReplaceCheck check, const std::string& path);

// 0 when path names a regular file that can be opened for reading, else an
// errno value (EISDIR for a folder, EINVAL for a pipe, socket or device).
// Never blocks on a pipe without a writer.  A file of more than maxBytes
// gives EFBIG.
int checkRegularInput(const std::string& path, std::int64_t maxBytes = INT64_MAX);

// Temporary files beside a file they will replace are named
// ".pelorin-tmp-<process id>-<tag>", so that those of a process that died
// before its rename (killed, file-size limit) can be recognised.
//
// createTempBeside first removes the stale ones in target's folder
// (removeStaleTempFiles, once per folder and process), then creates a new
// empty file there with
// O_EXCL and mode (less the umask), stores its path in tmpPath and returns
// its open descriptor (write only, close-on-exec); -1 with errno set on
// failure.  The caller renames it over target or unlinks it.
int createTempBeside(const std::string& target, unsigned mode, std::string& tmpPath);
// Removes the temporary files in folder ("" for the current one) left by
// processes that no longer run: regular files of ours whose name has the
// form above and whose process id names no process.  Returns how many were
// removed.
int removeStaleTempFiles(const std::string& folder);
// The process id in a temporary file's name, or 0 when name does not have
// that form.
int tempFileOwner(std::string_view name);

// Creates a new empty file with a unique name in $TMPDIR (else /tmp) ending
// in ext (for example ".pdf"; may be empty) and returns its path; "" on failure.
std::string makeTempFile(std::string_view ext);

// What readWholeFile takes into memory at most unless its caller names a
// bound of its own: 1 GiB, enough for the largest picture a stamp may have
// (14400 by 14400 pixels of four bytes, uncompressed).
constexpr std::int64_t kMaxWholeFileBytes = std::int64_t(1) << 30;

// path must be a regular file (a folder, pipe or device gives false) of at
// most maxBytes; the size is checked before anything is read.  On failure
// out is empty and errno says why (EISDIR, EINVAL for a pipe or device,
// EFBIG for a file over the bound, or the error of the open or read).
bool readWholeFile(const std::string& path, std::string& out, std::int64_t maxBytes = kMaxWholeFileBytes);
// The first n bytes of a regular file of at most maxBytes (fewer when the
// file is shorter), read without blocking on a pipe; false (errno set as for
// readWholeFile) when the file is refused or cannot be read.
bool readFileHead(const std::string& path, std::size_t n, std::string& out,
                  std::int64_t maxBytes = kMaxWholeFileBytes);
// Writes data to path through a temporary file beside it and a rename,
// keeping an existing file's permission bits; a read-only file is refused
// (errno set on failure).  followLink false: a symbolic link at path is
// itself replaced by the new file, never the file it names.
bool writeFileAtomic(const std::string& path, std::string_view data, bool followLink = true);

// Files put in place together: each is written whole to a temporary file
// beside its target as it is added, and only commit renames them over their
// targets, in the order they were added.  The temporary files of a set that
// ends without commit are removed, so a failed export leaves nothing of
// what it wrote.  followLink as for writeFileAtomic.
class StagedFiles {
public:
    StagedFiles() = default;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles();
    // false (errno set) when the target is refused or the data cannot be
    // written whole.
    bool add(const std::string& path, std::string_view data, bool followLink = true);
    // false when a rename fails (errno set); those renamed before it stay.
    bool commit();
    // Removes the temporary files not yet renamed.
    void discard();

private:
    struct Entry {
        std::string tmp;
        std::string target;
    };
    std::vector<Entry> entries_;
};

// Creates path as a new file holding data; never replaces or follows an
// existing entry.  0 when written, 1 when path already exists, -1 on any
// other failure (a partly written file is removed).
int writeNewFile(const std::string& path, std::string_view data);

// Whether a descriptor is open in this process.
bool descriptorIsOpen(int fd);
// Writes all of data to a descriptor that a caller left open; false when it
// is not open or the write fails (a pipe without reader included, which
// does not end the process).
bool writeToDescriptor(int fd, std::string_view data);

struct DirEntry {
    std::string name;     // without the folder
    bool isDirectory = false;
    bool isSymlink = false;   // a link (isDirectory then tells where it leads)
};
// Entries of a folder without "." and "..", in no particular order; false
// when the folder cannot be read.
bool listDirectory(const std::string& path, std::vector<DirEntry>& out);

} // namespace platform
