/*
 * Runs real programs through runChild and checks how they end, what they print and what they
 * inherit, then tests opening a target and finding the default browser. The run helper fills a
 * ChildSpec and gathers the output through its callback, so a test reads everything from one
 * Outcome. Scripts written to a temporary folder take the place of the opener and of xdg-settings.
 * The tests depend on Linux paths such as /proc/self/fd and on the usual command-line tools.
 */
#include "platform/process.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct Outcome {
    ChildResult result;
    std::string output;
    std::size_t largestChunk = 0;
};

// The child sees only the variables in env, so scripts get a PATH here. With timeoutMs at 0 the
// tests expect no time-out. The callback may write to r by reference because r outlives the
// runChild call.
Outcome run(std::vector<std::string> argv, int timeoutMs = 0, std::size_t chunkSize = 8191,
        std::vector<std::string> env = {"PATH=/usr/bin:/bin"})
{
    Outcome r;
    ChildSpec spec;
    spec.argv = std::move(argv);
    spec.env = std::move(env);
    spec.pollPauseMs = 10;
    spec.chunkSize = chunkSize;
    spec.timeoutMs = timeoutMs;
    spec.onOutput = [&](std::string_view chunk) {
        r.output += chunk;
        r.largestChunk = std::max(r.largestChunk, chunk.size());
    };
    r.result = runChild(spec);
    return r;
}

} // namespace

TEST(Process, ExitCodesAndSignals)
{
    struct Case {
        const char* script;
        bool exited;
        int code;
    } cases[] = {{"exit 0", true, 0}, {"exit 3", true, 3}, {"exit 255", true, 255}, {"kill -9 $$", false, -1}};
    for (const Case& c : cases) {
        Outcome r = run({"/bin/sh", "-c", c.script});
        EXPECT_TRUE(r.result.started) << c.script;
        EXPECT_FALSE(r.result.timedOut) << c.script;
        EXPECT_EQ(c.exited, r.result.exited) << c.script;
        if (c.exited) {
            EXPECT_EQ(c.code, r.result.exitCode) << c.script;
        }
    }
}

TEST(Process, OutputAndErrorShareOnePipe)
{
    Outcome r = run({"/bin/sh", "-c", "echo out; echo err >&2; echo out2"});
    EXPECT_EQ("out\nerr\nout2\n", r.output);
    // Standard input is empty.
    r = run({"/bin/cat"});
    EXPECT_EQ(0, r.result.exitCode);
    EXPECT_EQ("", r.output);
}

TEST(Process, EnvironmentIsExactlyTheGivenBlock)
{
    Outcome r = run({"/usr/bin/env"}, 0, 8191, {"A=1", "B=two words", "C="});
    EXPECT_EQ("A=1\nB=two words\nC=\n", r.output);
    r = run({"/usr/bin/env"}, 0, 8191, {});
    EXPECT_EQ("", r.output);
}

TEST(Process, ArgumentsAreNotInterpreted)
{
    // Passed through a shell, $(id) would run, ; would end the command, * would list files and the
    // two blanks would become one.
    Outcome r = run({"/bin/echo", "a  b", "$(id)", ";", "*"});
    EXPECT_EQ("a  b $(id) ; *\n", r.output);
}

TEST(Process, FloodIsReadInChunks)
{
    // 3,000,000 bytes are far more than a pipe holds by default, so head can finish only if the
    // caller reads while it runs. With at most 1000 bytes a call, the callback runs at least 3000
    // times.
    Outcome r = run({"/usr/bin/head", "-c", "3000000", "/dev/zero"}, 0, 1000);
    EXPECT_TRUE(r.result.exited);
    EXPECT_EQ(3000000u, r.output.size());
    EXPECT_LE(r.largestChunk, 1000u);
}

