// The progress line of `convert`: what it says, and that it never wraps
// however narrow the terminal is or becomes.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace framerun::cli {
namespace {

TEST(ProgressLine, TextFitsTheWidthWithShorterFormsFirst) {
    // The expected texts pin down the fit rule: a form is used only when it is shorter than the
    // width, so one column stays free. The full form has 43 characters and needs 44 columns, the
    // next has 28 and needs 29. A width of 0 sets no limit, and below the shortest form the number
    // itself is cut.
    const struct {
        int columns;
        const char* text;
    } cases[] = {
        {0, "frame 150 of 2000  37.5 frames/s  0:49 left"},
        {80, "frame 150 of 2000  37.5 frames/s  0:49 left"},
        {44, "frame 150 of 2000  37.5 frames/s  0:49 left"},
        {43, "frame 150 of 2000  0:49 left"},
        {29, "frame 150 of 2000  0:49 left"},
        {28, "150 of 2000"},
        {12, "150 of 2000"},
        {11, "150"},
        {3, "15"},
        {1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressLine::Text(150, 2000, 37.5, 49, c.columns), c.text) << c.columns;
    }
}

TEST(ProgressLine, EachUpdateTakesTheWidthAsItIsThen) {
    std::ostringstream out;
    int columns = 80;
    {
        ProgressLine line(out, true, [&] { return columns; });
        line.Update(1, 10);
        columns = 20;
        line.Update(10, 10);  // the last one is always drawn
    }
    const std::string text = out.str();
    // The first update's own return is at position 0, so the search from 1 finds the start of the
    // second drawing.
    const std::size_t second = text.find('\r', 1);
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_EQ(text.substr(second), "\r10 of 10\x1b[K\r\x1b[K");
    EXPECT_EQ(text.substr(0, 7), "\rframe ");
}

TEST(ProgressLine, NothingWhenNotEnabled) {
    std::ostringstream out;
    {
        ProgressLine line(out, false, [] { return 80; });
        line.Update(1, 2);
    }
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace framerun::cli
