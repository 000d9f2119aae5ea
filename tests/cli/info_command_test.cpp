// The JSON strings of info's --json output.
#include "cli/info_command.h"

#include <gtest/gtest.h>

#include <string>

namespace framerun {

namespace {

TEST(JsonString, EscapesQuotesBackslashesControlsAndBadUtf8) {
    const struct {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"plain", "a.frn", "\"a.frn\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"controls", std::string("t\tn\n\x01\x7f", 6), "\"t\\u0009n\\u000a\\u0001\\u007f\""},
        {"utf-8 kept", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x9e",
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x9e\""},
        {"lone continuation byte", "a\x80z", "\"a\\ufffdz\""},
        {"cut sequence", "\xe2\x82", "\"\\ufffd\\ufffd\""},
        {"overlong slash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        // The expected text includes the surrounding quotes, which JsonString adds itself.
        EXPECT_EQ(cli::JsonString(c.text), c.want) << c.name;
    }
}

}  // namespace
}  // namespace framerun