TEST(Process, EndlessChildIsKilledAtTheLimit)
{
    Outcome quiet = run({"/bin/sleep", "1000"}, 200);
    EXPECT_TRUE(quiet.result.started);
    EXPECT_TRUE(quiet.result.timedOut);
    EXPECT_FALSE(quiet.result.exited);

    // Output without end does not keep the caller reading forever.
    Outcome loud = run({"/usr/bin/yes"}, 300);
    EXPECT_TRUE(loud.result.timedOut);
    EXPECT_FALSE(loud.output.empty());
    EXPECT_EQ("y\ny\n", loud.output.substr(0, 4));

    // A child that closes its output and runs on is killed too.
    Outcome closed = run({"/bin/sh", "-c", "exec >&- 2>&-; sleep 1000"}, 200);
    // The pipe reports its end at once here, so the limit must also cover the wait for the child
    // itself.
    EXPECT_TRUE(closed.result.timedOut);
}

TEST(Process, LeftBehindProcessDoesNotHoldTheCaller)
{
    // The shell ends at once; the sleep it leaves behind keeps the pipe open.
    Outcome r = run({"/bin/sh", "-c", "sleep 1000 & echo $!"});
    // No time limit is set, so a caller that waited for the end of the pipe would hang for the
    // 1000 seconds of the sleep.
    EXPECT_TRUE(r.result.exited);
    EXPECT_EQ(0, r.result.exitCode);
    pid_t orphan = static_cast<pid_t>(std::atoi(r.output.c_str()));
    // atoi gives 0 when there is no number, and kill with 0 would signal the test's own process
    // group.
    ASSERT_GT(orphan, 0);
    ::kill(orphan, SIGKILL);

    // Nor does one that floods the pipe after the child has ended.
    TempDir dir;
    std::string pidFile = dir.file("pid");
    r = run({"/bin/sh", "-c", "yes & echo $! > " + pidFile});
    EXPECT_TRUE(r.result.exited);
    EXPECT_EQ(0, r.result.exitCode);
    pid_t flooder = static_cast<pid_t>(std::atoi(readBytes(pidFile).c_str()));
    ASSERT_GT(flooder, 0);
    ::kill(flooder, SIGKILL);
}

TEST(Process, NoDescriptorReachesTheChild)
{
    int leaky = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(leaky, 0);
    Outcome r = run({"/bin/ls", "/proc/self/fd"});
    ::close(leaky);
    // 0, 1 and 2, and the folder that ls itself reads.
    EXPECT_EQ("0\n1\n2\n3\n", r.output);
    r = run({"/usr/bin/readlink", "/proc/self/fd/0"});
    EXPECT_EQ("/dev/null\n", r.output);
}

TEST(Process, ProgramsThatCannotStart)
{
    TempDir dir;
    std::string plain = dir.file("not-executable");
    writeBytes(plain, "#!/bin/sh\necho hi\n");
    std::string garbage = dir.file("garbage");
    writeBytes(garbage, std::string("\x01\x02\x03\x04", 4));
    ASSERT_EQ(0, ::chmod(garbage.c_str(), 0755));
    std::string badInterpreter = dir.file("bad-interpreter");
    writeBytes(badInterpreter, "#!/no/such/shell\n");
    ASSERT_EQ(0, ::chmod(badInterpreter.c_str(), 0755));
    // The files fail for different reasons: plain has no execute permission, garbage is neither a
    // binary nor a script, and bad-interpreter names a missing shell. Each must come back as not
    // started, not as a child that exited with an error code.
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {}, {""}, {"/no/such/program"}, {plain}, {garbage}, {badInterpreter}, {dir.path()}, {"no-such-program-anywhere"}}) {
        Outcome r = run(argv);
        EXPECT_FALSE(r.result.started) << (argv.empty() ? "(empty)" : argv[0]);
        EXPECT_FALSE(r.result.exited);
    }
    // A bare name is looked up along PATH.
    Outcome r = run({"true"});
    EXPECT_TRUE(r.result.started);
    EXPECT_EQ(0, r.result.exitCode);
}

