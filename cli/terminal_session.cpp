/*
 * Switches a terminal to full-screen, key-by-key use and back, and hands out blocked signals as
 * values to read. SetUp sets entered_ and Leave clears it, which makes repeated Enter or Leave
 * calls harmless. Signals are blocked before the terminal is changed and the old mask returns only
 * after the terminal is restored; Suspend opens SIGTSTP alone, between a Leave and an Enter.
 */
#include "cli/terminal_session.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

namespace framerun::cli {

namespace {

// Colours reset, cursor shown, normal screen.
constexpr std::string_view kRestore = "\x1B[0m\x1B[?25h\x1B[?1049l";
// Alternate screen, cursor hidden, screen cleared.
constexpr std::string_view kSetUp = "\x1B[?1049h\x1B[?25l\x1B[0m\x1B[2J";

// Reads errno, so it must directly follow the call that failed.
[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TerminalSession::TerminalSession(int input, int output) : input_(input), output_(output) {
    if (::tcgetattr(input_, &saved_) != 0) {
        Fail("tcgetattr");
    }
    sigemptyset(&watched_);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) {
        sigaddset(&watched_, s);
    }
    // Blocking comes before the signalfd is made: an unblocked signal would take its usual effect
    // instead of waiting to be read. The mask is that of the calling thread.
    pthread_sigmask(SIG_BLOCK, &watched_, &previousMask_);
    const int fd = ::signalfd(-1, &watched_, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) {
        // Kept because the calls that follow may overwrite errno.
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw std::system_error(error, std::generic_category(), "signalfd");
    }
    signals_ = UniqueFd(fd);
    // The destructor does not run when a constructor throws, so the undoing is repeated here.
    try {
        Enter();
    } catch (...) {
        Leave();
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw;
    }
}

TerminalSession::~TerminalSession() {
    Leave();
    // A signal taken from the signalfd is gone; one still pending (a SIGINT
    // that came after the last read) now has its usual effect.
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void TerminalSession::Enter() {
    if (!entered_) {
        SetUp();
    }
}

void TerminalSession::Refresh() {
    if (entered_) {
        SetUp();
    }
}

void TerminalSession::SetUp() {
    // Starting from the saved settings, not the current ones, makes a Refresh drop whatever
    // another program set.
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // Without IXON, Ctrl-S and Ctrl-Q arrive as bytes; without ICRNL, Enter arrives as a carriage
    // return.
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    // With both at 0 a read returns at once, even with no bytes, so waiting is left to poll.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(input_, TCSAFLUSH, &raw) != 0) {
        Fail("tcsetattr");
    }
    // Set as soon as the input mode has changed, so that Leave undoes it whatever becomes of the
    // write.
    entered_ = true;
    Write(kSetUp);
}

void TerminalSession::Leave() noexcept {
    if (!entered_) {
        return;
    }
    entered_ = false;
    Write(kRestore);
    ::tcsetattr(input_, TCSAFLUSH, &saved_);
}

void TerminalSession::Suspend() {
    Leave();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    // With the signal open and its default action, raising it stops the
    // process here; the call returns once the process is continued.
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);
    // Blocked again before entering, so the next SIGTSTP goes to the signalfd.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    Enter();
}

int TerminalSession::ReadSignal() {
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t n = ::read(signals_.Get(), &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info)) {
            return static_cast<int>(info.ssi_signo);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The descriptor is non-blocking, so an empty one ends here instead of waiting.
        return 0;
    }
}

bool TerminalSession::Write(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(output_, bytes.data(), bytes.size());
        if (n > 0) {
            // A write may take only part of the bytes; the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{output_, POLLOUT, 0};
            ::poll(&ready, 1, -1);
        } else {
            return false;
        }
    }
    return true;
}

TerminalSession::Size TerminalSession::CurrentSize() const {
    winsize ws{};
    Size size;
    // A terminal may report 0 x 0, in which case the defaults of Size stand.
    if (::ioctl(output_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size.columns = ws.ws_col;
        size.rows = ws.ws_row;
    }
    return size;
}

}  // namespace framerun::cli
