#include "platform/files.h"

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <signal.h>

namespace platform {

namespace {

bool statPath(const std::string& path, struct stat& st)
{
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool lstatPath(const std::string& path, struct stat& st)
{
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool ownerWritable(const struct stat& st)
{
    return (st.st_mode & S_IWUSR) != 0;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The target a replacement of path renames over, and whether it may be
// replaced (errno set when not).  followLink: a symbolic link is followed
// (the file it names is replaced, the link stays); otherwise the link
// itself is replaced by the new file and the file it names is never touched.
bool replacementTarget(const std::string& path, bool followLink, std::string& target)
{
    struct stat st;
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!followLink && lstatPath(path, st) && S_ISLNK(st.st_mode)) {
        target = path;
        return true;
    }
    const ReplaceCheck check = checkReplaceTarget(path, &target);
    if (check != ReplaceCheck::Ok) {
        errno = replaceCheckError(check, path);
        return false;
    }
    return true;
}

// Writes what write() puts into a temporary file beside the target of path
// (see replacementTarget); tmp and target are set when it returns true, and
// the caller renames tmp over target or unlinks it.  keepMode: the new
// file's permission bits (0: those of an existing regular target, else the
// default).
bool stageReplacement(const std::string& path, mode_t keepMode, const std::function<bool(int)>& write,
                      const struct timespec* times, bool sync, bool followLink, std::string& tmp,
                      std::string& target)
{
    tmp.clear();
    if (!replacementTarget(path, followLink, target))
        return false;
    struct stat st;
    mode_t mode = keepMode;
    if (mode == 0 && lstatPath(target, st) && S_ISREG(st.st_mode))
        mode = st.st_mode & 07777;
    UniqueFd fd(createTempBeside(target, 0666, tmp));
    if (!fd)
        return false;
    bool ok = write(fd.get());
    if (ok && mode != 0)
        ok = ::fchmod(fd.get(), mode) == 0;
    if (ok && times) {
        struct timespec t[2] = {times[0], times[1]};
        ::futimens(fd.get(), t);
    }
    if (ok && sync)
        ok = ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    if (!ok) {
        const int code = errno ? errno : EIO;
        ::unlink(tmp.c_str());
        tmp.clear();
        errno = code;
    }
    return ok;
}

// Replaces target by what write() puts into a temporary file beside it,
// renamed into place only when everything was written.  An existing target
// that is read-only or not a regular file is refused.
bool replaceThroughTemp(const std::string& path, mode_t keepMode, const std::function<bool(int)>& write,
                        const struct timespec* times = nullptr, bool sync = true, bool followLink = true)
{
    std::string tmp, target;
    if (!stageReplacement(path, keepMode, write, times, sync, followLink, tmp, target))
        return false;
    if (::rename(tmp.c_str(), target.c_str()) == 0)
        return true;
    const int code = errno;
    ::unlink(tmp.c_str());
    errno = code;
    return false;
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
        errno = fd ? errno : (error ? error : EINVAL);
        return UniqueFd();
    }
    if (static_cast<std::int64_t>(st.st_size) > maxBytes) {
        errno = EFBIG;
        return UniqueFd();
    }
    return fd;
}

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
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
    return ::chmod(path.c_str(), mode) == 0;
}

bool setArchiveOnly(const std::string& path)
{
    struct stat st;
    if (!statPath(path, st))
        return false;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}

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
        return isDirectory(path) ? EISDIR : EINVAL;
    case ReplaceCheck::DanglingLink:
        return ENOENT;
    }
    return 0;
}

int checkRegularInput(const std::string& path, std::int64_t maxBytes)
{
    struct stat st;
    errno = 0;
    return openBoundedInput(path, maxBytes, st) ? 0 : (errno ? errno : EINVAL);
}

