// `framerun info` and `framerun decode`, and the BMP files decode writes: the
// round trip convert -> decode -> convert, every problem with its message,
// and the command lines' outputs and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <regex>
#include <sstream>

#include "bmp_writer.h"
#include "cli/cli.h"
#include "cli/decode_command.h"
#include "cli/info_command.h"
#include "cli/one_line.h"
#include "conversion/bmp/writer.h"
#include "conversion/frame_run/frame_picture.h"
#include "conversion/job/conversion_job.h"
#include "frame_dir.h"
#include "frame_run_bytes.h"
#include "reference/tbitmap.h"

namespace framerun {

using namespace job;
using namespace reference;
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::File;
using testing::Record;

// Reads two bytes low byte first, so 0x2C 0x01 at the offset gives 300. The at() calls check the
// bounds: a file cut short throws std::out_of_range and fails the test instead of reading past the
// vector. The result is 32 bits wide so that U32At can shift it by 16 without overflow.
std::uint32_t U16At(const Bytes& b, std::size_t at) {
    return b.at(at) | (std::uint32_t{b.at(at + 1)} << 8);
}
// Joins two U16At halves, the low half first, as BMP headers store their 32-bit fields. The bytes
// 118, 0, 0, 0 give 118; 0, 1, 0, 0 give 256.
std::uint32_t U32At(const Bytes& b, std::size_t at) {
    return U16At(b, at) | (U16At(b, at + 2) << 16);
}

// The colours of a picture file as the converter's bitmap loads them,
// before any reduction: rows top to bottom.
std::vector<Colour> LoadColours(const std::string& path, int& width, int& height) {
    // The size comes back through width and height, and the colours as one flat list, so the
    // caller finds pixel (x, y) at y * width + x. The loop order gives this layout: rows outside,
    // columns inside, whatever order the rows have in the file.
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    width = bitmap.Width();
    height = bitmap.Height();
    std::vector<Colour> colours;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            colours.push_back(bitmap.Pixels(x, y));
        }
    }
    return colours;
}

// The colour a table entry of a decoded picture stands for.
Colour EntryColour(std::uint8_t entry) {
    // Entries below 16 are palette positions, and an entry from 16 up is the red component itself,
    // so 9 gives SystemPalette16[9] and 0xEF gives 0x0000EF, as red sits in the low byte of a
    // Colour. This is the same rule as the 8-bit table of IndexedBmpTable, and it agrees with the
    // 4-bit table, which holds only the first sixteen.
    return entry < 16 ? SystemPalette16[entry] : MakeColour(entry, 0, 0);
}

// ---------------------------------------------------------------------------
// The BMP files: layout, bytes, and what the converter's loader sees in them.

struct LayoutCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bitCount;
    // Bytes of one stored row, padding included. Nine pixels of 4 bits are 36 bits, which take 5
    // bytes and are padded to 8; eight pixels fill 4 bytes exactly and get no padding.
    std::uint32_t stride;
    std::uint32_t pixelOffset;
    // Offset of the pixels plus stride times height. It must fit the 32-bit size field of the file
    // header: the largest 8-bit case gives 1078 + 65536 * 65535 = 4294902838, some 64 thousand
    // bytes below 2^32.
    std::uint32_t fileSize;
    // GoogleTest finds this friend by argument-dependent lookup and prints the case by its name;
    // without it a failure would show the raw bytes of the struct.
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class IndexedBmpLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The size of the table follows from the bit count alone: 16 entries for 4 bits and 256 for 8,
// whatever number of colours a picture uses. The fixed pixel offsets in the cases depend on this.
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

// The two sizes are out of range for different reasons. 65536 rows of 65536 bytes are 2^32 bytes
// of pixels before any header. The second picture has 1 GiB of pixels, but its width is one more
// than the largest value the signed 32-bit width field of a BMP header can hold.
TEST(IndexedBmpLayout, RefusesAPictureBeyondFourGiB) {
    EXPECT_THROW(LayoutIndexedBmp(65536, 65536, 8), BmpWriteError);
    EXPECT_THROW(LayoutIndexedBmp(0x80000000u, 1, 4), BmpWriteError);
}

TEST(WriteIndexedBmp, Writes4BitRowsBottomUpHighNibbleFirst) {
    testing::FrameDir dir;
    // 3 x 2: top row 1 2 3, bottom row 15 0 9.
    const std::vector<Bytes> rows = {{1, 2, 3}, {15, 0, 9}};
    // Counts the calls of the row callback. The rows are handed over top row first, and the
    // expected bytes below have them bottom row first, so the test shows that the writer does the
    // turning and not the caller.
    std::size_t next = 0;
    EXPECT_EQ(WriteIndexedBmp("p.bmp", 3, 2, IndexedBmpTable(4),
                              [&](std::span<std::uint8_t> row) {
                                  // The callback fills one byte per pixel, even for a 4-bit
                                  // picture; packing two entries into a byte is left to the
                                  // writer. A row of three entries therefore fits the span
                                  // exactly.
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
    // The table is stored as blue, green, red and a zero byte, the reverse of the order of the
    // components from the low byte of a Colour. Copying the Colour values as they lie in memory
    // would swap red and blue.
    for (const Colour c : SystemPalette16) {
        want.insert(want.end(), {BlueOf(c), GreenOf(c), RedOf(c), 0});
    }
    // The bottom row is stored first; each row padded to 4 bytes.
    want.insert(want.end(), {0xF0, 0x90, 0, 0, 0x12, 0x30, 0, 0});
    EXPECT_EQ(file, want);
    // IndexedBmpHeaders must give the part of the file before the pixels. The 8 bytes cut off are
    // the two rows of 4 bytes, which leaves 126 - 8 = 118 bytes.
    EXPECT_EQ(IndexedBmpHeaders(LayoutIndexedBmp(3, 2, 4), IndexedBmpTable(4)),
              Bytes(want.begin(), want.end() - 8));
}

TEST(WriteIndexedBmp, TableOf8BitsHoldsThePaletteThenRedComponents) {
    // From entry 16 on the index is the red component, so a colour byte of a record can be used as
    // a table index unchanged. Bytes 0 to 15 mean palette colours, which is why a red component
    // below 16 has no entry of its own in this table.
    const std::vector<Colour> table = IndexedBmpTable(8);
    ASSERT_EQ(table.size(), 256u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(table[i], SystemPalette16[i]) << i;
    }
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
    // Gives the table entry of pixel (x, y), y counted from the top. The test calls it once to
    // write the picture and again to work out the colours it expects, so it must depend on its
    // arguments alone.
    std::function<std::uint8_t(std::uint32_t x, std::uint32_t y)> entry;
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
};

class WriteIndexedBmpPicture : public ::testing::TestWithParam<PictureCase> {};

// Read back by the converter's own loader: every pixel at its place with the
// colour of its entry.
TEST_P(WriteIndexedBmpPicture, LoadsBackPixelForPixel) {
    const PictureCase& c = GetParam();
    testing::FrameDir dir;
    // The callback is not told which row it fills, so this counter supplies it. It is right only
    // if rows are asked for once each from the top down; the check against c.height catches a
    // wrong number of calls, and the comparison of pixels a wrong order.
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
    // Offset 28 is the bit count field: 14 bytes of file header, then 14 bytes into the info
    // header. The loader would turn either depth into the same colours, so the depth has to be
    // checked in the file itself.
    EXPECT_EQ(U16At(file, 28), c.bitCount);

    int width = 0;
    int height = 0;
    const std::vector<Colour> colours = LoadColours("p.bmp", width, height);
    // These are ASSERTs because the loop below indexes colours by c.width and c.height; with a
    // smaller picture it would read past the end of the vector.
    ASSERT_EQ(width, static_cast<int>(c.width));
    ASSERT_EQ(height, static_cast<int>(c.height));
    std::size_t wrong = 0;
    for (std::uint32_t py = 0; py < c.height; ++py) {
        for (std::uint32_t px = 0; px < c.width; ++px) {
            const Colour want = EntryColour(c.entry(px, py));
            // The second condition runs only for a pixel that differs, so wrong counts every bad
            // pixel while only the first five are reported. A picture of 4000 x 600 that came back
            // upside down would otherwise print failures by the million.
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
             // The value goes up by one from pixel to pixel and on across the row end, from 0 to
             // 34 in 35 pixels, so all sixteen entries occur. The odd width leaves half a byte
             // unused at the end of each row.
             return static_cast<std::uint8_t>((x + 7 * y) % 16);
         }},
        {"EightBitEveryEntry", 16, 16, 8,
         [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x + 16 * y); }},
        // Rows of 2000 bytes: 600 of them take more than one 1 MiB block, so
        // the blocks must land in reverse order and reversed inside.
        {"SeveralBlocks4Bit", 4000, 600, 4,
         [](std::uint32_t x, std::uint32_t y) {
             // Going down one row raises the entry by one, so two rows look alike only when their
             // distance is a multiple of 16. The first block takes 524 rows, and 524 % 16 is 12,
             // so rows that landed in the wrong block show up as wrong pixels.
             return static_cast<std::uint8_t>((x / 3 + y) % 16);
         }},
        {"SeveralBlocks8Bit", 1500, 1000, 8,
         [](std::uint32_t x, std::uint32_t y) {
             // Here a step down adds 3, which has no common factor with 256, so rows less than 256
             // apart all differ. 1500 bytes times 1000 rows is about 1.43 MiB, again more than one
             // block.
             return static_cast<std::uint8_t>((x + 3 * y) % 256);
         }},
    }),
    [](const ::testing::TestParamInfo<PictureCase>& row) { return row.param.name; });

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
    // The order of a directory_iterator is unspecified, so the names are sorted before any
    // comparison, and expected lists must be sorted too. Folders and names starting with a dot are
    // included, which lets the tests notice a temporary file left behind under whatever name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteIndexedBmp, FailuresNameThePathAndTheCauseAndLeaveNoFileBehind) {
    testing::FrameDir dir;
    // A folder cannot be replaced by a file, so it serves as a target that fails. The third path
    // leads to the same folder by a detour and shows that the message repeats the path as given,
    // not a simplified one.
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
    for (const auto& c : cases) {
        try {
            WriteIndexedBmp(c.path, 2, 2, IndexedBmpTable(4), black);
            // Reached only when nothing was thrown. Without this line a write that wrongly
            // succeeded would pass the loop without a check.
            ADD_FAILURE() << c.path << ": no BmpWriteError";
        } catch (const BmpWriteError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The failed writes must not leave a partly written file beside the target or inside it, so
    // both folders are looked at.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(dir.Path() / "folder"));
}

// A picture is written under a new name and renamed when complete: a file
// already at the name stays as it was until then, and after a failure.
TEST(WriteIndexedBmp, APictureLeftUnfinishedLeavesTheFileAtItsNameAsItWas) {
    testing::FrameDir dir;
    dir.Write("p.bmp", Bytes{1, 2, 3});
    int rows = 0;
    EXPECT_THROW(WriteIndexedBmp("p.bmp", 2, 3, IndexedBmpTable(4),
                                 [&](std::span<std::uint8_t> row) {
                                     // The callback gives up at the second of three rows. Its own
                                     // exception must come out of WriteIndexedBmp, and on the way
                                     // the unfinished file has to be removed, which the listing of
                                     // the folder checks.
                                     if (++rows == 2) {
                                         throw std::runtime_error("no second row");
                                     }
                                     std::fill(row.begin(), row.end(), 0);
                                 }),
                 std::runtime_error);
    EXPECT_EQ(dir.Read("p.bmp"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"p.bmp"});
}

// The stop flag is looked at between blocks of rows: a picture of two
// blocks is abandoned after the first, and nothing is left of it.
TEST(WriteIndexedBmp, AStopBetweenBlocksAbandonsThePicture) {
    testing::FrameDir dir;
    dir.Write("p.bmp", Bytes{1, 2, 3});
    // Rows of 2000 bytes: 524 rows fill the first 1 MiB block.
    constexpr std::uint32_t kHeight = 600;
    // Atomic because the writer takes a flag that another thread may set. Here the callback sets
    // it on the first row, yet the writer still finishes the rows of that block, since it looks at
    // the flag only between blocks.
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
    // Only the range is checked, not the exact 524 rows: some rows were asked for, so the picture
    // was begun, and not all of them, so it was given up. A picture of a single block could not
    // show this.
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, kHeight);
    EXPECT_EQ(dir.Read("p.bmp"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"p.bmp"});
}

