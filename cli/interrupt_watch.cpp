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
        // Polls so that the destructor can end the thread without a signal
        // of its own.
        const timespec tick{0, 50'000'000};
        while (!done_.load()) {
            if (sigtimedwait(&signals_, nullptr, &tick) > 0) {
                stop_ = true;
            }
        }
    });
}

InterruptWatch::~InterruptWatch() {
    done_ = true;
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace framerun::cli
