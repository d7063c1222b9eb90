/*
 * Does the program's file work: status checks, copies, moves, bounded reads, and above all
 * replacing files so that no half-written one takes their place. OutputFile is the centre: open
 * checks the target and normally makes a temporary file beside it, write fills it, commit renames
 * it over the target, and a failure removes it. Copies, atomic writes and StagedFiles go through
 * it. Process-wide tables hold the registered inputs, the watched mappings and the caller's
 * descriptors; OutputFile consults the first two, so inputs must be registered before outputs are
 * opened. Failures of OutputFile leave the reason in errno and in its problem text.
 */
#include "platform/files.h"

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <map>
#include <sys/mman.h>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <signal.h>

namespace platform {

namespace {

// Follows links, so st describes the file a link leads to; a link to nothing fails.
bool statPath(const std::string& path, struct stat& st)
{
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Describes the entry itself, so a link to nothing still succeeds.
bool lstatPath(const std::string& path, struct stat& st)
{
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// This one bit is what the code below calls read-only, whatever the group, others or a privileged
// user may do.
bool ownerWritable(const struct stat& st)
{
    return (st.st_mode & S_IWUSR) != 0;
}

// Inode numbers are unique only within one device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens a regular file for reading; anything else (a folder, a pipe, a
// device) is refused without blocking on it and without opening a device
// (opening some has effects of its own).  error: 0, or why it was refused.
UniqueFd openRegular(const std::string& path, int& error)
{
    struct stat st;
    if (path.empty()) {
        error = ENOENT;
        return UniqueFd();
    }
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
        return UniqueFd();
    }
    // Set before the type is tested, so that the refusal below has its reason. EINVAL also stays
    // in place for an entry that turned into something else before the second check.
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (!S_ISREG(st.st_mode))
        return UniqueFd();
    // The entry may change between the stat and the open: the open does not
    // wait for a pipe's writer, and the descriptor is checked again.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        error = errno;
        return UniqueFd();
    }
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return UniqueFd();
    // O_NONBLOCK was wanted for the open alone; the reads that follow get an ordinary descriptor.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = errno;
        return UniqueFd();
    }
    error = 0;
    return fd;
}

UniqueFd openRegular(const std::string& path)
{
    int error = 0;
    return openRegular(path, error);
}

// openRegular for a file of at most maxBytes, with its status in st; errno
// says why a file was refused (EFBIG for one over the bound).
UniqueFd openBoundedInput(const std::string& path, std::int64_t maxBytes, struct stat& st)
{
    int error = 0;
    UniqueFd fd = openRegular(path, error);
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        // An open fd means that fstat failed and errno is its own. Otherwise openRegular's reason
        // is taken, as errno may hold something else by now.
        errno = fd ? errno : (error ? error : EINVAL);
        return UniqueFd();
    }
    // This is the size at one moment; readWholeFile counts again while it reads.
    if (static_cast<std::int64_t>(st.st_size) > maxBytes) {
        errno = EFBIG;
        return UniqueFd();
    }
    return fd;
}

// createTempBeside writes this prefix and tempFileOwner looks for it, which is how files left by
// ended processes are found.
constexpr std::string_view kTempPrefix = ".pelorin-tmp-";

// Hands every piece of the file to sink until the end; false on a read
// error or when sink returns false.
template <class Sink>
bool readChunks(int fd, Sink&& sink)
{
    // Left uninitialised: zeroing it would touch all its pages even for a
    // file of a few bytes (a settings file read at every start).
    constexpr std::size_t kChunk = 1 << 16;
    const std::unique_ptr<char[]> buf(new char[kChunk]);
    for (;;) {
        ssize_t n = ::read(fd, buf.get(), kChunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!sink(std::string_view(buf.get(), static_cast<std::size_t>(n))))
            return false;
    }
}

} // namespace

// A link to nothing counts as existing: the name is taken, even though opening it would fail.
bool fileExists(const std::string& path)
{
    struct stat st;
    return lstatPath(path, st);
}

bool isRegularFile(const std::string& path)
{
    struct stat st;
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool isSameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    struct stat sa, sb;
    // Equal names count as the same file even when nothing exists there; different names need both
    // files to exist.
    return a == b || (statPath(a, sa) && statPath(b, sb) && sameFile(sa, sb));
}

