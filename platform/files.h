#pragma once
// File services over POSIX calls.
#include <compare>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct timespec;

namespace platform {

// Who chose the name of a file that is written.  A name the user gave
// follows a symbolic link (the file it names is replaced, the link stays);
// at a name the program made up itself (a batch output, a side file, a
// page file, a picture, a private copy) a symbolic link is refused.
enum class Naming { User, Program };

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
// modification time.  dst goes through the door (see OutputFile) with the
// naming given.  The copy reaches the disk before the rename; with sync
// false that is left to a caller that syncs the new file itself right after.
bool copyFile(const std::string& src, const std::string& dst, bool failIfExists = false, bool sync = true,
              Naming naming = Naming::User);
// Copies the bytes of the regular file src to the descriptor dstFd (open
// for writing, at its start) as copyFileBytes does; false when src cannot
// be read or a write fails.
bool copyFileData(const std::string& src, int dstFd);
// Copies the whole of the regular file open on fromFd, from its first byte
// to its end (its offset is neither used nor moved), to toFd at toFd's
// offset: in the kernel where the two file systems allow it
// (copy_file_range), else through a buffer.  The holes of a sparse file
// stay holes (only its data is copied, SEEK_DATA and SEEK_HOLE); the copy
// ends at the source's size.  false when a read or a write fails.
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
// The files the run reads, registered once each by device and inode (links
// followed).  No file is written over one of them, except through a
// ChangeLock that holds it.
void registerInput(const std::string& path);
bool isRegisteredInput(const std::string& path);
void forgetInputs();

// Mapped reads that survive the file changing.  While a mapping of an
// input is watched, a read of a page that the file no longer holds (another
// program cut the file shorter) reads zeros instead of ending the process,
// and the watch is marked changed.  So is a watch whose file has another
// size or modification time when it is checked.  No file is put in place
// while a watched input has changed, and the run that read it fails.
int watchMappedInput(int fd, const void* map, std::size_t length);   // a token, -1 when none is free
void unwatchMappedInput(int token);
// Whether a watched input changed (and, when one did since the last call
// of clearInputChanged, one that is no longer watched).
bool inputChangedWhileRead();
void clearInputChanged();
inline constexpr const char* kChangedWhileRead = "the file changed while it was read";

// The exclusive lock over a whole file that every change in place takes:
// the stamping engine holds it from its open to its close, quillet writing
// over its input from the read to the rename.  It belongs to the open file
// description (F_OFD_SETLK), so neither another run nor another open in
// this process can take it.
bool lockWholeFile(int fd);

// The identity and state of a file: device, inode, size and modification time.
struct FileStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = -1, mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
};
bool fileStamp(const std::string& path, FileStamp& stamp);   // links followed
bool fileStamp(int fd, FileStamp& stamp);

class ChangeLock {
public:
    ChangeLock() = default;
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;
    ~ChangeLock() { release(); }
    // Opens the regular file path names (links followed) and takes its
    // lock; the path is looked at again once the lock is held, so that a
    // file another run put in its place meanwhile is locked anew.  0, or
    // an errno value: EBUSY when another run holds the lock.
    int acquire(const std::string& path);
    // Whether path still names the locked file, as it was when the lock was
    // taken (device, inode, size, modification time).
    bool unchanged(const std::string& path) const;
    bool holds(const std::string& path) const;   // path names the locked file
    // Takes over a descriptor that holds the lock already.
    bool adopt(int fd);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
    FileStamp stamp_;
};

