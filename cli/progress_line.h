// One updating progress line for a terminal: frames done of total, rate and
// time left. Silent when not enabled.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

namespace framerun::cli {

class ProgressLine {
  public:
    ProgressLine(std::ostream& stream, bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(std::int64_t done, std::int64_t total);
    // Erases the line, if one was drawn.
    void Clear();

  private:
    using Clock = std::chrono::steady_clock;
    std::ostream& stream_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace framerun::cli
