// `framerun info` and `framerun decode`, and the BMP files decode writes: the
// round trip convert -> decode -> convert, every problem with its message,
// and the command lines' outputs and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "bmp_writer.h"
#include "cli/cli.h"
#include "cli/decode_command.h"
#include "cli/info_command.h"
#include "conversion/bmp_file_writer.h"
#include "conversion/conversion_job.h"
#include "conversion/tbitmap.h"
#include "frame_dir.h"
#include "frame_run_bytes.h"

namespace framerun {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::File;
using testing::Record;

std::uint32_t U16At(const Bytes& b, std::size_t at) {
    return b.at(at) | (std::uint32_t{b.at(at + 1)} << 8);
}
std::uint32_t U32At(const Bytes& b, std::size_t at) {
    return U16At(b, at) | (U16At(b, at + 2) << 16);
}

// The colours of a picture file as the converter's bitmap loads them,
// before any reduction: rows top to bottom.
std::vector<Colour> LoadColours(const std::string& path, int& width, int& height) {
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
    return entry < 16 ? SystemPalette16[entry] : MakeColour(entry, 0, 0);
}

// ---------------------------------------------------------------------------
// The BMP files: layout, bytes, and what the converter's loader sees in them.

struct LayoutCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bitCount;
    std::uint32_t stride;
    std::uint32_t pixelOffset;
    std::uint32_t fileSize;
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class IndexedBmpLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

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

TEST(IndexedBmpLayout, RefusesAPictureBeyondFourGiB) {
    EXPECT_THROW(LayoutIndexedBmp(65536, 65536, 8), BmpWriteError);
    EXPECT_THROW(LayoutIndexedBmp(0x80000000u, 1, 4), BmpWriteError);
}

TEST(WriteIndexedBmp, Writes4BitRowsBottomUpHighNibbleFirst) {
    testing::FrameDir dir;
    // 3 x 2: top row 1 2 3, bottom row 15 0 9.
    const std::vector<Bytes> rows = {{1, 2, 3}, {15, 0, 9}};
    std::size_t next = 0;
    WriteIndexedBmp("p.bmp", 3, 2, 4, [&](std::span<std::uint8_t> row) {
        std::copy(rows[next].begin(), rows[next].end(), row.begin());
        ++next;
    });
    const Bytes file = dir.Read("p.bmp");
    Bytes want = {
        'B',  'M',  126, 0, 0,    0,    0, 0, 0, 0, 118, 0, 0, 0,  // file header
        40,   0,    0,   0, 3,    0,    0, 0, 2, 0, 0,   0,        // size, width, height
        1,    0,    4,   0, 0,    0,    0, 0, 8, 0, 0,   0,        // planes, bits, BI_RGB, image
        0x13, 0x0B, 0,   0, 0x13, 0x0B, 0, 0,                      // 2835 dots per metre
        16,   0,    0,   0, 0,    0,    0, 0};                     // 16 colours used
    for (const Colour c : SystemPalette16) {
        want.insert(want.end(), {BlueOf(c), GreenOf(c), RedOf(c), 0});
    }
    // The bottom row is stored first; each row padded to 4 bytes.
    want.insert(want.end(), {0xF0, 0x90, 0, 0, 0x12, 0x30, 0, 0});
    EXPECT_EQ(file, want);
    EXPECT_EQ(IndexedBmpHeaders(LayoutIndexedBmp(3, 2, 4)), Bytes(want.begin(), want.end() - 8));
}

TEST(WriteIndexedBmp, TableOf8BitsHoldsThePaletteThenRedComponents) {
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
    std::function<std::uint8_t(std::uint32_t x, std::uint32_t y)> entry;
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
};

class WriteIndexedBmpPicture : public ::testing::TestWithParam<PictureCase> {};

// Read back by the converter's own loader: every pixel at its place with the
// colour of its entry.
TEST_P(WriteIndexedBmpPicture, LoadsBackPixelForPixel) {
    const PictureCase& c = GetParam();
    testing::FrameDir dir;
    std::uint32_t y = 0;
    WriteIndexedBmp("p.bmp", c.width, c.height, c.bitCount, [&](std::span<std::uint8_t> row) {
        for (std::uint32_t x = 0; x < row.size(); ++x) {
            row[x] = c.entry(x, y);
        }
        ++y;
    });
    EXPECT_EQ(y, c.height);
    const Bytes file = dir.Read("p.bmp");
    EXPECT_EQ(file.size(), LayoutIndexedBmp(c.width, c.height, c.bitCount).fileSize);
    EXPECT_EQ(U16At(file, 28), c.bitCount);

    int width = 0;
    int height = 0;
    const std::vector<Colour> colours = LoadColours("p.bmp", width, height);
    ASSERT_EQ(width, static_cast<int>(c.width));
    ASSERT_EQ(height, static_cast<int>(c.height));
    std::size_t wrong = 0;
    for (std::uint32_t py = 0; py < c.height; ++py) {
        for (std::uint32_t px = 0; px < c.width; ++px) {
            const Colour want = EntryColour(c.entry(px, py));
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
             return static_cast<std::uint8_t>((x + 7 * y) % 16);
         }},
        {"EightBitEveryEntry", 16, 16, 8,
         [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x + 16 * y); }},
        // Rows of 2000 bytes: 600 of them take more than one 1 MiB block, so
        // the blocks must land in reverse order and reversed inside.
        {"SeveralBlocks4Bit", 4000, 600, 4,
         [](std::uint32_t x, std::uint32_t y) {
             return static_cast<std::uint8_t>((x / 3 + y) % 16);
         }},
        {"SeveralBlocks8Bit", 1500, 1000, 8,
         [](std::uint32_t x, std::uint32_t y) {
             return static_cast<std::uint8_t>((x + 3 * y) % 256);
         }},
    }),
    [](const ::testing::TestParamInfo<PictureCase>& row) { return row.param.name; });

