// The frame clock of play: frames fall due on absolute deadlines, and late
// ones are skipped.
#include "framerun/frame_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace framerun::readback {
namespace {

// The calls of one case run in order on one clock: a frame once reported is not counted again, so
// each count depends on the calls before it.
struct ClockCase {
    const char* name;
    int fps;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;  // now, frames due
};

// Times are in nanoseconds. At 25 per second a call at 150 ms reports the deadlines of 40, 80 and
// 120 ms, and the next stays at 160 ms. At 3 per second the first deadline is a third of a second
// rounded up, yet the third is exactly 1 s, so rounding must not add up.
TEST(PlayClock, FramesFallDueOnAbsoluteDeadlinesAndLateOnesAreSkipped) {
    constexpr std::int64_t kMs = 1'000'000;
    const ClockCase cases[] = {
        {"on time", 25, {{0, 1}, {40 * kMs - 1, 0}, {40 * kMs, 1}, {80 * kMs, 1}, {80 * kMs, 0}}},
        {"late by more than two periods",
         25,
         {{0, 1}, {150 * kMs, 3}, {160 * kMs - 1, 0}, {160 * kMs, 1}}},
        {"a late call does not move later deadlines",
         10,
         {{0, 1}, {130 * kMs, 1}, {200 * kMs, 1}, {300 * kMs, 1}}},
        {"thirds of a second do not drift",
         3,
         {{0, 1},
          {333'333'333, 0},
          {333'333'334, 1},
          {666'666'667, 1},
          {1000 * kMs, 1},
          {3000 * kMs - 1, 5},
          {3000 * kMs, 1},
          {3000 * kMs, 0}}},
        {"1000 per second", 1000, {{0, 1}, {kMs - 1, 0}, {kMs, 1}, {10 * kMs, 9}}},
        {"1 per second", 1, {{5, 1}, {1000 * kMs + 4, 0}, {1000 * kMs + 5, 1}}},
    };
    for (const ClockCase& c : cases) {
        FrameClock clock(c.fps);
        // The first frame is due at the start time itself, hence the 1 in each first call.
        clock.StartAt(c.calls.front().first);
        for (const auto& [now, due] : c.calls) {
            EXPECT_EQ(clock.Due(now), due) << c.name << " at " << now;
        }
    }
}

}  // namespace
}  // namespace framerun::readback
