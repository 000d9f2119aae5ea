// Writing a contact sheet: a stop leaves nothing behind.
#include "framerun/sheet_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/sheet_file.h"
#include "support/temp_dir.h"

namespace framerun::readback {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::Names;
using testkit::SheetFile;

TEST(WriteSheet, AStopLeavesNoSheetAndAnOlderFileAsItWas) {
    testkit::TempDir dir;
    dir.Write("s.png", Bytes{1, 2});
    // Set before the call, so the writer meets the stop however early it looks, and the outcome
    // does not depend on timing.
    const std::atomic<bool> stop = true;
    const SheetResult result =
        WriteSheet(SheetFile(5), dir.FilePath("s.png"), SheetOptions{}, &stop);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(dir.Read("s.png"), (Bytes{1, 2}));
    // Listing the directory also catches a partial or temporary file left under another name,
    // which reading s.png alone would miss.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"s.png"});
}

}  // namespace
}  // namespace framerun::readback