TEST(WriteIndexedBmp, FailuresNameThePathAndTheCause) {
    testing::FrameDir dir;
    fs::create_directory(dir.Path() / "folder");
    fs::create_symlink("/dev/full", dir.Path() / "full.bmp");
    const auto black = [](std::span<std::uint8_t> row) { std::fill(row.begin(), row.end(), 0); };
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"no-such-folder/p.bmp", "cannot write no-such-folder/p.bmp: No such file or directory"},
        {"folder", "cannot write folder: Is a directory"},
        {"full.bmp", "cannot write full.bmp: No space left on device"},
    };
    for (const auto& c : cases) {
        try {
            WriteIndexedBmp(c.path, 2, 2, 4, black);
            ADD_FAILURE() << c.path << ": no BmpWriteError";
        } catch (const BmpWriteError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A device at the name is left where it is.
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "full.bmp"));
}

TEST(WriteIndexedBmp, APictureLeftUnfinishedIsRemoved) {
    testing::FrameDir dir;
    dir.Write("p.bmp", Bytes{1, 2, 3});
    int rows = 0;
    EXPECT_THROW(WriteIndexedBmp("p.bmp", 2, 3, 4,
                                 [&](std::span<std::uint8_t> row) {
                                     if (++rows == 2) {
                                         throw std::runtime_error("no second row");
                                     }
                                     std::fill(row.begin(), row.end(), 0);
                                 }),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.Path() / "p.bmp"));
}

// ---------------------------------------------------------------------------
// The round trip: convert, decode, convert again gives the same bytes.

using ColourAt = std::function<Colour(int x, int y, int t)>;

struct FrameSet {
    const char* name;
    int width;
    int height;
    std::int32_t first;
    int count;
    ColourAt colour;  // nothing: every frame file is empty (0 bytes)
    // The counter widths the frames should get: the set is chosen to
    // exercise them.
    std::vector<std::uint8_t> counterWidths;
    friend void PrintTo(const FrameSet& c, std::ostream* os) { *os << c.name; }
};

