// Turns SIGINT and SIGTERM into a stop request for the job: while a watch is
// alive the two signals are blocked in the calling thread (and the threads it
// starts) and a watcher thread takes them and sets the flag.
#pragma once

#include <atomic>
#include <csignal>
#include <thread>

namespace framerun::cli {

class InterruptWatch {
  public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    const std::atomic<bool>& StopFlag() const { return stop_; }
    bool Interrupted() const { return stop_.load(); }

  private:
    sigset_t signals_{};
    sigset_t previous_{};
    std::atomic<bool> stop_ = false;
    std::atomic<bool> done_ = false;
    std::thread watcher_;
};

}  // namespace framerun::cli
