// The 4- and 8-bit pictures decode writes: their layout, their bytes, what
// the converter's own loader sees in them, and how a picture replaces what
// had its name, or leaves it as it was.
#include "framerun/bmp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/written_bmp.h"

namespace framerun {

using bmp::BmpWriteError;
using bmp::IndexedBmpHeaders;
using bmp::IndexedBmpLayout;
using bmp::IndexedBmpTable;
using bmp::LayoutIndexedBmp;
using bmp::WriteEmptyFile;
using bmp::WriteIndexedBmp;
using bmp::WriteOutcome;
using colour::BlueOf;
using colour::Colour;
using colour::GreenOf;
using colour::RedOf;
using colour::SystemPalette16;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::EntryColour;
using testkit::LoadColours;
using testkit::Names;
using testkit::U16At;

// One picture size with the layout it must give. Stride, pixel offset and file size are written
// out by hand rather than computed, so the test does not repeat the arithmetic it checks. All
// three are 32-bit, as is the BMP file size field.
struct LayoutCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bitCount;
    std::uint32_t stride;
    std::uint32_t pixelOffset;
    std::uint32_t fileSize;
    // GoogleTest finds this by argument-dependent lookup and prints the name in place of the
    // struct's raw bytes.
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class IndexedBmpLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The stride is the row's bits rounded up to whole 4-byte words: 9 pixels of 4 bits are 36 bits,
// so two words, 8 bytes, and two rows end the file at 118 + 16 = 134. The largest 8-bit case is
// 1078 + 65536 * 65535 = 4294902838, still below 2^32.
TEST_P(IndexedBmpLayoutTest, RowsArePaddedToFourBytesAfterHeadersAndTable) {
    const LayoutCase& c = GetParam();
    const IndexedBmpLayout layout = LayoutIndexedBmp(c.width, c.height, c.bitCount);
    EXPECT_EQ(layout.rowStride, c.stride);
    EXPECT_EQ(layout.pixelOffset, c.pixelOffset);
    EXPECT_EQ(layout.fileSize, c.fileSize);
    EXPECT_EQ(layout.tableEntries, c.bitCount == 4 ? 16u : 256u);
}

// 4 bits: 14 + 40 + 16 * 4 = 118 bytes before the pixels; 8 bits: 1078.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IndexedBmpLayoutTest,
    ::testing::ValuesIn(std::vector<LayoutCase>{
        {"OnePixel4Bit", 1, 1, 4, 4, 118, 122},
        {"EightPixels4BitFillOneWord", 8, 2, 4, 4, 118, 126},
        {"NinePixels4BitTakeTwoWords", 9, 2, 4, 8, 118, 134},
        {"ThreePixels8Bit", 3, 3, 8, 4, 1078, 1090},
        {"FivePixels8Bit", 5, 1, 8, 8, 1078, 1086},
        {"Largest4Bit", 65535, 65535, 4, 32768, 118, 118 + 32768u * 65535},
        {"Largest8BitStillFits", 65535, 65535, 8, 65536, 1078, 1078 + 65536u * 65535},
    }),
    [](const ::testing::TestParamInfo<LayoutCase>& row) { return row.param.name; });

// The first picture needs 65536 * 65536 = 2^32 bytes for its pixels alone. The second would need
// only 2^30 bytes, but its width is one more than the header's signed 32-bit width field can hold,
// so it must be refused as well.
TEST(IndexedBmpLayout, RefusesAPictureBeyondFourGiB) {
    EXPECT_THROW(LayoutIndexedBmp(65536, 65536, 8), BmpWriteError);
    EXPECT_THROW(LayoutIndexedBmp(0x80000000u, 1, 4), BmpWriteError);
}