std::uint32_t Mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    return v ^ (v >> 16);
}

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
             const int at = y * 300 + x;
             if (t == 0) {
                 return at < 254    ? SystemPalette16[1]
                        : at == 254 ? SystemPalette16[2]
                                    : Noise(x, y, t);
             }
             if (t == 1) {
                 return at < 255    ? SystemPalette16[2]
                        : at == 255 ? SystemPalette16[3]
                                    : Noise(x, y, t);
             }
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

Bytes FrameFile(const FrameSet& set, int t) {
    if (!set.colour) {
        return {};
    }
    std::vector<Colour> colours;
    for (int y = 0; y < set.height; ++y) {
        for (int x = 0; x < set.width; ++x) {
            colours.push_back(set.colour(x, y, t));
        }
    }
    return bmptest::Bmp24(set.width, set.height, colours);
}

class DecodeRoundTrip : public ::testing::TestWithParam<FrameSet> {};

TEST_P(DecodeRoundTrip, ConvertingTheDecodedFramesGivesTheSameFile) {
    const FrameSet& set = GetParam();
    const std::int32_t last = set.first + set.count - 1;
    Bytes original;
    {
        testing::FrameDir source;
        for (int t = 0; t < set.count; ++t) {
            source.Write(std::to_string(set.first + t) + ".bmp", FrameFile(set, t));
        }
        ConvertFrames(set.first, last, "a.frn");
        original = source.Read("a.frn");
    }
    {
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
        if (set.width * set.height == 0) {
            EXPECT_TRUE(picture.empty()) << n;
        } else {
            ASSERT_GE(picture.size(), 30u);
            EXPECT_EQ(U16At(picture, 28), 4u) << n << ".bmp: palette frames are 4-bit";
        }
    }
    EXPECT_FALSE(fs::exists(decoded.Path() / (std::to_string(last + 1) + ".bmp")));

    ConvertFrames(set.first, last, "b.frn");
    EXPECT_EQ(decoded.Read("b.frn"), original);
}

INSTANTIATE_TEST_SUITE_P(FrameSets, DecodeRoundTrip, ::testing::ValuesIn(FrameSets()),
                         [](const ::testing::TestParamInfo<FrameSet>& row) {
                             return row.param.name;
                         });

// ---------------------------------------------------------------------------
// Decoding files the converter would not write, or cannot have written whole.

TEST(DecodeFrames, AFrameWithColourBytesAboveFifteenIsAn8BitPicture) {
    testing::FrameDir dir;
    // Frame 1 keeps to the palette; frame 2 holds 0xEF, the red component of
    // a colour outside it.
    const Bytes file = File(3, 1, {Record(1, {{12, 3}}), Record(1, {{0xEF, 2}, {1, 1}})});
    const cli::DecodeResult result = cli::DecodeFrames(file, dir.Path(), 7);
    EXPECT_EQ(result.framesWritten, 2u);
    EXPECT_FALSE(result.problem.has_value());

    const Bytes first = dir.Read("7.bmp");
    EXPECT_EQ(U16At(first, 28), 4u);
    const Bytes second = dir.Read("8.bmp");
    EXPECT_EQ(U16At(second, 28), 8u);
    EXPECT_EQ(U32At(second, 46), 256u);  // biClrUsed
    EXPECT_EQ(U32At(second, 10), 1078u);
    // Table entry 0xEF is blue 0, green 0, red 0xEF.
    EXPECT_EQ(Bytes(second.begin() + 54 + 4 * 0xEF, second.begin() + 58 + 4 * 0xEF),
              (Bytes{0, 0, 0xEF, 0}));
    EXPECT_EQ(Bytes(second.begin() + 1078, second.end()), (Bytes{0xEF, 0xEF, 1, 0}));

    int width = 0;
    int height = 0;
    EXPECT_EQ(LoadColours("8.bmp", width, height),
              (std::vector<Colour>{0x0000EF, 0x0000EF, SystemPalette16[1]}));
}

