// The numbers of the command line, character by character: what each of
// the parsers accepts and what it refuses.
#include "cli/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace framerun::cli {
namespace {

TEST(ParseFrameNumber, AcceptsASignAndDecimalDigitsIn32Bits) {
    const struct {
        const char* text;
        std::optional<std::int32_t> want;
    } cases[] = {
        {"10000", 10000},
        {"-3", -3},
        {"+5", 5},
        {"007", 7},
        {"0", 0},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"$10", std::nullopt},
        {"1e3", std::nullopt},
        {"--5", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseFrameNumber(c.text), c.want) << "text '" << c.text << "'";
    }
}

// The ranges the commands use: sheet's counts (--every, --columns, --scale),
// play's --fps and --from.
constexpr CountRange kSheet{0x7FFFFFFF, 10};
constexpr CountRange kFps{1000, 19};
constexpr CountRange kFrom{UINT64_MAX / 10, 19};

TEST(ParseCount, AcceptsDecimalDigitsAloneFromOneToTheLimit) {
    const struct {
        const char* text;
        CountRange range;
        std::optional<std::uint64_t> want;
    } cases[] = {
        // Plain counts, and the bounds of each range.
        {"1", kSheet, 1},
        {"24", kSheet, 24},
        {"2147483647", kSheet, 2147483647},
        {"2147483648", kSheet, std::nullopt},
        {"4294967296", kSheet, std::nullopt},  // 2^32: no wrap to 0
        {"1000", kFps, 1000},
        {"1001", kFps, std::nullopt},
        {"1844674407370955161", kFrom, UINT64_MAX / 10},
        {"1844674407370955162", kFrom, std::nullopt},
        {"9999999999999999999", kFrom, std::nullopt},
        // Zero is no count.
        {"0", kSheet, std::nullopt},
        {"000", kFps, std::nullopt},
        // Leading zeros count as digits: within the most digits they are
        // read, past it the text is refused whatever its value.
        {"007", kSheet, 7},
        {"0000000001", kSheet, 1},
        {"00000000001", kSheet, std::nullopt},
        {"0000000000000000001", kFps, 1},
        {"00000000000000000001", kFps, std::nullopt},
        {"0000000000000000025", kFrom, 25},
        // No sign, no spaces, nothing but digits.
        {"", kSheet, std::nullopt},
        {"+5", kSheet, std::nullopt},
        {"-5", kFps, std::nullopt},
        {"-0", kFrom, std::nullopt},
        {" 5", kSheet, std::nullopt},
        {"5 ", kSheet, std::nullopt},
        {"0x10", kSheet, std::nullopt},
        {"1e3", kFps, std::nullopt},
        {"2.5", kFps, std::nullopt},
        {"12a", kFrom, std::nullopt},
        // Overflow of 64 bits is refused, not wrapped.
        {"18446744073709551617", CountRange{UINT64_MAX, 40}, std::nullopt},
        {"18446744073709551615", CountRange{UINT64_MAX, 40}, UINT64_MAX},
        {"99999999999999999999999999999999", CountRange{UINT64_MAX, 40}, std::nullopt},
        // A limit below a digit.
        {"5", CountRange{3, 1}, std::nullopt},
        {"3", CountRange{3, 1}, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseCount(c.text, c.range), c.want)
            << "text '" << c.text << "', limit " << c.range.limit << ", digits "
            << c.range.maxDigits;
    }
}

}  // namespace
}  // namespace framerun::cli
