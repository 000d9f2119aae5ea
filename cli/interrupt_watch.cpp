#include "cli/interrupt_watch.h"

#include <pthread.h>
#include <time.h>

namespace framerun::cli {

InterruptWatch::InterruptWatch() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    watcher_ = std::thread([this] {
        // The destructor wakes the watcher with a signal of the set after
        // setting done_; only a signal that comes before that is a request.
        while (!done_.load()) {
            const timespec tick{1, 0};
            if (sigtimedwait(&signals_, nullptr, &tick) > 0 && !done_.load()) {
                stop_ = true;
            }
        }
    });
}

InterruptWatch::~InterruptWatch() {
    done_ = true;
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace framerun::cli
