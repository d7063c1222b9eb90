/*
 * Checks the platform layer's file calls on a real file system: copies, atomic and staged
 * replacements, moves, deletions, listings, bounded reads, temporary names and background flushes.
 * Each test builds its own TempDir, makes the calls, and then examines the bytes, modes, links and
 * entries that remain. Refusals are tested as closely as successes: a call that returns false
 * should also have left the target alone and no temporary file behind. A few tests change
 * process-wide state, such as TMPDIR or the umask, and undo it as soon as they have what they
 * need.
 */
#include "platform/files.h"
#include "platform/paths.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

using namespace platform;

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Keeps the nine permission bits. The structure starts zeroed, so a path that cannot be
    // examined gives 0.
    return st.st_mode & 0777;
}

std::size_t entryCount(const std::string& dir)
{
    std::vector<DirEntry> entries;
    // A failed listing fails the test, so it cannot pass for an empty folder.
    EXPECT_TRUE(listDirectory(dir, entries));
    return entries.size();
}

} // namespace

// The four destinations are one file: its own name, another spelling, a symbolic link and a hard
// link. A comparison of strings would catch the first alone, and a copy that went ahead could
// empty its own source.
TEST(Files, CopyOntoItselfIsRefusedAndLeavesTheFile)
{
    TempDir dir;
    std::string a = dir.file("a.pdf");
    writeBytes(a, "original bytes");
    ASSERT_EQ(0, ::symlink(a.c_str(), dir.file("link.pdf").c_str()));
    ASSERT_EQ(0, ::link(a.c_str(), dir.file("hard.pdf").c_str()));

    for (const std::string& dst : {a, dir.path() + "/./a.pdf", dir.file("link.pdf"), dir.file("hard.pdf")}) {
        EXPECT_FALSE(copyFile(a, dst)) << dst;
        // The other direction, where the odd name is the source.
        EXPECT_FALSE(copyFile(dst, a)) << dst;
        EXPECT_EQ("original bytes", readBytes(a)) << dst;
    }
    // The three are a.pdf and the two links.
    EXPECT_EQ(3u, entryCount(dir.path())); // no temporary file left
}

TEST(Files, CopyReplacesThroughTemporaryFile)
{
    TempDir dir;
    std::string src = dir.file("src.bin");
    std::string dst = dir.file("dst.bin");
    // The length is given because the data begin with a zero byte, at which a plain C string would
    // end: three escaped bytes and seven letters make 10.
    std::string data("\0\x01\xFFpayload", 10);
    writeBytes(src, data);

    EXPECT_TRUE(copyFile(src, dst));
    EXPECT_EQ(data, readBytes(dst));
    writeBytes(dst, "older");
    // The third argument forbids replacing: with true an existing destination makes the copy fail,
    // with false it is overwritten.
    EXPECT_FALSE(copyFile(src, dst, true));
    EXPECT_EQ("older", readBytes(dst));
    EXPECT_TRUE(copyFile(src, dst, false));
    EXPECT_EQ(data, readBytes(dst));

    // A read-only target is not replaced; the source's read-only state
    // travels with the copy.
    ASSERT_TRUE(setReadOnly(dst, true));
    writeBytes(src, "newer");
    EXPECT_FALSE(copyFile(src, dst));
    // Takes the read-only state off again, so that the next copy can replace the file.
    ASSERT_TRUE(setArchiveOnly(dst));
    ASSERT_TRUE(setReadOnly(src, true));
    EXPECT_TRUE(copyFile(src, dst));
    EXPECT_EQ("newer", readBytes(dst));
    EXPECT_TRUE(isReadOnly(dst));

    // Missing source or folder: refused, nothing created.
    EXPECT_FALSE(copyFile(dir.file("none"), dir.file("x")));
    // A folder is refused as a source as well.
    EXPECT_FALSE(copyFile(dir.path(), dir.file("x")));
    EXPECT_FALSE(fileExists(dir.file("x")));
    EXPECT_FALSE(copyFile(src, dir.file("no/such/folder/x")));
    // src.bin and dst.bin: none of the refused copies left a file.
    EXPECT_EQ(2u, entryCount(dir.path()));
}

