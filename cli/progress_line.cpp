/*
 * Draws a progress line over itself on a stream and erases it on Clear or destruction. The rate is
 * the average since construction, and the time left follows from it.
 */
#include "cli/progress_line.h"

#include <cstdio>

namespace framerun::cli {

ProgressLine::ProgressLine(std::ostream& stream, bool enabled)
    : stream_(stream), enabled_(enabled), start_(Clock::now()), lastDraw_(start_) {}

ProgressLine::~ProgressLine() {
    Clear();
}

void ProgressLine::Update(std::int64_t done, std::int64_t total) {
    if (!enabled_) {
        return;
    }
    // The last update, with done equal to total, is drawn however soon it comes.
    const auto now = Clock::now();
    // Redrawing more often than ten times a second only costs time.
    if (drawn_ && done < total && now - lastDraw_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0.0;
    // Rounded to whole seconds: 50 of 200 frames in 10 s is 5 frames/s, so 150 / 5 = 30 s, shown
    // as 0:30.
    const long leftSeconds = static_cast<long>(left + 0.5);
    char line[160];
    std::snprintf(line, sizeof line, "\rframe %lld of %lld  %.1f frames/s  %ld:%02ld left\x1b[K",
                  static_cast<long long>(done), static_cast<long long>(total), rate,
                  leftSeconds / 60, leftSeconds % 60);
    stream_ << line << std::flush;
    drawn_ = true;
}

void ProgressLine::Clear() {
    if (drawn_) {
        stream_ << "\r\x1b[K" << std::flush;
        drawn_ = false;
    }
}

}  // namespace framerun::cli