TEST(Process, ShellOpenStartsTheOpenerDetached)
{
    TempDir dir;
    std::string record = dir.file("record");
    std::string opener = dir.file("opener");
    // The script writes its arguments, each followed by |, to a .tmp file and then renames it. The
    // record thus appears complete, and the wait loop below cannot lead to reading half of it.
    writeBytes(opener, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + record + ".tmp\"\nmv \"" + record + ".tmp\" \"" +
                           record + "\"\n");
    ASSERT_EQ(0, ::chmod(opener.c_str(), 0755));
    ASSERT_EQ(0, ::setenv("PELORIN_OPEN", opener.c_str(), 1));

    const std::string target = "/tmp/a b;$(touch x).pdf";
    EXPECT_TRUE(shellOpen(target));
    // The intermediate process has been reaped and the opener is not ours.
    int status = 0;
    // waitpid(-1) asks about any child, so ECHILD also needs the children of earlier tests in this
    // process to have been reaped.
    EXPECT_EQ(-1, ::waitpid(-1, &status, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
    for (int i = 0; i < 1000 && ::access(record.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(target + "|", readBytes(record));

    ASSERT_EQ(0, ::setenv("PELORIN_OPEN", dir.file("missing-opener").c_str(), 1));
    EXPECT_FALSE(shellOpen(target));
    ::unsetenv("PELORIN_OPEN");
}

TEST(Process, DesktopEntryCommandsAreCutAtTheTarget)
{
    using Args = std::vector<std::string>;
    // Everything from the target code on is dropped, so --never goes, but the --url= before %u
    // stays. %i and %c vanish, %% becomes %, and an unclosed quote gives an empty command.
    const struct {
        const char* exec;
        Args args;
    } cases[] = {
        {"firefox %u", {"firefox"}},
        {"/opt/b/browser --new-window %U --never", {"/opt/b/browser", "--new-window"}},
        {"\"/opt/my browser/run\" --profile \"a \\\"b\\\"\" %f", {"/opt/my browser/run", "--profile", "a \"b\""}},
        {"browser --url=%u", {"browser", "--url="}},
        {"browser %i %c 100%% %F", {"browser", "100%"}},
        {"browser", {"browser"}},
        {"browser \"unclosed %u", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopEntryCommand(c.exec), c.args) << c.exec;
}

// The default browser is the desktop entry that xdg-settings names, looked
// up in the user's data folder before the system's.
TEST(Process, DefaultWebBrowserComesFromTheDesktopEntry)
{
    TempDir dir;
    const std::string bin = dir.file("bin");
    ::mkdir(bin.c_str(), 0755);
    const std::string settings = bin + "/xdg-settings";
    const std::string data = dir.file("data");
    ::mkdir(data.c_str(), 0755);
    ::mkdir((data + "/applications").c_str(), 0755);
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    const char* oldData = getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv; later oldData is only
    // tested for null.
    const std::string keepData = oldData ? oldData : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    // The first entry has an Exec in an action group ahead of the right one, which must be
    // skipped. The last answer holds a path and gives no command, although web.desktop is in the
    // applications folder.
    const struct {
        std::string answer;   // what xdg-settings prints, "" for a failure
        std::string entry;    // the desktop file, "" for none
        std::vector<std::string> command;
    } cases[] = {
        {"web.desktop\n", "[Desktop Action new]\nExec=wrong %u\n[Desktop Entry]\nName=Web\nExec = /opt/web --new %u\n",
         {"/opt/web", "--new"}},
        {"web.desktop\n", "", {}},
        {"", "[Desktop Entry]\nExec=/opt/web %u\n", {}},
        {"../web.desktop\n", "[Desktop Entry]\nExec=/opt/web %u\n", {}},
    };
    for (const auto& c : cases) {
        // The answer becomes printf's format inside single quotes, so a new case must not contain
        // %, a backslash or a single quote.
        writeBytes(settings, c.answer.empty() ? "#!/bin/sh\nexit 1\n" : "#!/bin/sh\nprintf '" + c.answer + "'\n");
        ASSERT_EQ(0, ::chmod(settings.c_str(), 0755));
        ::unlink((data + "/applications/web.desktop").c_str());
        if (!c.entry.empty())
            writeBytes(data + "/applications/web.desktop", c.entry);
        EXPECT_EQ(defaultWebBrowserCommand(), c.command) << c.answer << c.entry;
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    if (oldData)
        ::setenv("XDG_DATA_HOME", keepData.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}
