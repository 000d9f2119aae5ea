// The terminal as `framerun play` uses it: the alternate screen, a hidden
// cursor, and input that comes key by key without echo. One class owns that
// state, with one way in (Enter) and one way out (Leave); the destructor
// leaves, so every return and every exception restores the terminal.
//
// The signals that concern the terminal (SIGINT, SIGTERM, SIGHUP, SIGTSTP,
// SIGCONT, SIGWINCH) are held (held_signals.h) while a session lives and
// read from a signalfd by the caller's poll loop: no signal handler runs at
// all. So is every other signal that would end the process from outside
// (SIGQUIT, SIGUSR1, SIGALRM, the real-time signals, ...): the caller leaves
// the terminal, then ends the process with it by EndAsSignal. A caller that
// starts threads (a clip's decoders) holds the same signals itself from
// before the first one starts, so that none of them can take a signal.
//
// Writes do not wait for ever: the terminal is written through a descriptor
// of its own in non-blocking mode (when it can be opened again by its name),
// and a write that waits for the terminal to take its bytes gives up when a
// signal comes that ends the session.
#pragma once

#include <termios.h>
#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "cli/held_signals.h"
#include "framerun/unique_fd.h"

namespace framerun::cli {

// The signals a session takes: those that concern the terminal, and every
// other that would end the process as things stand (its default action, not
// blocked) and comes from outside it (kill, a timer, a limit). Asked for
// before any of them is held, since a held signal would end nothing.
sigset_t SessionSignals();

class TerminalSession {
  public:
    // Takes over the terminal on input and output (both must be terminals)
    // and enters it, holding the signals watched (SessionSignals()) and
    // taking them from a signalfd. Raises std::system_error when the
    // descriptors or the terminal settings cannot be had; nothing is left
    // changed then.
    TerminalSession(int input, int output, const sigset_t& watched);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Non-canonical input without echo (signal keys still work), the
    // alternate screen, the cursor hidden. Does nothing when entered.
    void Enter();
    // Back to the settings found at the start: colours reset, cursor shown,
    // normal screen, the saved input mode. The escape sequences are given
    // up when the terminal does not take them within kGiveUp; the input mode
    // is put back in any case. Does nothing when not entered.
    void Leave() noexcept;
    bool Entered() const noexcept { return entered_; }
    // Sets the terminal up again when entered: after a stop, the shell may
    // have put its own settings and screen back.
    void Refresh();

    // Leaves, stops the process as SIGTSTP would by default, and once it is
    // continued enters again.
    void Suspend();

    // Readable when one of the watched signals is pending. ReadSignal takes
    // the next signal, first those a write took while it waited (0 when
    // there is none); SignalsHeld tells whether a write took some.
    int SignalFd() const noexcept { return signals_.Get(); }
    int ReadSignal();
    bool SignalsHeld() const noexcept { return !held_.empty(); }
    // Whether a signal ends the session rather than changing its course:
    // all but SIGTSTP, SIGCONT and SIGWINCH. Those other than SIGINT,
    // SIGTERM and SIGHUP are to end the process (EndAsSignal).
    static bool EndsSession(int signal) noexcept;

    enum class Written {
        All,
        Refused,  // the terminal is gone (hung up)
        Stopped,  // a signal that ends the session came first; ReadSignal has it
    };
    // Writes all of bytes to the terminal, waiting as long as the terminal
    // does not take them, unless a signal that ends the session comes (or
    // came before) meanwhile. Other signals that come while it waits are
    // kept for ReadSignal.
    Written Write(std::string_view bytes);

    // The size in character cells; 80 x 24 when the terminal tells none.
    struct Size {
        int columns = 80;
        int rows = 24;
    };
    Size CurrentSize() const;

    // How long Leave waits for the terminal to take its escape sequences.
    static constexpr int kGiveUpMilliseconds = 1000;

  private:
    // The one setup: input mode, alternate screen, hidden cursor.
    void SetUp();
    // The input mode, set at once: a terminal that does not take output
    // cannot make it wait.
    bool SetMode(const termios& mode) noexcept;
    // The next signal pending on the signalfd, 0 when there is none.
    int TakePending();
    // Moves the signals pending on the signalfd to held_; true when one of
    // those held ends the session.
    bool HoldSignals();
    // Writes bytes, giving up after milliseconds; false when not all went.
    bool WriteWithin(std::string_view bytes, int milliseconds) noexcept;
    // Writes all of bytes; when the terminal takes none for now, waitForRoom
    // decides: All to try again, anything else to give up with it.
    Written WriteAll(std::string_view bytes, const std::function<Written()>& waitForRoom);

    int input_;
    int output_;
    // The terminal opened again for writing, non-blocking without changing
    // the mode of the descriptor the shell shares; output_ when it cannot be.
    UniqueFd writer_;
    int writeFd_;
    termios saved_{};
    bool entered_ = false;
    HeldSignals hold_;
    UniqueFd signals_;
    std::deque<int> held_;  // signals a write took from the signalfd
};

// Ends the process as signal ends it by default (with a core dump, for
// some), once the session that took it is gone and the signal mask is back.
[[noreturn]] void EndAsSignal(int signal) noexcept;

}  // namespace framerun::cli
