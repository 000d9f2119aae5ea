// Signals held back: blocked in the calling thread from construction to
// destruction. Every thread started meanwhile (a job's workers, the decoder
// threads FFmpeg's libraries start when a clip opens) starts with them
// blocked too, so a signal sent to the process stays pending until a
// signalfd or TakePending takes it: the kernel has no thread to hand it to
// that would take its default action behind the command's back.
//
// Made before anything may start a thread, and destroyed, on the thread that
// made it, after those threads are gone. The mask found at the start is put
// back at the end; a signal still pending then has its usual effect.
#pragma once

#include <csignal>

namespace framerun::cli {

class HeldSignals {
  public:
    explicit HeldSignals(const sigset_t& signals) noexcept;
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    const sigset_t& Signals() const noexcept { return signals_; }

    // Takes one of the signals held that is pending and in among, without
    // waiting; 0 when there is none.
    int TakePending(const sigset_t& among) noexcept;

  private:
    sigset_t signals_{};
    sigset_t previous_{};
};

// Whether signal is ignored, as nohup leaves SIGHUP. A signal held is kept
// pending, for a signalfd to take, even while ignored: one that is to stay
// ignored is not to be held.
bool Ignored(int signal) noexcept;

}  // namespace framerun::cli
