// The terminal as `framerun play` uses it: the alternate screen, a hidden
// cursor, and input that comes key by key without echo. One class owns that
// state, with one way in (Enter) and one way out (Leave); the destructor
// leaves, so every return and every exception restores the terminal.
//
// The signals that concern the terminal (SIGINT, SIGTERM, SIGHUP, SIGTSTP,
// SIGCONT, SIGWINCH) are blocked while a session lives and read from a
// signalfd by the caller's poll loop: no signal handler runs at all.
#pragma once

#include <termios.h>
#include <csignal>
#include <optional>
#include <string_view>

#include "conversion/base/unique_fd.h"

namespace framerun::cli {

class TerminalSession {
  public:
    // Takes over the terminal on input and output (both must be terminals)
    // and enters it. Raises std::system_error when the descriptors or the
    // terminal settings cannot be had; nothing is left changed then.
    TerminalSession(int input, int output);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Non-canonical input without echo (signal keys still work), the
    // alternate screen, the cursor hidden. Does nothing when entered.
    void Enter();
    // Back to the settings found at the start: colours reset, cursor shown,
    // normal screen, the saved input mode. Does nothing when not entered.
    void Leave() noexcept;
    bool Entered() const noexcept { return entered_; }
    // Sets the terminal up again when entered: after a stop, the shell may
    // have put its own settings and screen back.
    void Refresh();

    // Leaves, stops the process as SIGTSTP would by default, and once it is
    // continued enters again.
    void Suspend();

    // Readable when one of the watched signals is pending; ReadSignal takes
    // it (0 when none was there).
    int SignalFd() const noexcept { return signals_.Get(); }
    int ReadSignal();

    // Writes all of bytes to the output, waiting as long as it takes; false
    // when the terminal refuses them (hung up).
    bool Write(std::string_view bytes) noexcept;

    // The size in character cells; 80 x 24 when the terminal tells none.
    struct Size {
        int columns = 80;
        int rows = 24;
    };
    Size CurrentSize() const;

  private:
    // The one setup: input mode, alternate screen, hidden cursor.
    void SetUp();

    int input_;
    int output_;
    termios saved_{};
    bool entered_ = false;
    sigset_t watched_{};
    sigset_t previousMask_{};
    UniqueFd signals_;
};

}  // namespace framerun::cli
