// A row of the table of options as the help shows it: the names and the
// value's name, the help from the column (two spaces after names that reach
// it), lines as written, values put in where they are marked and a line
// that comes out too long broken at spaces; and the words made of a row for
// problems.
#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace framerun::cli {
namespace {

constexpr std::array kModes = {OptionValue{"plain", "as it is"}, OptionValue{"fast", ""},
                               OptionValue{"best", "slowest of all"}};
constexpr std::array kColours = {OptionValue{"red", ""}, OptionValue{"green", ""},
                                 OptionValue{"blue", ""}};

TEST(OptionTable, RowsAsTheHelpShowsThem) {
    const struct {
        const char* what;
        OptionEntry option;
        std::size_t column;
        std::string rows;
    } cases[] = {
        {"a flag of two names",
         {"-q,--quiet", "", "say nothing"},
         15,
         "  -q, --quiet  say nothing\n"},
        {"a value's name",
         {"--size", "WxH", "frames of that size", "a size"},
         14,
         "  --size WxH  frames of that size\n"},
        {"names that reach the column", {"--dither", "MODE", "how"}, 15, "  --dither MODE  how\n"},
        {"lines as written, one over 78 columns kept",
         {"--long", "", "first line\nsecond line that is long enough to pass seventy-eight"},
         22,
         "  --long              first line\n"
         "                      second line that is long enough to pass seventy-eight\n"},
        {"values with descriptions, the default marked",
         {"--mode", "M", "{one of values}", "", kModes, "plain"},
         10,
         "  --mode M  plain (as it is, default), fast or best (slowest of all)\n"},
        {"a list of values",
         {"--colour", "C", "one of {values}; default red", "", kColours},
         14,
         "  --colour C  one of red, green, blue; default red\n"},
        // 80 columns would be passed: broken at the last space before 78.
        {"a line too long",
         {"--mode", "M", "{one of values}, and that is all there is to say about it, really, truly",
          "", kModes},
         10,
         "  --mode M  plain (as it is), fast or best (slowest of all), and that is all\n"
         "          there is to say about it, really, truly\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OptionRows(std::array{c.option}, c.column), c.rows);
    }
    // Rows one after the other.
    const std::array two = {OptionEntry{"--a", "", "one"}, OptionEntry{"--bb", "N", "two", "n"}};
    EXPECT_EQ(OptionRows(two, 9), "  --a    one\n  --bb N two\n");
}

TEST(OptionTable, WordsMadeOfRows) {
    const OptionEntry quiet{"-q,--quiet", "", "say nothing"};
    EXPECT_EQ(NamesOf(quiet), (std::vector<std::string>{"-q", "--quiet"}));
    EXPECT_EQ(LongName(quiet), "--quiet");
    EXPECT_EQ(LongName(OptionEntry{"-C", "DIR", "work there", "a directory"}), "-C");
    EXPECT_EQ(OneOf(kModes), "plain, fast or best");
    EXPECT_EQ(OneOf(std::span(kModes).first(1)), "plain");
    EXPECT_EQ(NeedsOf(OptionEntry{"--first", "N", "the first", "a frame number"}),
              "a frame number");
    EXPECT_EQ(NeedsOf(OptionEntry{"--mode", "M", "{values}", "", kModes}), "plain, fast or best");
    const std::array options = {quiet, OptionEntry{"--size", "WxH", "s", "a size"},
                                OptionEntry{"--mode", "M", "m", "", kModes}};
    EXPECT_EQ(NamesTogether(options), "--quiet, --size and --mode");
    EXPECT_EQ(NamesTogether(std::span(options).first(1)), "--quiet");
}

}  // namespace
}  // namespace framerun::cli
