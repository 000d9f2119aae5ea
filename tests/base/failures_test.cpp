/*
 * Checks the number and text that I/O errors carry, and how a message is given its closing period
 * for display. Both tests are plain tables of input and expected result, with no shared state.
 */
#include "framerun/failures.h"

#include <gtest/gtest.h>

namespace framerun {
namespace {

TEST(InOutError, EachCodeReadsAsItsMessage) {
    const struct {
        // Held by value, so the OutputIsAFrame row is cut down to its EInOutError part; code and
        // message must both survive that.
        EInOutError error;
        int code;
        const char* message;
    } cases[] = {
        {EInOutError(InOutCode::InvalidFilename), 3, "Invalid filename"},
        {EInOutError(InOutCode::TooManyOpenFiles), 4, "Too many open files"},
        {EInOutError(InOutCode::FileAccessDenied), 5, "File access denied"},
        {EInOutError(InOutCode::DiskFull), 101, "Disk full"},
        {EInOutError(InOutCode::CloseFailed), 1, "I/O error 1"},
        {EInOutError::SystemCode(7), 7, "I/O error 7"},
        {EInOutError::SystemCode(5), 5, "I/O error 5"},  // EIO, not code 5's message
        {OutputIsAFrame("1.bmp"), 5, "Output file is one of the frames: 1.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.Code(), c.code);
        EXPECT_STREQ(c.error.what(), c.message);
    }
}

// 'p' (112) and '1' (49) lie above '.' (46) and gain a period; '.' itself does not, so it is never
// doubled.
TEST(DisplayMessage, AppendsAPeriodOnlyAfterCharactersThatSortAfterIt) {
    EXPECT_EQ(DisplayMessage("Cannot open file 10000.bmp"), "Cannot open file 10000.bmp.");
    EXPECT_EQ(DisplayMessage("Ends."), "Ends.");
    EXPECT_EQ(DisplayMessage(""), "");
    EXPECT_EQ(DisplayMessage("dash-"), "dash-");  // '-' sorts before '.'
    EXPECT_EQ(DisplayMessage("I/O error 1"), "I/O error 1.");
}

}  // namespace
}  // namespace framerun
