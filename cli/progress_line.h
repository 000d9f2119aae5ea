// One updating progress line for a terminal: frames done of total, rate and
// time left, cut to the terminal's width as it is at each update, so that it
// never wraps. Silent when not enabled.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace framerun::cli {

class ProgressLine {
  public:
    // columns: the terminal's width now (0: unknown); by default that of
    // standard error.
    ProgressLine(std::ostream& stream, bool enabled,
                 std::function<int()> columns = StandardErrorColumns);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(std::int64_t done, std::int64_t total);
    // Erases the line, if one was drawn.
    void Clear();

    // The line for done of total at rate (frames per second) with
    // leftSeconds to go, in at most columns - 1 characters: shorter forms
    // where the whole does not fit. columns 0: no limit.
    static std::string Text(std::int64_t done, std::int64_t total, double rate, long leftSeconds,
                            int columns);
    static int StandardErrorColumns();

  private:
    using Clock = std::chrono::steady_clock;
    std::ostream& stream_;
    bool enabled_;
    std::function<int()> columns_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace framerun::cli
