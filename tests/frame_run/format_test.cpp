/*
 * Pins the values at which a run counter widens from one byte to two, then four.
 */
#include "conversion/frame_run/format.h"

#include <gtest/gtest.h>

namespace framerun {

using frame_run::CounterWidth;

namespace {

TEST(CounterWidth, Boundaries) {
    EXPECT_EQ(CounterWidth(0), 1);
    EXPECT_EQ(CounterWidth(254), 1);
    // 255 would fit in one byte but already takes two; likewise 65535 takes four.
    EXPECT_EQ(CounterWidth(255), 2);
    EXPECT_EQ(CounterWidth(65534), 2);
    EXPECT_EQ(CounterWidth(65535), 4);
    EXPECT_EQ(CounterWidth(1u << 28), 4);
}

}  // namespace
}  // namespace framerun