// Whatever has the picture's name is replaced, never written through: a
// link to another file, a link to a device, a link to nothing, and a file
// that may not be written. (A pipe is tried through the executable, under a
// time limit.)
TEST(WriteIndexedBmp, ReplacesWhatHasItsNameInsteadOfWritingThroughIt) {
    testing::FrameDir dir;
    dir.Write("elsewhere.bin", Bytes{7, 7});
    fs::create_directory(dir.Path() / "out");
    // The target of a link is taken relative to the folder the link is in, hence the "../" for a
    // file one level above out.
    fs::create_symlink("../elsewhere.bin", dir.Path() / "out" / "link.bmp");
    // Each name would betray a write that goes through it. Writing to /dev/full fails for lack of
    // space, the dangling link would create missing-target, and the first link would change
    // elsewhere.bin. A rename onto the name touches none of these targets.
    fs::create_symlink("/dev/full", dir.Path() / "out" / "full.bmp");
    fs::create_symlink("missing-target", dir.Path() / "out" / "dangling.bmp");
    dir.Write("out/read-only.bmp", Bytes{5});
    // Renaming over a file needs write permission on the folder, not on the file, so the
    // replacement works although the file itself may only be read.
    fs::permissions(dir.Path() / "out" / "read-only.bmp", fs::perms::owner_read);
    // In sorted order, because the same list is compared with the result of Names after the loop.
    const std::vector<std::string> names = {"dangling.bmp", "full.bmp", "link.bmp",
                                            "read-only.bmp"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = "out/" + name;
        const auto white = [](std::span<std::uint8_t> row) {
            std::fill(row.begin(), row.end(), 15);
        };
        ASSERT_EQ(WriteIndexedBmp(path, 2, 2, IndexedBmpTable(4), white), WriteOutcome::Written);
        // symlink_status looks at the name itself. With status, which follows links, a link left
        // in place and pointing to a regular file would pass too.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(fs::file_size(path), LayoutIndexedBmp(2, 2, 4).fileSize);
    }
    EXPECT_EQ(dir.Read("elsewhere.bin"), (Bytes{7, 7}));
    EXPECT_FALSE(fs::exists(dir.Path() / "out" / "missing-target"));
    EXPECT_EQ(Names(dir.Path() / "out"), names);

    // By now link.bmp is a regular file left by the loop, so this call covers replacing a file.
    // The fresh link2.bmp then covers replacing a link, where writing through would empty
    // elsewhere.bin without any error.
    WriteEmptyFile("out/link.bmp");
    fs::create_symlink("../elsewhere.bin", dir.Path() / "out" / "link2.bmp");
    WriteEmptyFile("out/link2.bmp");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / "out" / "link2.bmp")));
    EXPECT_EQ(fs::file_size(dir.Path() / "out" / "link2.bmp"), 0u);
    EXPECT_EQ(dir.Read("elsewhere.bin"), (Bytes{7, 7}));
}

// ---------------------------------------------------------------------------
// The round trip: convert, decode, convert again gives the same bytes.

using ColourAt = std::function<Colour(int x, int y, int t)>;

struct FrameSet {
    const char* name;
    int width;
    int height;
    // Number of the first frame, which is also the file name: -2 with a count of 3 gives -2.bmp,
    // -1.bmp and 0.bmp. The colour function gets t counted from 0, not this number.
    std::int32_t first;
    int count;
    ColourAt colour;  // nothing: every frame file is empty (0 bytes)
    // The counter widths the frames should get: the set is chosen to
    // exercise them.
    std::vector<std::uint8_t> counterWidths;
    friend void PrintTo(const FrameSet& c, std::ostream* os) { *os << c.name; }
};

// Scrambles a number so that neighbouring inputs give unrelated outputs. The shifts and the odd
// multipliers can all be undone, so different inputs never meet in one output. It uses unsigned
// arithmetic only and gives the same frames on every machine. Zero stays zero.
std::uint32_t Mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    return v ^ (v >> 16);
}

// Picks one of the sixteen palette colours from the position and the frame alone, so a frame can
// be made again with the same pixels. The sum is worked out in int before the cast, so the
// arguments have to stay small: x = y = 299 with t = 2 comes to about 65 million.
Colour Noise(int x, int y, int t) {
    return SystemPalette16[Mix(static_cast<std::uint32_t>(x * 7919 + y * 104729 + t * 15485863)) %
                           16];
}

std::vector<FrameSet> FrameSets() {
    return {
        {"OnePixel",
         1,
         1,
         10000,
         2,
         [](int, int, int t) { return SystemPalette16[t + 3]; },
         {1, 1}},
        // Runs of 5 and 4 pixels in 3 x 3 frames: each goes on past a row end.
        {"RunsAcrossRowEnds",
         3,
         3,
         10000,
         2,
         [](int x, int y, int t) { return SystemPalette16[(y * 3 + x + t) < 5 ? 9 : 14]; },
         {1, 1}},
        {"OddWidthNoiseOfAllSixteen", 7, 5, 10000, 4, Noise, {1, 1, 1, 1}},
        // Longest runs 254, 255 and 65535 pixels: the counter width changes
        // from frame to frame.
        {"CounterWidthsOneTwoFour",
         300,
         300,
         10000,
         3,
         [](int x, int y, int t) {
             // Position in the order the runs are counted, going on across row ends. The widths
             // depend on exact run lengths, so the colours are chosen by this number and not by
             // rows.
             const int at = y * 300 + x;
             // The first 254 pixels are one run, the longest that a counter of one byte takes.
             // Pixel 254 gets another colour on purpose: the noise after it could start with the
             // colour of the run and lengthen it to 255.
             if (t == 0) {
                 return at < 254    ? SystemPalette16[1]
                        : at == 254 ? SystemPalette16[2]
                                    : Noise(x, y, t);
             }
             // One pixel more than in the frame before: 255 equal pixels need two bytes, and pixel
             // 255 closes the run against the noise.
             if (t == 1) {
                 return at < 255    ? SystemPalette16[2]
                        : at == 255 ? SystemPalette16[3]
                                    : Noise(x, y, t);
             }
             // 65535 is the shortest run that needs four bytes. The other 90000 - 65535 = 24465
             // pixels are the second run, which would fit two bytes but is written with the width
             // of its frame.
             return at < 65535 ? SystemPalette16[4] : SystemPalette16[5];
         },
         {1, 2, 4}},
        {"NegativeFrameNumbers", 4, 2, -2, 3, Noise, {1, 1, 1}},
        // Rows of 1052 bytes at 4 bits: a frame takes two 1 MiB blocks.
        {"FrameOfSeveralBlocks",
         2100,
         1100,
         10000,
         1,
         [](int x, int y, int) { return SystemPalette16[(x / 101 + y / 37) % 16]; },
         {1}},
        // A 0-byte frame file is a frame without pixels: the header is
        // 0 x 0 and every record the byte 01; decode writes 0-byte files.
        {"EmptyFrames", 0, 0, 10000, 3, nullptr, {1, 1, 1}},
    };
}

Bytes BmpFile(const FrameSet& set, int t) {
    // A set without a colour function stands for frames without pixels, and their files have no
    // bytes at all, not even a header.
    if (!set.colour) {
        return {};
    }
    std::vector<Colour> colours;
    for (int y = 0; y < set.height; ++y) {
        for (int x = 0; x < set.width; ++x) {
            colours.push_back(set.colour(x, y, t));
        }
    }
    // The source pictures have 24 bits per pixel, so the first conversion gets no colour table
    // from them. The decoded pictures are 4-bit with a table, and the round trip shows that both
    // kinds lead to the same records.
    return bmptest::Bmp24(set.width, set.height, colours);
}

class DecodeRoundTrip : public ::testing::TestWithParam<FrameSet> {};

TEST_P(DecodeRoundTrip, ConvertingTheDecodedFramesGivesTheSameFile) {
    const FrameSet& set = GetParam();
    const std::int32_t last = set.first + set.count - 1;
    Bytes original;
    {
        // The conversion is given numbers and a bare file name but no folder, so it works in the
        // folder of the FrameDir at hand. The block ends this one before the folder for the
        // decoded frames is made; only the bytes of a.frn are carried over.
        testing::FrameDir source;
        for (int t = 0; t < set.count; ++t) {
            source.Write(std::to_string(set.first + t) + ".bmp", BmpFile(set, t));
        }
        ConvertFrames(set.first, last, "a.frn");
        original = source.Read("a.frn");
    }
    {
        // Checks the test data before using it. Next gives nothing both at the end of the file and
        // at a problem, so Problem has to be asked after the loop to tell the two apart.
        FrameRunReader reader(original);
        std::vector<std::uint8_t> widths;
        while (const auto frame = reader.Next()) {
            widths.push_back(frame->CounterWidth());
        }
        ASSERT_FALSE(reader.Problem().has_value()) << reader.Problem()->Message();
        EXPECT_EQ(widths, set.counterWidths) << "the set does not exercise what it says";
    }

    testing::FrameDir decoded;
    const cli::DecodeResult result = cli::DecodeFrames(original, decoded.Path(), set.first);
    EXPECT_EQ(result.framesWritten, static_cast<std::uint64_t>(set.count));
    EXPECT_FALSE(result.problem.has_value());
    for (std::int32_t n = set.first; n <= last; ++n) {
        const Bytes picture = decoded.Read(std::to_string(n) + ".bmp");
        // Decoding a frame without pixels gives a file of 0 bytes, so there is no header from
        // which a bit count could be read.
        if (set.width * set.height == 0) {
            EXPECT_TRUE(picture.empty()) << n;
        } else {
            // U16At reads bytes 28 and 29, so at least 30 are needed. The ASSERT turns a shorter
            // file into a plain failure.
            ASSERT_GE(picture.size(), 30u);
            EXPECT_EQ(U16At(picture, 28), 4u) << n << ".bmp: palette frames are 4-bit";
        }
    }
    EXPECT_FALSE(fs::exists(decoded.Path() / (std::to_string(last + 1) + ".bmp")));

    ConvertFrames(set.first, last, "b.frn");
    // The second conversion reads the pictures decode wrote, under the same numbers. Comparing
    // whole files covers the header, the colour bytes, the place where each run ends and the
    // counter widths at once.
    EXPECT_EQ(decoded.Read("b.frn"), original);
}

