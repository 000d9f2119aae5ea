// The numbers typed on the command line: frame numbers and counts, each
// accepted or refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace framerun::cli {

// A frame number as typed: an optional sign and decimal digits within the
// signed 32-bit range ("-3", "+5", "007"); anything else gives nothing.
std::optional<std::int32_t> ParseFrameNumber(std::string_view text);

// What a count may be: at most maxDigits decimal digits (leading zeros
// count), with a value from 1 to limit.
struct CountRange {
    std::uint64_t limit;
    std::size_t maxDigits;
};

// A count as typed: decimal digits alone, no sign, no spaces, within range;
// anything else gives nothing.
std::optional<std::uint64_t> ParseCount(std::string_view text, CountRange range);

}  // namespace framerun::cli
