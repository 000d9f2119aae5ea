#include "cli/one_line.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/info_command.h"

namespace framerun {
namespace {

// Names as a file may have them: a line break is a space, every other
// control character and every byte of no UTF-8 character is shown as \xNN,
// byte by byte; text stays as it is.
TEST(OneLine, ShowsLineBreaksAsSpacesAndEveryOtherControlEscaped) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"", ""},
        {"a.frn", "a.frn"},
        {"a\\x1b.frn", "a\\x1b.frn"},  // a backslash is text
        // Line breaks.
        {"a\nb", "a b"},
        {"a\r\nb\n", "a  b "},
        {"\r\r", "  "},
        // The rest of C0, and DEL.
        {"\x1b[2J\x1b]0;title\x07.frn", "\\x1b[2J\\x1b]0;title\\x07.frn"},
        {"tab\tand\0nul"s, "tab\\x09and\\x00nul"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        // C1 in UTF-8: U+0080, U+009B (CSI), U+009F.
        {"\xc2\x80\xc2\x9b;31m\xc2\x9f", "\\xc2\\x80\\xc2\\x9b;31m\\xc2\\x9f"},
        // UTF-8 text stays: U+00A0, e acute, Cyrillic, a CJK character, an emoji.
        {"\xc2\xa0\xc3\xa9 \xd0\xba\xd0\xb0\xd0\xb4\xd1\x80 \xe5\xad\x97 \xf0\x9f\x8e\x9e",
         "\xc2\xa0\xc3\xa9 \xd0\xba\xd0\xb0\xd0\xb4\xd1\x80 \xe5\xad\x97 \xf0\x9f\x8e\x9e"},
        // Bytes of no UTF-8 character: a lone 8-bit C1 byte, Latin-1, a cut
        // character, an overlong form, a surrogate, past U+10FFFF.
        {"\x9b;31m", "\\x9b;31m"},
        {"caf\xe9.mp4", "caf\\xe9.mp4"},
        {"\xe5\xad", "\\xe5\\xad"},
        {"\xc0\x8a", "\\xc0\\x8a"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) {
        const std::string line = cli::OneLine(c.text);
        EXPECT_EQ(line, c.want) << cli::JsonString(c.text);
        EXPECT_EQ(cli::OneLine(line), line) << "a second pass changes " << cli::JsonString(c.text);
    }
}

}  // namespace
}  // namespace framerun
