// The one door for written files: inputs are never replaced, links at the
// program's own names are never written through, changes in place hold the
// lock and check the file before the rename, mapped reads survive the file
// being cut shorter, and copies keep a sparse file's holes.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "temp_dir.h"

using namespace platform;

namespace {

// Counts the names in a folder, so that a test notices a temporary file left behind.
std::size_t entries(const std::string& folder)
{
    std::vector<DirEntry> list;
    listDirectory(folder, list);
    return list.size();
}

// Every writer of the platform layer, each writing "new" to a path with the
// naming given; true when it reports success.
struct Writer {
    // Shown in failure traces, and compared by the tests that leave out writeNewFile: a name
    // changed in the list must be changed there too.
    const char* name;
    std::function<bool(const std::string&, Naming)> write;
};

// The source must already hold "new", so that a copy leaves the same bytes as the other writers.
// It is captured by value, so the list does not depend on the argument staying alive.
std::vector<Writer> writers(const std::string& source)
{
    return {
        {"writeFileAtomic", [](const std::string& p, Naming n) { return writeFileAtomic(p, "new", n); }},
        {"StagedFiles",
         [](const std::string& p, Naming n) {
             StagedFiles staged;
             // add() leaves the target as it was; the new content appears there with commit().
             return staged.add(p, "new", n) && staged.commit();
         }},
        {"OutputFile",
         [](const std::string& p, Naming n) {
             OutputFile out;
             return out.open(p, n) && out.write("new") && out.commit();
         }},
        {"growing OutputFile",
         [](const std::string& p, Naming n) {
             OutputFile out;
             OutputFile::Options o;
             o.naming = n;
             // Asks for the file to grow at its final name. Where a file already stands there, the
             // door uses a temporary file all the same.
             o.direct = true;
             return out.open(p, o) && out.write("new") && out.commit();
         }},
        {"copyFile", [source](const std::string& p, Naming n) { return copyFile(source, p, false, true, n); }},
        {"appendToLog", [](const std::string& p, Naming n) { return appendToLog(p, "new", n); }},
        {"writeNewFile", [](const std::string& p, Naming) { return writeNewFile(p, "new") == 0; }},
    };
}

} // namespace

// Runs each writer against each forbidden target. A refusal counts only if the input and the file
// outside keep their bytes, the dangling link's target is not created and the folder gains no
// entry.
TEST(Door, EveryWriterRefusesInputsAndLinksAtItsOwnNames)
{
    TempDir dir, outside;
    const std::string input = dir.file("in.pdf");
    const std::string source = dir.file("source");
    writeBytes(source, "new");
    // A relative link is resolved from the folder it lies in, so this one reaches the input
    // whatever the working directory.
    ASSERT_EQ(0, ::symlink("in.pdf", dir.file("link-to-input").c_str()));
    ASSERT_EQ(0, ::symlink(outside.file("victim").c_str(), dir.file("link-out").c_str()));
    ASSERT_EQ(0, ::symlink(outside.file("nothing").c_str(), dir.file("dangling").c_str()));
    struct Case {
        std::string target;
        Naming naming;
        const char* what;
    } cases[] = {
        {input, Naming::User, "the input itself"},
        {dir.path() + "/./in.pdf", Naming::User, "the input by another spelling"},
        {dir.file("link-to-input"), Naming::User, "a link to the input"},
        {dir.file("hard-link"), Naming::User, "a hard link to the input"},
        {dir.file("link-out"), Naming::Program, "a link at a name the program chose"},
        {dir.file("dangling"), Naming::Program, "a dangling link at a name the program chose"},
        {dir.file("dangling"), Naming::User, "a dangling link the user named"},
    };
    for (const Writer& w : writers(source)) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.what);
            forgetInputs();
            // Each round rebuilds the input, the victim and the hard link, so that damage done by
            // one writer is not reported again for the next.
            writeBytes(input, "input");
            writeBytes(outside.file("victim"), "keep");
            ::unlink(dir.file("hard-link").c_str());
            // The count below takes this name in: in.pdf, source, the three symbolic links and
            // hard-link make six.
            ASSERT_EQ(0, ::link(input.c_str(), dir.file("hard-link").c_str()));
            // Registered once the bytes are in place and under one name; the cases then reach the
            // same file by another spelling, a symbolic link and a hard link, which a comparison
            // of path strings would miss.
            registerInput(input);
            EXPECT_FALSE(w.write(c.target, c.naming));
            EXPECT_EQ("input", readBytes(input));
            EXPECT_EQ("keep", readBytes(outside.file("victim")));
            EXPECT_FALSE(fileExists(outside.file("nothing")));
            // Nothing left beside the targets either.
            EXPECT_EQ(6u, entries(dir.path()));
        }
    }
    forgetInputs();
    // A link the user named is followed: the file it names is replaced.
    for (const Writer& w : writers(source)) {
        // This writer takes no account of the naming and refuses a name that is taken, so it
        // cannot pass the replacing check below.
        if (std::string(w.name) == "writeNewFile")
            continue;
        SCOPED_TRACE(w.name);
        // Emptied for each writer: the previous result is gone, and a writer that appends also
        // ends at exactly "new".
        writeBytes(outside.file("victim"), "");
        EXPECT_TRUE(w.write(dir.file("link-out"), Naming::User));
        EXPECT_EQ("new", readBytes(outside.file("victim")));
    }
}

