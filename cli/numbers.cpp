#include "cli/numbers.h"

#include <limits>

namespace framerun::cli {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::int32_t> ParseFrameNumber(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Digits beyond the range stop the reading: the value could only grow.
    constexpr std::int64_t kMost = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
        if (value > kMost) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint64_t> ParseCount(std::string_view text, CountRange range) {
    if (text.empty() || text.size() > range.maxDigits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Past the limit the value could only grow; this also keeps it from
        // wrapping, whatever the number of digits.
        if (digit > range.limit || value > (range.limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (value < 1) {
        return std::nullopt;
    }
    return value;
}

}  // namespace framerun::cli