int tempFileOwner(std::string_view name)
{
    if (name.substr(0, kTempPrefix.size()) != kTempPrefix)
        return 0;
    name.remove_prefix(kTempPrefix.size());
    long long pid = 0;
    std::size_t i = 0;
    for (; i < name.size() && i < 10 && name[i] >= '0' && name[i] <= '9'; ++i)
        pid = pid * 10 + (name[i] - '0');
    if (i == 0 || i >= name.size() || name[i] != '-' || i + 1 == name.size() || pid <= 0 || pid > INT_MAX)
        return 0;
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
        if (pid == 0 || pid == self || e.isDirectory || e.isSymlink)
            continue;
        // A process that runs (or that we may not signal: another user's)
        // keeps its file.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        const std::string path = joinPath(dir, e.name);
        struct stat st;
        if (lstatPath(path, st) && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

int createTempBeside(const std::string& target, unsigned mode, std::string& tmpPath)
{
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
        if (cleaned.insert(dir).second)
            removeStaleTempFiles(dir);
    }
    const std::string prefix = std::string(kTempPrefix) + std::to_string(::getpid()) + "-";
    char tag[24];
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        const unsigned long long value =
            static_cast<unsigned long long>(ts.tv_nsec) ^ (static_cast<unsigned long long>(counter++) << 32);
        std::snprintf(tag, sizeof tag, "%llx", value);
        std::string path = joinPath(dir, prefix + tag);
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

bool copyFile(const std::string& src, const std::string& dst, bool failIfExists, bool sync)
{
    if (src.empty() || dst.empty() || src == dst)
        return false;
    UniqueFd in = openRegular(src);
    struct stat sst;
    if (!in || ::fstat(in.get(), &sst) != 0)
        return false;
    struct stat dst_st;
    if (statPath(dst, dst_st) && sameFile(sst, dst_st))
        return false;
    if (failIfExists && fileExists(dst))
        return false;
    struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    mode_t mode = sst.st_mode & 0777;
    return replaceThroughTemp(
        dst, mode == 0 ? S_IRUSR : mode,
        [&](int out) { return copyFileBytes(in.get(), out); }, times, sync);
}

bool copyFileData(const std::string& src, int dstFd)
{
    UniqueFd in = openRegular(src);
    return in && copyFileBytes(in.get(), dstFd);
}

bool copyFileBytes(int fromFd, int toFd)
{
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(fromFd, &at, toFd, nullptr, std::size_t{1} << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        // Between file systems (or kinds of descriptor) the kernel cannot
        // copy: the rest by hand.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)
            break;
        return false;
    }
    constexpr std::size_t kChunk = 1 << 16;
    const std::unique_ptr<char[]> buf(new char[kChunk]);
    for (;;) {
        const ssize_t n = ::pread(fromFd, buf.get(), kChunk, at);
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
}

bool deleteFile(const std::string& path)
{
    struct stat st;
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
    if (errno != EXDEV || !S_ISREG(st.st_mode))
        return false;
    // Another file system: copy, then remove the source.
    if (!copyFile(src, dst, true))
        return false;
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
        std::string part = path.substr(0, pos);
        if (part.empty() || part.back() == '/')
            continue;
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return isDirectory(path);
}

std::string makeTempFile(std::string_view ext)
{
    if (ext.find('/') != std::string_view::npos || ext.find('\0') != std::string_view::npos)
        return "";
    std::string dir = getEnv("TMPDIR");
    if (dir.empty())
        dir = "/tmp";
    std::string name = joinPath(dir, "pelorin-XXXXXX");
    name += ext;
    if (ext.size() > static_cast<std::size_t>(INT_MAX))
        return "";
    int fd = ::mkostemps(name.data(), static_cast<int>(ext.size()), O_CLOEXEC);
    if (fd < 0)
        return "";
    ::close(fd);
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
            if (static_cast<std::int64_t>(out.size() + part.size()) > maxBytes) {
                tooLong = true;
                return false;
            }
            out.append(part);
            return true;
        }))
        return true;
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

bool writeFileAtomic(const std::string& path, std::string_view data, bool followLink)
{
    return replaceThroughTemp(path, 0, [&](int fd) { return writeAll(fd, data); }, nullptr, true, followLink);
}

StagedFiles::~StagedFiles()
{
    discard();
}

bool StagedFiles::add(const std::string& path, std::string_view data, bool followLink)
{
    Entry entry;
    if (!stageReplacement(path, 0, [&](int fd) { return writeAll(fd, data); }, nullptr, true, followLink, entry.tmp,
                          entry.target))
        return false;
    entries_.push_back(std::move(entry));
    return true;
}

bool StagedFiles::commit()
{
    bool ok = true;
    for (Entry& e : entries_) {
        if (ok && ::rename(e.tmp.c_str(), e.target.c_str()) == 0) {
            e.tmp.clear();
            continue;
        }
        ok = false;
    }
    const int code = errno;
    discard();
    errno = code;
    return ok;
}

void StagedFiles::discard()
{
    for (const Entry& e : entries_)
        if (!e.tmp.empty())
            ::unlink(e.tmp.c_str());
    entries_.clear();
}

int writeNewFile(const std::string& path, std::string_view data)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd)
        return errno == EEXIST ? 1 : -1;
    if (!writeAll(fd.get(), data) || !fd.close()) {
        ::unlink(path.c_str());
        return -1;
    }
    return 0;
}

bool descriptorIsOpen(int fd)
{
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

bool writeToDescriptor(int fd, std::string_view data)
{
    if (!descriptorIsOpen(fd))
        return false;
    // A pipe whose reader has gone must not end the process.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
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

} // namespace platform