TEST(WriteIndexedBmp, Writes4BitRowsBottomUpHighNibbleFirst) {
    testkit::TempDir dir;
    // 3 x 2: top row 1 2 3, bottom row 15 0 9.
    const std::vector<Bytes> rows = {{1, 2, 3}, {15, 0, 9}};
    // Rows are handed out by counting calls, so the expected bytes hold only if the writer asks
    // for the top row first, although the file stores it last.
    std::size_t next = 0;
    EXPECT_EQ(WriteIndexedBmp("p.bmp", 3, 2, IndexedBmpTable(4),
                              [&](std::span<std::uint8_t> row) {
                                  // The callback fills one table index per byte; packing two into
                                  // a byte is the writer's work. Thus 1 2 3 becomes 0x12 0x30,
                                  // with the unused low nibble 0.
                                  std::copy(rows[next].begin(), rows[next].end(), row.begin());
                                  ++next;
                              }),
              WriteOutcome::Written);
    const Bytes file = dir.Read("p.bmp");
    Bytes want = {
        'B',  'M',  126, 0, 0,    0,    0, 0, 0, 0, 118, 0, 0, 0,  // file header
        40,   0,    0,   0, 3,    0,    0, 0, 2, 0, 0,   0,        // size, width, height
        1,    0,    4,   0, 0,    0,    0, 0, 8, 0, 0,   0,        // planes, bits, BI_RGB, image
        0x13, 0x0B, 0,   0, 0x13, 0x0B, 0, 0,                      // 2835 dots per metre
        16,   0,    0,   0, 0,    0,    0, 0};                     // 16 colours used
    for (const Colour c : SystemPalette16) {
        // Table entries are stored blue, green, red and a zero byte, so the channels are taken out
        // one by one instead of copying the colour's own bytes.
        want.insert(want.end(), {BlueOf(c), GreenOf(c), RedOf(c), 0});
    }
    // The bottom row is stored first; each row padded to 4 bytes.
    want.insert(want.end(), {0xF0, 0x90, 0, 0, 0x12, 0x30, 0, 0});
    EXPECT_EQ(file, want);
    // The headers function must give the same bytes as the start of the written file: everything
    // but the last 8, which are the two padded rows.
    EXPECT_EQ(IndexedBmpHeaders(LayoutIndexedBmp(3, 2, 4), IndexedBmpTable(4)),
              Bytes(want.begin(), want.end() - 8));
}

TEST(WriteIndexedBmp, TableOf8BitsHoldsThePaletteThenRedComponents) {
    const std::vector<Colour> table = IndexedBmpTable(8);
    ASSERT_EQ(table.size(), 256u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(table[i], SystemPalette16[i]) << i;
    }
    // From entry 16 on, an entry holds its own index in the low byte of the colour. The first, one
    // inside and the last are checked.
    EXPECT_EQ(table[16], 0x000010u);
    EXPECT_EQ(table[0xEF], 0x0000EFu);
    EXPECT_EQ(table[255], 0x0000FFu);
    EXPECT_EQ(IndexedBmpTable(4).size(), 16u);
}

struct PictureCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bitCount;
    // Gives the table index of a pixel. It is called once to write and again to check, so it must
    // depend on x and y alone, and stay below 16 for 4-bit pictures.
    std::function<std::uint8_t(std::uint32_t x, std::uint32_t y)> entry;
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
};

class WriteIndexedBmpPicture : public ::testing::TestWithParam<PictureCase> {};

