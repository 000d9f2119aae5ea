#include "cli/player.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <vector>

#include "cli/failure_report.h"
#include "cli/status_line.h"
#include "cli/terminal_picture.h"
#include "cli/terminal_session.h"
#include "framerun/frame_clock.h"
#include "framerun/unique_fd.h"

namespace framerun::cli {

using frame_run::FrameRecord;
using frame_run::FrameRunHeader;
using readback::FrameClock;
using readback::FrameCursor;

namespace {

std::int64_t NowNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Arms timer to fire at the monotonic time deadline (nanoseconds), or
// disarms it for no deadline.
void ArmAt(int timer, std::optional<std::int64_t> deadline) {
    itimerspec when{};
    if (deadline) {
        when.it_value.tv_sec = static_cast<time_t>(*deadline / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(*deadline % 1'000'000'000);
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) {
            when.it_value.tv_nsec = 1;  // zero would disarm
        }
    }
    ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, nullptr);
}

class Player {
  public:
    // changed tells whether the file changed since it was opened.
    Player(const PlayOptions& options, std::function<bool()> changed, FrameCursor& cursor,
           TerminalSession& terminal)
        : options_(options),
          changed_(std::move(changed)),
          cursor_(cursor),
          terminal_(terminal),
          painter_(options.colours, options.palette),
          clock_(options.fps) {}

    PlayOutcome Run();

  private:
    // Draws the current frame and the status line in one write. False when
    // the session ends meanwhile (the terminal is gone or a signal ends
    // it), with outcome_ set.
    bool Draw();
    // Acts on the signals pending: suspends, refits, or ends the session
    // (false, with outcome_ set). redraw is set when everything is to be
    // drawn again.
    bool TakeSignals(bool& redraw);
    // Moves on by one frame while playing or stepping. False when the
    // session ends (a problem); at the end of the file without --loop,
    // atEnd_ is set.
    bool Advance();
    void Resized() {
        size_ = terminal_.CurrentSize();
        painter_.Invalidate();
    }
    std::optional<double> Rate() const;
    // Records that a frame was shown at now, for Rate.
    void NoteShown(std::int64_t now);

    // The steps of Run's loop. Each one that returns false (or nothing)
    // ends the session, with outcome_ set.
    //
    // Moves on to the frame due by now, if any, and draws it. While first is
    // set, the frame the cursor is at has not been shown: it is the one due
    // first, and first is cleared once it is drawn.
    bool ShowDueFrames(bool& first);
    // How long the poll may wait, in milliseconds (-1: until something
    // happens).
    int PollTimeout() const;
    // The keys read from standard input when it is ready, else those whose
    // escape sequence has timed out; none when the input is gone.
    std::optional<std::vector<Key>> ReadKeys(bool ready);
    // Quits, pauses or steps on the keys; redraw is set when the frame or
    // the status line is to be drawn again.
    bool ActOnKeys(const std::vector<Key>& keys, bool& redraw);

