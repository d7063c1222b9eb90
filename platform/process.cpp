#include "platform/process.h"

#include "platform/fd.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace platform {

namespace {

// In a child between fork and exec: every signal back to its default action
// and none blocked, so that the program started sees a clean slate.  Only
// calls that are safe after fork.
void DefaultSignalsInChild()
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction(s, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool isExecutableFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program to start: a name with a "/" as it stands, else the first
// match along $PATH.  "" when there is no executable file.
std::string findProgram(const std::string& name)
{
    if (name.empty())
        return "";
    if (name.find('/') != std::string::npos)
        return isExecutableFile(name) ? name : "";
    std::string path = getEnv("PATH");
    if (path.empty())
        path = "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    for (;;) {
        std::size_t colon = path.find(':', pos);
        std::string dir = path.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        if (!dir.empty()) {
            std::string candidate = joinPath(dir, name);
            if (isExecutableFile(candidate))
                return candidate;
        }
        if (colon == std::string::npos)
            return "";
        pos = colon + 1;
    }
}

std::vector<char*> cStrings(const std::vector<std::string>& v)
{
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (const std::string& s : v)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

int waitPid(pid_t pid, int& status, int flags)
{
    for (;;) {
        pid_t r = ::waitpid(pid, &status, flags);
        if (r >= 0 || errno != EINTR)
            return static_cast<int>(r);
    }
}

// Owns a started child: kills and reaps it unless it was reaped, so that an
// exception thrown by the output handler leaves no process behind.
class ChildGuard {
public:
    // The process descriptor lets a wait end as soon as the child does;
    // where the kernel has none, a wait lasts its whole pause.
    explicit ChildGuard(pid_t pid) : pid_(pid), ended_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            waitPid(pid_, status, 0);
        }
    }
    // Waits up to ms milliseconds (0: does not wait) for the child's end or
    // for `fd` (when not -1) to become readable.  Like poll: -1 on failure,
    // else 1 when fd is readable (or closed) and 0 when it is not, whether
    // the child ended or the time ran out.
    int wait(int fd, int ms)
    {
        pollfd p[2] = {{fd, POLLIN, 0}, {ended_.get(), POLLIN, 0}};
        const bool watchEnd = pid_ > 0 && ended_.get() >= 0;
        pollfd* first = fd >= 0 ? p : p + 1;
        const nfds_t count = (fd >= 0 ? 1 : 0) + (watchEnd ? 1 : 0);
        const int r = ::poll(count > 0 ? first : nullptr, count, ms);
        if (r < 0)
            return r;
        return fd >= 0 && p[0].revents != 0 ? 1 : 0;
    }
    // True once the child ended; status then holds its wait status.
    bool poll(int& status)
    {
        if (pid_ <= 0)
            return true;
        if (waitPid(pid_, status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return false;
    }
    void killAndReap(int& status)
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        waitPid(pid_, status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_;
    UniqueFd ended_;
};

// Starts program with standard input from /dev/null and standard output
// and error on `output`, default signal handling, an empty signal mask and
// no other descriptor of ours.  The child dies with the thread that started
// it (which waits for it): a run whose parent was killed does not go on
// alone.  Everything is prepared before the fork; after it the child makes
// only calls that are safe there.  The child's id, or -1.
pid_t startChild(const std::string& program, char* const* argv, char* const* envp, int output)
{
    UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // A failed exec is told through a pipe that a successful one closes.
    int report[2];
    if (!devNull || ::pipe2(report, O_CLOEXEC) != 0)
        return -1;
    UniqueFd reportRead(report[0]), reportWrite(report[1]);
    const char* file = program.c_str();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid > 0) {
        reportWrite.reset();
        int code = 0;
        ssize_t n;
        do {
            n = ::read(reportRead.get(), &code, sizeof code);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return pid;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = code;
        return -1;
    }
    const int reportFd = reportWrite.get();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone before the request was made.
    if (::getppid() != parent)
        ::_exit(127);
    DefaultSignalsInChild();
    if (::dup2(devNull.get(), STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(output, STDERR_FILENO) < 0)
        ::_exit(127);
    // Everything else of ours is closed, but the report pipe (close-on-exec).
    if (reportFd > STDERR_FILENO + 1)
        ::syscall(SYS_close_range, STDERR_FILENO + 1, reportFd - 1, 0);
    ::syscall(SYS_close_range, reportFd + 1, ~0U, 0);
    ::execve(file, argv, envp);
    const int code = errno;
    ssize_t ignored = ::write(reportFd, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
}

} // namespace

ChildResult runChild(const ChildSpec& spec)
{
    ChildResult result;
    if (spec.argv.empty())
        return result;
    // A failed exec shows only as exit code 127, so the
    // program is checked before.
    std::string program = findProgram(spec.argv[0]);
    if (program.empty())
        return result;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    std::vector<char*> argv = cStrings(spec.argv);
    std::vector<char*> envp = cStrings(spec.env);
    const pid_t pid = startChild(program, argv.data(), envp.data(), writeEnd.get());
    if (pid < 0)
        return result;
    result.started = true;
    ChildGuard child(pid);
    writeEnd.reset();

    const std::size_t chunk = std::max<std::size_t>(spec.chunkSize, 1);
    // At least 1 ms, so that a silent child is not polled in a busy loop.
    const int pause = std::max(spec.pollPauseMs, 1);
    const std::uint64_t start = tickCountMs();
    std::string buf(chunk, '\0');
    int status = 0;
    bool ended = false;
    bool pipeOpen = true;
    // Once the child has ended, only what it left in the pipe is read: at
    // most the pipe's capacity.  A process that it left behind may keep the
    // pipe open and go on writing.
    std::size_t drainLeft = 0;
    const int capacity = ::fcntl(readEnd.get(), F_GETPIPE_SZ);
    const std::size_t pipeCapacity = capacity > 0 ? static_cast<std::size_t>(capacity) : std::size_t(1) << 20;

    for (;;) {
        if (!ended && child.poll(status)) {
            ended = true;
            drainLeft = pipeCapacity;
        }
        int wait = pause;
        if (!ended && spec.timeoutMs > 0) {
            std::uint64_t elapsed = tickCountMs() - start;
            if (elapsed >= static_cast<std::uint64_t>(spec.timeoutMs)) {
                // That child alone is killed; what it wrote is still handed over.
                child.killAndReap(status);
                result.timedOut = true;
                ended = true;
                drainLeft = pipeCapacity;
            } else {
                wait = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(pause),
                                                                static_cast<std::uint64_t>(spec.timeoutMs) - elapsed));
            }
        }
        if (ended && (!pipeOpen || drainLeft == 0))
            break;
        if (!pipeOpen) {
            // The child closed its output but runs on: wait for its end.
            child.wait(-1, wait);
            continue;
        }
        const int r = child.wait(readEnd.get(), ended ? 0 : wait);
        if (r < 0) {
            if (errno != EINTR)
                pipeOpen = false;
            continue;
        }
        if (r == 0) {
            if (ended)
                break;
            continue;
        }
        std::size_t want = ended ? std::min(chunk, drainLeft) : chunk;
        ssize_t n;
        do {
            n = ::read(readEnd.get(), buf.data(), want);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            pipeOpen = false;
            continue;
        }
        if (ended)
            drainLeft -= static_cast<std::size_t>(n);
        if (spec.onOutput)
            spec.onOutput(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

bool shellOpen(const std::string& target)
{
    std::string opener = getEnv("PELORIN_OPEN");
    if (opener.empty())
        opener = "xdg-open";
    return startDetached({opener, target});
}

bool startDetached(const std::vector<std::string>& args)
{
    if (args.empty())
        return false;
    std::string program = findProgram(args[0]);
    if (program.empty())
        return false;

    // Everything the children need is prepared before fork: after it only
    // async-signal-safe calls are made.
    std::vector<char*> argv = cStrings(args);
    UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int fds[2];
    if (!devNull || ::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    UniqueFd statusRead(fds[0]);
    UniqueFd statusWrite(fds[1]);

    // An intermediate child starts the opener in a new session and ends at
    // once; the opener is then nobody's child of ours and leaves no zombie.
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        DefaultSignalsInChild();
        ::dup2(devNull.get(), STDIN_FILENO);
        int keep = statusWrite.get();
        // Close what is ours except the status pipe (close-on-exec).
        if (keep > STDERR_FILENO + 1)
            ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(keep - 1), 0);
        ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
        ::execve(program.c_str(), argv.data(), environ);
        int err = errno;
        ssize_t ignored = ::write(keep, &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    statusWrite.reset();
    int status = 0;
    waitPid(pid, status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    // The pipe closes without data when the exec succeeded.
    int err = 0;
    ssize_t n;
    do {
        n = ::read(statusRead.get(), &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

std::vector<std::string> desktopEntryCommand(std::string_view exec)
{
    // Arguments are separated by blanks; a double-quoted one may hold blanks
    // and the escapes \", \`, \$ and \\.  "%%" stands for "%".
    std::vector<std::string> out;
    std::string arg;
    bool inArg = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                arg += exec[++i];
            } else {
                arg += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inArg)
                out.push_back(arg);
            arg.clear();
            inArg = false;
            continue;
        }
        if (c == '"') {
            quoted = inArg = true;
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%') {
                arg += '%';
                inArg = true;
            } else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
                // The command is cut here; the target follows as an argument of its own.
                if (!arg.empty())
                    out.push_back(arg);
                return out;
            }
            // other field codes (%i, %c, %k, ...) stand for nothing here
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (quoted)
        return {};
    if (inArg)
        out.push_back(arg);
    return out;
}

namespace {
// The Exec value of the [Desktop Entry] group of a desktop file; "" when it
// has none.
std::string desktopEntryExec(const std::string& path)
{
    std::string text;
    if (!readWholeFile(path, text))
        return "";
    bool inEntry = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.substr(0, 4) != "Exec")
            continue;
        std::string_view rest = line.substr(4);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() != '=')
            continue;
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        return std::string(rest);
    }
    return "";
}
} // namespace

std::optional<std::string> helperFirstLine(std::vector<std::string> argv)
{
    ChildSpec spec;
    spec.argv = std::move(argv);
    for (char** e = environ; e && *e; ++e)
        spec.env.emplace_back(*e);
    spec.pollPauseMs = 10;
    spec.timeoutMs = 10000;
    std::string answer;
    spec.onOutput = [&answer](std::string_view chunk) {
        if (answer.size() < 4096)
            answer.append(chunk);
    };
    const ChildResult r = runChild(spec);
    if (!r.started)
        return std::nullopt;
    if (!r.exited || r.exitCode != 0)
        return std::string();
    answer = answer.substr(0, answer.find('\n'));
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r'))
        answer.pop_back();
    return answer;
}

std::vector<std::string> defaultWebBrowserCommand()
{
    const std::string id = helperFirstLine({"xdg-settings", "get", "default-web-browser"}).value_or("");
    // A desktop file id: a plain file name ending in ".desktop".
    if (id.size() <= 8 || id.compare(id.size() - 8, 8, ".desktop") != 0 || id.find('/') != std::string::npos ||
        id[0] == '.')
        return {};
    std::vector<std::string> dirs;
    const std::string home = getEnv("HOME");
    std::string dataHome = getEnv("XDG_DATA_HOME");
    if (dataHome.empty() && !home.empty())
        dataHome = home + "/.local/share";
    if (!dataHome.empty())
        dirs.push_back(dataHome);
    std::string dataDirs = getEnv("XDG_DATA_DIRS");
    if (dataDirs.empty())
        dataDirs = "/usr/local/share:/usr/share";
    for (std::size_t pos = 0; pos <= dataDirs.size();) {
        const std::size_t colon = std::min(dataDirs.find(':', pos), dataDirs.size());
        if (colon > pos)
            dirs.push_back(dataDirs.substr(pos, colon - pos));
        pos = colon + 1;
    }
    for (const std::string& dir : dirs) {
        const std::string exec = desktopEntryExec(joinPath(joinPath(dir, "applications"), id));
        if (!exec.empty())
            return desktopEntryCommand(exec);
    }
    return {};
}

} // namespace platform
