/*
 * Saves the thread's signal mask while blocking a set, so pending signals can be polled for and
 * the mask put back.
 */
#include "cli/held_signals.h"

#include <pthread.h>
#include <cerrno>
#include <ctime>

namespace framerun::cli {

HeldSignals::HeldSignals(const sigset_t& signals) noexcept : signals_(signals) {
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

HeldSignals::~HeldSignals() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int HeldSignals::TakePending(const sigset_t& among) noexcept {
    sigset_t wanted;
    sigandset(&wanted, &signals_, &among);
    if (sigisemptyset(&wanted) != 0) {
        return 0;
    }
    // A zero timeout makes sigtimedwait poll: EAGAIN ends the loop, EINTR repeats it.
    const timespec now{0, 0};
    int taken;
    do {
        taken = sigtimedwait(&wanted, nullptr, &now);
    } while (taken < 0 && errno == EINTR);
    return taken > 0 ? taken : 0;
}

bool Ignored(int signal) noexcept {
    // A null new action only queries. With SA_SIGINFO set, sa_handler is not the member in use.
    struct sigaction action {};
    return ::sigaction(signal, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
           action.sa_handler == SIG_IGN;
}

}  // namespace framerun::cli
