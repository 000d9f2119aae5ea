/*
 * Builds the text from left to right with the frame number first and the key hints last, so that
 * cutting it at the right loses the hints before the position.
 */
#include "cli/status_line.h"

#include <algorithm>
#include <cstdio>

namespace framerun::cli {

std::string StatusText(std::uint64_t frame, std::uint64_t known, bool endKnown,
                       std::optional<double> rate, bool paused, bool atEnd, int columns) {
    std::string text = " frame " + std::to_string(frame) + "/" +
                       (endKnown ? std::to_string(known) : std::string("?"));
    // While paused the word takes the place of the rate, even if one was measured.
    if (paused) {
        text += "  paused";
    } else if (rate) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "  %.1f fps", *rate);
        text += buffer;
    }
    text += atEnd ? "  end: any key quits" : "  q quit  space pause  <- -> step";
    // A width of 0 or less gives room 0 and an empty line; 80 columns leave 79.
    const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 0));
    if (text.size() > room) {
        text.resize(room);
    }
    return text;
}

}  // namespace framerun::cli