    const PlayOptions& options_;
    std::function<bool()> changed_;
    FrameCursor& cursor_;
    TerminalSession& terminal_;
    CellPainter painter_;
    FrameClock clock_;
    TerminalSession::Size size_;
    KeyDecoder keys_;
    bool paused_ = false;
    bool atEnd_ = false;
    std::deque<std::int64_t> shownAt_;  // when the recent frames were shown
    PlayOutcome outcome_;
};

std::optional<double> Player::Rate() const {
    if (shownAt_.size() < 2 || shownAt_.back() <= shownAt_.front()) {
        return std::nullopt;
    }
    return static_cast<double>(shownAt_.size() - 1) * 1e9 /
           static_cast<double>(shownAt_.back() - shownAt_.front());
}

bool Player::Draw() {
    const FrameRunHeader& header = cursor_.Header();
    const FrameRecord* frame = cursor_.Current();
    const PictureSize fit =
        FitPicture(header.width, header.height, size_.columns, std::max(size_.rows - 1, 1));
    const std::vector<std::uint8_t> pixels = ScaleFrame(*frame, header, fit);
    const CellGrid grid = CellGrid::FromPicture(pixels, fit);
    std::string bytes = painter_.Paint(grid, (size_.columns - fit.width) / 2 + 1, 1);
    bytes += "\x1B[" + std::to_string(size_.rows) + ";1H\x1B[0m\x1B[2K";
    bytes += StatusText(frame->Number(), cursor_.FramesKnown(), cursor_.EndKnown(),
                        paused_ || atEnd_ ? std::nullopt : Rate(), paused_, atEnd_, size_.columns);
    switch (terminal_.Write(bytes)) {
        case TerminalSession::Written::All:
            return true;
        case TerminalSession::Written::Refused:
            outcome_ = {kExitHangUp, ""};
            return false;
        case TerminalSession::Written::Stopped:
            break;
    }
    // The terminal holds the signal that stopped the write.
    bool redraw = false;
    return TakeSignals(redraw);
}

bool Player::TakeSignals(bool& redraw) {
    while (const int signal = terminal_.ReadSignal()) {
        if (TerminalSession::EndsSession(signal)) {
            outcome_ = EndingOf(signal);
            return false;
        }
        if (signal == SIGTSTP) {
            terminal_.Suspend();
            clock_.StartAt(NowNanoseconds());
            shownAt_.clear();
        }
        // Resized, or back from a stop (which may have come from another
        // signal than SIGTSTP): refit and draw everything.
        if (signal == SIGCONT) {
            terminal_.Refresh();
        }
        Resized();
        redraw = true;
    }
    return true;
}

bool Player::Advance() {
    if (cursor_.Forward()) {
        return true;
    }
    if (cursor_.Problem()) {
        outcome_ = {kExitFailure, options_.path + ": " + cursor_.Problem()->Message() +
                                      (changed_() ? "; the file changed while it played" : "")};
        return false;
    }
    if (options_.loop) {
        cursor_.Restart();
        if (cursor_.Forward()) {
            return true;
        }
        // The file changed: its first frame is gone.
        outcome_ = {kExitFailure,
                    options_.path + ": " +
                        (cursor_.Problem() ? cursor_.Problem()->Message() : "no frames") +
                        "; the file changed while it played"};
        return false;
    }
    atEnd_ = true;
    return true;
}

void Player::NoteShown(std::int64_t now) {
    shownAt_.push_back(now);
    while (shownAt_.size() > 2 && shownAt_.front() < now - 1'000'000'000) {
        shownAt_.pop_front();
    }
}

bool Player::ShowDueFrames(bool& first) {
    const std::int64_t now = NowNanoseconds();
    const std::int64_t due = paused_ || atEnd_ ? 0 : clock_.Due(now);
    if (due == 0) {
        return true;
    }
    // The frames due by now: all but the last are skipped when the terminal
    // has fallen behind. The first frame is the one the cursor is at.
    bool moved = first;
    for (std::int64_t k = first ? 1 : 0; k < due && !atEnd_; ++k) {
        if (!Advance()) {
            return false;
        }
        moved = moved || !atEnd_;
    }
    first = false;
    if (moved) {
        NoteShown(now);
    }
    return Draw();
}

int Player::PollTimeout() const {
    // While the start of an escape sequence is held, the wait for the rest
    // of it is part of the poll's; signals a write took are acted on at
    // once.
    if (terminal_.SignalsHeld()) {
        return 0;
    }
    if (const std::optional<std::int64_t> keyDeadline = keys_.Deadline()) {
        const std::int64_t left = std::max<std::int64_t>(*keyDeadline - NowNanoseconds(), 0);
        return static_cast<int>((left + 999'999) / 1'000'000);
    }
    return -1;
}

std::optional<std::vector<Key>> Player::ReadKeys(bool ready) {
    if (!ready) {
        return keys_.Expire(NowNanoseconds());
    }
    char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && errno != EINTR && errno != EAGAIN) {
        outcome_ = {kExitHangUp, ""};
        return std::nullopt;
    }
    return keys_.Feed({bytes, n > 0 ? static_cast<std::size_t>(n) : 0}, NowNanoseconds());
}

bool Player::ActOnKeys(const std::vector<Key>& keys, bool& redraw) {
    for (const Key key : keys) {
        if (key == Key::Quit || atEnd_) {
            outcome_ = {kExitOk, ""};
            return false;
        }
        if (key == Key::Pause) {
            paused_ = !paused_;
            clock_.StartAt(NowNanoseconds() + clock_.Period());
            shownAt_.clear();
            redraw = true;
        } else if (paused_ && key == Key::Right) {
            if (!Advance()) {
                return false;
            }
            redraw = true;
        } else if (paused_ && key == Key::Left) {
            cursor_.Back();
            redraw = true;
        }
    }
    return true;
}

PlayOutcome Player::Run() {
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer < 0) {
        return {kExitFailure, std::string("cannot create a timer: ") + std::strerror(errno)};
    }
    const UniqueFd timerOwner(timer);
    size_ = terminal_.CurrentSize();
    clock_.StartAt(NowNanoseconds());
    bool first = true;
    for (;;) {
        if (!ShowDueFrames(first)) {
            return outcome_;
        }
        ArmAt(timer, paused_ || atEnd_ ? std::nullopt : std::optional(clock_.Deadline()));

        pollfd fds[3] = {
            {STDIN_FILENO, POLLIN, 0}, {terminal_.SignalFd(), POLLIN, 0}, {timer, POLLIN, 0}};
        if (::poll(fds, 3, PollTimeout()) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {kExitFailure, std::string("poll: ") + std::strerror(errno)};
        }
        if ((fds[2].revents & POLLIN) != 0) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t n = ::read(timer, &expirations, sizeof expirations);
        }
        bool redraw = false;
        if (((fds[1].revents & POLLIN) != 0 || terminal_.SignalsHeld()) && !TakeSignals(redraw)) {
            return outcome_;
        }
        const std::optional<std::vector<Key>> keys =
            ReadKeys((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0);
        if (!keys || !ActOnKeys(*keys, redraw) || (redraw && !Draw())) {
            return outcome_;
        }
    }
}

}  // namespace

PlayOutcome EndingOf(int signal) {
    if (signal == SIGINT || signal == SIGTERM) {
        return {kExitInterrupted, ""};
    }
    if (signal == SIGHUP) {
        return {kExitHangUp, ""};
    }
    return {kExitFailure, "", signal};
}

sigset_t EndingSignals(const sigset_t& watched) {
    sigset_t ending = watched;
    for (const int s : {SIGTSTP, SIGCONT, SIGWINCH}) {
        sigdelset(&ending, s);
    }
    return ending;
}

PlayOutcome PlayAtTerminal(const PlayOptions& options, const sigset_t& watched,
                           std::function<bool()> changed, FrameCursor& cursor) {
    try {
        TerminalSession terminal(STDIN_FILENO, STDOUT_FILENO, watched);
        Player player(options, std::move(changed), cursor, terminal);
        return player.Run();
    } catch (...) {
        // A read error of the file, or the terminal's own.
        const FailureLine failure = DescribeFailure(std::current_exception(),
                                                    FailureContext().System(SystemCalls::Terminal));
        return {failure.code, failure.message};
    }
}

}  // namespace framerun::cli
