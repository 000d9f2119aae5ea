// Messages of the command line are one line each: a file name or a system
// text with a line break inside must not start a line of its own.
#pragma once

#include <string>
#include <string_view>

namespace framerun::cli {

// text with every line feed and carriage return replaced by a space.
std::string OneLine(std::string_view text);

}  // namespace framerun::cli
