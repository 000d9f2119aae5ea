/*
 * Overwrites each line break in a copy, so the length stays and CR LF gives two spaces.
 */
#include "cli/one_line.h"

namespace framerun::cli {

std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace framerun::cli
