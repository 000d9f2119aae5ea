// The status line of play: frame, total, rate and state, cut to the
// terminal's width.
#include "cli/status_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace framerun {
namespace {

TEST(PlayStatus, ShowsFrameTotalRateAndState) {
    struct Case {
        std::uint64_t frame, known;
        // While this is false the total prints as "?", so a known of 7 gives "3/?".
        bool endKnown;
        // Shown to one decimal, so 24.96 reads "25.0 fps"; nullopt leaves the rate out.
        std::optional<double> rate;
        // paused takes the rate's place even when one is given; atEnd replaces the key hints.
        bool paused, atEnd;
        // The text gets at most columns - 1 characters: 12 keeps the 11 of " frame 7/7 ", 1 keeps
        // none.
        int columns;
        std::string want;
    };
    const Case cases[] = {
        {3, 7, false, std::nullopt, false, false, 200,
         " frame 3/?  q quit  space pause  <- -> step"},
        {3, 7, true, 24.96, false, false, 200,
         " frame 3/7  25.0 fps  q quit  space pause  <- -> step"},
        {3, 7, true, 24.96, true, false, 200,
         " frame 3/7  paused  q quit  space pause  <- -> step"},
        {7, 7, true, std::nullopt, false, true, 200, " frame 7/7  end: any key quits"},
        {7, 7, true, std::nullopt, false, true, 12, " frame 7/7 "},
        {7, 7, true, std::nullopt, false, true, 1, ""},
    };
    for (const Case& c : cases) {
        // Rows carry no name, so a failure is told apart by its want text.
        EXPECT_EQ(
            cli::StatusText(c.frame, c.known, c.endKnown, c.rate, c.paused, c.atEnd, c.columns),
            c.want);
    }
}

}  // namespace
}  // namespace framerun
