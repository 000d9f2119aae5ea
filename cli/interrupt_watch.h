// Turns SIGINT and SIGTERM into a stop request for the job. While a watch is
// alive the two signals are blocked in the calling thread (and the threads it
// starts afterwards) and a watcher thread takes them from a signalfd: the
// first sets the stop flag and makes the wake-up descriptor readable, so that
// a write waiting for a full pipe gives up too; a second one ends the process
// at once with exit status 130.
//
// No signal handler is installed, so there is no process-wide state beyond
// the signal mask itself; everything lives in the watch.
#pragma once

#include <atomic>
#include <csignal>
#include <thread>

#include "conversion/base/unique_fd.h"

namespace framerun::cli {

class InterruptWatch {
  public:
    // Raises std::system_error when the descriptors cannot be made.
    InterruptWatch();
    // Stops the watcher and restores the signal mask: a signal that comes
    // after that has its usual effect.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    const std::atomic<bool>& StopFlag() const { return stop_; }
    // Readable from the moment the stop flag is set.
    int StopWake() const { return wake_.Get(); }
    bool Interrupted() const { return stop_.load(); }

  private:
    void Watch();

    sigset_t signals_{};
    sigset_t previous_{};
    std::atomic<bool> stop_ = false;
    UniqueFd signalFd_;
    UniqueFd wake_;  // eventfd: the stop request, for writes that wait
    UniqueFd quit_;  // eventfd: the watch ends
    std::thread watcher_;
};

}  // namespace framerun::cli
