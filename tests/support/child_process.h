// Runs the built `framerun` executable as a child process with chosen
// standard descriptors, for tests that need signals, pipes or devices, and
// to its end with what it said on stderr.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framerun/unique_fd.h"

namespace framerun::testkit {

struct ChildDescriptors {
    int in = -1;  // -1: /dev/null
    int out = -1;
    int err = -1;
    bool ignoreSigpipe = false;
    bool noCoreDump = false;  // a signal that dumps core leaves no file behind
    // Above 0: the child may run on only this many processors (the first
    // of those the test may run on), as under taskset or a container's
    // limit.
    int cpus = 0;
    // The child leads a session of its own whose controlling terminal is
    // in (a terminal), its process group in the foreground there: keys such
    // as Ctrl+C typed on the terminal send their signals to it.
    bool controllingTerminal = false;
};

// Starts FRAMERUN_CLI_PATH with args in the current directory. Returns the
// child's id, or -1 when it cannot be started.
inline pid_t StartCli(const std::vector<std::string>& args, const ChildDescriptors& fds) {
    std::vector<std::string> words = {FRAMERUN_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    // Only async-signal-safe calls from here on.
    const int null = ::open("/dev/null", O_RDWR);
    const int wanted[3] = {fds.in, fds.out, fds.err};
    for (int target = 0; target < 3; ++target) {
        if (::dup2(wanted[target] >= 0 ? wanted[target] : null, target) < 0) {
            ::_exit(126);
        }
    }
    if (fds.controllingTerminal && (::setsid() < 0 || ::ioctl(0, TIOCSCTTY, 0) != 0)) {
        ::_exit(126);
    }
    // The test runner may have blocked signals; the program starts as a
    // shell would start it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, fds.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    if (fds.cpus > 0) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
            ::_exit(126);
        }
        cpu_set_t first;
        CPU_ZERO(&first);
        int taken = 0;
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < fds.cpus; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &first);
                ++taken;
            }
        }
        if (::sched_setaffinity(0, sizeof first, &first) != 0) {
            ::_exit(126);
        }
    }
    if (fds.noCoreDump) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Waits for the child to end; a child still running after limit (a guard
// against hanging, not a measure) is killed and gives nothing.
inline std::optional<int> WaitForChild(pid_t child,
                                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return status;
        }
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// How a child run to its end went: its wait status (none when it was still
// running at the limit, and killed), its exit status (-1 when it did not
// exit) and what it wrote on stderr.
struct ChildOutcome {
    std::optional<int> status;
    int code = -1;
    std::string err;
};

// Runs FRAMERUN_CLI_PATH with args in the current directory with the other
// descriptors of fds, its stderr into the file stderr.txt there, and waits
// up to limit for it to end.
inline ChildOutcome RunCliToEnd(const std::vector<std::string>& args, ChildDescriptors fds = {},
                                std::chrono::seconds limit = std::chrono::seconds(60)) {
    const UniqueFd err(::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    EXPECT_TRUE(err.Valid()) << "cannot make stderr.txt";
    fds.err = err.Get();
    ChildOutcome outcome;
    outcome.status = WaitForChild(StartCli(args, fds), limit);
    if (outcome.status && WIFEXITED(*outcome.status)) {
        outcome.code = WEXITSTATUS(*outcome.status);
    }
    std::ifstream said("stderr.txt");
    outcome.err.assign(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>());
    return outcome;
}

}  // namespace framerun::testkit
