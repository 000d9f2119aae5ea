/*
 * Checks that OneLine turns each line feed or carriage return into one space, keeping the length,
 * and leaves other bytes alone.
 */
#include "cli/one_line.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/info_command.h"

namespace framerun {
namespace {

TEST(OneLine, ReplacesLineFeedsAndCarriageReturnsBySpaces) {
    const struct {
        // A std::string, since one row contains a NUL byte.
        std::string text;
        std::string want;
    } cases[] = {
        {"", ""},        {"a.frn", "a.frn"},
        {"a\nb", "a b"}, {"a\r\nb\n", "a  b "},
        {"\r\r", "  "},  {std::string("tab\tand\0nul", 12), std::string("tab\tand\0nul", 12)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::OneLine(c.text), c.want) << cli::JsonString(c.text);
    }
}

}  // namespace
}  // namespace framerun
