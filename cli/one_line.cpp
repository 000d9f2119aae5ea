#include "cli/one_line.h"

#include <cstddef>
#include <cstdint>

namespace framerun::cli {

namespace {

bool Within(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 character of two or more bytes that
// text starts with (the forms of RFC 3629: no overlong form, no surrogate,
// nothing past U+10FFFF); 0 when it starts with none.
std::size_t CharacterLength(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = at(0);
    std::size_t length = 0;
    std::uint8_t low = 0x80;  // the bounds of the second byte
    std::uint8_t high = 0xBF;
    if (Within(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (Within(lead, 0xE0, 0xEF)) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (Within(lead, 0xF0, 0xF4)) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || text.size() < length || !Within(at(1), low, high)) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!Within(at(i), 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

void Escape(std::string& line, std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    line += "\\x";
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0xF];
}

}  // namespace

std::string OneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<std::uint8_t>(text[0]);
        if ((byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\r') {
            line += byte == '\n' || byte == '\r' ? ' ' : text[0];
            text.remove_prefix(1);
            continue;
        }
        const std::size_t length = byte < 0x80 ? 0 : CharacterLength(text);
        // U+0080 to U+009F: 0xC2 and a second byte up to 0x9F.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(text[1]) <= 0x9F;
        if (length != 0 && !c1) {
            line.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        // A control, or a byte of no UTF-8 character: shown byte by byte.
        const std::size_t shown = c1 ? 2 : 1;
        for (std::size_t i = 0; i < shown; ++i) {
            Escape(line, static_cast<std::uint8_t>(text[i]));
        }
        text.remove_prefix(shown);
    }
    return line;
}

}  // namespace framerun::cli
