/*
 * Runs one program to its end and collects its output, errors and exit state. runSubprocess
 * prepares arguments and pipes, then forks, and the child sets its group, folder, limits and
 * descriptors before exec. A third pipe tells the parent how exec went: it closes by itself on
 * success and carries an errno on failure. The parent then loops, draining both output pipes and
 * checking for exit, deadline and the stop flag, until the child is reaped; a last kill and drain
 * finish the call.
 */
#include "runtime/subprocess.h"

#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corelib {

namespace {

// Owns one descriptor and closes it on every way out of a scope, exceptions included; -1 means
// none. A copy would close the same number twice, so copying is deleted.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

void makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    // Close-on-exec from creation, so a program started by another thread at the same moment does
    // not inherit an end and hold the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw CallError(std::string("cannot create a pipe: ") + std::strerror(errno));
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
}

// Reads what is there; false at end of stream.
bool drain(int fd, std::string& into, size_t cap) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // Bytes past the cap are still read, or the program would block on a full pipe. With a
            // cap of 65536 and 60000 held, a read of 16384 keeps 5536.
            if (into.size() < cap)
                into.append(buffer, std::min(size_t(n), cap - into.size()));
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void killGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
}

// Lowers one limit to `soft` and `hard`, never raising what the process has already.
int lowerLimit(int resource, rlim_t soft, rlim_t hard) {
    rlimit now{};
    if (::getrlimit(resource, &now) != 0)
        return errno;
    // An unprivileged process may not raise its hard limit, so both values are cut to it: 2 GiB
    // asked under a hard limit of 1 GiB gives 1 GiB.
    const rlimit wanted{std::min(soft, now.rlim_max), std::min(hard, now.rlim_max)};
    return ::setrlimit(resource, &wanted) == 0 ? 0 : errno;
}

// In the child between fork and exec: only system calls. 0, or the errno of the failure.
int applyLimits(uint64_t addressSpace, long cpuSeconds) {
    if (addressSpace == 0 && cpuSeconds <= 0)
        return 0;
    int code = lowerLimit(RLIMIT_CORE, 0, 0);
    if (code == 0 && addressSpace > 0)
        code = lowerLimit(RLIMIT_AS, rlim_t(addressSpace), rlim_t(addressSpace));
    if (code == 0 && cpuSeconds > 0)
        code = lowerLimit(RLIMIT_CPU, rlim_t(cpuSeconds), rlim_t(cpuSeconds + 1));
    return code;
}

} // namespace

SubprocessResult runSubprocess(const SubprocessRequest& request) {
    SubprocessResult result;
    // Everything the child needs is made before the fork: after it, only async-signal-safe
    // calls until exec.
    const std::string program = request.program.string();
    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = request.environment;
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = request.workingDirectory.string();
    const uint64_t addressSpace = request.addressSpaceLimit;
    const long cpuSeconds = long(request.cpuTimeLimit.count());

    Fd outRead, outWrite, errRead, errWrite, execRead, execWrite;
    makePipe(outRead, outWrite);
    makePipe(errRead, errWrite);
    makePipe(execRead, execWrite);
    Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (devNull.fd < 0)
        throw CallError(std::string("cannot open /dev/null: ") + std::strerror(errno));

    const pid_t pid = ::fork();
    if (pid < 0)
        throw CallError(std::string("cannot start a process: ") + std::strerror(errno));
    if (pid == 0) {
        ::setpgid(0, 0);
        int reportFd = execWrite.fd;
        int code = 0;
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            code = errno;
        if (code == 0)
            code = applyLimits(addressSpace, cpuSeconds);
        // Fd 3 is taken last: each source above may sit there.
        if (code == 0 && (::dup2(devNull.fd, 0) < 0 || ::dup2(outWrite.fd, 1) < 0 ||
                          ::dup2(errWrite.fd, 2) < 0 || ::dup2(execWrite.fd, 3) < 0))
            code = errno;
        if (code == 0) {
            // dup2 leaves the copy without close-on-exec. It has to be set again, or the pipe
            // would stay open in the program and the parent's read would not return until it
            // ended.
            reportFd = 3;
            ::fcntl(3, F_SETFD, FD_CLOEXEC);
            ::close_range(4, ~0U, 0);
            ::execve(argv[0], argv.data(), envp.data());
            code = errno;
        }
        const ssize_t ignored = ::write(reportFd, &code, sizeof code);
        (void)ignored;
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    outWrite.reset();
    errWrite.reset();
    execWrite.reset();
    devNull.reset();

    int execErrno = 0;
    ssize_t got;
    do {
        // Blocks until exec has happened or failed: 0 bytes means the program is running, a full
        // int is the child's errno.
        got = ::read(execRead.fd, &execErrno, sizeof execErrno);
    } while (got < 0 && errno == EINTR);
    if (got == sizeof execErrno) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.startError = std::strerror(execErrno);
        return result;
    }
    result.started = true;

    ::fcntl(outRead.fd, F_SETFL, O_NONBLOCK);
    ::fcntl(errRead.fd, F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + request.timeLimit;
    bool outOpen = true, errOpen = true, exited = false;
    int status = 0;
    while (!exited) {
        // Rounded down to whole milliseconds, so 0.4 ms left counts as 0 and ends the run. When
        // the stop flag is set as well, the result says timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (request.stop && request.stop->load())) {
            (left.count() <= 0 ? result.timedOut : result.cancelled) = true;
            killGroup(pid);
            ::waitpid(pid, &status, 0);
            break;
        }
        pollfd fds[2];
        int n = 0;
        if (outOpen)
            fds[n++] = {outRead.fd, POLLIN, 0};
        if (errOpen)
            fds[n++] = {errRead.fd, POLLIN, 0};
        // Short slices: a program can close its output and go on running.
        const int slice = int(std::min<int64_t>(left.count(), 50));
        if (n > 0)
            ::poll(fds, nfds_t(n), slice);
        else
            ::usleep(useconds_t(std::min(slice, 10)) * 1000);
        if (outOpen)
            outOpen = drain(outRead.fd, result.output, request.outputCap);
        if (errOpen)
            errOpen = drain(errRead.fd, result.errors, request.outputCap);
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        exited = done == pid;
    }
    // Whatever the program left running in its group goes with it.
    killGroup(pid);
    // Collects what was written after the loop's last drain. The pipes are non-blocking, so this
    // does not wait for end of stream.
    if (outOpen)
        drain(outRead.fd, result.output, request.outputCap);
    if (errOpen)
        drain(errRead.fd, result.errors, request.outputCap);
    // A run stopped from here keeps exitCode -1 and signal 0, so its SIGKILL is not mistaken for
    // the program's own end.
    if (!result.timedOut && !result.cancelled) {
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace corelib