// The whole source from its first byte, whatever its descriptor's offset
// (left as it was), lands at the destination's offset: in the kernel, or by
// hand where the kernel refuses (a destination open for appending); a
// descriptor that cannot be read or written fails the copy.
TEST(Files, CopiedBytesAreTheWholeSourceWhereverTheDescriptorsStand)
{
    TempDir dir;
    std::string data;
    // The largest product, 200000 * 7919 = 1583800000, still fits an int. The varying bytes make a
    // lost or misplaced stretch show.
    for (int i = 0; i < 200001; ++i)   // more than one buffer's worth
        data += static_cast<char>((i * 7919) >> 3);
    const std::string src = dir.file("src.bin");
    writeBytes(src, data);
    const int in = ::open(src.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    // A copy that began at the descriptor's own offset would lose the first 1234 bytes. The same
    // number is checked after each copy, since the offset must not move either.
    ASSERT_EQ(1234, ::lseek(in, 1234, SEEK_SET));

    const struct {
        const char* name;
        int flags;
        // Written through the same descriptor before the copy, so the destination's offset stands
        // behind it and the result must be these bytes followed by the data.
        const char* before;
    } cases[] = {{"fresh", O_WRONLY | O_CREAT | O_TRUNC, ""},
                 {"after a head", O_WRONLY | O_CREAT | O_TRUNC, "head"},
                 {"appending", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, "head"}};
    for (const auto& c : cases) {
        const std::string dst = dir.file(c.name);
        const int out = ::open(dst.c_str(), c.flags, 0644);
        ASSERT_GE(out, 0) << c.name;
        ASSERT_EQ(static_cast<ssize_t>(std::strlen(c.before)), ::write(out, c.before, std::strlen(c.before)));
        EXPECT_TRUE(copyFileBytes(in, out)) << c.name;
        EXPECT_EQ(0, ::close(out));
        // EXPECT_TRUE around the comparison keeps 200 KB of binary data out of a failure message.
        EXPECT_TRUE(readBytes(dst) == c.before + data) << c.name;
        EXPECT_EQ(1234, ::lseek(in, 0, SEEK_CUR)) << c.name;
    }
    // By the source's path.
    const int byPath = ::open(dir.file("by path").c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_TRUE(copyFileData(src, byPath));
    // This refusal must also add nothing to the destination, which the comparison after the close
    // confirms.
    EXPECT_FALSE(copyFileData(dir.path(), byPath)) << "a folder";
    EXPECT_EQ(0, ::close(byPath));
    EXPECT_TRUE(readBytes(dir.file("by path")) == data);

    // An empty source copies nothing; descriptors the wrong way round fail.
    const std::string empty = dir.file("empty");
    writeBytes(empty, "");
    const int none = ::open(empty.c_str(), O_RDONLY);
    const int sink = ::open(dir.file("sink").c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_TRUE(copyFileBytes(none, sink));
    EXPECT_EQ("", readBytes(dir.file("sink")));
    // The descriptors exist but their access modes do not fit: none was opened for reading, and
    // sink, used next as a source, for writing.
    EXPECT_FALSE(copyFileBytes(in, none)) << "a destination open only for reading";
    EXPECT_FALSE(copyFileBytes(sink, in)) << "a source open only for writing";
    for (int fd : {in, none, sink})
        ::close(fd);
}

TEST(Files, WritesGoThroughSymlinks)
{
    TempDir dir;
    std::string real = dir.file("real.ini");
    std::string link = dir.file("link.ini");
    writeBytes(real, "old");
    ASSERT_EQ(0, ::symlink("real.ini", link.c_str()));
    // No naming is passed, and the default follows the link as one the user named.
    EXPECT_TRUE(writeFileAtomic(link, "new"));
    EXPECT_EQ("new", readBytes(real));
    struct stat st {};
    // lstat examines the link itself. A rename onto the link's name would have left a regular file
    // there and the old text in real.ini.
    ASSERT_EQ(0, ::lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Files, AtomicWriteKeepsModeAndRefusesReadOnly)
{
    TempDir dir;
    std::string path = dir.file("out.pdf");
    EXPECT_TRUE(writeFileAtomic(path, "one"));
    // A mode other than the usual one for new files, so that losing it in the replacement is
    // noticed.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    EXPECT_TRUE(writeFileAtomic(path, std::string(200000, 'z')));
    EXPECT_EQ(200000, fileSize(path));
    EXPECT_EQ(0640u, modeOf(path));

    ASSERT_TRUE(setReadOnly(path, true));
    EXPECT_TRUE(isReadOnly(path));
    // A rename or a deletion needs write permission on the folder, not on the file, so the system
    // would allow both. The refusal has to come from a check of the file's own mode.
    EXPECT_FALSE(writeFileAtomic(path, "two"));
    EXPECT_FALSE(deleteFile(path));
    EXPECT_EQ(200000, fileSize(path));
    ASSERT_TRUE(setArchiveOnly(path));
    EXPECT_FALSE(isReadOnly(path));
    // Lifting the read-only state gives back the owner's write permission without granting any to
    // the group: 0640 as before.
    EXPECT_EQ(0640u, modeOf(path));
    EXPECT_TRUE(writeFileAtomic(path, "two"));
    EXPECT_EQ(1u, entryCount(dir.path()));

    EXPECT_FALSE(writeFileAtomic(dir.path(), "x")); // a folder
    EXPECT_FALSE(writeFileAtomic("", "x"));
}

TEST(Files, AttributeCallsOnMissingPathsFail)
{
    EXPECT_FALSE(isReadOnly("/no/such/file"));
    EXPECT_FALSE(setReadOnly("/no/such/file", true));
    EXPECT_FALSE(setArchiveOnly("/no/such/file"));
    EXPECT_EQ(-1, fileSize("/no/such/file"));
    EXPECT_FALSE(fileExists("/no/such/file"));
    // Filled beforehand, to show that a failed read empties the result instead of leaving old
    // content for the caller.
    std::string out = "stale";
    EXPECT_FALSE(readWholeFile("/no/such/file", out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(readWholeFile("/tmp", out));
    EXPECT_FALSE(deleteFile("/no/such/file"));

    // A pipe without writer is refused rather than waited on.
    TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    EXPECT_FALSE(readWholeFile(fifo, out));
    EXPECT_FALSE(copyFile(fifo, dir.file("copy")));
    EXPECT_FALSE(fileExists(dir.file("copy")));
}

TEST(Files, SizeIsSixtyFourBit)
{
    TempDir dir;
    std::string path = dir.file("sparse");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 5 GiB is 5368709120, beyond 32 bits; cut to 32 bits it would read as 1073741824. The
    // conversion to off_t comes before the shift, which would overflow an int.
    const off_t big = off_t(5) << 30;
    ASSERT_EQ(0, ::ftruncate(fd, big));
    ::close(fd);
    EXPECT_EQ(big, fileSize(path));
    // A folder gives -1, which cannot be confused with the 0 of an empty file.
    EXPECT_EQ(-1, fileSize(dir.path()));
}

TEST(Files, DeleteAndMove)
{
    TempDir dir;
    std::string a = dir.file("a");
    std::string b = dir.file("b");
    writeBytes(a, "A");
    writeBytes(b, "B");
    // A plain rename would replace b without a word, so moveFile has to refuse a name that is
    // taken.
    EXPECT_FALSE(moveFile(a, b)); // never replaces
    EXPECT_EQ("A", readBytes(a));
    EXPECT_EQ("B", readBytes(b));
    EXPECT_TRUE(deleteFile(b));
    EXPECT_FALSE(fileExists(b));
    EXPECT_TRUE(moveFile(a, b));
    EXPECT_FALSE(fileExists(a));
    EXPECT_EQ("A", readBytes(b));
    // The source was moved away above, so there is nothing left to move.
    EXPECT_FALSE(moveFile(a, dir.file("c")));
    EXPECT_FALSE(deleteFile(dir.path()));
    EXPECT_TRUE(isDirectory(dir.path()));
}

TEST(Files, TemporaryNamesKeepTheExtension)
{
    TempDir dir;
    // Sends the temporary files into the test's folder, so that they are removed with it.
    ASSERT_EQ(0, ::setenv("TMPDIR", dir.path().c_str(), 1));
    std::string one = makeTempFile(".pdf");
    std::string two = makeTempFile(".pdf");
    std::string bare = makeTempFile("");
    ::unsetenv("TMPDIR");
    for (const std::string& p : {one, two, bare}) {
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(dir.path() + "/", p.substr(0, dir.path().size() + 1));
        // The files exist already, empty. A bare name could be taken by another process before it
        // is used.
        EXPECT_TRUE(isRegularFile(p));
        EXPECT_EQ(0, fileSize(p));
    }
    EXPECT_NE(one, two);
    EXPECT_EQ(".pdf", one.substr(one.size() - 4));
    // An ending with a slash would lead out of the temporary folder; it is refused with an empty
    // name.
    EXPECT_EQ("", makeTempFile("/../x"));
}

TEST(Files, ListingReportsFoldersAndLinks)
{
    TempDir dir;
    ASSERT_TRUE(makeDirectories(dir.file("sub/deeper/")));
    EXPECT_TRUE(isDirectory(dir.file("sub/deeper")));
    writeBytes(dir.file("file.txt"), "x");
    // A link to the folder that holds it. It is reported both as a folder and as a link, and a
    // caller that walks down a tree needs the second to avoid going round for ever.
    ASSERT_EQ(0, ::symlink(".", dir.file("loop").c_str()));
    ASSERT_EQ(0, ::symlink("nowhere", dir.file("dangling").c_str()));
    // file.txt is a regular file, so no folder can be made below it.
    EXPECT_FALSE(makeDirectories(dir.file("file.txt/below")));

    std::vector<DirEntry> entries;
    ASSERT_TRUE(listDirectory(dir.path(), entries));
    // The system lists entries in no fixed order; sorted by name they line up with the table
    // below.
    std::sort(entries.begin(), entries.end(), [](auto& x, auto& y) { return x.name < y.name; });
    // The four made above: "." and ".." are not reported.
    ASSERT_EQ(4u, entries.size());
    struct Want {
        const char* name;
        bool dir, link;
    } want[] = {{"dangling", false, true}, {"file.txt", false, false}, {"loop", true, true}, {"sub", true, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(want[i].name, entries[i].name);
        EXPECT_EQ(want[i].dir, entries[i].isDirectory) << want[i].name;
        EXPECT_EQ(want[i].link, entries[i].isSymlink) << want[i].name;
    }
    EXPECT_FALSE(listDirectory(dir.file("missing"), entries));
    // The list still held four entries from the call before, so a failed listing must clear it.
    EXPECT_TRUE(entries.empty());
}

// A rename puts a regular file at the target's name whatever stood there, so a pipe or a link
// would be lost. checkReplaceTarget sorts the targets out beforehand, and the replacing calls are
// then held to the same rule.
TEST(Files, ReplaceTargetsThatARenameWouldDestroyAreRefused)
{
    TempDir dir;
    writeBytes(dir.file("file.pdf"), "x");
    writeBytes(dir.file("locked.pdf"), "x");
    ASSERT_EQ(0, ::chmod(dir.file("locked.pdf").c_str(), 0444));
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0600));
    ASSERT_EQ(0, ::mkdir(dir.file("folder").c_str(), 0700));
    ASSERT_EQ(0, ::symlink("file.pdf", dir.file("link.pdf").c_str()));
    ASSERT_EQ(0, ::symlink("nowhere.pdf", dir.file("dangling.pdf").c_str()));
    // A link to itself cannot be resolved, and is reported like one whose target is missing.
    ASSERT_EQ(0, ::symlink("loop.pdf", dir.file("loop.pdf").c_str()));
    struct Case {
        const char* name;
        ReplaceCheck want;
        // A null pointer marks a refused target, for which the resolved path is not examined.
        const char* resolved;
    } cases[] = {
        {"new.pdf", ReplaceCheck::Ok, "new.pdf"},
        {"file.pdf", ReplaceCheck::Ok, "file.pdf"},
        {"link.pdf", ReplaceCheck::Ok, "file.pdf"},
        {"locked.pdf", ReplaceCheck::ReadOnly, nullptr},
        {"fifo", ReplaceCheck::NotRegular, nullptr},
        {"folder", ReplaceCheck::NotRegular, nullptr},
        {"dangling.pdf", ReplaceCheck::DanglingLink, nullptr},
        {"loop.pdf", ReplaceCheck::DanglingLink, nullptr},
    };
    // The temporary folder may itself be reached through a link, so expected paths for followed
    // links start from its real path: link.pdf must give that path plus /file.pdf, while file.pdf
    // stays as dir.file() spells it. realpath allocates the string, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.path().c_str(), nullptr), &std::free);
    for (const Case& c : cases) {
        std::string resolved;
        EXPECT_EQ(c.want, checkReplaceTarget(dir.file(c.name), &resolved)) << c.name;
        if (!c.resolved)
            continue;
        // A followed link gives the file's real path; other paths stay as given.
        const std::string want = std::string(c.name) == c.resolved ? dir.file(c.resolved)
                                                                   : std::string(real.get()) + "/" + c.resolved;
        EXPECT_EQ(want, resolved) << c.name;
    }
    // The platform's own replacing writes follow the same rule.
    EXPECT_FALSE(writeFileAtomic(dir.file("dangling.pdf"), "x"));
    EXPECT_FALSE(writeFileAtomic(dir.file("fifo"), "x"));
    EXPECT_FALSE(copyFile(dir.file("file.pdf"), dir.file("dangling.pdf")));
    struct stat st {};
    // The refused names must still be what they were, a link and a pipe, and nothing may have
    // appeared where the link points.
    ASSERT_EQ(0, ::lstat(dir.file("dangling.pdf").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(0, ::lstat(dir.file("fifo").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(fileExists(dir.file("nowhere.pdf")));
}

TEST(Files, OnlyRegularFilesAreInputs)
{
    TempDir dir;
    writeBytes(dir.file("file.pdf"), "x");
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0600));
    ASSERT_EQ(0, ::mkdir(dir.file("folder").c_str(), 0700));
    ASSERT_EQ(0, ::symlink("file.pdf", dir.file("link.pdf").c_str()));
    struct Case {
        std::string path;
        // 0 for an accepted input, otherwise the errno value that says why not. A link is judged
        // by the file it leads to.
        int want;
    } cases[] = {
        {dir.file("file.pdf"), 0},      {dir.file("link.pdf"), 0},   {dir.file("fifo"), EINVAL},
        {"/dev/null", EINVAL},          {dir.file("folder"), EISDIR}, {dir.file("missing"), ENOENT},
        {"", ENOENT},
    };
    // A pipe without a writer would block an open for reading: this returns.
    for (const Case& c : cases)
        EXPECT_EQ(c.want, checkRegularInput(c.path)) << c.path;
    std::string data;
    EXPECT_FALSE(readWholeFile(dir.file("fifo"), data));
}

TEST(Files, TemporaryFilesBesideATargetAndTheirCleanUp)
{
    TempDir dir;
    struct Name {
        const char* name;
        // The process id read from the name, or 0 if the name does not fit. The refused ones each
        // break one thing: no ending, no id, a letter in the id, capitals in the ending, no
        // leading dot, an id too large, and an id of 0.
        int owner;
    } names[] = {
        {".pelorin-tmp-123-ab09", 123}, {".pelorin-tmp-1-0", 1},          {".pelorin-tmp-123-", 0},
        {".pelorin-tmp--ab", 0},        {".pelorin-tmp-12x-ab", 0},       {".pelorin-tmp-123-AB", 0},
        {"pelorin-tmp-123-ab", 0},      {".pelorin-tmp-99999999999-a", 0}, {".pelorin-tmp-0-a", 0},
        {"file.pdf", 0},
    };
    for (const Name& n : names)
        EXPECT_EQ(n.owner, tempFileOwner(n.name)) << n.name;

    // A process that has ended, and two that run (this one and its parent).
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    // The wait below matters: until it is reaped, an ended child still holds its process id and
    // can look alive.
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string stale = dir.file(".pelorin-tmp-" + std::to_string(dead) + "-1");
    const std::string mine = dir.file(".pelorin-tmp-" + std::to_string(::getpid()) + "-2");
    const std::string parent = dir.file(".pelorin-tmp-" + std::to_string(::getppid()) + "-3");
    const std::string staleFolder = dir.file(".pelorin-tmp-" + std::to_string(dead) + "-4");
    const std::string staleLink = dir.file(".pelorin-tmp-" + std::to_string(dead) + "-5");
    for (const std::string& p : {stale, mine, parent})
        writeBytes(p, "x");
    // A folder and a link with a dead process's id in their names. Both must stay, since the
    // clean-up removes regular files.
    ASSERT_EQ(0, ::mkdir(staleFolder.c_str(), 0700));
    ASSERT_EQ(0, ::symlink("file.pdf", staleLink.c_str()));
    writeBytes(dir.file("file.pdf"), "x");

    std::string tmp;
    // Besides making the file, the first call for a folder clears out what ended processes left
    // there.
    const int fd = createTempBeside(dir.file("file.pdf"), 0640, tmp);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(dir.path() + "/", tmp.substr(0, dir.path().size() + 1));
    EXPECT_EQ(::getpid(), tempFileOwner(baseName(tmp)));
    // The mode asked for is cut by the umask: under 077, 0640 becomes 0600. The umask can be read
    // only by setting it, so the lambda sets 0 and puts the old value back at once.
    EXPECT_EQ(0640u & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }(), modeOf(tmp));
    EXPECT_FALSE(fileExists(stale));
    for (const std::string& p : {mine, parent, staleFolder, staleLink})
        EXPECT_TRUE(fileExists(p)) << p;
    std::string second;
    const int fd2 = createTempBeside(dir.file("file.pdf"), 0600, second);
    ASSERT_GE(fd2, 0);
    ::close(fd2);
    // Both calls come from one process, so the ending after the id must tell the names apart.
    EXPECT_NE(tmp, second);

    // A folder is cleaned once per process; an explicit call cleans again.
    writeBytes(stale, "x");
    // The result is the number of files removed: one, although the folder and the link with the
    // same id are still there.
    EXPECT_EQ(1, removeStaleTempFiles(dir.path()));
    EXPECT_FALSE(fileExists(stale));
    EXPECT_EQ(0, removeStaleTempFiles(dir.path()));
    EXPECT_EQ(-1, createTempBeside(dir.file("missing/file.pdf"), 0600, tmp));
    EXPECT_EQ(ENOENT, errno);
    // tmp held the first name until now; a failure must not leave it for the caller to use.
    EXPECT_TRUE(tmp.empty());
}

TEST(Files, WholeReadsAreBoundedBeforeTheyStart)
{
    TempDir dir;
    writeBytes(dir.file("small"), "12345");
    // A sparse file far over the bound: refused from its size, not read.
    const std::string sparse = dir.file("sparse");
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // One byte over the bound. The file takes hardly any disk space, because nothing is
        // written to it.
        ASSERT_EQ(0, ::ftruncate(fd, kMaxWholeFileBytes + 1));
        ::close(fd);
    }
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0600));
    struct Case {
        std::string path;
        // The bound itself is still allowed: five bytes pass with 5 and fail with 4.
        std::int64_t bound;
        bool ok;
        int error;
    } cases[] = {
        {dir.file("small"), 5, true, 0},          {dir.file("small"), 4, false, EFBIG},
        {sparse, kMaxWholeFileBytes, false, EFBIG}, {dir.file("fifo"), kMaxWholeFileBytes, false, EINVAL},
        {"/dev/zero", kMaxWholeFileBytes, false, EINVAL}, {dir.path(), kMaxWholeFileBytes, false, EISDIR},
    };
    for (const Case& c : cases) {
        std::string data = "stale";
        errno = 0;
        EXPECT_EQ(c.ok, readWholeFile(c.path, data, c.bound)) << c.path;
        if (c.ok) {
            EXPECT_EQ("12345", data);
        } else {
            EXPECT_EQ(c.error, errno) << c.path;
            EXPECT_TRUE(data.empty()) << c.path;
        }
        // The check on its own must give the same answer as the read.
        EXPECT_EQ(c.error == 0 ? 0 : c.error, checkRegularInput(c.path, c.bound)) << c.path;
        std::string head;
        // Three bytes are asked for, yet the bound applies to the size of the whole file, so a
        // file that is too large gives no head at all.
        EXPECT_EQ(c.ok, readFileHead(c.path, 3, head, c.bound)) << c.path;
        EXPECT_EQ(c.ok ? "123" : "", head) << c.path;
    }
    std::string head;
    // Asking for more than the file holds is no failure: ten bytes wanted, five given.
    EXPECT_TRUE(readFileHead(dir.file("small"), 10, head));
    EXPECT_EQ("12345", head);
}

TEST(Files, ProgramMadeNamesNeverWriteThroughALink)
{
    TempDir dir;
    TempDir outside;
    const std::string victim = outside.file("victim.txt");
    writeBytes(victim, "keep");
    const std::string link = dir.file("page0.txt");
    ASSERT_EQ(0, ::symlink(victim.c_str(), link.c_str()));
    errno = 0;
    // Replacing the link itself would not harm the victim either, but the call must refuse
    // outright: ELOOP is reported and the link stays in place.
    EXPECT_FALSE(writeFileAtomic(link, "new", Naming::Program));
    EXPECT_EQ(ELOOP, errno);
    EXPECT_EQ("keep", readBytes(victim));
    struct stat st {};
    ASSERT_EQ(0, ::lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A dangling link is refused as well, and nothing appears where it pointed.
    ASSERT_EQ(0, ::symlink(outside.file("nothing").c_str(), dir.file("page1.txt").c_str()));
    EXPECT_FALSE(writeFileAtomic(dir.file("page1.txt"), "x", Naming::Program));
    EXPECT_FALSE(fileExists(outside.file("nothing")));
    // The two links, and no temporary file from either refusal.
    EXPECT_EQ(2u, entryCount(dir.path()));
}

TEST(Files, StagedFilesAppearTogetherOrNotAtAll)
{
    TempDir dir;
    writeBytes(dir.file("a"), "old a");
    {
        // Not committed: the targets stay as they were and no temporary
        // file is left.
        StagedFiles staged;
        EXPECT_TRUE(staged.add(dir.file("a"), "new a"));
        EXPECT_TRUE(staged.add(dir.file("b"), "new b"));
        errno = 0;
        // One refused file does not disturb those already staged, and their targets still show the
        // old state.
        EXPECT_FALSE(staged.add(dir.path(), "a folder"));
        EXPECT_EQ(EISDIR, errno);
        EXPECT_EQ("old a", readBytes(dir.file("a")));
        EXPECT_FALSE(fileExists(dir.file("b")));
    }
    // Leaving the block destroyed the uncommitted object, which must take its temporary files with
    // it.
    EXPECT_EQ(1u, entryCount(dir.path()));
    StagedFiles staged;
    EXPECT_TRUE(staged.add(dir.file("a"), "new a"));
    EXPECT_TRUE(staged.add(dir.file("b"), "new b"));
    EXPECT_TRUE(staged.commit());
    EXPECT_EQ("new a", readBytes(dir.file("a")));
    EXPECT_EQ("new b", readBytes(dir.file("b")));
    EXPECT_EQ(2u, entryCount(dir.path()));
}

TEST(Files, FileIdsFollowLinks)
{
    TempDir dir;
    writeBytes(dir.file("a"), "a");
    writeBytes(dir.file("b"), "b");
    ASSERT_EQ(0, ::symlink("a", dir.file("link").c_str()));
    FileId a, b, link;
    ASSERT_TRUE(fileId(dir.file("a"), a));
    ASSERT_TRUE(fileId(dir.file("b"), b));
    ASSERT_TRUE(fileId(dir.file("link"), link));
    // A link has the id of the file it leads to; comparing ids therefore finds the same file
    // behind different names.
    EXPECT_EQ(a, link);
    EXPECT_NE(a, b);
    EXPECT_FALSE(fileId(dir.file("missing"), a));
}

TEST(Files, BackgroundSyncsReportTheirFailures)
{
    TempDir dir;
    {
        // A file written while flushes run: every flush succeeds, and the
        // file holds what was written.
        const int fd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        BackgroundSync flusher(fd);
        // 65536 bytes; sixteen such pieces make 1 MiB.
        const std::string piece(1 << 16, 'x');
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(static_cast<ssize_t>(piece.size()), ::write(fd, piece.data(), piece.size()));
            flusher.request();
        }
        EXPECT_TRUE(flusher.finish());
        // finish() may be called again and gives the same answer.
        EXPECT_TRUE(flusher.finish());
        ::close(fd);
        EXPECT_EQ(piece.size() * 16, readBytes(dir.file("out")).size());
    }
    {
        // A descriptor that cannot be synced (a pipe): the failure reaches
        // the writer, which no later sync would tell.
        int fds[2];
        ASSERT_EQ(0, ::pipe(fds));
        BackgroundSync flusher(fds[1]);
        flusher.request();
        // The flush runs in the background, so its failure is waited for, through 5000 rounds of a
        // millisecond. failed() must show it before finish() is called.
        for (int i = 0; i < 5000 && !flusher.failed(); ++i)
            ::usleep(1000);
        EXPECT_TRUE(flusher.failed());
        EXPECT_FALSE(flusher.finish());
        ::close(fds[0]);
        ::close(fds[1]);
    }
    {
        // Nothing asked: nothing failed.
        BackgroundSync flusher(-1);
        // No flush was requested, so the invalid descriptor is not a failure.
        EXPECT_TRUE(flusher.finish());
    }
}