// Read back by the converter's own loader: every pixel at its place with the
// colour of its entry.
TEST_P(WriteIndexedBmpPicture, LoadsBackPixelForPixel) {
    const PictureCase& c = GetParam();
    testkit::TempDir dir;
    // Counts the rows asked for and serves as the current row, so the callback relies on being
    // called from the top row down. The check after the call shows that each row was asked for
    // exactly once.
    std::uint32_t y = 0;
    WriteIndexedBmp("p.bmp", c.width, c.height, IndexedBmpTable(c.bitCount),
                    [&](std::span<std::uint8_t> row) {
                        for (std::uint32_t x = 0; x < row.size(); ++x) {
                            row[x] = c.entry(x, y);
                        }
                        ++y;
                    });
    EXPECT_EQ(y, c.height);
    const Bytes file = dir.Read("p.bmp");
    EXPECT_EQ(file.size(), LayoutIndexedBmp(c.width, c.height, c.bitCount).fileSize);
    // Offset 28 is the bit count field: 14 bytes of file header, then 14 into the info header.
    EXPECT_EQ(U16At(file, 28), c.bitCount);

    int width = 0;
    int height = 0;
    const std::vector<Colour> colours = LoadColours("p.bmp", width, height);
    // The size checks must stop the test, because the loop below indexes the loaded colours by the
    // expected width and height.
    ASSERT_EQ(width, static_cast<int>(c.width));
    ASSERT_EQ(height, static_cast<int>(c.height));
    std::size_t wrong = 0;
    for (std::uint32_t py = 0; py < c.height; ++py) {
        for (std::uint32_t px = 0; px < c.width; ++px) {
            const Colour want = EntryColour(c.entry(px, py));
            // The comparison comes first, so the counter grows only on a mismatch. Every wrong
            // pixel is counted but only five are reported, which keeps a badly broken large
            // picture from flooding the log.
            if (colours[std::size_t{py} * c.width + px] != want && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << px << ", " << py << "): " << std::hex
                              << colours[std::size_t{py} * c.width + px] << ", want " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, WriteIndexedBmpPicture,
    ::testing::ValuesIn(std::vector<PictureCase>{
        {"OnePixel", 1, 1, 4, [](std::uint32_t, std::uint32_t) { return std::uint8_t{13}; }},
        {"OddWidthEveryEntry", 7, 5, 4,
         [](std::uint32_t x, std::uint32_t y) {
             // With width 7 this numbers the pixels consecutively, row after row, so 35 pixels
             // pass through all 16 entries and each row ends in half a byte.
             return static_cast<std::uint8_t>((x + 7 * y) % 16);
         }},
        {"EightBitEveryEntry", 16, 16, 8,
         [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x + 16 * y); }},
        // Rows of 2000 bytes: 600 of them take more than one 1 MiB block, so
        // the blocks must land in reverse order and reversed inside.
        {"SeveralBlocks4Bit", 4000, 600, 4,
         [](std::uint32_t x, std::uint32_t y) {
             // The pattern moves by one entry per row, so rows put down 524 places off, one full
             // block, differ by 524 % 16 = 12 entries and cannot pass unnoticed.
             return static_cast<std::uint8_t>((x / 3 + y) % 16);
         }},
        {"SeveralBlocks8Bit", 1500, 1000, 8,
         [](std::uint32_t x, std::uint32_t y) {
             // 1000 rows of 1500 bytes are 1500000 bytes, again more than one 1 MiB block.
             return static_cast<std::uint8_t>((x + 3 * y) % 256);
         }},
    }),
    [](const ::testing::TestParamInfo<PictureCase>& row) { return row.param.name; });

TEST(WriteIndexedBmp, FailuresNameThePathAndTheCauseAndLeaveNoFileBehind) {
    testkit::TempDir dir;
    fs::create_directory(dir.Path() / "folder");
    const auto black = [](std::span<std::uint8_t> row) { std::fill(row.begin(), row.end(), 0); };
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"no-such-folder/p.bmp", "cannot write no-such-folder/p.bmp: No such file or directory"},
        {"folder", "cannot write folder: Is a directory"},
        {"folder/../folder", "cannot write folder/../folder: Is a directory"},
    };
    // The message is compared whole, which EXPECT_THROW alone would not do. It must carry the path
    // as given: folder/../folder is not shortened.
    for (const auto& c : cases) {
        try {
            WriteIndexedBmp(c.path, 2, 2, IndexedBmpTable(4), black);
            ADD_FAILURE() << c.path << ": no BmpWriteError";
        } catch (const BmpWriteError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(dir.Path() / "folder"));
}

// A picture is written under a new name and renamed when complete: a file
// already at the name stays as it was until then, and after a failure.
TEST(WriteIndexedBmp, APictureLeftUnfinishedLeavesTheFileAtItsNameAsItWas) {
    testkit::TempDir dir;
    dir.Write("p.bmp", Bytes{1, 2, 3});
    int rows = 0;
    // The callback's own exception must come out of the writer after one of three rows has been
    // delivered.
    EXPECT_THROW(WriteIndexedBmp("p.bmp", 2, 3, IndexedBmpTable(4),
                                 [&](std::span<std::uint8_t> row) {
                                     if (++rows == 2) {
                                         throw std::runtime_error("no second row");
                                     }
                                     std::fill(row.begin(), row.end(), 0);
                                 }),
                 std::runtime_error);
    EXPECT_EQ(dir.Read("p.bmp"), (Bytes{1, 2, 3}));
    // The exact listing also shows that the unfinished file under its temporary name was removed.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"p.bmp"});
}

// The stop flag is looked at between blocks of rows: a picture of two
// blocks is abandoned after the first, and nothing is left of it.
TEST(WriteIndexedBmp, AStopBetweenBlocksAbandonsThePicture) {
    testkit::TempDir dir;
    dir.Write("p.bmp", Bytes{1, 2, 3});
    // Rows of 2000 bytes: 524 rows fill the first 1 MiB block.
    constexpr std::uint32_t kHeight = 600;
    // Raised from inside the row callback, already on the first row, so the stop is certain to be
    // pending when the first block ends. The picture must stay larger than one block, or there
    // would be no point between blocks at which to notice it.
    std::atomic<bool> stop = false;
    std::uint32_t rows = 0;
    const WriteOutcome outcome = WriteIndexedBmp(
        "p.bmp", 4000, kHeight, IndexedBmpTable(4),
        [&](std::span<std::uint8_t> row) {
            std::fill(row.begin(), row.end(), 9);
            ++rows;
            stop = true;
        },
        &stop);
    EXPECT_EQ(outcome, WriteOutcome::Stopped);
    EXPECT_GT(rows, 0u);
    // The bounds are loose on purpose: they do not depend on the exact block size, only on some
    // rows having been made and not all.
    EXPECT_LT(rows, kHeight);
    EXPECT_EQ(dir.Read("p.bmp"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"p.bmp"});
}

// Whatever has the picture's name is replaced, never written through: a
// link to another file, a link to a device, a link to nothing, and a file
// that may not be written. (A pipe is tried through the executable, under a
// time limit.)
TEST(WriteIndexedBmp, ReplacesWhatHasItsNameInsteadOfWritingThroughIt) {
    testkit::TempDir dir;
    dir.Write("elsewhere.bin", Bytes{7, 7});
    fs::create_directory(dir.Path() / "out");
    fs::create_symlink("../elsewhere.bin", dir.Path() / "out" / "link.bmp");
    // Writes to /dev/full fail for lack of space, so writing through this link could not succeed.
    fs::create_symlink("/dev/full", dir.Path() / "out" / "full.bmp");
    fs::create_symlink("missing-target", dir.Path() / "out" / "dangling.bmp");
    dir.Write("out/read-only.bmp", Bytes{5});
    fs::permissions(dir.Path() / "out" / "read-only.bmp", fs::perms::owner_read);
    // Listed in the order Names must return them, since the whole list is compared with the
    // folder's contents at the end.
    const std::vector<std::string> names = {"dangling.bmp", "full.bmp", "link.bmp",
                                            "read-only.bmp"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = "out/" + name;
        const auto white = [](std::span<std::uint8_t> row) {
            std::fill(row.begin(), row.end(), 15);
        };
        ASSERT_EQ(WriteIndexedBmp(path, 2, 2, IndexedBmpTable(4), white), WriteOutcome::Written);
        // symlink_status looks at the name itself. A check that follows links would also accept a
        // link to a regular file, which is the very case to rule out.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(fs::file_size(path), LayoutIndexedBmp(2, 2, 4).fileSize);
    }
    EXPECT_EQ(dir.Read("elsewhere.bin"), (Bytes{7, 7}));
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(dir.Path() / "out" / "missing-target"));
    EXPECT_EQ(Names(dir.Path() / "out"), names);

    WriteEmptyFile("out/link.bmp");
    // The loop has already turned link.bmp into a regular file, so a fresh link is needed to show
    // that an empty file replaces a link too. Writing through it would cut elsewhere.bin to
    // nothing, which the last check would catch.
    fs::create_symlink("../elsewhere.bin", dir.Path() / "out" / "link2.bmp");
    WriteEmptyFile("out/link2.bmp");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / "out" / "link2.bmp")));
    EXPECT_EQ(fs::file_size(dir.Path() / "out" / "link2.bmp"), 0u);
    EXPECT_EQ(dir.Read("elsewhere.bin"), (Bytes{7, 7}));
}

}  // namespace
}  // namespace framerun