bool fileId(const std::string& path, FileId& id)
{
    struct stat st;
    if (!statPath(path, st))
        return false;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

std::int64_t fileSize(const std::string& path)
{
    struct stat st;
    // -1 keeps "no regular file" apart from an empty file's 0.
    if (!statPath(path, st) || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool isReadOnly(const std::string& path)
{
    struct stat st;
    return statPath(path, st) && !ownerWritable(st);
}

bool setReadOnly(const std::string& path, bool readOnly)
{
    struct stat st;
    if (!statPath(path, st))
        return false;
    // Only the owner's write bit is touched: 0644 becomes 0444, and 0664 becomes 0464, which the
    // group may still write.
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
    return ::chmod(path.c_str(), mode) == 0;
}

bool setArchiveOnly(const std::string& path)
{
    struct stat st;
    if (!statPath(path, st))
        return false;
    // Adds reading and writing for the owner and keeps the other permissions: 0444 becomes 0644.
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}

// Decides whether a new file may take the place of path and, on Ok only, gives in resolved the
// name to rename onto. For a link that is the file behind it, so the link itself survives the
// replacement.
ReplaceCheck checkReplaceTarget(const std::string& path, std::string* resolved)
{
    struct stat st;
    if (path.empty())
        return ReplaceCheck::NotRegular;
    std::string target = path;
    if (lstatPath(path, st) && S_ISLNK(st.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        // A link to nothing (or a loop of links) would itself be replaced by
        // the rename: refused.
        if (!real)
            return ReplaceCheck::DanglingLink;
        target = real.get();
    }
    // A target that does not exist yet passes: it will be created.
    if (statPath(target, st)) {
        if (!S_ISREG(st.st_mode))
            return ReplaceCheck::NotRegular;
        if (!ownerWritable(st))
            return ReplaceCheck::ReadOnly;
    }
    if (resolved)
        *resolved = target;
    return ReplaceCheck::Ok;
}

const char* replaceCheckText(ReplaceCheck check)
{
    switch (check) {
    case ReplaceCheck::Ok:
        break;
    case ReplaceCheck::ReadOnly:
        return "it is read-only";
    case ReplaceCheck::NotRegular:
        return "it is not a regular file";
    case ReplaceCheck::DanglingLink:
        return "it is a symbolic link to a missing file";
    }
    return "";
}

int replaceCheckError(ReplaceCheck check, const std::string& path)
{
    switch (check) {
    case ReplaceCheck::Ok:
        break;
    case ReplaceCheck::ReadOnly:
        return EACCES;
    case ReplaceCheck::NotRegular:
        // NotRegular covers folders and devices alike, so the path is asked again to tell a folder
        // by its own code.
        return isDirectory(path) ? EISDIR : EINVAL;
    case ReplaceCheck::DanglingLink:
        return ENOENT;
    }
    return 0;
}

int checkRegularInput(const std::string& path, std::int64_t maxBytes)
{
    struct stat st;
    // Cleared first, so that an errno left by an earlier call is not taken for the reason.
    errno = 0;
    return openBoundedInput(path, maxBytes, st) ? 0 : (errno ? errno : EINVAL);
}

// Takes a temporary file's name apart into prefix, process number, "-" and hex tag, and gives the
// number, or 0 for a name of any other form. ".pelorin-tmp-4321-1f0a" gives 4321;
// ".pelorin-tmp-4321-" has no tag and gives 0.
int tempFileOwner(std::string_view name)
{
    if (name.substr(0, kTempPrefix.size()) != kTempPrefix)
        return 0;
    name.remove_prefix(kTempPrefix.size());
    long long pid = 0;
    std::size_t i = 0;
    // Ten digits are enough for INT_MAX, 2147483647, and cannot overflow pid. An eleventh digit
    // stands where "-" is required and the name is refused.
    for (; i < name.size() && i < 10 && name[i] >= '0' && name[i] <= '9'; ++i)
        pid = pid * 10 + (name[i] - '0');
    if (i == 0 || i >= name.size() || name[i] != '-' || i + 1 == name.size() || pid <= 0 || pid > INT_MAX)
        return 0;
    // Lower case only, as the %llx in createTempBeside writes it.
    for (char c : name.substr(i + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return 0;
    return static_cast<int>(pid);
}

int removeStaleTempFiles(const std::string& folder)
{
    const std::string dir = folder.empty() ? "." : folder;
    std::vector<DirEntry> entries;
    if (!listDirectory(dir, entries))
        return 0;
    const pid_t self = ::getpid();
    int removed = 0;
    for (const DirEntry& e : entries) {
        const int pid = tempFileOwner(e.name);
        // This process may still be writing its own files. For the others, signal 0 below sends
        // nothing and only asks whether the process exists; ESRCH alone means that it is gone.
        if (pid == 0 || pid == self || e.isDirectory || e.isSymlink)
            continue;
        // A process that runs (or that we may not signal: another user's)
        // keeps its file.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        const std::string path = joinPath(dir, e.name);
        struct stat st;
        // The entry itself is looked at again just before it goes: it must be a regular file of
        // this user.
        if (lstatPath(path, st) && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

int createTempBeside(const std::string& target, unsigned mode, std::string& tmpPath)
{
    // Shared by all threads, so that two calls that read the same clock value still get different
    // names.
    static std::atomic<unsigned> counter{0};
    static std::mutex cleanedLock;
    static std::set<std::string> cleaned;
    tmpPath.clear();
    if (target.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::string dir = dirName(target);
    if (dir.empty())
        dir = ".";
    {
        // Once per folder and process: a batch into a large folder does not
        // list it again for every file.
        std::lock_guard<std::mutex> hold(cleanedLock);
        // insert tells whether the folder is new to the set. The lock is held during the cleaning,
        // so other threads wait here until it is finished.
        if (cleaned.insert(dir).second)
            removeStaleTempFiles(dir);
    }
    const std::string prefix = std::string(kTempPrefix) + std::to_string(::getpid()) + "-";
    char tag[24];
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        // The nanoseconds stay below 2^30 and the counter starts at bit 32, so neither disturbs
        // the other: 255 ns and counter 2 give the tag "2000000ff". At most 16 digits come out,
        // which fit in tag.
        const unsigned long long value =
            static_cast<unsigned long long>(ts.tv_nsec) ^ (static_cast<unsigned long long>(counter++) << 32);
        std::snprintf(tag, sizeof tag, "%llx", value);
        std::string path = joinPath(dir, prefix + tag);
        // O_EXCL makes the call fail when the name exists, even as a link, so the file is surely a
        // new one. A taken name leads to another try; any other error ends the search.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode & 07777));
        if (fd >= 0) {
            tmpPath = std::move(path);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

bool copyFile(const std::string& src, const std::string& dst, bool failIfExists, bool sync, Naming naming)
{
    if (src.empty() || dst.empty() || src == dst)
        return false;
    UniqueFd in = openRegular(src);
    struct stat sst;
    if (!in || ::fstat(in.get(), &sst) != 0)
        return false;
    struct stat dst_st;
    // Two names may lead to one file through a link; it is not copied onto itself.
    if (statPath(dst, dst_st) && sameFile(sst, dst_st))
        return false;
    // An early answer that spares the copying; noReplace has commit ask again at the rename.
    if (failIfExists && fileExists(dst))
        return false;
    struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    const mode_t mode = sst.st_mode & 0777;
    OutputFile out;
    OutputFile::Options options;
    options.naming = naming;
    // OutputFile takes a mode of 0 as "none given" and would use its default. A source without any
    // permissions therefore gives a copy that its owner can read, and nothing more.
    options.mode = mode == 0 ? S_IRUSR : mode;
    options.sync = sync;
    options.times = times;
    options.noReplace = failIfExists;
    return out.open(dst, options) && copyFileBytes(in.get(), out.fd()) && out.commit();
}

bool copyFileData(const std::string& src, int dstFd)
{
    UniqueFd in = openRegular(src);
    return in && copyFileBytes(in.get(), dstFd);
}

namespace {

// Copies the bytes [at, end) of fromFd to toFd at toFd's offset.
bool copyRange(int fromFd, int toFd, off_t at, off_t end)
{
    bool kernel = true;
    while (at < end && kernel) {
        // The kernel advances at through the pointer, so the loop adds nothing itself. A call asks
        // for at most 1 GiB.
        const ssize_t n = ::copy_file_range(fromFd, &at, toFd, nullptr,
                                            static_cast<std::size_t>(std::min<off_t>(end - at, off_t(1) << 30)), 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;   // the file ends sooner than it said
        if (errno == EINTR)
            continue;
        // Between file systems (or kinds of descriptor) the kernel cannot
        // copy: the rest by hand.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)
            kernel = false;
        else
            return false;
    }
    // Goes on from at, where the kernel's copying stopped, so nothing is copied twice. When
    // nothing is left, no buffer is allocated.
    constexpr std::size_t kChunk = 1 << 16;
    const std::unique_ptr<char[]> buf(at < end ? new char[kChunk] : nullptr);
    while (at < end) {
        const ssize_t n = ::pread(fromFd, buf.get(), static_cast<std::size_t>(std::min<off_t>(kChunk, end - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(toFd, std::string_view(buf.get(), static_cast<std::size_t>(n))))
            return false;
        at += n;
    }
    return true;
}

} // namespace

bool copyFileBytes(int fromFd, int toFd)
{
    struct stat st;
    if (::fstat(fromFd, &st) != 0)
        return false;
    const int fromFlags = ::fcntl(fromFd, F_GETFL);
    // Refused up front: with an empty source nothing would be read below, and the wrong descriptor
    // would pass as a success.
    if (fromFlags < 0 || (fromFlags & O_ACCMODE) == O_WRONLY) {
        errno = EBADF;
        return false;
    }
    const off_t size = st.st_size;
    // The copy starts at the offset toFd has now; a pipe has none and gives -1. In that case, or
    // with an appending descriptor, everything from the source's start is streamed, and the huge
    // end given to copyRange just means "until nothing more is read".
    const off_t base = ::lseek(toFd, 0, SEEK_CUR);
    const int toFlags = ::fcntl(toFd, F_GETFL);
    // Holes can be kept only where the copy is written at offsets of its own.
    if (!S_ISREG(st.st_mode) || base < 0 || toFlags < 0 || (toFlags & O_APPEND))
        return copyRange(fromFd, toFd, 0, std::numeric_limits<off_t>::max());
    // The source's offset is neither used nor moved.
    const off_t kept = ::lseek(fromFd, 0, SEEK_CUR);
    // SEEK_DATA and SEEK_HOLE move the source's offset. The destructor puts it back on each way
    // out, errors included.
    struct RestoreOffset {
        int fd;
        off_t at;
        ~RestoreOffset()
        {
            if (at >= 0)
                ::lseek(fd, at, SEEK_SET);
        }
    } restore{fromFd, kept};
    // Only the data: the holes between are skipped and stay holes once the
    // copy is brought to the source's size.
    off_t at = 0;
    // Example: 12288 bytes with a hole from 4096 to 8192. The first turn copies [0, 4096); the
    // second finds data at 8192 and copies [8192, 12288). Nothing is written for the hole.
    while (at < size) {
        off_t data = ::lseek(fromFd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break;   // a hole up to the end
        if (data < 0)
            data = at;   // no hole information: the rest is data
        // Without an answer, or with one beyond the size taken at the start, the data ends at that
        // size, so growth during the copy is not followed.
        off_t hole = ::lseek(fromFd, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        if (::lseek(toFd, base + (data - 0), SEEK_SET) < 0 || !copyRange(fromFd, toFd, data, hole))
            return false;
        at = hole;
    }
    struct stat now;
    if (::fstat(toFd, &now) != 0)
        return false;
    // A hole at the source's end left the copy short; extending it makes those bytes read as
    // zeros. A destination that is already longer is not cut.
    if (now.st_size < base + size && ::ftruncate(toFd, base + size) != 0)
        return false;
    // Leaves the offset behind the copy, so that the caller's next write continues there.
    return ::lseek(toFd, base + size, SEEK_SET) >= 0;
}

bool deleteFile(const std::string& path)
{
    struct stat st;
    // A link is removed as the link it is, whatever it leads to; folders are not deleted here.
    if (!lstatPath(path, st) || S_ISDIR(st.st_mode))
        return false;
    // A read-only file is not deleted: callers clear the flag first.
    if (S_ISREG(st.st_mode) && !ownerWritable(st))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool moveFile(const std::string& src, const std::string& dst)
{
    struct stat st;
    if (dst.empty() || !lstatPath(src, st))
        return false;
    // Never replaces an existing entry.
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // File system without the no-replace flag.
        if (fileExists(dst))
            return false;
        if (::rename(src.c_str(), dst.c_str()) == 0)
            return true;
    }
    // errno is that of the last rename tried. Only EXDEV, source and destination on different file
    // systems, leads to a copy, and only for a regular file.
    if (errno != EXDEV || !S_ISREG(st.st_mode))
        return false;
    // Another file system: copy, then remove the source.
    if (!copyFile(src, dst, true))
        return false;
    // The source goes only once the copy has been committed. If it cannot be removed, both files
    // stay and the result is false.
    return ::unlink(src.c_str()) == 0;
}

bool makeDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    if (isDirectory(path))
        return true;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        // Makes the parents one by one. "/a//b" gives "/a", then "/a/", which is skipped for its
        // slash at the end, then the whole path once find returns npos. Searching from pos + 1
        // passes over a leading slash.
        std::string part = path.substr(0, pos);
        if (part.empty() || part.back() == '/')
            continue;
        // EEXIST is accepted even when a file has that name; the last isDirectory settles it.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return isDirectory(path);
}

std::string makeTempFile(std::string_view ext)
{
    // A slash would lead into another folder, and a zero byte would end the name early.
    if (ext.find('/') != std::string_view::npos || ext.find('\0') != std::string_view::npos)
        return "";
    std::string dir = getEnv("TMPDIR");
    if (dir.empty())
        dir = "/tmp";
    std::string name = joinPath(dir, "pelorin-XXXXXX");
    name += ext;
    if (ext.size() > static_cast<std::size_t>(INT_MAX))
        return "";
    // The call replaces the six X's and finds them by the length of what follows: with ".txt" it
    // skips the last 4 characters.
    int fd = ::mkostemps(name.data(), static_cast<int>(ext.size()), O_CLOEXEC);
    if (fd < 0)
        return "";
    ::close(fd);
    // The empty file stays, which keeps the name taken until the caller removes it.
    return name;
}

bool readWholeFile(const std::string& path, std::string& out, std::int64_t maxBytes)
{
    out.clear();
    struct stat st;
    UniqueFd fd = openBoundedInput(path, maxBytes, st);
    if (!fd)
        return false;
    if (st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    // A file that grows while it is read is still held to the bound.
    bool tooLong = false;
    if (readChunks(fd.get(), [&](std::string_view part) {
            // Tested before the bytes are added, so out never passes the bound: with maxBytes 100
            // and 90 bytes held, a part of 20 is refused.
            if (static_cast<std::int64_t>(out.size() + part.size()) > maxBytes) {
                tooLong = true;
                return false;
            }
            out.append(part);
            return true;
        }))
        return true;
    // Saved before the memory is given back, which might change errno.
    const int code = tooLong ? EFBIG : errno;
    out.clear();
    out.shrink_to_fit();
    errno = code;
    return false;
}

bool readFileHead(const std::string& path, std::size_t n, std::string& out, std::int64_t maxBytes)
{
    out.clear();
    struct stat st;
    UniqueFd fd = openBoundedInput(path, maxBytes, st);
    if (!fd)
        return false;
    // Sized for the whole request and cut to what came: a file shorter than n is no failure. A
    // file over maxBytes is refused even though only its head is wanted.
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd.get(), out.data() + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            out.clear();
            return false;
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return true;
}

// The run's inputs --------------------------------------------------------

namespace {

std::mutex& inputsLock()
{
    static std::mutex m;
    return m;
}

// Held by device and inode, so an input is recognised under any of its names, through links too.
std::set<FileId>& inputs()
{
    static std::set<FileId> s;
    return s;
}

// Device and inode tell a replaced file, size and modification time one that was written to.
FileStamp stampOf(const struct stat& st)
{
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.mtimeNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return s;
}

// Watched mappings.  The signal handler reads the slots without a lock:
// a slot is filled before its start is published and emptied by clearing
// its start first.
struct WatchSlot {
    // Null marks a free slot.
    std::atomic<char*> start{nullptr};
    std::atomic<std::size_t> length{0};
    std::atomic<int> changed{0};
    // Borrowed from the caller, who keeps it open until unwatchMappedInput: a closed one would
    // count as a change. The signal handler does not use it.
    int fd = -1;
    FileStamp stamp;
};
constexpr int kWatchSlots = 32;
WatchSlot g_watch[kWatchSlots];
std::mutex g_watchLock;
// Outlives the slots: a change seen in a mapping that is no longer watched counts until
// clearInputChanged.
std::atomic<int> g_changedSeen{0};
// What handled SIGBUS before us, for faults outside the watched mappings.
struct sigaction g_previousBus {};

// Reading a mapped page that lies past the end of a shrunken file raises SIGBUS. For a watched
// mapping the handler puts zero pages there, records the change and returns; the read is then
// repeated and succeeds, and OutputFile::commit later refuses the result.
void onBusError(int sig, siginfo_t* info, void* context)
{
    char* at = static_cast<char*>(info ? info->si_addr : nullptr);
    for (WatchSlot& slot : g_watch) {
        char* start = slot.start.load(std::memory_order_acquire);
        const std::size_t length = slot.length.load(std::memory_order_acquire);
        if (!start || at < start || at >= start + length)
            continue;
        // The pages the file no longer holds read as zeros from here on.
        const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        // Rounded down to a page start, as MAP_FIXED needs. With pages of 4096 bytes and a mapping
        // of 20000, a fault at offset 10000 gives from at offset 8192 and rest = 11808.
        char* from = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) / page * page);
        const std::size_t rest = static_cast<std::size_t>(start + length - from);
        if (::mmap(from, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            break;
        slot.changed.store(1);
        g_changedSeen.store(1);
        return;
    }
    // Not one of ours: as if no handler of ours were installed.
    if ((g_previousBus.sa_flags & SA_SIGINFO) && g_previousBus.sa_sigaction) {
        g_previousBus.sa_sigaction(sig, info, context);
        return;
    }
    // SIG_DFL and SIG_IGN are marks, not functions that could be called.
    if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(sig);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);   // the fault comes again and ends the process
}

void installBusHandler()
{
    static std::once_flag once;
    // A second installation would record this very handler as the previous one, and it would then
    // call itself.
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = onBusError;
        // SA_SIGINFO brings the fault's address. SA_NODEFER leaves SIGBUS unblocked in the
        // handler, so a fault raised by a handler called from there can still be handled.
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &g_previousBus);
    });
}

// Whether the slot's file is no longer as it was mapped; marks it.
bool slotChanged(WatchSlot& slot)
{
    if (slot.changed.load())
        return true;
    struct stat st;
    // A descriptor that can no longer be asked counts as changed too.
    if (slot.fd >= 0 && (::fstat(slot.fd, &st) != 0 || !(stampOf(st) == slot.stamp))) {
        slot.changed.store(1);
        g_changedSeen.store(1);
        return true;
    }
    return false;
}

} // namespace

bool fileStamp(const std::string& path, FileStamp& stamp)
{
    struct stat st;
    if (!statPath(path, st))
        return false;
    stamp = stampOf(st);
    return true;
}

bool fileStamp(int fd, FileStamp& stamp)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    stamp = stampOf(st);
    return true;
}

void registerInput(const std::string& path)
{
    // A path that leads to no file is passed over. What is recorded is the file there now: another
    // one put under the same name later is not registered.
    FileId id;
    if (!fileId(path, id))
        return;
    std::lock_guard<std::mutex> hold(inputsLock());
    inputs().insert(id);
}

bool isRegisteredInput(const std::string& path)
{
    FileId id;
    if (!fileId(path, id))
        return false;
    std::lock_guard<std::mutex> hold(inputsLock());
    return inputs().count(id) != 0;
}

void forgetInputs()
{
    std::lock_guard<std::mutex> hold(inputsLock());
    inputs().clear();
}

// Gives the slot's number as a token for unwatchMappedInput, or -1 when there is nothing to watch
// or all slots are taken. unwatchMappedInput ignores -1, so the caller may pass the token on
// untested.
int watchMappedInput(int fd, const void* map, std::size_t length)
{
    struct stat st;
    if (!map || length == 0 || ::fstat(fd, &st) != 0)
        return -1;
    installBusHandler();
    std::lock_guard<std::mutex> hold(g_watchLock);
    for (int i = 0; i < kWatchSlots; ++i) {
        WatchSlot& slot = g_watch[i];
        if (slot.start.load())
            continue;
        slot.fd = fd;
        slot.stamp = stampOf(st);
        slot.changed.store(0);
        // Stored before start: once the handler sees start, it must also find the length that
        // belongs to it.
        slot.length.store(length, std::memory_order_release);
        slot.start.store(static_cast<char*>(const_cast<void*>(map)), std::memory_order_release);
        return i;
    }
    return -1;
}

void unwatchMappedInput(int token)
{
    if (token < 0 || token >= kWatchSlots)
        return;
    std::lock_guard<std::mutex> hold(g_watchLock);
    WatchSlot& slot = g_watch[token];
    // A last look while the descriptor is still known: a change since the mapping goes into
    // g_changedSeen before the slot is emptied. The caller therefore closes fd only after this
    // call.
    slotChanged(slot);
    slot.start.store(nullptr, std::memory_order_release);
    slot.length.store(0);
    slot.fd = -1;
}

bool inputChangedWhileRead()
{
    std::lock_guard<std::mutex> hold(g_watchLock);
    // Begins with what was already seen, in mappings since released too, then asks each slot in
    // use.
    bool changed = g_changedSeen.load() != 0;
    for (WatchSlot& slot : g_watch)
        if (slot.start.load() && slotChanged(slot))
            changed = true;
    return changed;
}

void clearInputChanged()
{
    // A slot still in use keeps its own mark, so a changed mapping is reported again until it is
    // unwatched.
    g_changedSeen.store(0);
}

// The lock of changes in place ---------------------------------------------

bool lockWholeFile(int fd)
{
    // A length of 0 reaches to the end of the file, however far it grows. The braces also zero
    // l_pid, which F_OFD_SETLK requires.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
#ifdef F_OFD_SETLK
    // This kind of lock belongs to the open file, not to the process: closing another descriptor
    // of the same file does not drop it, as it would with F_SETLK. EINVAL says that the kernel
    // does not know it, and the older kind is used. Neither call waits for a holder.
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    if (errno != EINVAL)
        return false;
#endif
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// Returns 0 or an error number, and gives up any lock held before. EBUSY means that another holder
// has the file, or that the name led to a new file on each of the eight tries.
int ChangeLock::acquire(const std::string& path)
{
    release();
    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd)
            return errno;
        struct stat st;
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return EINVAL;
        if (!lockWholeFile(fd.get()))
            return (errno == EAGAIN || errno == EACCES) ? EBUSY : errno;
        FileStamp now;
        // The name may have passed to another file between the open and the lock, and the lock
        // would then hold the old one. Only when the name still leads to the locked file is its
        // stamp kept; otherwise all starts again.
        if (fileStamp(path, now) && now.device == static_cast<std::uint64_t>(st.st_dev) &&
            now.inode == static_cast<std::uint64_t>(st.st_ino)) {
            stamp_ = now;
            fd_ = fd.release();
            return 0;
        }
    }
    return EBUSY;
}

// Takes no lock itself. On success the descriptor belongs to this object and release closes it; on
// failure it stays the caller's.
bool ChangeLock::adopt(int fd)
{
    release();
    if (fd < 0 || !fileStamp(fd, stamp_))
        return false;
    fd_ = fd;
    return true;
}

bool ChangeLock::unchanged(const std::string& path) const
{
    // Asked by name and by descriptor: the name must still lead to the locked file, and size and
    // modification time must be those of the stamp.
    FileStamp now, locked;
    return fd_ >= 0 && fileStamp(path, now) && now == stamp_ && fileStamp(fd_, locked) && locked == stamp_;
}

bool ChangeLock::holds(const std::string& path) const
{
    // Identity only: unlike in unchanged, the file may have been written to since.
    FileStamp now;
    return fd_ >= 0 && fileStamp(path, now) && now.device == stamp_.device && now.inode == stamp_.inode;
}

void ChangeLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// The door -----------------------------------------------------------------

namespace {

// A rename is lasting once the folder that holds it is on the disk.
void syncFolderOf(const std::string& path)
{
    std::string dir = dirName(path);
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Failure is not reported: the rename has already been made.
    if (fd)
        ::fsync(fd.get());
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The extended attributes of a file (links followed), a POSIX ACL among
// them; none where the file system keeps none.  false with errno set when
// they cannot be read.
bool readAttributes(const std::string& path, std::vector<std::pair<std::string, std::string>>& out)
{
    out.clear();
    std::string names;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Two calls: the first, without a buffer, asks for the size, and the second fetches the
        // list. ERANGE from the second says that it no longer fits.
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP || errno == ENOSYS;   // a file system that keeps none
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : ::listxattr(path.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return false;
        names.clear();   // grown meanwhile: asked again
    }
    for (std::size_t at = 0; at < names.size();) {
        // The names follow each other, each ended by a zero byte: "user.a" at 0 gives end = 6, and
        // the next name starts at 7.
        const std::size_t end = names.find('\0', at);
        const std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? names.size() : end + 1;
        if (name.empty())
            continue;
        std::string value;
        for (int attempt = 0;; ++attempt) {
            const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
            if (size < 0 && errno == ENODATA)
                break;   // removed meanwhile
            if (size < 0)
                return false;
            value.resize(static_cast<std::size_t>(size));
            const ssize_t got = size == 0 ? 0 : ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (got >= 0) {
                value.resize(static_cast<std::size_t>(got));
                out.emplace_back(name, std::move(value));
                break;
            }
            if (errno != ERANGE || attempt == 8)
                return false;
        }
    }
    return true;
}

// Gives the file open on fd exactly the access ACL of attributes (none when
// they hold none: one that the folder's default ACL gave the new file
// would grant what the old file did not) and each of the other attributes.
// false with the reason when one cannot be set.
bool copyAttributes(const std::vector<std::pair<std::string, std::string>>& attributes, int fd, std::string& problem)
{
    bool acl = false;
    for (const auto& [name, value] : attributes) {
        acl = acl || name == kAccessAcl;
        // One byte more than the value, so that an empty value still has a buffer: with a size of
        // 0 the call would only tell the length and compare nothing.
        std::string now(value.size() + 1, '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), now.data(), now.size());
        // An attribute that already has its value is left alone, which spares a call that might be
        // refused.
        if (got >= 0 && std::string_view(now.data(), static_cast<std::size_t>(got)) == value)
            continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            const int code = errno;
            problem = "its extended attribute " + name + " cannot be kept on a new file (" + std::strerror(code) +
                      "), and the file is not replaced without it";
            errno = code;
            return false;
        }
    }
    // ENODATA and ENOTSUP mean that there is no ACL to take off.
    if (!acl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
        const int code = errno;
        problem = std::string("the new file took an ACL from its folder that the old file does not have, and it "
                              "cannot be taken off (") +
                  std::strerror(code) + ")";
        errno = code;
        return false;
    }
    return true;
}

// A temporary file "<dir>/<prefix><pid>-XXXXXX<suffix>".
int createNamedTemp(const std::string& target, std::string_view prefix, std::string_view suffix, std::string& tmp)
{
    std::string dir = dirName(target);
    if (dir.empty())
        dir = ".";
    std::string name = joinPath(dir, std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX");
    name += suffix;
    // mkostemps creates the file readable and writable by its owner alone. The mode wanted in the
    // end is set when the file is closed or committed.
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd >= 0)
        tmp = name;
    return fd;
}

} // namespace

bool OutputFile::keepAttributes(int fd)
{
    std::string problem;
    if (copyAttributes(attributes_, fd, problem))
        return true;
    const int code = errno ? errno : EIO;
    return fail(code, problem);
}

// The way out for OutputFile's failures: the temporary file goes, and problem_ and errno keep the
// reason. errno is set last, because closing and unlinking may change it.
bool OutputFile::fail(int code, std::string why)
{
    problem_ = std::move(why);
    discard();
    errno = code;
    return false;
}

bool OutputFile::open(const std::string& path, const Options& options)
{
    // The object can be used again; an output not yet committed is thrown away.
    discard();
    problem_.clear();
    options_ = options;
    // Needed during this call only, where they are read from options.
    options_.tempPrefix = {};
    options_.tempSuffix = {};
    path_ = path;
    chown_ = false;
    direct_ = false;
    replacing_ = false;
    attributes_.clear();
    mode_ = options.mode;
    if (path.empty())
        return fail(ENOENT, "no file name was given");
    struct stat st;
    // At a name the user gave, a link is followed instead: checkReplaceTarget below resolves it.
    if (options.naming == Naming::Program && lstatPath(path, st) && S_ISLNK(st.st_mode))
        return fail(ELOOP, "it is a symbolic link at a name this program chose, which it does not write through");
    std::string target;
    const ReplaceCheck check = checkReplaceTarget(path, &target);
    if (check != ReplaceCheck::Ok)
        return fail(replaceCheckError(check, path), replaceCheckText(check));
    if (statPath(target, st)) {
        if (options.noReplace)
            return fail(EEXIST, "it exists already");
        // An input may be replaced only as a change in place, when the caller's lock holds that
        // very file.
        const bool inPlace = options.inPlace && options.inPlace->holds(target);
        if (!inPlace && isRegisteredInput(target))
            return fail(EPERM, "it is one of the files this run reads");
        if (st.st_nlink > 1)
            return fail(EMLINK, "it has " + std::to_string(st.st_nlink) +
                                    " names (hard links), and a new file would take the place of only one of them");
        if (mode_ == 0)
            mode_ = st.st_mode & 07777;
        // The new file is handed to the old owner right after it is made. Until then the mode is
        // narrowed below: 0664 & 0700 = 0600.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            chown_ = true;
            uid_ = st.st_uid;
            gid_ = st.st_gid;
        }
    }
    const bool exists = statPath(target, st);
    replacing_ = exists;
    if (exists && !readAttributes(target, attributes_)) {
        const int code = errno;
        return fail(code, std::string("its extended attributes cannot be read: ") + std::strerror(code));
    }
    // Never more open while it is written than it will be: the old file's
    // mode (or the one given), the owner's part only until the group is the
    // old file's.  A new file without a mode given is created as any file
    // (0666 less the umask, or as the folder's default ACL says).
    const unsigned createMode = (mode_ != 0 ? mode_ : 0666) & (chown_ ? 0700u : 0777u);
    // Only a name that is still free is written directly, without a later rename. tmp_ then holds
    // the target itself, so a failure removes the unfinished file.
    direct_ = options.direct && !exists;
    if (direct_) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                     static_cast<mode_t>(createMode));
        if (fd_ >= 0)
            tmp_ = target;
        else if (errno == EEXIST)
            return fail(EEXIST, "another program created it meanwhile");
    } else {
        fd_ = options.tempPrefix.empty() ? createTempBeside(target, createMode, tmp_)
                                         : createNamedTemp(target, options.tempPrefix, options.tempSuffix, tmp_);
    }
    if (fd_ < 0) {
        const int code = errno;
        return fail(code, std::strerror(code));
    }
    // The new file keeps the owner and group of the one it replaces, or is
    // not made at all.
    if (chown_ && ::fchown(fd_, uid_, gid_) != 0)
        return fail(EPERM, "it belongs to another user or group, which a new file could not keep");
    if (exists && !keepAttributes(fd_))
        return false;
    target_ = target;
    return true;
}

bool OutputFile::write(std::string_view data)
{
    // Reached after a failure too: fail has closed the descriptor, so later writes do nothing and
    // report EBADF.
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (writeAll(fd_, data))
        return true;
    const int code = errno ? errno : EIO;
    return fail(code, std::strerror(code));
}

bool OutputFile::closeTemp()
{
    // The name stays in tmp_, so the file can be rewritten by name, or flushed together with
    // others, before commit.
    return closeWritten(false);
}

bool OutputFile::closeWritten(bool sync)
{
    // Already closed: a success as long as there is still a temporary file to commit.
    if (fd_ < 0)
        return !tmp_.empty();
    // Gives the exact mode, whatever the umask withheld: 0666 under a umask of 022 was created as
    // 0644. The times come after the last write, which would change them, and fsync comes after
    // both so that it covers them.
    bool ok = mode_ == 0 || ::fchmod(fd_, static_cast<mode_t>(mode_)) == 0;
    if (ok && options_.times) {
        struct timespec t[2] = {options_.times[0], options_.times[1]};
        ::futimens(fd_, t);
    }
    if (ok && sync)
        ok = ::fsync(fd_) == 0;
    const int fd = fd_;
    // Cleared before the close, so that discard, called by fail, does not close the same number
    // again.
    fd_ = -1;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        const int code = errno ? errno : EIO;
        return fail(code, std::strerror(code));
    }
    return true;
}

// Finishes the temporary file, repeats the checks that time may have overtaken, and renames.
// Except for a file written directly, the target changes only at the rename, so an earlier failure
// leaves it as it was.
bool OutputFile::commit()
{
    // Nothing was opened, an earlier step failed, or it was committed already. A reason recorded
    // earlier is kept.
    if (tmp_.empty())
        return fail(errno ? errno : EIO, problem_.empty() ? "it was not written" : problem_);
    if (fd_ >= 0) {
        if (!closeWritten(options_.sync))
            return false;
    } else {
        // Rewritten by another program under its name since: on the disk
        // before it takes the target's place.
        UniqueFd fd(::open(tmp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail(EIO, "the temporary file is gone");
        // The other program may have put a new file under the name, without the owner and
        // attributes given in open, so they are applied again.
        if (chown_ && ::fchown(fd.get(), uid_, gid_) != 0)
            return fail(EPERM, "it belongs to another user or group, which a new file could not keep");
        if (replacing_ && !keepAttributes(fd.get()))
            return false;
        struct stat now;
        // A change in place takes the mode the target has now, not the one it had at open.
        if (options_.inPlace && statPath(target_, now))
            mode_ = now.st_mode & 07777;
        if (mode_ != 0)
            ::fchmod(fd.get(), static_cast<mode_t>(mode_));
        if (options_.sync && ::fsync(fd.get()) != 0) {
            const int code = errno;
            return fail(code, std::strerror(code));
        }
    }
    // Output made from an input that changed meanwhile may mix old and new contents, so it is
    // given up.
    if (inputChangedWhileRead())
        return fail(ESTALE, kChangedWhileRead);
    if (direct_) {
        // The file already has its final name. With tmp_ cleared, discard no longer removes it;
        // the same holds after the rename below.
        tmp_.clear();
        return true;
    }
    // open asked this too, but the file may have been changed, or registered as an input, since
    // then.
    if (options_.inPlace) {
        if (!options_.inPlace->unchanged(target_))
            return fail(EBUSY, "another program changed or replaced it while this run changed it; it was left as "
                               "that program made it");
    } else if (isRegisteredInput(target_)) {
        return fail(EPERM, "it is one of the files this run reads");
    }
    if (options_.noReplace) {
        // The flag makes the test and the rename one step. EINVAL and ENOSYS say that the file
        // system or kernel does not know it, and the name is then tested separately.
        if (::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
            const int code = errno;
            if (code != EINVAL && code != ENOSYS)
                return fail(code, code == EEXIST ? "it exists already" : std::strerror(code));
            if (fileExists(target_))
                return fail(EEXIST, "it exists already");
            if (::rename(tmp_.c_str(), target_.c_str()) != 0)
                return fail(errno, std::strerror(errno));
        }
    } else if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
        const int code = errno;
        return fail(code, std::strerror(code));
    }
    tmp_.clear();
    if (options_.sync)
        syncFolderOf(target_);
    return true;
}

// May be called at any time and more than once: fd_ and tmp_ say what is left to undo, and after a
// commit that is nothing.
void OutputFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!tmp_.empty())
        ::unlink(tmp_.c_str());
    tmp_.clear();
}

bool writeFileAtomic(const std::string& path, std::string_view data, Naming naming)
{
    OutputFile out;
    return out.open(path, naming) && out.write(data) && out.commit();
}

bool writeToExisting(const std::string& path, std::string_view data)
{
    struct stat st;
    // Meant for what is neither file nor folder, such as a device or a pipe. Without O_CREAT in
    // the open below, a missing path never becomes a new file.
    if (!statPath(path, st) || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    return fd && writeAll(fd.get(), data) && fd.close();
}

int openLogFile(const std::string& path, Naming naming)
{
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (isRegisteredInput(path)) {
        errno = EPERM;
        return -1;
    }
    // A link to nothing would create a file where it points.
    struct stat st;
    if (naming == Naming::User && lstatPath(path, st) && S_ISLNK(st.st_mode) && !statPath(path, st)) {
        errno = ENOENT;
        return -1;
    }
    // O_APPEND puts each write at the end as it is then, so other writers' lines are not
    // overwritten. O_NONBLOCK keeps the open from waiting on a pipe and is taken off once the file
    // is known to be regular.
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (naming == Naming::Program)
        flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags, 0666));
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd.release();
}

bool appendToLog(const std::string& path, std::string_view text, Naming naming)
{
    UniqueFd fd(openLogFile(path, naming));
    return fd && writeAll(fd.get(), text) && fd.close();
}

StagedFiles::~StagedFiles()
{
    discard();
}

bool StagedFiles::add(const std::string& path, std::string_view data, Naming naming)
{
    // Synced all at once before the first rename (see commit): a set of
    // many small files costs one flush, not one per file.
    OutputFile::Options options;
    options.naming = naming;
    options.sync = false;
    auto entry = std::make_unique<OutputFile>();
    // Closing each file here keeps a large set from holding one descriptor per file. When a file
    // fails, those added before it stay staged for the caller to commit or discard.
    if (!entry->open(path, options) || !entry->write(data) || !entry->closeTemp()) {
        const int code = errno;
        problem_ = entry->problem();
        errno = code;
        return false;
    }
    entries_.push_back(std::move(entry));
    return true;
}

// Works in three rounds: flush the temporary files, rename them in the order they were added, then
// sync the folders. A failed flush changes no target. A failed rename stops the rest, but the
// targets already replaced stay replaced.
bool StagedFiles::commit()
{
    // The temporary files lie in their targets' folders: one target for
    // each folder.
    std::vector<std::string> folders, targets;
    for (auto& e : entries_)
        if (std::string folder = dirName(e->target()); std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
            targets.push_back(e->target());
        }
    // Every temporary file on the disk before any takes its target's
    // place: one flush of each file system that holds them.
    std::vector<dev_t> flushed;
    for (const std::string& folder : folders) {
        UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0 ||
            (std::find(flushed.begin(), flushed.end(), st.st_dev) == flushed.end() && ::syncfs(fd.get()) != 0)) {
            const int code = errno ? errno : EIO;
            problem_ = std::strerror(code);
            discard();
            errno = code;
            return false;
        }
        flushed.push_back(st.st_dev);
    }
    bool ok = true;
    for (auto& e : entries_) {
        // add has closed the file, so this opens it again by name; with sync off it is not flushed
        // a second time.
        if (ok && !e->commit()) {
            problem_ = e->problem();
            ok = false;
        }
    }
    // Saved here, as syncing the folders and removing what is left may change errno.
    const int code = errno;
    // The renames on the disk: each folder once.
    for (const std::string& target : targets)
        syncFolderOf(target);
    // Entries that were committed have no temporary file any more; only the others lose theirs.
    discard();
    errno = code;
    return ok;
}

void StagedFiles::discard()
{
    entries_.clear();
}

int writeNewFile(const std::string& path, std::string_view data)
{
    OutputFile out;
    OutputFile::Options options;
    options.naming = Naming::Program;
    options.noReplace = true;
    if (out.open(path, options) && out.write(data) && out.commit())
        return 0;
    // 0 is written, 1 means the name is taken, -1 anything else. A link at the name gives ELOOP
    // and counts as taken, but so does a loop of links among the folders, where fileExists finds
    // nothing.
    return errno == EEXIST || (errno == ELOOP && fileExists(path)) ? 1 : -1;
}

int openForAppend(const std::string& path)
{
    // Without O_CREAT only an existing file is opened. The descriptor is the caller's to close,
    // and O_NONBLOCK stays set on it.
    return path.empty() ? (errno = ENOENT, -1)
                        : ::open(path.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool descriptorIsOpen(int fd)
{
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

namespace {

struct CallerDescriptors {
    std::mutex lock;
    std::map<int, std::pair<dev_t, ino_t>> open;   // number -> the file it led to
};

CallerDescriptors& callerDescriptors()
{
    static CallerDescriptors d;
    return d;
}

} // namespace

// Whatever is open now counts as the caller's, so this has to run before the program opens files
// of its own. A second call replaces the first list.
void noteCallerDescriptors()
{
    CallerDescriptors& d = callerDescriptors();
    std::lock_guard<std::mutex> hold(d.lock);
    d.open.clear();
    auto note = [&d](int fd) {
        struct stat st;
        if (::fstat(fd, &st) == 0)
            d.open[fd] = {st.st_dev, st.st_ino};
    };
    // The list of the process's descriptors, less the one that reads it.
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* e = ::readdir(dir)) {
            int fd = -1;
            const std::string_view name = e->d_name;
            // "." and ".." do not parse as numbers and drop out here.
            if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc() && fd != own)
                note(fd);
        }
        ::closedir(dir);
        return;
    }
    for (int fd = 0; fd < 1024; ++fd)
        if (descriptorIsOpen(fd))
            note(fd);
}

bool isCallerDescriptor(int fd)
{
    CallerDescriptors& d = callerDescriptors();
    std::lock_guard<std::mutex> hold(d.lock);
    const auto it = d.open.find(fd);
    struct stat st;
    // Numbers are used again after a close, so the number alone is not enough: it must still lead
    // to the file noted at the start.
    return it != d.open.end() && ::fstat(fd, &st) == 0 && it->second == std::pair<dev_t, ino_t>(st.st_dev, st.st_ino);
}

bool writeToDescriptor(int fd, std::string_view data)
{
    if (!descriptorIsOpen(fd))
        return false;
    // A pipe whose reader has gone must not end the process.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Ignoring SIGPIPE turns a broken pipe into an ordinary write error. The setting holds for the
    // whole process while the write lasts, and the previous action is put back afterwards.
    const bool swapped = ::sigaction(SIGPIPE, &ignore, &previous) == 0;
    const bool ok = writeAll(fd, data);
    if (swapped)
        ::sigaction(SIGPIPE, &previous, nullptr);
    return ok;
}

bool listDirectory(const std::string& path, std::vector<DirEntry>& out)
{
    out.clear();
    struct CloseDir {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> dir(path.empty() ? nullptr : ::opendir(path.c_str()));
    if (!dir)
        return false;
    int dfd = ::dirfd(dir.get());
    while (dirent* e = ::readdir(dir.get())) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        DirEntry entry;
        entry.name = name;
        unsigned char type = e->d_type;
        struct stat st;
        // Some file systems do not tell the type while listing, so the entry is asked directly.
        // All that is neither link nor folder becomes DT_REG, as only those two kinds matter
        // below.
        if (type == DT_UNKNOWN && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        entry.isSymlink = type == DT_LNK;
        // A link to a folder counts as a folder; isSymlink lets a walker
        // avoid following it into a loop.
        if (type == DT_LNK)
            entry.isDirectory = ::fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        else
            entry.isDirectory = type == DT_DIR;
        out.push_back(std::move(entry));
    }
    return true;
}

// Shared between the owner and the worker. The flags are read and written under lock while the
// worker runs; fd is borrowed and must stay open until finish returns.
struct BackgroundSync::State {
    int fd;
    std::mutex lock;
    std::condition_variable wake;
    bool wanted = false;
    bool stopping = false;
    bool failed = false;
    std::thread worker;
};

BackgroundSync::BackgroundSync(int fd) : state_(std::make_unique<State>())
{
    state_->fd = fd;
    State* s = state_.get();
    try {
        s->worker = std::thread([s] {
            std::unique_lock<std::mutex> hold(s->lock);
            for (;;) {
                s->wake.wait(hold, [s] { return s->wanted || s->stopping; });
                // A request comes before stopping: the worker ends only when no flush is wanted,
                // which is why finish clears wanted.
                if (!s->wanted)
                    return;
                // Cleared before the flush: a request made during it may concern data written too
                // late for this one, and so brings another. Several requests in that time become
                // one.
                s->wanted = false;
                // The lock is open during the flush, so request does not wait for the disk.
                hold.unlock();
                const bool ok = ::fdatasync(s->fd) == 0;
                hold.lock();
                // One failure is remembered for good; a later flush that works does not undo it.
                s->failed = s->failed || !ok;
            }
        });
    } catch (const std::system_error&) {
        // No thread: the final sync does all the work.
    }
}

BackgroundSync::~BackgroundSync()
{
    finish();
}

void BackgroundSync::request()
{
    if (!state_->worker.joinable())
        return;
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->wanted = true;
    state_->wake.notify_one();
}

bool BackgroundSync::failed() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->failed;
}

// Stops the worker and waits for a flush under way. It may be called again, as the destructor
// does: a joined thread is skipped. True says that no background flush failed, not that all data
// is on the disk.
bool BackgroundSync::finish()
{
    if (state_->worker.joinable()) {
        {
            std::lock_guard<std::mutex> hold(state_->lock);
            // A flush not yet begun is left to the caller's own sync.
            state_->wanted = false;
            state_->stopping = true;
            state_->wake.notify_one();
        }
        // Joined after the lock is let go, since the worker needs it to see stopping and end.
        state_->worker.join();
    }
    return !state_->failed;
}

} // namespace platform
