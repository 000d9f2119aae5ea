/*
 * Redraws one terminal line in place: Update measures the average rate since construction, derives
 * the time left from it and has Text pick the longest wording that fits the width. A carriage
 * return starts each draw and an erase to the end of the line finishes it, so a shorter text
 * leaves no remains of a longer one. drawn_ ties the calls together: it lets the first Update past
 * the throttle and tells Clear, which the destructor also runs, whether there is anything to
 * erase.
 */
#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <utility>

namespace framerun::cli {

ProgressLine::ProgressLine(std::ostream& stream, bool enabled, std::function<int()> columns)
    : stream_(stream),
      enabled_(enabled),
      columns_(std::move(columns)),
      start_(Clock::now()),
      lastDraw_(start_) {}

int ProgressLine::StandardErrorColumns() {
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::string ProgressLine::Text(std::int64_t done, std::int64_t total, double rate, long leftSeconds,
                               int columns) {
    char left[32];
    // Minutes are not carried into hours: 125 seconds gives "2:05 left", 3700 gives "61:40 left".
    std::snprintf(left, sizeof left, "%ld:%02ld left", leftSeconds / 60, leftSeconds % 60);
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.1f frames/s", rate);
    const std::string of = std::to_string(done) + " of " + std::to_string(total);
    const std::string forms[] = {
        "frame " + of + "  " + speed + "  " + left,
        "frame " + of + "  " + left,
        of,
        std::to_string(done),
    };
    // The last column stays free: a character there may wrap the line.
    const std::size_t room = columns > 0 ? static_cast<std::size_t>(columns - 1) : SIZE_MAX;
    for (const std::string& form : forms) {
        if (form.size() <= room) {
            return form;
        }
    }
    // Reached when even the bare count is too wide: 12345 in 4 columns has room for 3 characters
    // and becomes "123".
    return forms[3].substr(0, room);
}

ProgressLine::~ProgressLine() {
    Clear();
}

void ProgressLine::Update(std::int64_t done, std::int64_t total) {
    if (!enabled_) {
        return;
    }
    // An update with done equal to total passes the throttle, so the finished count is shown
    // however soon it follows the draw before.
    const auto now = Clock::now();
    // Redrawing more often than ten times a second only costs time.
    if (drawn_ && done < total && now - lastDraw_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    // 50 of 200 frames after 10 seconds is a rate of 5 and 30 seconds left; a rate of 0 gives 0
    // rather than a division by zero.
    const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0.0;
    const long leftSeconds = static_cast<long>(left + 0.5);
    stream_ << "\r" << Text(done, total, rate, leftSeconds, columns_ ? columns_() : 0) << "\x1b[K"
            << std::flush;
    drawn_ = true;
}

void ProgressLine::Clear() {
    if (drawn_) {
        stream_ << "\r\x1b[K" << std::flush;
        drawn_ = false;
    }
}

}  // namespace framerun::cli
