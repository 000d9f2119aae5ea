// Where the frames go on a contact sheet for each option.
#include "framerun/sheet_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace framerun::readback {

using frame_run::FrameRunHeader;

namespace {

struct LayoutCase {
    const char* name;
    std::uint64_t frames;
    std::uint16_t width;
    std::uint16_t height;
    SheetOptions options;
    // What the layout must be.
    std::uint64_t every;
    std::uint64_t shown;
    std::uint64_t columns;
    std::uint64_t rows;
    std::uint32_t scale;
    std::uint64_t sheetWidth;
    std::uint64_t sheetHeight;

    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class SheetLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SheetLayoutTest, FramesAndSizes) {
    const LayoutCase& c = GetParam();
    const SheetLayout layout = LayOutSheet(c.frames, FrameRunHeader{c.width, c.height}, c.options);
    EXPECT_EQ(layout.every, c.every);
    EXPECT_EQ(layout.shown, c.shown);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rows, c.rows);
    EXPECT_EQ(layout.scale, c.scale);
    EXPECT_EQ(layout.width, c.sheetWidth);
    EXPECT_EQ(layout.height, c.sheetHeight);
}

SheetOptions Options(std::optional<std::uint32_t> every, std::uint32_t columns,
                     std::optional<std::uint32_t> scale) {
    SheetOptions options;
    options.every = every;
    options.columns = columns;
    options.scale = scale;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Options, SheetLayoutTest,
    ::testing::Values(
        // 101 full-HD frames: every 5th (21 shown), 6 to a row, 1/6 size:
        // 6 x 320 + 7 x 2 = 1934 pixels wide, the first scale within 2000.
        LayoutCase{"FullHdDefaults", 101, 1920, 1080, {}, 5, 21, 6, 4, 6, 1934, 730},
        LayoutCase{"FewerFramesThanColumns", 3, 100, 50, {}, 1, 3, 3, 1, 1, 308, 54},
        LayoutCase{"ExactlyTwentyFour", 24, 10, 10, {}, 1, 24, 6, 4, 1, 74, 50},
        LayoutCase{"TwentyFive", 25, 10, 10, {}, 2, 13, 6, 3, 1, 74, 38},
        LayoutCase{"Every7", 50, 10, 10, Options(7, 6, std::nullopt), 7, 8, 6, 2, 1, 74, 26},
        LayoutCase{"Columns1", 5, 10, 4, Options(std::nullopt, 1, std::nullopt), 1, 5, 1, 5, 1, 14,
                   32},
        LayoutCase{"Scale3RoundsUp", 6, 10, 5, Options(std::nullopt, 6, 3), 1, 6, 6, 1, 3, 38, 6},
        // Even one pixel per frame is wider than 2000: one pixel it is.
        LayoutCase{"TooManyColumns", 2000, 64, 64, Options(1, 1000, std::nullopt), 1, 2000, 1000, 2,
                   64, 3002, 8}),
    [](const ::testing::TestParamInfo<LayoutCase>& caseInfo) { return caseInfo.param.name; });

// Enlarged frames: cells zoom times the frame, each sheet pixel of a cell
// the frame pixel it lies in; the scale stays 1, with or without one given.
TEST(SheetLayout, ZoomMakesEachFramePixelABlock) {
    const struct {
        const char* name;
        std::uint16_t width, height;
        std::uint32_t zoom;
        std::optional<std::uint32_t> scale;
        bool numbers;
        std::uint64_t sheetWidth, sheetHeight;
    } cases[] = {
        // 24 frames of 80 x 50 at 4x: 6 x 320 + 14 wide, 4 x 200 + 10 high.
        {"Small4x", 80, 50, 4, std::nullopt, false, 1934, 810},
        {"Small2xNumbers", 80, 50, 2, std::nullopt, true, 974, 4 * 106 + 10},
        // No shrinking to 2000 pixels, and a scale given alongside is not used.
        {"Wide3x", 1000, 10, 3, 2, false, 18014, 4 * 30 + 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SheetOptions options;
        options.zoom = c.zoom;
        options.scale = c.scale;
        options.numbers = c.numbers;
        const SheetLayout layout = LayOutSheet(24, FrameRunHeader{c.width, c.height}, options);
        EXPECT_EQ(layout.scale, 1u);
        EXPECT_EQ(layout.zoom, c.zoom);
        EXPECT_EQ(layout.cellWidth, std::uint32_t{c.width} * c.zoom);
        EXPECT_EQ(layout.cellHeight, std::uint32_t{c.height} * c.zoom);
        EXPECT_EQ(layout.width, c.sheetWidth);
        EXPECT_EQ(layout.height, c.sheetHeight);
        for (std::uint32_t x = 0; x < layout.cellWidth; ++x) {
            ASSERT_EQ(layout.SourceX(x), x / c.zoom) << x;
        }
        for (std::uint32_t y = 0; y < layout.cellHeight; ++y) {
            ASSERT_EQ(layout.SourceY(y), y / c.zoom) << y;
        }
    }
}

}  // namespace
}  // namespace framerun::readback
