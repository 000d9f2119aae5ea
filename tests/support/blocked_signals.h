// Blocks SIGINT, SIGTERM and SIGHUP in this thread for the test's lifetime,
// so that a signal sent to the process waits for the command's own watcher.
// Signals still pending at the end are taken, not delivered.
#pragma once

#include <pthread.h>
#include <csignal>
#include <ctime>

namespace framerun::testkit {

class BlockedSignals {
  public:
    BlockedSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    ~BlockedSignals() {
        const timespec now{0, 0};
        while (sigtimedwait(&set_, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

  private:
    sigset_t set_{};
    sigset_t previous_{};
};

}  // namespace framerun::testkit