INSTANTIATE_TEST_SUITE_P(FrameSets, DecodeRoundTrip, ::testing::ValuesIn(FrameSets()),
                         [](const ::testing::TestParamInfo<FrameSet>& row) {
                             return row.param.name;
                         });

// 4-bit frames that keep their own colour table: a colour outside the
// palette is written as its red component, and the runs end where the
// colour changes, so two runs in a row may carry the same byte.
struct OwnTableFrame {
    // May have fewer than sixteen entries. The values index into it, so none may reach its size.
    std::vector<Colour> table;
    std::vector<std::uint32_t> values;  // table entries, rows top to bottom
};

struct OwnTableSet {
    const char* name;
    int width;
    int height;
    std::vector<OwnTableFrame> frames;
    // Says whether two runs in a row carry the same colour byte. White is written as 15 and the
    // colour (15, 0, 0) also as 15, so the pixels white, (15, 0, 0) give the runs 15 1 15 1 and
    // not 15 2. Decoding must give such neighbours two different colours, or the next conversion
    // would join them.
    bool neighboursOfOneByte;  // the set has two runs in a row with one byte
    Bytes want;                // the converted file when known by hand, else empty
    friend void PrintTo(const OwnTableSet& c, std::ostream* os) { *os << c.name; }
};

// Frames of random tables (palette colours, other colours, and colours
// that share their red component with another entry) and random pixels
// that change value every few pixels.
std::vector<OwnTableFrame> RandomOwnTableFrames(int width, int height, int count) {
    std::vector<OwnTableFrame> frames;
    std::uint32_t state = 12345;
    // Adding a constant before mixing keeps the sequence from sticking at zero, which Mix maps to
    // itself. The start value is fixed, so the tables and pixels are the same in every run and a
    // failure can be repeated.
    const auto next = [&] { return state = Mix(state + 0x9E3779B9u); };
    for (int t = 0; t < count; ++t) {
        OwnTableFrame frame;
        for (int i = 0; i < 16; ++i) {
            // One number decides the whole entry: its remainder by 4 picks the kind and higher
            // bits fill in the colour. A quarter of the values ask for a palette colour, a quarter
            // for a twin of an earlier entry, and the rest for any colour.
            const std::uint32_t r = next();
            if (r % 4 == 0) {
                frame.table.push_back(SystemPalette16[r / 4 % 16]);
            } else if (r % 4 == 1 && i > 0) {
                // Takes the red component of an entry already in the table and gives it new green
                // and blue parts, so that different entries lead to the same byte. Entry 0 has
                // nothing before it; the i > 0 test sends it to the last branch and also avoids a
                // division by zero here.
                const Colour twin = frame.table[r / 4 % static_cast<std::uint32_t>(i)];
                frame.table.push_back(MakeColour(RedOf(twin), static_cast<std::uint8_t>(r >> 8),
                                                 static_cast<std::uint8_t>(r >> 16)));
            } else {
                frame.table.push_back((r >> 8) & 0xFFFFFF);
            }
        }
        std::uint32_t value = 0;
        for (int p = 0; p < width * height; ++p) {
            const std::uint32_t r = next();
            // Two numbers out of three leave the value as it is, so runs last a few pixels and
            // cross row ends. Dividing by 3 before taking the remainder uses the part of r that
            // this test has not used yet.
            if (r % 3 == 0) {
                value = r / 3 % 16;
            }
            frame.values.push_back(value);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<OwnTableSet> OwnTableSets() {
    const Colour white = SystemPalette16[15];
    const Colour black = SystemPalette16[0];
    std::vector<OwnTableSet> sets;
    // White and (15, 0, 0) both give byte 15; (200, 0, 0) gives 200.
    sets.push_back(
        {"WhiteAndItsRedTwin",
         2,
         1,
         {{{white, MakeColour(15, 0, 0)}, {0, 1}}, {{MakeColour(200, 0, 0), black}, {0, 1}}},
         true,
         {2, 0, 1, 0, 1, 15, 1, 15, 1, 1, 200, 1, 0, 1}});
    // Chains of three and more runs of one byte, across row ends, among
    // them bytes 0, 4 (maroon), 128 and 255 (whose red-only colours are
    // palette colours).
    sets.push_back({"ChainsOfOneByte",
                    7,
                    3,
                    {{{white, MakeColour(15, 0, 0), MakeColour(15, 9, 9), MakeColour(200, 0, 0),
                       MakeColour(200, 1, 2), MakeColour(128, 5, 5), MakeColour(128, 0, 0),
                       MakeColour(255, 0, 0), MakeColour(255, 3, 3), black, MakeColour(0, 0, 9),
                       MakeColour(128, 6, 6)},
                      {0, 1, 2, 1, 0, 0, 3, 4, 3, 4, 5, 11, 5, 6, 7, 8, 7, 9, 10, 9, 10}}},
                    true,
                    {}});
    std::vector<Colour> outside;
    std::vector<std::uint32_t> each;
    for (std::uint32_t i = 0; i < 16; ++i) {
        // The red components go from 16 to 16 + 15 * 15 = 241 in steps of 15. All are different
        // and above 15, so no two entries share a byte and none is mistaken for a palette
        // position.
        outside.push_back(MakeColour(static_cast<std::uint8_t>(16 + i * 15), 1, 2));
        each.push_back(i);
    }
    sets.push_back({"SixteenColoursOutsideThePalette", 4, 4, {{outside, each}}, false, {}});
    sets.push_back({"RandomTables", 9, 7, RandomOwnTableFrames(9, 7, 8), true, {}});
    // Runs of one byte long enough for counters of two and four bytes.
    std::vector<std::uint32_t> long4(90000, 0);
    // Makes a single pixel different, which gives runs of 70000, 1 and 19999 pixels. Both entries
    // are written as byte 15, and the first run is too long for two bytes, so all three lengths
    // take four.
    std::fill(long4.begin() + 70000, long4.begin() + 70001, 1u);
    std::vector<std::uint32_t> long2(90000);
    for (std::size_t i = 0; i < long2.size(); ++i) {
        // Changes the entry from row to row of the 300 pixel wide frame, which gives 300 runs of
        // 300 pixels with the same byte. The frame needs counters of two bytes; if runs were
        // joined by their bytes it would become one run of 90000 and need four.
        long2[i] = i / 300 % 2;
    }
    sets.push_back(
        {"LongRunsOfOneByte",
         300,
         300,
         {{{white, MakeColour(15, 0, 0)}, long4}, {{white, MakeColour(15, 0, 0)}, long2}},
         true,
         {}});
    // Every byte in two neighbouring runs of two colours of its own, eight
    // bytes to a frame.
    std::vector<OwnTableFrame> everyByte;
    for (std::uint32_t k = 0; k < 32; ++k) {
        OwnTableFrame frame;
        for (std::uint32_t i = 0; i < 8; ++i) {
            // With k up to 31 and i up to 7 this goes through 0 to 255 once, the last being 8 * 31
            // + 7.
            const auto b = static_cast<std::uint8_t>(8 * k + i);
            // The two colours share their red component and differ in green and blue, so they are
            // two runs with one byte. Eight such pairs fill the sixteen entries of a table, and
            // the sixteen values fill a frame of 4 x 4 with runs of one pixel.
            frame.table.push_back(MakeColour(b, 77, 0));
            frame.table.push_back(MakeColour(b, 0, 77));
            frame.values.push_back(2 * i);
            frame.values.push_back(2 * i + 1);
        }
        everyByte.push_back(std::move(frame));
    }
    sets.push_back({"EveryByteInTwoNeighbouringRuns", 4, 4, everyByte, true, {}});
    return sets;
}

bool HasNeighboursOfOneByte(const Bytes& file) {
    FrameRunReader reader(file);
    while (const auto frame = reader.Next()) {
        // Starts at 1 because each run is compared with the one before it; a frame with no run or
        // a single one skips the loop. The function returns at the first pair found, so true says
        // nothing about the later frames.
        for (std::uint64_t i = 1; i < frame->RunCount(); ++i) {
            if (frame->RunAt(i).colour == frame->RunAt(i - 1).colour) {
                return true;
            }
        }
    }
    return false;
}

class OwnTableRoundTrip : public ::testing::TestWithParam<OwnTableSet> {};

TEST_P(OwnTableRoundTrip, ConvertingTheDecodedFramesGivesTheSameFile) {
    const OwnTableSet& set = GetParam();
    const auto count = static_cast<std::int32_t>(set.frames.size());
    // The frames are numbered from 10000, so the last number is the first plus the count less one.
    const std::int32_t last = 10000 + count - 1;
    Bytes original;
    {
        testing::FrameDir source;
        for (std::int32_t t = 0; t < count; ++t) {
            const OwnTableFrame& frame = set.frames[static_cast<std::size_t>(t)];
            source.Write(
                std::to_string(10000 + t) + ".bmp",
                bmptest::BmpWithTable(set.width, set.height, 4, frame.table, frame.values));
        }
        ConvertFrames(10000, last, "a.frn");
        original = source.Read("a.frn");
    }
    // Only a set small enough to write out by hand has expected bytes. The others rest on the
    // comparison of the two conversions at the end.
    if (!set.want.empty()) {
        EXPECT_EQ(original, set.want);
    }
    EXPECT_EQ(HasNeighboursOfOneByte(original), set.neighboursOfOneByte)
        << "the set does not exercise what it says";

    testing::FrameDir decoded;
    const cli::DecodeResult result = cli::DecodeFrames(original, decoded.Path(), 10000);
    EXPECT_EQ(result.framesWritten, static_cast<std::uint64_t>(count));
    EXPECT_FALSE(result.problem.has_value());
    // Decode must not report a loss for these frames. A source table has at most sixteen entries,
    // and two colours are enough for a chain of neighbours with one byte, since they can take
    // turns.
    EXPECT_EQ(result.lossy.count, 0u);
    for (std::int32_t n = 10000; n <= last; ++n) {
        const Bytes picture = decoded.Read(std::to_string(n) + ".bmp");
        ASSERT_GE(picture.size(), 30u);
        EXPECT_EQ(U16At(picture, 28), 4u) << n << ".bmp";
    }
    ConvertFrames(10000, last, "b.frn");
    EXPECT_EQ(decoded.Read("b.frn"), original);
}

INSTANTIATE_TEST_SUITE_P(Sets, OwnTableRoundTrip, ::testing::ValuesIn(OwnTableSets()),
                         [](const ::testing::TestParamInfo<OwnTableSet>& row) {
                             return row.param.name;
                         });

// Records made by hand: decode writes each so that convert gives it back,
// except a frame that needs more than 16 colours or has a counter width
// convert would not choose; decode counts those.
struct HandMadeCase {
    const char* name;
    Bytes file;  // one frame
    // Colours the picture needs: one for a byte whose runs stand apart, two for a byte with runs
    // next to each other. Five runs of byte 15 in a row therefore need 2, used in turn.
    std::uint32_t colours;
    std::uint16_t bitCount;
    // Whether decoding and converting give back these very bytes. More than sixteen colours or a
    // counter width other than the one the longest run calls for make it false.
    bool reversible;
    friend void PrintTo(const HandMadeCase& c, std::ostream* os) { *os << c.name; }
};

// Does for a list built in a loop what Record does for one written in the source, as an
// initializer_list cannot grow. The lengths are stored low byte first, and a length too large for
// width would lose its upper bytes, so the caller has to choose a width that holds it.
Bytes RecordOfRuns(std::uint8_t width, const std::vector<ColourRun>& runs) {
    Bytes out{width};
    for (const ColourRun& run : runs) {
        out.push_back(run.colour);
        for (int i = 0; i < width; ++i) {
            out.push_back(static_cast<std::uint8_t>(run.length >> (8 * i)));
        }
    }
    return out;
}

Bytes OneFrameFile(std::uint16_t width, std::uint16_t height, const Bytes& record) {
    // File without records gives just the 4 bytes of the header. The record is appended as it is,
    // with no check that its runs cover the picture.
    Bytes file = File(width, height);
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

std::vector<HandMadeCase> HandMadeCases() {
    std::vector<HandMadeCase> cases;
    cases.push_back(
        {"PaletteBytes", File(4, 1, {Record(1, {{0, 1}, {15, 1}, {9, 2}})}), 3, 4, true});
    cases.push_back({"AChainOfOneByte",
                     File(5, 1, {Record(1, {{15, 1}, {15, 1}, {15, 1}, {15, 1}, {15, 1}})}), 2, 4,
                     true});
    std::vector<ColourRun> above;
    std::vector<ColourRun> paired;
    std::vector<ColourRun> seventeen;
    std::vector<ColourRun> paletteAndAPair;
    for (std::uint32_t i = 0; i < 16; ++i) {
        above.push_back({static_cast<std::uint8_t>(16 + i), 1});
        seventeen.push_back({static_cast<std::uint8_t>(i), 1});
        paletteAndAPair.push_back({static_cast<std::uint8_t>(i), 1});
    }
    // The seventeenth byte is the first beyond the palette, so this frame needs just one colour
    // more than a 4-bit table holds.
    seventeen.push_back({16, 1});
    // Repeats byte 15 right after the 15 that ended the loop. There are only sixteen different
    // bytes, but the last two runs need two colours, which makes seventeen.
    paletteAndAPair.push_back({15, 1});
    for (const std::uint8_t b : {0, 4, 12, 15, 16, 128, 200, 255}) {
        // The lengths 1 and 2 differ so that swapped or joined runs would show. Eight bytes with 1
        // + 2 pixels each make the width of 24, and with two colours each they fill a 4-bit table
        // exactly.
        paired.push_back({b, 1});
        paired.push_back({b, 2});
    }
    cases.push_back(
        {"SixteenBytesAboveFifteen", OneFrameFile(16, 1, RecordOfRuns(1, above)), 16, 4, true});
    cases.push_back({"EightBytesInNeighbouringRuns", OneFrameFile(24, 1, RecordOfRuns(1, paired)),
                     16, 4, true});
    cases.push_back(
        {"SeventeenBytes", OneFrameFile(17, 1, RecordOfRuns(1, seventeen)), 17, 8, false});
    cases.push_back({"EveryPaletteByteAndAPair",
                     OneFrameFile(17, 1, RecordOfRuns(1, paletteAndAPair)), 17, 8, false});
    // Counters of two bytes for runs that one byte holds, and of one byte
    // for a run of 255, which convert writes with two.
    cases.push_back({"WideCounters", File(4, 1, {Record(2, {{1, 3}, {200, 1}})}), 2, 4, false});
    cases.push_back({"NarrowCounterFor255", File(255, 1, {Record(1, {{3, 255}})}), 1, 4, false});
    cases.push_back({"CounterOfTwoFor255", File(255, 1, {Record(2, {{3, 255}})}), 1, 4, true});
    return cases;
}

class HandMadeRecord : public ::testing::TestWithParam<HandMadeCase> {};

TEST_P(HandMadeRecord, ConvertGivesItBackUnlessDecodeSaysSo) {
    const HandMadeCase& c = GetParam();
    {
        // Looks at the frame without writing anything: the colours and the depth of its picture,
        // and the verdict on the round trip. The rest of the test then checks the same verdict
        // against real files.
        FrameRunReader reader(c.file);
        const auto frame = reader.Next();
        ASSERT_TRUE(frame.has_value());
        const FramePicture picture(*frame, reader.Header());
        EXPECT_EQ(picture.ColoursNeeded(), c.colours);
        EXPECT_EQ(picture.BitCount(), c.bitCount);
        EXPECT_EQ(CheckRoundTrip(*frame).Any(), !c.reversible);
    }
    testing::FrameDir dir;
    const cli::DecodeResult result = cli::DecodeFrames(c.file, dir.Path(), 10000);
    EXPECT_EQ(result.framesWritten, 1u);
    EXPECT_EQ(result.lossy.count, c.reversible ? 0u : 1u);
    // In these cases an 8-bit picture goes together with the count of frames over sixteen colours.
    // A frame that is lossy only for its counter width is counted in lossy.count but not here, and
    // stays 4-bit.
    EXPECT_EQ(result.lossy.overSixteenColours, c.bitCount == 8 ? 1u : 0u);
    EXPECT_EQ(U16At(dir.Read("10000.bmp"), 28), c.bitCount);
    ConvertFrames(10000, 10000, "b.frn");
    // Compares both ways. A frame reported as lossy must really come back different, so a decode
    // that warned without need would fail here as well as one that kept silent.
    EXPECT_EQ(dir.Read("b.frn") == c.file, c.reversible);
}

INSTANTIATE_TEST_SUITE_P(Records, HandMadeRecord, ::testing::ValuesIn(HandMadeCases()),
                         [](const ::testing::TestParamInfo<HandMadeCase>& row) {
                             return row.param.name;
                         });

// ---------------------------------------------------------------------------
// Decoding files the converter would not write, or cannot have written whole.

// The colours of a BMP file's table as stored (blue, green, red, 0).
std::vector<Colour> StoredTable(const Bytes& file) {
    std::vector<Colour> table;
    // Offset 46 holds the number of colours used, 32 bytes into the info header that starts at 14.
    // A file that left it at zero would give an empty table here, so the comparisons also check
    // that the writer fills it in.
    const std::size_t entries = U32At(file, 46);
    for (std::size_t i = 0; i < entries; ++i) {
        // The table starts after the 14 + 40 bytes of headers. The bytes of an entry are blue,
        // green and red, so red is read from at + 2.
        const std::size_t at = 54 + 4 * i;
        table.push_back(MakeColour(file.at(at + 2), file.at(at + 1), file.at(at)));
    }
    return table;
}

TEST(DecodeFrames, ColourBytesAboveFifteenTakeFreeEntriesOfA4BitTable) {
    testing::FrameDir dir;
    // Frame 1 keeps to the palette; frame 2 holds 0xEF, the red component of
    // a colour outside it, and two neighbouring runs of navy.
    const Bytes file = File(4, 1, {Record(1, {{12, 4}}), Record(1, {{0xEF, 2}, {1, 1}, {1, 1}})});
    const cli::DecodeResult result = cli::DecodeFrames(file, dir.Path(), 7);
    EXPECT_EQ(result.framesWritten, 2u);
    EXPECT_FALSE(result.problem.has_value());
    EXPECT_EQ(result.lossy.count, 0u);

    const Bytes first = dir.Read("7.bmp");
    EXPECT_EQ(U16At(first, 28), 4u);
    EXPECT_EQ(StoredTable(first),
              std::vector<Colour>(SystemPalette16.begin(), SystemPalette16.end()));
    const Bytes second = dir.Read("8.bmp");
    EXPECT_EQ(U16At(second, 28), 4u);
    EXPECT_EQ(U32At(second, 46), 16u);  // biClrUsed
    EXPECT_EQ(U32At(second, 10), 118u);
    // Navy keeps entry 1; 0xEF takes entry 0, the first the frame leaves
    // free, and navy's second colour entry 2.
    std::vector<Colour> table(SystemPalette16.begin(), SystemPalette16.end());
    table[0] = MakeColour(0xEF, 0, 0);
    table[2] = MakeColour(1, 0, 0);
    EXPECT_EQ(StoredTable(second), table);
    // The pixels are the entries 0, 0, 1 and 2: two of 0xEF, then navy and its second colour.
    // Packed with the left pixel in the high half they are 0x00 and 0x12, and the row is padded to
    // 4 bytes.
    EXPECT_EQ(Bytes(second.begin() + 118, second.end()), (Bytes{0x00, 0x12, 0, 0}));

    int width = 0;
    int height = 0;
    // What a loader sees: the two navy runs have become two different colours, 0x000001 being red
    // 1 with no green or blue. Converting gives byte 1 for both and keeps the runs apart.
    EXPECT_EQ(LoadColours("8.bmp", width, height),
              (std::vector<Colour>{0x0000EF, 0x0000EF, SystemPalette16[1], 0x000001}));
}

// More than 16 colours do not fit a 4-bit table: the frame becomes an
// 8-bit picture whose table holds the palette, then (entry, 0, 0).
TEST(DecodeFrames, AFrameOfMoreThanSixteenColoursIsAn8BitPicture) {
    testing::FrameDir dir;
    std::vector<ColourRun> runs;
    for (std::uint8_t b = 0; b < 16; ++b) {
        runs.push_back({b, 1});
    }
    // The sixteen palette bytes and 0xEF make seventeen colours. This last run has two pixels, so
    // the row is 18 wide and does not end on a multiple of four bytes.
    runs.push_back({0xEF, 2});
    const cli::DecodeResult result =
        cli::DecodeFrames(OneFrameFile(18, 1, RecordOfRuns(1, runs)), dir.Path(), 7);
    EXPECT_EQ(result.framesWritten, 1u);
    EXPECT_EQ(result.lossy.count, 1u);
    EXPECT_EQ(result.lossy.overSixteenColours, 1u);
    EXPECT_EQ(result.lossy.firstNumbers, std::vector<std::int32_t>{7});

    const Bytes picture = dir.Read("7.bmp");
    EXPECT_EQ(U16At(picture, 28), 8u);
    EXPECT_EQ(U32At(picture, 46), 256u);  // biClrUsed
    EXPECT_EQ(U32At(picture, 10), 1078u);
    EXPECT_EQ(StoredTable(picture), IndexedBmpTable(8));
    Bytes pixels(18);
    // In an 8-bit picture the pixel holds the colour byte unchanged, so the sixteen runs of one
    // pixel appear as 0 to 15 and the last two pixels as 0xEF.
    std::iota(pixels.begin(), pixels.begin() + 16, std::uint8_t{0});
    pixels[16] = pixels[17] = 0xEF;
    pixels.insert(pixels.end(), {0, 0});  // padding to 20 bytes
    EXPECT_EQ(Bytes(picture.begin() + 1078, picture.end()), pixels);
}

TEST(DecodeFrames, WritesTheFramesBeforeAProblemAndReturnsIt) {
    testing::FrameDir dir;
    const Bytes file =
        File(2, 1, {Record(1, {{1, 2}}), Record(1, {{2, 1}, {3, 1}}), Record(1, {{4, 3}})});
    const cli::DecodeResult result = cli::DecodeFrames(file, dir.Path(), 10000);
    EXPECT_EQ(result.framesWritten, 2u);
    ASSERT_TRUE(result.problem.has_value());
    // Byte 13 is the run that goes too far, not the start of its record. The header takes bytes 0
    // to 3, the first record 4 to 6 and the second 7 to 11; byte 12 is the counter width of the
    // third, and its run follows.
    EXPECT_EQ(result.problem->Message(), "frame 3 at byte 13: runs cover 3 pixels, want 2");
    EXPECT_TRUE(fs::exists(dir.Path() / "10000.bmp"));
    EXPECT_TRUE(fs::exists(dir.Path() / "10001.bmp"));
    EXPECT_FALSE(fs::exists(dir.Path() / "10002.bmp"));
}

TEST(DecodeFrames, AHeaderOnlyFileWritesNothing) {
    testing::FrameDir dir;
    const cli::DecodeResult result = cli::DecodeFrames(File(320, 200), dir.Path(), 10000);
    EXPECT_EQ(result.framesWritten, 0u);
    EXPECT_FALSE(result.problem.has_value());
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(DecodeFrames, StopsBeforeAFrameNumberPast2147483647) {
    testing::FrameDir dir;
    // Two frames starting at the largest 32-bit number: the first still has a number, and adding
    // one for the second would overflow. The failure comes only after the first frame has been
    // written, which the last check confirms.
    const Bytes file = File(1, 1, {Record(1, {{1, 1}}), Record(1, {{2, 1}})});
    try {
        cli::DecodeFrames(file, dir.Path(), 2147483647);
        ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "frame 2 would be numbered past 2147483647; give a smaller --first");
    }
    EXPECT_TRUE(fs::exists(dir.Path() / "2147483647.bmp"));
}

// ---------------------------------------------------------------------------
// What info finds.

struct SummaryCase {
    const char* name;
    Bytes file;
    std::uint64_t frames;
    // Counts of frames with counters of one, two and four bytes, in that order. {2, 1, 0} is two
    // frames of width 1 and one of width 2.
    std::array<std::uint64_t, 3> byWidth;
    std::optional<cli::RunsPerFrame> runs;
    // Runs with a colour byte above 15. In the case with bytes 0x20, 0x30 and 0x31 there are three
    // such runs, but two of them share a frame, so framesOutside is 2.
    std::uint64_t runsOutside;
    std::uint64_t framesOutside;
    // Bytes of the header and the frames read without a problem. With a bad second frame this is 4
    // + 3 = 7 although the file has 10 bytes, and a header cut short gives 0.
    std::uint64_t bytesRead;
    // The pixels of all frames at half a byte each, rounded up once for the total: 12 pixels give
    // 6, and 3 pixels give 2.
    double fourBitBytes;
    // fourBitBytes divided by bytesRead. It has no value when no pixels were read, be it for want
    // of frames or because the frames are empty.
    std::optional<double> ratio;
    bool ok;
    friend void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }
};

class InfoSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(InfoSummary, CountsFramesRunsAndCompression) {
    const SummaryCase& c = GetParam();
    const cli::FrameRunSummary s = cli::Summarize(c.file);
    EXPECT_EQ(s.fileSize, c.file.size());
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(s.framesByCounterWidth, c.byWidth);
    // The ASSERT makes sure both sides have a value or neither has, since the lines below read the
    // summary's value whenever the case has one.
    ASSERT_EQ(s.runsPerFrame.has_value(), c.runs.has_value());
    if (c.runs) {
        EXPECT_EQ(s.runsPerFrame->min, c.runs->min);
        EXPECT_EQ(s.runsPerFrame->median, c.runs->median);
        EXPECT_EQ(s.runsPerFrame->max, c.runs->max);
    }
    EXPECT_EQ(s.runsOutsidePalette, c.runsOutside);
    EXPECT_EQ(s.framesOutsidePalette, c.framesOutside);
    EXPECT_EQ(s.bytesRead, c.bytesRead);
    // An exact comparison is right for these doubles, as they are small whole numbers. The ratio
    // is a true fraction and is compared with a tolerance.
    EXPECT_EQ(s.fourBitBytes, c.fourBitBytes);
    ASSERT_EQ(s.compressionRatio.has_value(), c.ratio.has_value());
    if (c.ratio) {
        EXPECT_DOUBLE_EQ(*s.compressionRatio, *c.ratio);
    }
    EXPECT_EQ(!s.problem.has_value(), c.ok);
}

INSTANTIATE_TEST_SUITE_P(
    Files, InfoSummary,
    ::testing::ValuesIn(std::vector<SummaryCase>{
        {"HeaderOnly", File(2, 2), 0, {0, 0, 0}, std::nullopt, 0, 0, 4, 0, std::nullopt, true},
        // Run counts 1, 3, 2: median 2. Pixels 3 x 4 = 12 at 4 bits: 6 bytes.
        {"OddNumberOfFrames",
         File(2, 2,
              {Record(1, {{1, 4}}), Record(2, {{1, 1}, {2, 1}, {1, 2}}),
               Record(1, {{3, 2}, {4, 2}})}),
         3,
         {2, 1, 0},
         cli::RunsPerFrame{1, 2, 3},
         0,
         0,
         4 + 3 + 10 + 5,
         6,
         6.0 / 22,
         true},
        // Run counts 1, 3, 2, 3: median 2.5; 3 x 1 x 4 pixels: 6 bytes.
        {"EvenNumberOfFramesAndColoursOutside",
         File(3, 1,
              {Record(4, {{1, 3}}), Record(1, {{1, 1}, {0x20, 1}, {1, 1}}),
               Record(1, {{0x30, 2}, {0x31, 1}}), Record(1, {{1, 1}, {2, 1}, {3, 1}})}),
         4,
         {3, 0, 1},
         cli::RunsPerFrame{1, 2.5, 3},
         3,
         2,
         4 + 6 + 7 + 5 + 7,
         6,
         6.0 / 29,
         true},
        // An odd number of pixels in all rounds up to a whole byte.
        {"OddPixelsRoundUp",
         File(3, 1, {Record(1, {{1, 3}})}),
         1,
         {1, 0, 0},
         cli::RunsPerFrame{1, 1, 1},
         0,
         0,
         7,
         2,
         2.0 / 7,
         true},
        {"EmptyFramesHaveNoRatio",
         File(0, 0, {{1}, {1}}),
         2,
         {2, 0, 0},
         cli::RunsPerFrame{0, 0, 0},
         0,
         0,
         6,
         0,
         std::nullopt,
         true},
        // With a problem the figures are those of the frames before it.
        {"FramesBeforeAProblem",
         File(2, 1, {Record(1, {{1, 2}}), Record(1, {{1, 3}})}),
         1,
         {1, 0, 0},
         cli::RunsPerFrame{1, 1, 1},
         0,
         0,
         7,
         1,
         1.0 / 7,
         false},
        {"ShortHeader", Bytes{1, 0}, 0, {0, 0, 0}, std::nullopt, 0, 0, 0, 0, std::nullopt, false},
    }),
    [](const ::testing::TestParamInfo<SummaryCase>& row) { return row.param.name; });

TEST(OneLine, ReplacesLineFeedsAndCarriageReturnsBySpaces) {
    const struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"", ""},        {"a.frn", "a.frn"},
        {"a\nb", "a b"}, {"a\r\nb\n", "a  b "},
        {"\r\r", "  "},  {std::string("tab\tand\0nul", 12), std::string("tab\tand\0nul", 12)},
    };
    // Every carriage return or line feed becomes one space, so "\r\n" gives two and the length
    // never changes. The last text is built with an explicit length because it contains a NUL: 11
    // characters and the closing NUL of the literal make 12, and both NULs and the tab stay as
    // they are.
    for (const auto& c : cases) {
        EXPECT_EQ(cli::OneLine(c.text), c.want) << cli::JsonString(c.text);
    }
}

TEST(JsonString, EscapesQuotesBackslashesControlsAndBadUtf8) {
    const struct {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"plain", "a.frn", "\"a.frn\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"controls", std::string("t\tn\n\x01\x7f", 6), "\"t\\u0009n\\u000a\\u0001\\u007f\""},
        {"utf-8 kept", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x9e",
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x9e\""},
        {"lone continuation byte", "a\x80z", "\"a\\ufffdz\""},
        {"cut sequence", "\xe2\x82", "\"\\ufffd\\ufffd\""},
        {"overlong slash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::JsonString(c.text), c.want) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The command lines, run as a user runs them.

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome RunWith(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    // Runs the command inside the test process with strings in place of the standard streams, so
    // both outputs can be compared as a whole. Files are still read and written in the working
    // folder of the test.
    const int code = cli::Run(args, out, err, false);
    return {code, out.str(), err.str()};
}

// Frame 1: 2 runs, counter width 1; frame 2: 1 run, width 2; frame 3:
// colour byte 0x20 in 3 runs. 3 frames of 4 x 2 at 4 bits: 12 bytes,
// against 4 + 5 + 4 + 7 = 20.
Bytes SampleFile() {
    return File(4, 2,
                {Record(1, {{1, 5}, {2, 3}}), Record(2, {{3, 8}}),
                 Record(1, {{0x20, 1}, {4, 6}, {0x20, 1}})});
}

// Frame 2 of the sample with a run one pixel too long.
Bytes BrokenSampleFile() {
    // The first record takes bytes 4 to 8, so the second starts at byte 9, the frame offset in the
    // expected JSON, and its run at byte 10, the offset in the messages. The third frame is intact
    // but is not reached.
    return File(4, 2,
                {Record(1, {{1, 5}, {2, 3}}), Record(2, {{3, 9}}),
                 Record(1, {{0x20, 1}, {4, 6}, {0x20, 1}})});
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;  // the whole of stderr, or its first line for a usage error
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

std::string FirstLine(const std::string& text) {
    // Keeps the line feed. If there is none, find gives npos, adding one wraps to zero, and the
    // result is empty, so a message without its line end does not match.
    return text.substr(0, text.find('\n') + 1);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        // The search goes on behind the inserted text, so a replacement that contains the searched
        // text is not replaced again. The searched text must not be empty, or it would be found
        // for ever.
        text.replace(at, from.size(), to);
    }
    return text;
}

// What decode says of the sample's frame 2, named name.
std::string SampleNote(const std::string& name) {
    return "framerun: 1 frame does not come back byte for byte through convert: " + name +
           " (1 has a counter width convert would not choose)\n";
}

// 7 frames of 17 x 1 with counters of two bytes; frame 4 needs 17 colours.
Bytes WideFile() {
    // The sizes in the expected output come from here: the header of 4 bytes, six records of 1 + 3
    // bytes and one of 1 + 17 * 3 make 80. At 4 bits, 7 * 17 = 119 pixels take 60 bytes, hence the
    // ratio of 0.75.
    Bytes file = File(17, 1);
    for (int t = 0; t < 7; ++t) {
        std::vector<ColourRun> runs;
        // This frame is lossy for two reasons, its seventeen colours and its wide counters. It
        // counts once among the 7 frames but appears under both causes, so the numbers in the
        // brackets add up to 8.
        if (t == 3) {
            for (std::uint8_t b = 0; b < 16; ++b) {
                runs.push_back({b, 1});
            }
            runs.push_back({0x20, 1});
        } else {
            runs.push_back({3, 17});
        }
        const Bytes record = RecordOfRuns(2, runs);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

class InfoAndDecodeCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(InfoAndDecodeCommands, PrintAndExitAsDocumented) {
    const CommandCase& c = GetParam();
    testing::FrameDir dir;
    // All files are made for every case, though a case reads one at most. This keeps the table to
    // arguments and expected output, and a new case can use any of them.
    dir.Write("sample.frn", SampleFile());
    dir.Write("broken.frn", BrokenSampleFile());
    dir.Write("short.frn", Bytes{4, 0, 2});
    dir.Write("first.frn", File(4, 2, {Record(1, {{1, 9}})}));
    dir.Write("empty.frn", File(0, 0, {{1}, {1}}));
    dir.Write("wide.frn", WideFile());
    std::vector<ColourRun> seventeen;
    for (std::uint8_t b = 0; b < 17; ++b) {
        seventeen.push_back({b, 1});
    }
    dir.Write("many.frn", OneFrameFile(17, 1, RecordOfRuns(1, seventeen)));
    // 16385 * 16384 is 268451840, one row more than the limit of 2^28 allows. Its single run
    // covers the frame exactly, so the size is the only thing wrong. limit.frn has exactly 2^28
    // pixels and no frames, which tests the limit without writing a picture of 128 MiB.
    dir.Write("huge.frn", File(16385, 16384, {Record(4, {{1, 16385u * 16384u}})}));
    dir.Write("limit.frn", File(16384, 16384));
    dir.Write("line\nbreak.frn", BrokenSampleFile());
    // Plain files that stand where a case wants its output folder, one of them with a line break
    // in its name.
    dir.Write("plain", Bytes{});
    fs::create_directory(dir.Path() / "folder");
    dir.Write("pl\nain", Bytes{});
    const Outcome r = RunWith(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    // A usage error prints the usage text after its message. Only the first line is compared, so a
    // change of the help does not touch the table; the check below makes sure the text is there at
    // all.
    EXPECT_EQ(c.code == cli::kExitUsage ? FirstLine(r.err) : r.err, c.err);
    if (c.code == cli::kExitUsage) {
        EXPECT_NE(r.err.find("framerun info [--json] FILE"), std::string::npos) << r.err;
    }
}

// The figures follow from SampleFile: the frames have 2, 1 and 3 runs, so the median is 2, and 12
// bytes of 4-bit pixels against 20 give 0.60. The lossy frame does not make the file bad, so the
// status is still ok.
const char* const kSampleInfo =
    "file:              sample.frn\n"
    "size:              20 bytes\n"
    "picture:           4 x 2 (8 pixels per frame)\n"
    "frames:            3\n"
    "counter widths:    1 (2 frames), 2 (1 frame)\n"
    "runs per frame:    min 1, median 2, max 3\n"
    "colour bytes > 15: 2 runs in 1 frame (colours outside the palette, kept as their red "
    "component)\n"
    "round trip:        1 frame does not come back byte for byte through decode and convert (1 "
    "has a counter width convert would not choose)\n"
    "compression:       0.60:1 against 4 bits per pixel (12 bytes of 4-bit pixels, 20 bytes in "
    "the file)\n"
    "status:            ok\n";

// The same facts as the text, with fixed keys: all three counter widths are listed even when a
// count is 0, and problem is null when there is none.
const char* const kSampleJson =
    "{\n"
    "  \"file\": \"sample.frn\",\n"
    "  \"size\": 20,\n"
    "  \"width\": 4,\n"
    "  \"height\": 2,\n"
    "  \"frames\": 3,\n"
    "  \"counter_widths\": {\"1\": 2, \"2\": 1, \"4\": 0},\n"
    "  \"runs_per_frame\": {\"min\": 1, \"median\": 2, \"max\": 3},\n"
    "  \"runs_outside_palette\": 2,\n"
    "  \"frames_outside_palette\": 1,\n"
    "  \"frames_not_reversible\": 1,\n"
    "  \"frames_over_16_colours\": 0,\n"
    "  \"frames_other_counter_width\": 1,\n"
    "  \"bytes_read\": 20,\n"
    "  \"four_bit_bytes\": 12,\n"
    "  \"compression_ratio\": 0.6,\n"
    "  \"ok\": true,\n"
    "  \"problem\": null\n"
    "}\n";

// The figures cover only the first frame: 4 bytes of pixels against 9 bytes read, not against the
// file size of 20. The note about frame sizes appears because a good frame comes before the bad
// one.
const char* const kBrokenInfo =
    "file:              broken.frn\n"
    "size:              20 bytes\n"
    "picture:           4 x 2 (8 pixels per frame)\n"
    "frames:            1 before the problem\n"
    "counter widths:    1 (1 frame)\n"
    "runs per frame:    min 2, median 2, max 2\n"
    "colour bytes > 15: none\n"
    "round trip:        every frame comes back byte for byte through decode and convert\n"
    "compression:       0.44:1 against 4 bits per pixel (4 bytes of 4-bit pixels, 9 bytes read)\n"
    "status:            frame 2 at byte 10: runs cover 9 pixels, want 8\n"
    "note: the file keeps no size per frame; a frame of another size than 4 x 2 at or before "
    "this one may be the cause\n";
// The ratio has the full precision of a double here, where the text rounds to 0.44. In the
// problem, offset is where the run is and frame_offset where its record begins.
const char* const kBrokenJson =
    "{\n"
    "  \"file\": \"broken.frn\",\n"
    "  \"size\": 20,\n"
    "  \"width\": 4,\n"
    "  \"height\": 2,\n"
    "  \"frames\": 1,\n"
    "  \"counter_widths\": {\"1\": 1, \"2\": 0, \"4\": 0},\n"
    "  \"runs_per_frame\": {\"min\": 2, \"median\": 2, \"max\": 2},\n"
    "  \"runs_outside_palette\": 0,\n"
    "  \"frames_outside_palette\": 0,\n"
    "  \"frames_not_reversible\": 0,\n"
    "  \"frames_over_16_colours\": 0,\n"
    "  \"frames_other_counter_width\": 0,\n"
    "  \"bytes_read\": 9,\n"
    "  \"four_bit_bytes\": 4,\n"
    "  \"compression_ratio\": 0.4444444444444444,\n"
    "  \"ok\": false,\n"
    "  \"problem\": {\"kind\": \"runs_overshoot\", \"offset\": 10, \"frame\": 2, \"frame_offset\": "
    "9, \"message\": \"frame 2 at byte 10: runs cover 9 pixels, want 8\"}\n"
    "}\n";

// Exit code 0 means done, 1 a problem with a file or folder, and 2 a wrong command line. A decode
// that loses something still exits with 0 and puts its note on stderr, so stdout holds only the
// line on what was written. Options may stand before or after the files, and -1 after --first is
// taken as its number.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoAndDecodeCommands,
    ::testing::ValuesIn(std::vector<CommandCase>{
        {"InfoOk", {"info", "sample.frn"}, 0, kSampleInfo, ""},
        {"InfoJsonOk", {"info", "--json", "sample.frn"}, 0, kSampleJson, ""},
        {"InfoJsonAfterTheFile", {"info", "sample.frn", "--json"}, 0, kSampleJson, ""},
        {"InfoProblem", {"info", "broken.frn"}, 1, kBrokenInfo, ""},
        {"InfoJsonProblem", {"info", "--json", "broken.frn"}, 1, kBrokenJson, ""},
        // No note on frame sizes: the first frame has the header's.
        {"InfoProblemInFirstFrame",
         {"info", "first.frn"},
         1,
         "file:              first.frn\n"
         "size:              7 bytes\n"
         "picture:           4 x 2 (8 pixels per frame)\n"
         "frames:            0 before the problem\n"
         "counter widths:    none\n"
         "runs per frame:    none\n"
         "colour bytes > 15: none\n"
         "round trip:        no frames\n"
         "compression:       none (no frames)\n"
         "status:            frame 1 at byte 5: runs cover 9 pixels, want 8\n",
         ""},
        {"InfoEmptyFrames",
         {"info", "empty.frn"},
         0,
         "file:              empty.frn\n"
         "size:              6 bytes\n"
         "picture:           0 x 0 (0 pixels per frame)\n"
         "frames:            2\n"
         "counter widths:    1 (2 frames)\n"
         "runs per frame:    min 0, median 0, max 0\n"
         "colour bytes > 15: none\n"
         "round trip:        every frame comes back byte for byte through decode and convert\n"
         "compression:       none (frames without pixels)\n"
         "status:            ok\n",
         ""},
        {"DecodeEmptyFrames",
         {"decode", "empty.frn", "out"},
         0,
         "framerun: wrote 2 frames to out (10000.bmp ... 10001.bmp)\n",
         ""},
        {"InfoShortHeader",
         {"info", "short.frn"},
         1,
         "file:              short.frn\n"
         "size:              3 bytes\n"
         "status:            header at byte 3: the file ends after 3 bytes, want at least 4\n",
         ""},
        {"InfoMissingFile",
         {"info", "missing.frn"},
         1,
         "",
         "framerun: cannot read missing.frn: No such file or directory\n"},
        {"InfoOfAFolder",
         {"info", "folder"},
         1,
         "",
         "framerun: cannot read folder: Is a directory\n"},
        {"InfoWithoutFile", {"info"}, 2, "", "framerun: info takes one FILE\n"},
        {"InfoWithTwoFiles", {"info", "a", "b"}, 2, "", "framerun: info takes one FILE\n"},
        {"InfoUnknownOption",
         {"info", "--yaml", "sample.frn"},
         2,
         "",
         "framerun: unknown option '--yaml'\n"},
        // Frame 2 of the sample has counters of two bytes for a run of 8
        // pixels: convert would write one.
        {"DecodeOk",
         {"decode", "sample.frn", "out"},
         0,
         "framerun: wrote 3 frames to out (10000.bmp ... 10002.bmp)\n",
         SampleNote("10001.bmp")},
        {"DecodeFirstNumber",
         {"decode", "--first", "-1", "sample.frn", "out"},
         0,
         "framerun: wrote 3 frames to out (-1.bmp ... 1.bmp)\n",
         SampleNote("0.bmp")},
        {"DecodeFirstNumberJoined",
         {"decode", "sample.frn", "out", "--first=5"},
         0,
         "framerun: wrote 3 frames to out (5.bmp ... 7.bmp)\n",
         SampleNote("6.bmp")},
        {"DecodeCreatesNestedFolders",
         {"decode", "sample.frn", "a/b/c"},
         0,
         "framerun: wrote 3 frames to a/b/c (10000.bmp ... 10002.bmp)\n",
         SampleNote("10001.bmp")},
        {"DecodeNamesFramesOfMoreThanSixteenColours",
         {"decode", "many.frn", "out"},
         0,
         "framerun: wrote 1 frame to out (10000.bmp)\n",
         "framerun: 1 frame does not come back byte for byte through convert: 10000.bmp (1 needs "
         "more than 16 colours and is an 8-bit picture)\n"},
        {"DecodeNamesTheFirstFiveFramesThatDoNotComeBack",
         {"decode", "wide.frn", "out"},
         0,
         "framerun: wrote 7 frames to out (10000.bmp ... 10006.bmp)\n",
         "framerun: 7 frames do not come back byte for byte through convert: 10000.bmp, "
         "10001.bmp, 10002.bmp, 10003.bmp, 10004.bmp and 2 more (1 needs more than 16 colours "
         "and is an 8-bit picture; 7 have a counter width convert would not choose)\n"},
        {"InfoCountsFramesThatDoNotComeBack",
         {"info", "wide.frn"},
         0,
         "file:              wide.frn\n"
         "size:              80 bytes\n"
         "picture:           17 x 1 (17 pixels per frame)\n"
         "frames:            7\n"
         "counter widths:    2 (7 frames)\n"
         "runs per frame:    min 1, median 1, max 17\n"
         "colour bytes > 15: 1 run in 1 frame (colours outside the palette, kept as their red "
         "component)\n"
         "round trip:        7 frames do not come back byte for byte through decode and convert "
         "(1 needs more than 16 colours: 8-bit pictures; 7 have a counter width convert would not "
         "choose)\n"
         "compression:       0.75:1 against 4 bits per pixel (60 bytes of 4-bit pixels, 80 bytes "
         "in the file)\n"
         "status:            ok\n",
         ""},
        {"DecodeRefusesFramesOfMoreThan2To28Pixels",
         {"decode", "huge.frn", "out"},
         1,
         "",
         "framerun: huge.frn: header at byte 0: frames of 268451840 pixels, want at most "
         "268435456 (the largest picture framerun reads)\n"},
        {"InfoCallsFramesOfMoreThan2To28PixelsAProblem",
         {"info", "huge.frn"},
         1,
         "file:              huge.frn\n"
         "size:              10 bytes\n"
         "picture:           16385 x 16384 (268451840 pixels per frame)\n"
         "frames:            0 before the problem\n"
         "counter widths:    none\n"
         "runs per frame:    none\n"
         "colour bytes > 15: none\n"
         "round trip:        no frames\n"
         "compression:       none (no frames)\n"
         "status:            header at byte 0: frames of 268451840 pixels, want at most 268435456 "
         "(the largest picture framerun reads)\n",
         ""},
        {"DecodeTakesFramesOf2To28Pixels",
         {"decode", "limit.frn", "out"},
         0,
         "framerun: wrote 0 frames to out\n",
         ""},
        // Names with line breaks: every message stays one line.
        {"InfoMissingFileWithLineBreaks",
         {"info", "no\nsuch\r.frn"},
         1,
         "",
         "framerun: cannot read no such .frn: No such file or directory\n"},
        {"InfoOfANameWithALineBreak",
         {"info", "line\nbreak.frn"},
         1,
         Replace(kBrokenInfo, "broken.frn", "line break.frn"),
         ""},
        {"DecodeProblemWithLineBreaks",
         {"decode", "line\nbreak.frn", "o\r\nut"},
         1,
         "",
         "framerun: line break.frn: frame 2 at byte 10: runs cover 9 pixels, want 8; wrote 1 "
         "frame before it to o  ut (10000.bmp)\n"},
        {"DecodeIntoAFolderWithALineBreak",
         {"decode", "empty.frn", "o\nut"},
         0,
         "framerun: wrote 2 frames to o ut (10000.bmp ... 10001.bmp)\n",
         ""},
        {"DecodeMissingFileWithALineBreak",
         {"decode", "mis\nsing.frn", "out"},
         1,
         "",
         "framerun: cannot read mis sing.frn: No such file or directory\n"},
        {"DecodeIntoAFileWithALineBreak",
         {"decode", "sample.frn", "pl\nain"},
         1,
         "",
         "framerun: pl ain is not a directory\n"},
        {"DecodeUnknownOptionWithALineBreak",
         {"decode", "--x\ny", "sample.frn", "out"},
         2,
         "",
         "framerun: unknown option '--x y'\n"},
        {"InfoUnknownOptionWithALineBreak",
         {"info", "--x\ry", "sample.frn"},
         2,
         "",
         "framerun: unknown option '--x y'\n"},
        {"DecodeProblem",
         {"decode", "broken.frn", "out"},
         1,
         "",
         "framerun: broken.frn: frame 2 at byte 10: runs cover 9 pixels, want 8; wrote 1 frame "
         "before it to out (10000.bmp)\n"},
        {"DecodeShortHeader",
         {"decode", "short.frn", "out"},
         1,
         "",
         "framerun: short.frn: header at byte 3: the file ends after 3 bytes, want at least 4\n"},
        {"DecodeMissingFile",
         {"decode", "missing.frn", "out"},
         1,
         "",
         "framerun: cannot read missing.frn: No such file or directory\n"},
        {"DecodeIntoAFile",
         {"decode", "sample.frn", "plain"},
         1,
         "",
         "framerun: plain is not a directory\n"},
        {"DecodeIntoAFolderUnderAFile",
         {"decode", "sample.frn", "plain/out"},
         1,
         "",
         "framerun: cannot create directory plain/out: Not a directory\n"},
        {"DecodeWithoutFolder",
         {"decode", "sample.frn"},
         2,
         "",
         "framerun: decode takes FILE OUTDIR\n"},
        {"DecodeFirstNotANumber",
         {"decode", "--first", "x1", "sample.frn", "out"},
         2,
         "",
         "framerun: --first is not a frame number: 'x1'\n"},
        {"DecodeFirstWithoutNumber",
         {"decode", "sample.frn", "out", "--first"},
         2,
         "",
         "framerun: option --first needs a frame number\n"},
        {"DecodeUnknownOption",
         {"decode", "-q", "sample.frn", "out"},
         2,
         "",
         "framerun: unknown option '-q'\n"},
    }),
    [](const ::testing::TestParamInfo<CommandCase>& row) { return row.param.name; });

TEST(DecodeCommand, NothingIsCreatedForAFileWithoutHeader) {
    testing::FrameDir dir;
    dir.Write("short.frn", Bytes{1});
    // One byte is not a whole header. The header has to be read before the output folder is
    // created, or a file that is no use would leave an empty folder behind.
    EXPECT_EQ(RunWith({"decode", "short.frn", "out"}).code, 1);
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

TEST(DecodeCommand, WriteFailureExits1WithThePathAndLeavesNoFileBehind) {
    testing::FrameDir dir;
    dir.Write("sample.frn", SampleFile());
    // A folder with something in it stands at the name of the second frame. A finished picture
    // cannot be renamed onto a folder, and the contents, checked at the end, show that nothing was
    // cleared away to make room.
    fs::create_directories(dir.Path() / "out" / "10001.bmp" / "inside");
    const Outcome r = RunWith({"decode", "sample.frn", "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "framerun: cannot write out/10001.bmp: Is a directory\n");
    EXPECT_EQ(r.out, "");
    // The first frame stays, as it was complete before the failure. The list also shows that the
    // temporary file of the second frame is gone.
    EXPECT_EQ(Names(dir.Path() / "out"), (std::vector<std::string>{"10000.bmp", "10001.bmp"}));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "out" / "10001.bmp" / "inside"));
}

// Blocks SIGINT and SIGTERM in this thread for the test's lifetime, so that
// a signal sent to the process waits for the command's own watcher.
class BlockedSignals {
  public:
    BlockedSignals() {
        // The set has to be emptied before signals are added to it. The old mask is kept so that
        // the destructor can put back exactly what was there. Threads started while the signals
        // are blocked inherit the mask.
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    ~BlockedSignals() {
        const timespec now{0, 0};
        // Takes signals still waiting before the mask is restored; otherwise a leftover SIGINT
        // would be delivered at that moment and end the test program. With a timeout of zero the
        // call returns a signal number, or -1 once none is left, which ends the loop.
        while (sigtimedwait(&set_, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    // A copy would restore the mask a second time, perhaps after other code had changed it.
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

  private:
    sigset_t set_{};
    sigset_t previous_{};
};

// Checks what an interrupted decode left in folder: whole frames
// 10000.bmp ... of fileSize bytes each, as many as the message says, and
// nothing else. Returns that number.
long CheckInterrupted(const Outcome& r, const fs::path& folder, std::uintmax_t fileSize) {
    EXPECT_EQ(r.code, cli::kExitInterrupted);
    EXPECT_EQ(r.out, "");
    std::smatch m;
    const bool matched =
        std::regex_match(r.err, m, std::regex("framerun: interrupted after (\\d+) frames\n"));
    EXPECT_TRUE(matched) << r.err;
    // The value -1 for a message that does not match keeps stol away from an empty match and makes
    // the loop below run zero times, so the later checks still run and report.
    const long done = matched ? std::stol(m[1]) : -1;
    std::vector<std::string> want;
    for (long i = 0; i < done; ++i) {
        want.push_back(std::to_string(10000 + i) + ".bmp");
        // A frame cut short would have another size. file_size throws if the file does not exist,
        // which fails the test as well.
        EXPECT_EQ(fs::file_size(folder / want.back()), fileSize);
    }
    // Comparing sorted names works because the numbers all have five digits, so the order of the
    // text is the order of the numbers.
    EXPECT_EQ(Names(folder), want);
    return done;
}

// 2048 x 2048 frames of one run each: 2 MiB at 4 bits, two blocks.
Bytes LargeFramesFile(int frames) {
    Bytes file = File(2048, 2048);
    for (int t = 0; t < frames; ++t) {
        // 2048 * 2048 is 4194304 pixels in one run, so the counter needs four bytes. A record is
        // only 6 bytes long, and thirty frames make a file of 184 bytes that decodes to 60 MiB of
        // pictures. The remainder by 16 keeps the colours in the palette.
        const Bytes record = Record(4, {{static_cast<std::uint8_t>(t % 16), 2048u * 2048u}});
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

TEST(DecodeCommand, SigintAndSigtermEndDecodeWithWholeFramesAndExit130) {
    constexpr int kFrames = 30;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        testing::FrameDir dir;
        dir.Write("large.frn", LargeFramesFile(kFrames));
        // Must come before the kill: while blocked, the signal stays pending until the command
        // takes it, where otherwise it would end the test program. Sending it ahead of the command
        // also avoids any waiting for the right moment. Being local to the loop, it clears up
        // before the next signal is tried.
        const BlockedSignals blocked;
        ::kill(::getpid(), signal);
        const Outcome r = RunWith({"decode", "large.frn", "out"});
        const long done =
            CheckInterrupted(r, dir.Path() / "out", LayoutIndexedBmp(2048, 2048, 4).fileSize);
        // Fewer than all frames must be done, or the signal had no effect. The number may be 0,
        // since the signal is already waiting when decode starts.
        EXPECT_LT(done, kFrames);
    }
}

TEST(DecodeFrames, AStopFlagAlreadySetWritesNothing) {
    testing::FrameDir dir;
    const std::atomic<bool> stop = true;
    // The second file has frames without pixels. WriteEmptyFile is given no stop flag, so decode
    // itself has to look at the flag before such a frame.
    for (const Bytes& file : {SampleFile(), File(0, 0, {{1}, {1}})}) {
        const cli::DecodeResult result = cli::DecodeFrames(file, dir.Path(), 10000, &stop);
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(result.framesWritten, 0u);
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
}

TEST(DecodeFrames, RefusesFramesOfMoreThan2To28PixelsBeforeWritingAny) {
    testing::FrameDir dir;
    const cli::DecodeResult result = cli::DecodeFrames(
        File(65535, 65535, {Record(4, {{1, 65535u * 65535u}})}), dir.Path(), 10000);
    EXPECT_EQ(result.framesWritten, 0u);
    ASSERT_TRUE(result.problem.has_value());
    EXPECT_EQ(result.problem->kind, ProblemKind::TooManyPixels);
    EXPECT_EQ(result.problem->Message(),
              "header at byte 0: frames of 4294836225 pixels, want at most 268435456 (the largest "
              "picture framerun reads)");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// Through the built executable, with a memory ceiling: a header claiming
// 65535 x 65535 in a 10-byte file is reported without allocating for it.
TEST(FrameRunCommandsEndToEnd, HugeHeaderInATinyFileFailsCleanlyWithLittleMemory) {
    testing::FrameDir dir;
    // After the header come the counter width 4, the colour 12 and a run of 1 pixel. At 4 bits a
    // picture of the claimed size would take about 2 GiB, so decoding must refuse it from the
    // header alone.
    dir.Write("huge.frn", File(65535, 65535, {{4, 12, 1, 0, 0, 0}}));
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines this macro, while Clang answers through __has_feature. That test stands in an
    // #if of its own because a compiler without __has_feature could not parse the call, even
    // behind a defined() in the same condition.
    constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kAddressSanitizer = true;
#else
    constexpr bool kAddressSanitizer = false;
#endif
#else
    constexpr bool kAddressSanitizer = false;
#endif
    // AddressSanitizer reserves far more address space than any ceiling
    // would allow; there the ceiling is its largest allocation instead.
    const std::string limit =
        kAddressSanitizer ? "ASAN_OPTIONS=max_allocation_size_mb=256:allocator_may_return_null=0 "
                          : "ulimit -v 262144; ";
    const struct {
        const char* args;
        int code;
        const char* err;
        const char* outContains;
    } cases[] = {
        {"decode huge.frn out", 1,
         "framerun: huge.frn: header at byte 0: frames of 4294836225 pixels, want at most "
         "268435456 (the largest picture framerun reads)\n",
         ""},
        {"info huge.frn", 1, "", "status:            header at byte 0: frames of 4294836225"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The limit goes in front so that it holds for the shell started by system and for the
        // program it runs, but not for the test itself. 262144 KiB are 256 MiB of address space,
        // far below what the claimed picture would need.
        const std::string command = limit + "'" + FRAMERUN_CLI_PATH + "' " + c.args +
                                    " >stdout.txt 2>stderr.txt </dev/null";
        const int status = std::system(command.c_str());
        // WEXITSTATUS has a meaning only for a process that exited by itself, so this has to be
        // asserted first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        const Bytes err = dir.Read("stderr.txt");
        const Bytes out = dir.Read("stdout.txt");
        EXPECT_EQ(std::string(err.begin(), err.end()), c.err);
        // An empty outContains is found in any text, so the decode case makes no claim about
        // stdout. For info the problem is part of the report on stdout and stderr stays empty.
        EXPECT_NE(std::string(out.begin(), out.end()).find(c.outContains), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

// A pipe at a frame's name is replaced, not opened: opening it for writing
// would wait for a reader for ever. Under a time limit, so that a wait
// fails the test instead of hanging it.
TEST(FrameRunCommandsEndToEnd, DecodeReplacesAPipeAndALinkAtFrameNames) {
    testing::FrameDir dir;
    dir.Write("sample.frn", SampleFile());
    dir.Write("elsewhere.bin", Bytes{7, 7});
    fs::create_directory(dir.Path() / "out");
    fs::create_symlink("../elsewhere.bin", dir.Path() / "out" / "10000.bmp");
    // A pipe without a reader blocks whoever opens it for writing. The timeout command ends the
    // program after 20 seconds and exits with a code other than 0, so such a wait fails the check
    // of the exit code.
    ASSERT_EQ(::mkfifo((dir.Path() / "out" / "10001.bmp").c_str(), 0644), 0);
    const std::string command = std::string("timeout 20 '") + FRAMERUN_CLI_PATH +
                                "' decode sample.frn out >/dev/null 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("elsewhere.bin"), (Bytes{7, 7}));
    for (const char* name : {"10000.bmp", "10001.bmp", "10002.bmp"}) {
        // Asks about the name itself, not what a link points to, so a link or a pipe still in
        // place fails here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / "out" / name))) << name;
    }
    EXPECT_EQ(Names(dir.Path() / "out"),
              (std::vector<std::string>{"10000.bmp", "10001.bmp", "10002.bmp"}));
}

// A real signal to the executable while it writes a large frame: the frame
// is dropped, the frames before it stay whole, and no other file is left.
TEST(FrameRunCommandsEndToEnd, SigintWhileWritingALargeFrameLeavesOnlyWholeFrames) {
    testing::FrameDir dir;
    // 8192 x 8192 frames: 32 MiB each at 4 bits, written in 32 blocks.
    Bytes file = File(8192, 8192);
    // 8192 * 8192 is 67108864 pixels, within the limit of 2^28. The frames are this large so that
    // the signal has a good chance of arriving in the middle of one.
    for (int t = 0; t < 6; ++t) {
        const Bytes record = Record(4, {{static_cast<std::uint8_t>(t), 8192u * 8192u}});
        file.insert(file.end(), record.begin(), record.end());
    }
    dir.Write("large.frn", file);
    // The signal goes out once the first file has appeared in the folder.
    const std::string command =
        std::string("'") + FRAMERUN_CLI_PATH +
        "' decode large.frn out >stdout.txt 2>stderr.txt </dev/null & pid=$!; "
        "i=0; while [ -z \"$(ls -A out 2>/dev/null)\" ] && [ $i -lt 2000 ]; do "
        "sleep 0.005; i=$((i+1)); done; kill -INT $pid; wait $pid; exit $?";
    // The shell waits until out has any entry, at most 2000 times 5 ms, then sends the signal and
    // passes on the exit code of decode through wait. The listing includes names starting with a
    // dot. A background job of such a shell starts with SIGINT ignored, so the expected code also
    // shows that decode takes the signal in that state.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const Bytes err = dir.Read("stderr.txt");
    const Bytes out = dir.Read("stdout.txt");
    // Puts the results of the executable into the form that RunWith returns, so the same checks
    // serve both.
    const Outcome r{WEXITSTATUS(status), std::string(out.begin(), out.end()),
                    std::string(err.begin(), err.end())};
    CheckInterrupted(r, dir.Path() / "out", LayoutIndexedBmp(8192, 8192, 4).fileSize);
}

// A failed write (here the file size limit) leaves no file behind, and the
// message names the frame.
TEST(FrameRunCommandsEndToEnd, DecodeThatCannotWriteLeavesNoFileBehind) {
    testing::FrameDir dir;
    dir.Write("large.frn", LargeFramesFile(2));
    const std::string command = std::string("trap '' XFSZ; ulimit -f 100; '") + FRAMERUN_CLI_PATH +
                                "' decode large.frn out >/dev/null 2>stderr.txt </dev/null";
    // The file size limit is far below the 2 MiB of a picture. Going over it normally raises
    // SIGXFSZ, which would end the program; the trap makes the shell ignore it, the program
    // inherits that, and the write fails with "File too large" instead.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const Bytes err = dir.Read("stderr.txt");
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "framerun: cannot write out/10000.bmp: File too large\n");
    // The folder itself stays, as it was made before the first frame was written. The second frame
    // is not tried after the failure.
    EXPECT_TRUE(fs::is_empty(dir.Path() / "out"));
}

// The whole loop through the executable: convert, decode into a new folder,
// convert there, same bytes.
TEST(FrameRunCommandsEndToEnd, ConvertDecodeConvertGivesTheSameFile) {
    testing::FrameDir dir;
    for (int t = 0; t < 3; ++t) {
        std::vector<Colour> colours;
        for (int i = 0; i < 5 * 3; ++i) {
            // i % 5 is the column and i / 5 the row, so the colours are listed row by row as Bmp24
            // is given them in BmpFile.
            colours.push_back(Noise(i % 5, i / 5, t));
        }
        dir.Write(std::to_string(20 + t) + ".bmp", bmptest::Bmp24(5, 3, colours));
    }
    // The quotes keep a path with spaces in one piece for the shell.
    const std::string cli = std::string("'") + FRAMERUN_CLI_PATH + "' ";
    const std::string steps =
        cli + "convert -q 20 22 a.frn && " + cli + "info a.frn >/dev/null && " + cli +
        "decode --first 20 a.frn back >/dev/null && " + cli + "convert -q -C back 20 22 b.frn";
    // The steps are joined by &&, so the first one that fails stops the chain and its code is the
    // one checked below. Decoding starts at number 20 because the last step looks for 20.bmp to
    // 22.bmp in the folder back, where it also puts b.frn.
    const int status = std::system(steps.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("back/b.frn"), dir.Read("a.frn"));
}

}  // namespace
}  // namespace framerun