TEST(DecodeFrames, WritesTheFramesBeforeAProblemAndReturnsIt) {
    testing::FrameDir dir;
    const Bytes file =
        File(2, 1, {Record(1, {{1, 2}}), Record(1, {{2, 1}, {3, 1}}), Record(1, {{4, 3}})});
    const cli::DecodeResult result = cli::DecodeFrames(file, dir.Path(), 10000);
    EXPECT_EQ(result.framesWritten, 2u);
    ASSERT_TRUE(result.problem.has_value());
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
    std::array<std::uint64_t, 3> byWidth;
    std::optional<cli::RunsPerFrame> runs;
    std::uint64_t runsOutside;
    std::uint64_t framesOutside;
    std::uint64_t bytesRead;
    double fourBitBytes;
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
    ASSERT_EQ(s.runsPerFrame.has_value(), c.runs.has_value());
    if (c.runs) {
        EXPECT_EQ(s.runsPerFrame->min, c.runs->min);
        EXPECT_EQ(s.runsPerFrame->median, c.runs->median);
        EXPECT_EQ(s.runsPerFrame->max, c.runs->max);
    }
    EXPECT_EQ(s.runsOutsidePalette, c.runsOutside);
    EXPECT_EQ(s.framesOutsidePalette, c.framesOutside);
    EXPECT_EQ(s.bytesRead, c.bytesRead);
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
    return text.substr(0, text.find('\n') + 1);
}

class InfoAndDecodeCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(InfoAndDecodeCommands, PrintAndExitAsDocumented) {
    const CommandCase& c = GetParam();
    testing::FrameDir dir;
    dir.Write("sample.frn", SampleFile());
    dir.Write("broken.frn", BrokenSampleFile());
    dir.Write("short.frn", Bytes{4, 0, 2});
    dir.Write("first.frn", File(4, 2, {Record(1, {{1, 9}})}));
    dir.Write("empty.frn", File(0, 0, {{1}, {1}}));
    dir.Write("plain", Bytes{});
    fs::create_directory(dir.Path() / "folder");
    const Outcome r = RunWith(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(c.code == cli::kExitUsage ? FirstLine(r.err) : r.err, c.err);
    if (c.code == cli::kExitUsage) {
        EXPECT_NE(r.err.find("framerun info [--json] FILE"), std::string::npos) << r.err;
    }
}

const char* const kSampleInfo =
    "file:              sample.frn\n"
    "size:              20 bytes\n"
    "picture:           4 x 2 (8 pixels per frame)\n"
    "frames:            3\n"
    "counter widths:    1 (2 frames), 2 (1 frame)\n"
    "runs per frame:    min 1, median 2, max 3\n"
    "colour bytes > 15: 2 runs in 1 frame (colours outside the palette, kept as their red "
    "component)\n"
    "compression:       0.60:1 against 4 bits per pixel (12 bytes of 4-bit pixels, 20 bytes in "
    "the file)\n"
    "status:            ok\n";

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
    "  \"bytes_read\": 20,\n"
    "  \"four_bit_bytes\": 12,\n"
    "  \"compression_ratio\": 0.6,\n"
    "  \"ok\": true,\n"
    "  \"problem\": null\n"
    "}\n";

const char* const kBrokenInfo =
    "file:              broken.frn\n"
    "size:              20 bytes\n"
    "picture:           4 x 2 (8 pixels per frame)\n"
    "frames:            1 before the problem\n"
    "counter widths:    1 (1 frame)\n"
    "runs per frame:    min 2, median 2, max 2\n"
    "colour bytes > 15: none\n"
    "compression:       0.44:1 against 4 bits per pixel (4 bytes of 4-bit pixels, 9 bytes read)\n"
    "status:            frame 2 at byte 10: runs cover 9 pixels, want 8\n"
    "note: the file keeps no size per frame; a frame of another size than 4 x 2 cannot be split "
    "from its neighbours and reads as a problem at or after its start\n";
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
    "  \"bytes_read\": 9,\n"
    "  \"four_bit_bytes\": 4,\n"
    "  \"compression_ratio\": 0.4444444444444444,\n"
    "  \"ok\": false,\n"
    "  \"problem\": {\"kind\": \"runs_overshoot\", \"offset\": 10, \"frame\": 2, \"frame_offset\": "
    "9, \"message\": \"frame 2 at byte 10: runs cover 9 pixels, want 8\"}\n"
    "}\n";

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
        {"DecodeOk",
         {"decode", "sample.frn", "out"},
         0,
         "framerun: wrote 3 frames to out (10000.bmp ... 10002.bmp)\n",
         ""},
        {"DecodeFirstNumber",
         {"decode", "--first", "-1", "sample.frn", "out"},
         0,
         "framerun: wrote 3 frames to out (-1.bmp ... 1.bmp)\n",
         ""},
        {"DecodeFirstNumberJoined",
         {"decode", "sample.frn", "out", "--first=5"},
         0,
         "framerun: wrote 3 frames to out (5.bmp ... 7.bmp)\n",
         ""},
        {"DecodeCreatesNestedFolders",
         {"decode", "sample.frn", "a/b/c"},
         0,
         "framerun: wrote 3 frames to a/b/c (10000.bmp ... 10002.bmp)\n",
         ""},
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
    EXPECT_EQ(RunWith({"decode", "short.frn", "out"}).code, 1);
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

TEST(DecodeCommand, WriteFailureExits1WithThePath) {
    testing::FrameDir dir;
    dir.Write("sample.frn", SampleFile());
    fs::create_directory(dir.Path() / "out");
    fs::create_symlink("/dev/full", dir.Path() / "out" / "10001.bmp");
    const Outcome r = RunWith({"decode", "sample.frn", "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "framerun: cannot write out/10001.bmp: No space left on device\n");
    EXPECT_EQ(r.out, "");
}

// Through the built executable, with a memory ceiling: a header claiming
// 65535 x 65535 in a 10-byte file is reported without allocating for it.
TEST(FrameRunCommandsEndToEnd, HugeHeaderInATinyFileFailsCleanlyWithLittleMemory) {
    testing::FrameDir dir;
    dir.Write("huge.frn", File(65535, 65535, {{4, 12, 1, 0, 0, 0}}));
#if defined(__SANITIZE_ADDRESS__)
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
         "framerun: huge.frn: frame 1 at byte 10: the file ends with runs covering 1 pixel, want "
         "4294836225; wrote 0 frames before it to out\n",
         ""},
        {"info huge.frn", 1, "", "status:            frame 1 at byte 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command = limit + "'" + FRAMERUN_CLI_PATH + "' " + c.args +
                                    " >stdout.txt 2>stderr.txt </dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        const Bytes err = dir.Read("stderr.txt");
        const Bytes out = dir.Read("stdout.txt");
        EXPECT_EQ(std::string(err.begin(), err.end()), c.err);
        EXPECT_NE(std::string(out.begin(), out.end()).find(c.outContains), std::string::npos);
    }
    EXPECT_TRUE(fs::is_empty(dir.Path() / "out"));
}

// The whole loop through the executable: convert, decode into a new folder,
// convert there, same bytes.
TEST(FrameRunCommandsEndToEnd, ConvertDecodeConvertGivesTheSameFile) {
    testing::FrameDir dir;
    for (int t = 0; t < 3; ++t) {
        std::vector<Colour> colours;
        for (int i = 0; i < 5 * 3; ++i) {
            colours.push_back(Noise(i % 5, i / 5, t));
        }
        dir.Write(std::to_string(20 + t) + ".bmp", bmptest::Bmp24(5, 3, colours));
    }
    const std::string cli = std::string("'") + FRAMERUN_CLI_PATH + "' ";
    const std::string steps =
        cli + "convert -q 20 22 a.frn && " + cli + "info a.frn >/dev/null && " + cli +
        "decode --first 20 a.frn back >/dev/null && " + cli + "convert -q -C back 20 22 b.frn";
    const int status = std::system(steps.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("back/b.frn"), dir.Read("a.frn"));
}

}  // namespace
}  // namespace framerun
