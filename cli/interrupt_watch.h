// Turns SIGINT, SIGTERM and SIGHUP into a stop request for the job. While a
// watch is alive the three signals are held (held_signals.h): blocked in the
// calling thread and in every thread started afterwards, so a watch is made
// before the job starts any. A watcher thread takes them from a signalfd:
// the first sets the stop flag and makes the wake-up descriptor readable, so
// that a write waiting for a full pipe gives up too; a second one ends the
// process at once, with that signal's exit status (ExitCodeOf).
//
// SIGHUP is watched only when it is not ignored as the watch starts, so that
// a command started by nohup goes on when the terminal hangs up.
//
// No signal handler is installed, so there is no process-wide state beyond
// the signal mask itself; everything lives in the watch.
#pragma once

#include <atomic>
#include <csignal>
#include <thread>

#include "cli/held_signals.h"
#include "framerun/unique_fd.h"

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
    // The exit status of a command the watch stopped: that of the signal
    // that stopped it.
    int ExitCode() const { return ExitCodeOf(signal_.load()); }

    // 129 (kExitHangUp) for SIGHUP, 130 (kExitInterrupted) for SIGINT and
    // SIGTERM.
    static int ExitCodeOf(int signal) noexcept;

  private:
    static sigset_t Watched() noexcept;
    void Watch();

    std::atomic<bool> stop_ = false;
    std::atomic<int> signal_ = 0;  // the first signal taken
    UniqueFd wake_;                // eventfd: the stop request, for writes that wait
    UniqueFd quit_;                // eventfd: the watch ends
    HeldSignals held_;
    UniqueFd signalFd_;
    std::thread watcher_;
};

}  // namespace framerun::cli