// The one door through which every file either program writes is created.
// open refuses a target that is one of the run's inputs (unless inPlace
// holds it), a symbolic link at a program-made name, a link to nothing,
// what is not a regular file, a read-only file, a file with more than one
// name, and an existing file whose owner, or whose extended attributes (a
// POSIX ACL among them), the new one cannot keep; then creates a temporary
// file beside the target, from the start with no more permissions than the
// file will have (an existing file's mode, or the one given; owner only
// while its group is not yet the old file's), and gives it the old file's
// extended attributes before anything is written to it.  commit puts it in
// place after a sync and a last look at the inputs; a file that is not
// committed is removed.  problem() says why a step failed, errno is set.
class OutputFile {
public:
    struct Options {
        Naming naming = Naming::User;
        unsigned mode = 0;                 // 0: an existing target's, else 0666 less the umask
        bool sync = true;                  // to the disk before the rename
        bool noReplace = false;            // an existing target is left alone (errno EEXIST)
        const ChangeLock* inPlace = nullptr;   // the lock of an input replaced in place
        const struct timespec* times = nullptr;   // access and modification time of the new file
        std::string_view tempPrefix;       // "" for ".pelorin-tmp-"; else "<prefix><pid>-XXXXXX<tempSuffix>"
        std::string_view tempSuffix;
        // Written at the target itself as it grows (for a reader that
        // follows it) when no file stands there yet: it is created new, and
        // removed when it is not committed.  An existing file is replaced
        // through a temporary file all the same, so that a failed or
        // interrupted write leaves it whole.
        bool direct = false;
    };
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    bool open(const std::string& path, const Options& options);
    bool open(const std::string& path, Naming naming = Naming::User)
    {
        Options o;
        o.naming = naming;
        return open(path, o);
    }
    int fd() const { return fd_; }
    const std::string& tempPath() const { return tmp_; }
    const std::string& target() const { return target_; }
    bool write(std::string_view data);
    // Closes the temporary file, which stays for another program (a child)
    // to rewrite under its name before commit.  It is not synced here:
    // commit brings whatever then stands under the name to the disk before
    // it takes the target's place, and a rewrite replaces these bytes.
    bool closeTemp();
    bool commit();
    void discard();
    const std::string& problem() const { return problem_; }

private:
    bool fail(int code, std::string why);
    bool closeWritten(bool sync);
    bool keepAttributes(int fd);
    int fd_ = -1;
    std::string path_, tmp_, target_, problem_;
    Options options_;
    std::uint32_t uid_ = 0, gid_ = 0;
    bool chown_ = false;
    unsigned mode_ = 0;
    bool direct_ = false;      // written at a new target itself
    bool replacing_ = false;   // a file stood at the target
    // The extended attributes of the file replaced, names and values.
    std::vector<std::pair<std::string, std::string>> attributes_;
};

// Writes data to path through the door (keeping an existing file's
// permission bits); errno set on failure.
bool writeFileAtomic(const std::string& path, std::string_view data, Naming naming = Naming::User);

// A descriptor of a log file open for appending (created when missing),
// through the door's checks: never an input, never a link at a
// program-made name, only a regular file; -1 with errno set when refused.
int openLogFile(const std::string& path, Naming naming);
// Writes data to an existing pipe or device (never creates a file, never
// writes a regular one); false when path is neither or the write fails.
bool writeToExisting(const std::string& path, std::string_view data);
// Appends text to a log file through the door's checks: never to an input,
// never through a link at a program-made name.
bool appendToLog(const std::string& path, std::string_view text, Naming naming);

// Files put in place together: each is written whole to a temporary file
// beside its target as it is added, and only commit renames them over their
// targets, in the order they were added.  The temporary files of a set that
// ends without commit are removed, so a failed export leaves nothing of
// what it wrote.
class StagedFiles {
public:
    StagedFiles() = default;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles();
    // false (errno set, problem() says why) when the target is refused or
    // the data cannot be written whole.
    bool add(const std::string& path, std::string_view data, Naming naming = Naming::User);
    // false when a rename fails (errno set); those renamed before it stay.
    bool commit();
    // Removes the temporary files not yet renamed.
    void discard();
    const std::string& problem() const { return problem_; }

private:
    std::vector<std::unique_ptr<OutputFile>> entries_;
    std::string problem_;
};

// Creates path as a new file holding data; never replaces or follows an
// existing entry.  0 when written, 1 when path already exists, -1 on any
// other failure (nothing is left).
int writeNewFile(const std::string& path, std::string_view data);

// An existing regular file opened for reading and appending in place (the
// stamping engine's update), without waiting for a pipe or a device and
// without ever creating one; -1 with errno set.  The caller takes the lock.
int openForAppend(const std::string& path);

// Flushes what a writer has appended to a file while it goes on writing:
// each request() asks a thread of its own to bring the file's data to the
// disk, so that the sync that ends the writing waits only for what came
// after the last flush.  The descriptor must stay open until finish() (or
// the destructor) has returned.  finish() waits for the flush under way and
// is false when any flush failed: a failure that a flush reported is not
// reported again by a later sync of the same file, so the writer must treat
// it as its own.
class BackgroundSync {
public:
    explicit BackgroundSync(int fd);
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;
    ~BackgroundSync();
    // Asks for a flush of everything written so far; a request made while
    // a flush runs is served once that flush is done.
    void request();
    // Whether a flush failed so far.
    bool failed() const;
    bool finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether a descriptor is open in this process.
bool descriptorIsOpen(int fd);
// The descriptors that the caller left open for this program.
// noteCallerDescriptors takes note of every descriptor open at that moment
// (a program calls it first thing, before it opens any file of its own);
// isCallerDescriptor tells whether fd was one of them and still leads to
// the same open file, so that a descriptor the program opened later under
// the same number (an input, a lock) never passes for the caller's.
void noteCallerDescriptors();
bool isCallerDescriptor(int fd);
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
