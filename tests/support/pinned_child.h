// Runs a piece of a test in a child process that may run on fewer CPUs than
// the test (its affinity mask cut down, as taskset does), for tests of what
// sizes itself by the CPUs it may use.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace framerun::testkit {

// The CPUs of the test's own affinity mask.
inline int CpusOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// Runs job in a child process whose affinity mask holds only the first cpus
// CPUs of the test's own, and returns the child's exit status (job's result,
// 0 to 255; 90 when the mask could not be set, 91 when no child could be
// started; 128 + the signal that ended it). Nothing when the test's mask has fewer CPUs than that.
inline std::optional<int> RunOnCpus(int cpus, const std::function<int()>& job) {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (::sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < cpus) {
        return std::nullopt;
    }
    cpu_set_t some;
    CPU_ZERO(&some);
    int taken = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &some);
            ++taken;
        }
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return 91;
    }
    if (child == 0) {
        if (::sched_setaffinity(0, sizeof some, &some) != 0) {
            ::_exit(90);
        }
        ::_exit(job());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace framerun::testkit