// Replacing a file by a rename gives one name a new file while its other hard links stay on the
// old one. The door therefore refuses a file with two names at open(). The second half checks that
// a replacement takes over owner, group and mode.
TEST(Door, AFileWithOtherNamesOrAnotherOwnerIsNeverSplit)
{
    TempDir dir;
    const std::string a = dir.file("a");
    writeBytes(a, "old");
    ASSERT_EQ(0, ::link(a.c_str(), dir.file("b").c_str()));
    OutputFile out;
    EXPECT_FALSE(out.open(a));
    EXPECT_NE(std::string::npos, out.problem().find("names")) << out.problem();
    // Read through the other name, which would show a write made in place.
    EXPECT_EQ("old", readBytes(dir.file("b")));
    ::unlink(dir.file("b").c_str());
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give a file to another owner";
    ASSERT_EQ(0, ::chown(a.c_str(), 4321, 4322));
    ASSERT_EQ(0, ::chmod(a.c_str(), 0640));
    EXPECT_TRUE(writeFileAtomic(a, "new"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(a.c_str(), &st));
    EXPECT_EQ(4321u, st.st_uid);
    EXPECT_EQ(4322u, st.st_gid);
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

namespace {

// A POSIX access ACL as the kernel stores it in system.posix_acl_access:
// (tag, permissions, id) entries after a version word.
std::string aclBytes(std::initializer_list<std::tuple<unsigned short, unsigned short, unsigned>> entries)
{
    std::string out;
    // Appends the low bytes of a value, lowest first: put(65534, 4) gives FE FF 00 00.
    auto put = [&out](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(char((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    // Each entry takes 2 + 2 + 4 = 8 bytes, so the five entries used below come to 4 + 5 * 8 = 44
    // bytes. They are written in the order given, and the kernel rejects a list whose tags are out
    // of order.
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return out;
}

// The tags as Linux numbers them; the one for a named group is not needed here.
constexpr unsigned short kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
// Fills the id field of entries that name no particular user.
constexpr unsigned kNoId = 0xFFFFFFFFu;

// "user:nobody:rw-, group::r--" on a file of the owner's rw- and no
// rights for others.
const std::string kNobodyMayWrite = aclBytes({{kUserObj, 6, kNoId},
                                              {kUser, 6, 65534},
                                              {kGroupObj, 4, kNoId},
                                              {kMask, 6, kNoId},
                                              {kOther, 0, kNoId}});

// Gives "(none)" for any failure, be it a missing attribute or a value longer than the buffer. The
// length is passed on because an ACL holds zero bytes, at which a plain C string would end.
std::string attribute(const std::string& path, const char* name)
{
    char value[512];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, std::size_t(n));
}

unsigned modeOf(const std::string& path)
{
    struct stat st {};
    // The mask drops the file type and keeps the set-ID and sticky bits besides the permissions. A
    // path that cannot be examined gives 0, the same as a file without any rights.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The door's temporary file in a folder (the one file whose name is ours).
std::string doorTemp(const std::string& folder)
{
    std::vector<DirEntry> list;
    listDirectory(folder, list);
    // Finds the file by the start of its name, for StagedFiles, whose opener below has no path to
    // hand back. Without a match the result is empty, which the test treats as a failed open.
    for (const DirEntry& e : list)
        if (e.name.rfind(".pelorin-tmp-", 0) == 0 || e.name.rfind(".named-", 0) == 0)
            return folder + "/" + e.name;
    return {};
}

} // namespace

// Looks at the temporary file between open and rename, for each mode and each way of opening.
// Until the rename it may have fewer rights than the old file but no additional ones; afterwards
// the mode must be equal.
TEST(Door, ATemporaryFileIsNeverMoreOpenThanTheFileItReplaces)
{
    // The umask belongs to the whole process, so it is put back at the end. Under 022 an ordinary
    // new file gets 0644, which is too open for a 0600 target, so a careless creation shows.
    const mode_t previous = ::umask(022);
    struct Case {
        unsigned mode;
        bool otherGroup;   // the file's group is not the writer's
    } cases[] = {{0600, false}, {0640, false}, {0660, false}, {0604, false}, {0640, true}};
    // Each way the door opens a replacement, with what stays of its
    // temporary file to be looked at before the rename.
    struct Opener {
        const char* name;
        // The caller owns out and staged, because the temporary file has to outlive this call: an
        // uncommitted object takes its file away when it is destroyed. An empty result means that
        // the open failed.
        std::function<std::string(const std::string& target, OutputFile& out, StagedFiles& staged)> open;
    } openers[] = {
        {"OutputFile",
         [](const std::string& t, OutputFile& out, StagedFiles&) { return out.open(t) ? out.tempPath() : ""; }},
        {"growing OutputFile",
         [](const std::string& t, OutputFile& out, StagedFiles&) {
             OutputFile::Options o;
             o.direct = true;
             return out.open(t, o) ? out.tempPath() : "";
         }},
        {"named temporary file",
         [](const std::string& t, OutputFile& out, StagedFiles&) {
             OutputFile::Options o;
             // Changes how the temporary file's name begins.
             o.tempPrefix = ".named-";
             return out.open(t, o) ? out.tempPath() : "";
         }},
        {"StagedFiles",
         [](const std::string& t, OutputFile&, StagedFiles& staged) {
             return staged.add(t, "new") ? doorTemp(dirName(t)) : "";
         }},
    };
    for (const Case& c : cases) {
        // Giving the file to a group the writer may not belong to needs the superuser.
        if (c.otherGroup && ::geteuid() != 0)
            continue;
        for (const Opener& o : openers) {
            // The trace shows the mode in decimal: 0600 appears as 384.
            SCOPED_TRACE(std::string(o.name) + " over a file of mode " + std::to_string(c.mode));
            TempDir dir;
            const std::string target = dir.file("secret.pdf");
            writeBytes(target, "old");
            // writeBytes creates the file under the umask, so the exact mode is set here. A
            // temporary file of 0644 over 0600 would give 0644 & ~0600 = 0044 below and fail.
            ASSERT_EQ(0, ::chmod(target.c_str(), c.mode));
            if (c.otherGroup) {
                ASSERT_EQ(0, ::chown(target.c_str(), ::geteuid(), 4322));
            }
            OutputFile out;
            StagedFiles staged;
            const std::string temp = o.open(target, out, staged);
            ASSERT_FALSE(temp.empty()) << out.problem() << staged.problem();
            // The target exists, so even the growing variant must not work at the final name.
            ASSERT_NE(temp, target);
            // No right the old file withholds, from the moment it exists.
            EXPECT_EQ(0u, modeOf(temp) & ~c.mode) << std::oct << modeOf(temp);
            // StagedFiles received its content in add(); the other openers have written nothing
            // yet.
            const bool committed = std::string(o.name) == "StagedFiles" ? staged.commit()
                                                                        : out.write("new") && out.commit();
            ASSERT_TRUE(committed) << out.problem() << staged.problem();
            EXPECT_EQ("new", readBytes(target));
            // Equality, not a subset: rights held back from the temporary file must be there once
            // it has replaced the old one.
            EXPECT_EQ(c.mode, modeOf(target));
        }
    }
    ::umask(previous);
}

// Each replacing writer runs over a file with an ACL and a user attribute, and both must come
// through unchanged. The last part turns this round: an ACL the old file did not have must not
// appear on the new one.
TEST(Door, ARewriteKeepsTheExtendedAttributesAndTheAccessList)
{
    TempDir shared;
    const std::string source = shared.file("source");
    writeBytes(source, "new");
    // Tried on the source first, to learn whether this file system takes both attributes at all.
    if (::setxattr(source.c_str(), "system.posix_acl_access", kNobodyMayWrite.data(), kNobodyMayWrite.size(), 0) != 0 ||
        ::setxattr(source.c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system holds no ACLs or user attributes: " << std::strerror(errno);
    // A copy takes its source's permission bits: the same as the target's.
    ASSERT_EQ(0, ::removexattr(source.c_str(), "system.posix_acl_access"));
    // With both attributes gone from the source, those found on the target after copyFile cannot
    // have come from there.
    ASSERT_EQ(0, ::removexattr(source.c_str(), "user.note"));
    ASSERT_EQ(0, ::chmod(source.c_str(), 0660));
    for (const Writer& w : writers(source)) {
        if (std::string(w.name) == "writeNewFile")
            continue;   // never replaces a file
        SCOPED_TRACE(w.name);
        TempDir dir;
        const std::string target = dir.file("shared.pdf");
        writeBytes(target, "old");
        ASSERT_EQ(0, ::setxattr(target.c_str(), "system.posix_acl_access", kNobodyMayWrite.data(),
                                kNobodyMayWrite.size(), 0));
        ASSERT_EQ(0, ::setxattr(target.c_str(), "user.note", "kept", 4, 0));
        ASSERT_TRUE(w.write(target, Naming::User));
        // Searched for rather than compared, because an appending writer leaves "old" in front.
        EXPECT_NE(std::string::npos, readBytes(target).find("new"));
        EXPECT_EQ(kNobodyMayWrite, attribute(target, "system.posix_acl_access"));
        EXPECT_EQ("kept", attribute(target, "user.note"));
        // With an ACL, the group bits of the mode show the mask: owner 6, mask 6 and others 0 make
        // 0660, although the entry of the owning group grants 4.
        EXPECT_EQ(0660u, modeOf(target));
    }
    // A folder's default ACL gives a new file rights that the file it
    // replaces did not grant: they are taken off again.
    TempDir dir;
    ASSERT_EQ(0, ::setxattr(dir.path().c_str(), "system.posix_acl_default", kNobodyMayWrite.data(),
                            kNobodyMayWrite.size(), 0));
    const std::string target = dir.file("private.pdf");
    writeBytes(target, "old");
    // The target was itself created under the folder's default ACL and took a list from it. That
    // list has to go before the write, so that the old file really grants its owner alone.
    ASSERT_EQ(0, ::removexattr(target.c_str(), "system.posix_acl_access"));
    ASSERT_EQ(0, ::chmod(target.c_str(), 0600));
    ASSERT_TRUE(writeFileAtomic(target, "new"));
    EXPECT_EQ("(none)", attribute(target, "system.posix_acl_access"));
    EXPECT_EQ(0600u, modeOf(target));
}

TEST(Door, AGrowingFileIsWrittenAtItsNameOnlyWhereNoFileStands)
{
    TempDir dir;
    OutputFile::Options o;
    o.direct = true;
    // Over an existing file: a failed write leaves it whole.
    const std::string old = dir.file("c.xml");
    writeBytes(old, "old comments");
    {
        OutputFile out;
        ASSERT_TRUE(out.open(old, o)) << out.problem();
        ASSERT_TRUE(out.write("<annots>"));
        // The write has succeeded, yet the name still shows the old bytes: the new ones are
        // gathering in another file.
        EXPECT_EQ("old comments", readBytes(old));
        out.discard();
    }
    EXPECT_EQ("old comments", readBytes(old));
    EXPECT_EQ(1u, entries(dir.path()));
    // At a new name a follower reads it as it grows; what is not committed
    // goes again.
    const std::string fresh = dir.file("new.xml");
    // The first round lets out go out of scope uncommitted, the second commits and its file stays.
    for (bool commit : {false, true}) {
        OutputFile out;
        ASSERT_TRUE(out.open(fresh, o)) << out.problem();
        ASSERT_TRUE(out.write("<annots>"));
        // Read before the commit: write() must have handed its bytes to the file, not kept them in
        // a buffer, or a follower would see nothing.
        EXPECT_EQ("<annots>", readBytes(fresh));
        if (commit) {
            EXPECT_TRUE(out.commit()) << out.problem();
        }
    }
    EXPECT_EQ("<annots>", readBytes(fresh));
}

// The note is a snapshot of the descriptors open at that moment. A descriptor's number is not
// enough to recognise it later, since the system hands a freed number out again.
TEST(Door, OnlyDescriptorsOpenWhenNotedAreTheCallers)
{
    int kept[2], closed[2];
    ASSERT_EQ(0, ::pipe(kept));
    ASSERT_EQ(0, ::pipe(closed));
    noteCallerDescriptors();
    EXPECT_TRUE(isCallerDescriptor(kept[1]));
    EXPECT_TRUE(isCallerDescriptor(closed[1]));
    // The number of a caller's descriptor that was closed, taken again by a
    // file of the program's own, is not the caller's.
    ::close(closed[1]);
    EXPECT_FALSE(isCallerDescriptor(closed[1]));
    const int reused = ::open("/dev/null", O_WRONLY);
    // open() takes the lowest free number, which is the one just closed. The checks after it
    // depend on this, hence the assertion.
    ASSERT_EQ(closed[1], reused);
    EXPECT_FALSE(isCallerDescriptor(reused));
    const int later = ::open("/dev/null", O_RDONLY);
    EXPECT_FALSE(isCallerDescriptor(later));
    EXPECT_FALSE(isCallerDescriptor(-1));
    // closed[1] is missing here because reused has the same number and would be closed twice.
    for (int fd : {kept[0], kept[1], closed[0], reused, later})
        ::close(fd);
}

// Follows one lock through three changes: one that succeeds, one after the path has come to name a
// new file, and one where the file is rewritten under the writer. The last two are refused at
// commit(), not at open().
TEST(Door, AChangeInPlaceHoldsTheLockAndChecksTheFileBeforeTheRename)
{
    TempDir dir;
    const std::string path = dir.file("w.pdf");
    writeBytes(path, "first");
    // A registered input is refused as a target; the inPlace option below is what permits this
    // change.
    registerInput(path);
    ChangeLock lock;
    ASSERT_EQ(0, lock.acquire(path));
    // Another run cannot take the lock while it is held.
    ChangeLock other;
    // The second request fails at once with EBUSY instead of waiting.
    EXPECT_EQ(EBUSY, other.acquire(path));
    OutputFile::Options o;
    // The option holds a pointer, so the lock must stay alive while a file opened with it is in
    // use.
    o.inPlace = &lock;
    {
        OutputFile out;
        ASSERT_TRUE(out.open(path, o)) << out.problem();
        ASSERT_TRUE(out.write("second"));
        EXPECT_TRUE(out.commit()) << out.problem();
        EXPECT_EQ("second", readBytes(path));
    }
    // The path names another file now: the lock no longer covers it.
    {
        OutputFile out;
        EXPECT_TRUE(out.open(path, o)) << out.problem();
        // The commit before this renamed a new file onto the path, while the lock was taken on the
        // old one.
        EXPECT_FALSE(out.commit());
    }
    lock.release();
    // A file changed by someone else between the read and the rename is
    // left as that program made it, and the change is refused.
    writeBytes(path, "third");
    // Taken anew, which ties the lock to the file that now stands at the path.
    ASSERT_EQ(0, lock.acquire(path));
    OutputFile out;
    ASSERT_TRUE(out.open(path, o)) << out.problem();
    ASSERT_TRUE(out.write("lost?"));
    {
        std::string data = "fourth, longer";
        // Truncating in place keeps the same file, so the lock still covers it and the commit has
        // to notice the change itself. The length goes from 5 bytes to 14, so the change shows
        // even where time stamps are coarse.
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ssize_t(data.size()), ::write(fd, data.data(), data.size()));
        ::close(fd);
    }
    EXPECT_FALSE(out.commit());
    EXPECT_EQ("fourth, longer", readBytes(path));
    // out still exists and the lock is still held: the failed commit has removed its temporary
    // file itself, and the lock keeps no file beside the target.
    EXPECT_EQ(1u, entries(dir.path()));
    forgetInputs();
}

// Reading a mapped page that lies past the end of its file raises SIGBUS. With the watch such a
// read gives zeros and sets a flag, and the flag makes a later commit fail, so that output built
// from those zeros is not kept.
TEST(Door, AMappedInputCutShorterReadsZerosAndFailsTheWrite)
{
    TempDir dir;
    const std::string path = dir.file("big");
    const long page = ::sysconf(_SC_PAGESIZE);
    // 64 pages, so that the last byte lies far beyond the single page left after the cut.
    const std::size_t length = static_cast<std::size_t>(page) * 64;
    writeBytes(path, std::string(length, 'x'));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(MAP_FAILED, map);
    // The flag is shared by the whole process: cleared here against earlier tests, and at the end
    // so that commits in later ones do not fail.
    clearInputChanged();
    const int watch = watchMappedInput(fd, map, length);
    ASSERT_GE(watch, 0);
    EXPECT_FALSE(inputChangedWhileRead());
    // Another program cuts the file to one page.
    ASSERT_EQ(0, ::truncate(path.c_str(), page));
    // volatile makes the compiler carry out each read here, between the cut and the check of the
    // flag; the read itself is what sets the flag.
    const volatile char* bytes = static_cast<const char*>(map);
    EXPECT_EQ('x', bytes[0]);
    EXPECT_EQ(0, bytes[length - 1]);   // without the watch: SIGBUS
    EXPECT_TRUE(inputChangedWhileRead());
    // This output has no link to the mapped file. The flag alone stops its commit.
    OutputFile out;
    ASSERT_TRUE(out.open(dir.file("out")));
    ASSERT_TRUE(out.write("data"));
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(kChangedWhileRead, out.problem());
    EXPECT_FALSE(fileExists(dir.file("out")));
    EXPECT_EQ(1u, entries(dir.path()));
    // The watch ends before the unmapping, since the address range may be given to something else
    // afterwards.
    unwatchMappedInput(watch);
    ::munmap(map, length);
    ::close(fd);
    clearInputChanged();
    EXPECT_FALSE(inputChangedWhileRead());
}

TEST(Door, CopiesKeepTheHolesOfASparseFile)
{
    TempDir dir;
    const std::string src = dir.file("sparse");
    // 256 MiB, of which nine bytes are written.
    const off_t size = off_t(256) << 20;
    {
        const int fd = ::open(src.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, which leaves everything between the two small
        // writes below as a hole.
        ASSERT_EQ(0, ::ftruncate(fd, size));
        ASSERT_EQ(5, ::pwrite(fd, "%PDF-", 5, 0));
        ASSERT_EQ(4, ::pwrite(fd, "tail", 4, size - 4));
        ::close(fd);
    }
    struct stat st {};
    ASSERT_EQ(0, ::stat(src.c_str(), &st));
    // st_blocks counts units of 512 bytes, whatever the file system's own block size. If even the
    // source takes more than 16 MiB, the copy can prove nothing.
    if (st.st_blocks * 512 > (off_t(16) << 20))
        GTEST_SKIP() << "the file system keeps no holes";
    ASSERT_TRUE(copyFile(src, dir.file("copy")));
    ASSERT_EQ(0, ::stat(dir.file("copy").c_str(), &st));
    EXPECT_EQ(size, st.st_size);
    EXPECT_LT(st.st_blocks * 512, off_t(16) << 20) << "the holes were written as data";
    const int fd = ::open(dir.file("copy").c_str(), O_RDONLY);
    // middle starts at 1, so the zero expected later must have come from the file.
    char head[5] = {}, tail[4] = {}, middle = 1;
    EXPECT_EQ(5, ::pread(fd, head, 5, 0));
    EXPECT_EQ(4, ::pread(fd, tail, 4, size - 4));
    EXPECT_EQ(1, ::pread(fd, &middle, 1, size / 2));
    ::close(fd);
    EXPECT_EQ("%PDF-", std::string(head, 5));
    EXPECT_EQ("tail", std::string(tail, 4));
    EXPECT_EQ(0, middle);
}

// A forked process starts a long sleep through runChild and is then killed with SIGKILL, which it
// cannot catch. It has no chance to stop the child itself, so the child's end must come about
// without its help.
TEST(Door, AChildDiesWithTheProcessThatStartedIt)
{
    TempDir dir;
    const std::string pidFile = dir.file("child.pid");
    const pid_t parent = ::fork();
    if (parent == 0) {
        ChildSpec spec;
        // The shell writes its process id under another name and then moves the file, so the
        // reader does not meet half a number. exec keeps the id, so the number in the file is that
        // of the sleeping process.
        spec.argv = {"/bin/sh", "-c", "echo $$ > '" + pidFile + ".tmp' && /bin/mv '" + pidFile + ".tmp' '" + pidFile +
                                          "' && exec /bin/sleep 600"};
        runChild(spec);
        ::_exit(0);
    }
    ASSERT_GT(parent, 0);
    std::string text;
    // Waits 3000 * 10 ms, at least 30 seconds, before giving up. A file that does not exist yet
    // reads as empty.
    for (int i = 0; i < 3000 && text.empty(); ++i) {
        ::usleep(10000);
        text = readBytes(pidFile);
    }
    ASSERT_FALSE(text.empty()) << "the child did not start";
    // stol stops at the newline that echo adds.
    const pid_t child = static_cast<pid_t>(std::stol(text));
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    // The child is killed with its parent (it is reaped by init, or is a
    // zombie of it until then).
    bool gone = false;
    for (int i = 0; i < 3000 && !gone; ++i) {
        const std::string stat = readBytes("/proc/" + std::to_string(child) + "/stat");
        // /proc gives the id, the name in brackets and then the state, so ") Z " marks a zombie.
        // Once the process is reaped the file is gone and reads as empty.
        gone = stat.empty() || stat.find(") Z ") != std::string::npos;
        if (!gone)
            ::usleep(10000);
    }
    EXPECT_TRUE(gone) << "the child runs on without its parent";
    // Keeps a failed test from leaving a ten-minute sleeper behind.
    if (!gone)
        ::kill(child, SIGKILL);
}
