// When the frames of a file being played are due, at a steady rate.
#pragma once

#include <cstdint>

namespace framerun::readback {

// Frame times against absolute deadlines on a monotonic clock, in
// nanoseconds: frame k after the start is due at start + k / fps seconds,
// exactly, whatever the times the frames were asked for.
class FrameClock {
  public:
    explicit FrameClock(int fps) : fps_(fps) {}

    // The next frame is due at start.
    void StartAt(std::int64_t start) {
        start_ = start;
        next_ = 0;
    }
    std::int64_t Deadline() const { return start_ + (next_ * 1'000'000'000 + fps_ - 1) / fps_; }
    std::int64_t Period() const { return 1'000'000'000 / fps_; }

    // The frames due by now, which are taken: none before the deadline,
    // else the one due and every later one whose time has come too. All but
    // the last of them are skipped, the terminal having fallen behind.
    std::int64_t Due(std::int64_t now) {
        if (now < Deadline()) {
            return 0;
        }
        const std::int64_t last = (now - start_) * fps_ / 1'000'000'000;
        const std::int64_t due = last - next_ + 1;
        next_ = last + 1;
        return due;
    }

  private:
    std::int64_t fps_;
    std::int64_t start_ = 0;
    std::int64_t next_ = 0;  // frames counted from the start
};

}  // namespace framerun::readback
