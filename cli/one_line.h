// Messages of the command line are one line each, and the terminal shows
// them as text: a file name or a system text with a line break or an escape
// sequence inside must neither start a line of its own nor drive the
// terminal.
#pragma once

#include <string>
#include <string_view>

namespace framerun::cli {

// text with every line feed and carriage return replaced by a space (the
// library's messages may have a line break between their parts), and every
// other control character shown as "\x" and two lowercase hexadecimal
// digits, a byte at a time: the rest of the C0 controls (escape and tab
// among them), DEL, the C1 controls U+0080 to U+009F in UTF-8
// ("\xc2\x9b"), and every byte that is not part of a well-formed UTF-8
// character (a terminal of 8-bit characters would take 0x9b for a C1
// control). The rest, UTF-8 text in any script, stays as it is. What it
// gives holds none of those, so a second pass changes nothing.
std::string OneLine(std::string_view text);

}  // namespace framerun::cli
