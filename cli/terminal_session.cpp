#include "cli/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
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

// The terminal on output opened again by its name, for writing in
// non-blocking mode. A new open file description has a mode of its own:
// the descriptor the shell and the process share keeps its mode. Not valid
// when the terminal has no name that leads back to it.
UniqueFd OpenWriter(int output) {
    char name[256];
    if (::ttyname_r(output, name, sizeof name) != 0) {
        return {};
    }
    UniqueFd writer(::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    struct stat opened {};
    struct stat original {};
    if (!writer.Valid() || ::fstat(writer.Get(), &opened) != 0 || ::fstat(output, &original) != 0 ||
        opened.st_rdev != original.st_rdev) {
        return {};
    }
    return writer;
}

termios SavedMode(int input) {
    termios mode{};
    if (::tcgetattr(input, &mode) != 0) {
        Fail("tcgetattr");
    }
    return mode;
}

// Whether signal, as things stand, would end the process: its action is the
// default one and it is not blocked.
bool WouldEnd(int signal, const sigset_t& mask) {
    struct sigaction action {};
    return ::sigaction(signal, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
           action.sa_handler == SIG_DFL && sigismember(&mask, signal) == 0;
}

}  // namespace

// The signals of a fault of the process itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS) are left alone: they cannot wait, and sanitizers
// and debuggers act on them.
sigset_t SessionSignals() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigset_t watched;
    sigemptyset(&watched);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) {
        sigaddset(&watched, s);
    }
    for (const int s : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                        SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT, SIGABRT}) {
        if (WouldEnd(s, mask)) {
            sigaddset(&watched, s);
        }
    }
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        if (WouldEnd(s, mask)) {
            sigaddset(&watched, s);
        }
    }
    return watched;
}

void EndAsSignal(int signal) noexcept {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // Raised while open and with its default action, the signal ends the
    // process before raise returns.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// The terminal's settings are read before the signals are held, so that a
// session that cannot be had leaves the mask as it found it.
TerminalSession::TerminalSession(int input, int output, const sigset_t& watched)
    : input_(input),
      output_(output),
      writer_(OpenWriter(output)),
      writeFd_(writer_.Valid() ? writer_.Get() : output),
      saved_(SavedMode(input)),
      hold_(watched),
      signals_(::signalfd(-1, &hold_.Signals(), SFD_CLOEXEC | SFD_NONBLOCK)) {
    if (!signals_.Valid()) {
        Fail("signalfd");
    }
    try {
        Enter();
    } catch (...) {
        Leave();
        throw;
    }
}

// A signal taken from the signalfd is gone; one still pending (a SIGINT that
// came after the last read) has its usual effect once hold_ ends, unless the
// caller holds it too.
TerminalSession::~TerminalSession() {
    Leave();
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
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (!SetMode(raw)) {
        Fail("tcsetattr");
    }
    entered_ = true;
    // A signal that ends the session while this waits is kept for the caller.
    Write(kSetUp);
}

bool TerminalSession::SetMode(const termios& mode) noexcept {
    // What was typed before is dropped, as TCSAFLUSH would drop it, but
    // without its wait for the output to drain, which a terminal that takes
    // no output would make endless.
    ::tcflush(input_, TCIFLUSH);
    return ::tcsetattr(input_, TCSANOW, &mode) == 0;
}

void TerminalSession::Leave() noexcept {
    if (!entered_) {
        return;
    }
    entered_ = false;
    WriteWithin(kRestore, kGiveUpMilliseconds);
    SetMode(saved_);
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

bool TerminalSession::EndsSession(int signal) noexcept {
    return signal != SIGTSTP && signal != SIGCONT && signal != SIGWINCH;
}

int TerminalSession::ReadSignal() {
    if (held_.empty()) {
        return TakePending();
    }
    const int signal = held_.front();
    held_.pop_front();
    return signal;
}

int TerminalSession::TakePending() {
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t n = ::read(signals_.Get(), &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info)) {
            return static_cast<int>(info.ssi_signo);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return 0;
    }
}

bool TerminalSession::HoldSignals() {
    while (const int signal = TakePending()) {
        held_.push_back(signal);
    }
    return std::any_of(held_.begin(), held_.end(), EndsSession);
}

TerminalSession::Written TerminalSession::WriteAll(std::string_view bytes,
                                                   const std::function<Written()>& waitForRoom) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(writeFd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The terminal takes no more for now.
            if (const Written waited = waitForRoom(); waited != Written::All) {
                return waited;
            }
        } else {
            return Written::Refused;
        }
    }
    return Written::All;
}

TerminalSession::Written TerminalSession::Write(std::string_view bytes) {
    if (std::any_of(held_.begin(), held_.end(), EndsSession)) {
        return Written::Stopped;
    }
    // Waits until the terminal takes bytes again, or until a signal ends
    // the session.
    return WriteAll(bytes, [this] {
        pollfd ready[2] = {{writeFd_, POLLOUT, 0}, {signals_.Get(), POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) {
            return Written::Refused;
        }
        if ((ready[1].revents & POLLIN) != 0 && HoldSignals()) {
            return Written::Stopped;
        }
        return Written::All;
    });
}

bool TerminalSession::WriteWithin(std::string_view bytes, int milliseconds) noexcept {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Nothing in the wait throws, nor does the loop.
    return WriteAll(bytes, [&] {
               const auto left =
                   std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
               pollfd ready{writeFd_, POLLOUT, 0};
               return left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) == 0 ? Written::Refused
                                                                                  : Written::All;
           }) == Written::All;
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
