// Encoding frame files straight into records, a band of rows at a time, must
// give exactly what loading the whole frame and encoding it gives: the same
// record bytes or the same failure, for every kind of picture, orientation,
// size (rows wider than a band included) and every way data can be cut
// short.
#include "conversion/frame_run/frame_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "conversion/bmp/header.h"
#include "conversion/frame_run/record_builder.h"
#include "framerun/byte_source.h"
#include "framerun/failures.h"
#include "framerun/frame_names.h"
#include "reference/reference.h"
#include "reference/tbitmap.h"
#include "reference/whole_frame_encoder.h"
#include "support/bmp_writer.h"
#include "support/run_values.h"
#include "support/temp_dir.h"

namespace framerun {

using colour::Colour;
using frame_run::FrameEncoder;
using frame_run::FrameRecordBytes;

using namespace reference;
namespace {

using bmptest::BmpFields;
using bmptest::PackRows;
using bmptest::WriteBmp;
using testkit::RunValues;
using Bytes = std::vector<std::uint8_t>;

// A record, or the failure's type and message.
struct Outcome {
    Bytes record;
    std::string failure;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* os) {
    if (!outcome.failure.empty()) {
        *os << "failure " << outcome.failure;
    } else {
        *os << "record of " << outcome.record.size() << " bytes";
    }
}

template <typename Encode>
Outcome Attempt(Encode&& encode) {
    Outcome outcome;
    try {
        FrameRecordBytes record;
        encode(record);
        outcome.record.assign(record.begin(), record.end());
    } catch (const Exception& e) {
        outcome.failure = std::string(typeid(e).name()) + ": " + e.what();
    }
    return outcome;
}

// The record of the frame as a whole: loaded, reduced, then encoded.
Outcome WholeFrame(const Bytes& file) {
    return Attempt([&](FrameRecordBytes& record) {
        TBitmap bitmap;
        bitmap.LoadFromBytes(file);
        bitmap.SetPixelFormat(pf4bit);
        AppendFrameRecord(bitmap.TakeFrame(), record);
    });
}

Outcome Streamed(const Bytes& file) {
    FrameEncoder encoder;
    return Attempt([&](FrameRecordBytes& record) { encoder.EncodeBytes(file, record); });
}

struct Kind {
    const char* name;
    int bits;
    std::uint32_t compression = bmptest::kRgb;
    std::vector<std::uint32_t> masks;
    std::vector<Colour> table;
};

std::vector<Colour> Table(std::size_t entries, std::uint32_t seed) {
    std::vector<Colour> table;
    for (std::size_t i = 0; i < entries; ++i) {
        seed = seed * 1103515245u + 12345u;
        table.push_back(seed >> 8 & 0xFFFFFF);
    }
    return table;
}

std::vector<Kind> Kinds() {
    // A 4-bit table of its own: repeated colours share runs, colours off
    // the palette write their red byte; only 11 entries, so values past
    // them are black.
    std::vector<Colour> own = Table(11, 4);
    own[3] = own[1];
    own[5] = 0x0000FF;
    return {
        {"bits1", 1, bmptest::kRgb, {}, {0x000000, 0xFFFFFF}},
        {"bits2", 2, bmptest::kRgb, {}, Table(4, 2)},
        {"bits4OwnTable", 4, bmptest::kRgb, {}, own},
        {"bits8", 8, bmptest::kRgb, {}, Table(256, 8)},
        {"bits8ShortTable", 8, bmptest::kRgb, {}, Table(40, 9)},
        {"bits16", 16, bmptest::kRgb, {}, {}},
        {"bits16Masks565", 16, bmptest::kBitFields, {0xF800, 0x07E0, 0x001F}, {}},
        {"bits24", 24, bmptest::kRgb, {}, {}},
        {"bits32", 32, bmptest::kRgb, {}, {}},
        {"bits32Masks101010", 32, bmptest::kBitFields, {0x3FF00000, 0x000FFC00, 0x000003FF}, {}},
    };
}

std::uint32_t RangeOf(const Kind& kind) {
    if (kind.bits <= 8) {
        // Some values past a short table.
        return std::min<std::uint32_t>(1u << kind.bits,
                                       static_cast<std::uint32_t>(kind.table.size()) + 3);
    }
    return kind.bits == 16 ? 0x10000u : kind.bits == 24 ? 0x1000000u : 0xFFFFFFFFu;
}

// Values in runs of 1 to 6, a few bytes each in RLE data: long runs would
// make the file of a band hold millions of pixels.
std::vector<std::uint32_t> ShortRunValues(std::size_t count, std::uint32_t range,
                                          std::uint32_t seed) {
    std::vector<std::uint32_t> values;
    values.reserve(count);
    while (values.size() < count) {
        seed = seed * 1664525u + 1013904223u;
        const std::size_t run = std::min<std::size_t>(1 + (seed >> 28) % 6, count - values.size());
        values.insert(values.end(), run, (seed >> 8) % range);
    }
    return values;
}

Bytes Picture(const Kind& kind, int width, int height, bool topDown, std::uint32_t seed) {
    const bool rle = kind.compression == bmptest::kRle8 || kind.compression == bmptest::kRle4;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto values =
        rle ? ShortRunValues(count, RangeOf(kind), seed) : RunValues(count, RangeOf(kind), seed);
    BmpFields fields;
    fields.width = width;
    fields.height = topDown ? -height : height;
    fields.bitCount = static_cast<std::uint16_t>(kind.bits);
    fields.compression = kind.compression;
    fields.masks = kind.masks;
    fields.table = kind.table;
    fields.clrUsed = static_cast<std::uint32_t>(kind.table.size());
    fields.pixels = rle ? bmptest::PackRle(values, width, height, kind.bits)
                        : PackRows(values, width, height, kind.bits, topDown);
    return WriteBmp(fields);
}

struct Size {
    int width;
    int height;
};

// Small, several bands with a part band at the end, and rows wider than a
// band (read in pieces).
std::vector<Size> SizesFor(int bits) {
    std::vector<Size> sizes = {{1, 1}, {7, 5}, {33, 3}, {1920, 150}};
    const int wide = bits < 8 ? 2'200'001 / bits : 300'007 / (bits / 8);
    sizes.push_back({wide, 2});
    return sizes;
}

// Where a file is cut: nowhere, inside the headers, at the pixel data,
// inside a pixel, at a row's end, and a byte short of the end.
std::vector<std::size_t> CutsFor(const Bytes& file, std::size_t pixelStart, std::size_t stride) {
    const std::size_t size = file.size();
    std::vector<std::size_t> cuts = {size, 20, pixelStart, size - 1};
    if (size - pixelStart > 2 * stride) {
        cuts.push_back(pixelStart + stride);
        cuts.push_back(pixelStart + stride + stride / 2 + 1);
        cuts.push_back(size - stride - 1);
    }
    return cuts;
}

TEST(FrameEncoder, GivesTheWholeFrameRecordForEveryKindSizeAndCut) {
    int checked = 0;
    for (const Kind& kind : Kinds()) {
        for (const Size size : SizesFor(kind.bits)) {
            for (const bool topDown : {false, true}) {
                const Bytes file = Picture(kind, size.width, size.height, topDown,
                                           static_cast<std::uint32_t>(size.width + kind.bits));
                BmpFields probe;
                probe.bitCount = static_cast<std::uint16_t>(kind.bits);
                probe.masks = kind.masks;
                probe.table = kind.table;
                const std::size_t pixelStart = bmptest::PixelStart(probe);
                const std::size_t stride =
                    (static_cast<std::size_t>(size.width) * static_cast<std::size_t>(kind.bits) +
                     31) /
                    32 * 4;
                for (const std::size_t cut : CutsFor(file, pixelStart, stride)) {
                    const Bytes cutFile(file.begin(), file.begin() + static_cast<long>(cut));
                    const Outcome want = WholeFrame(cutFile);
                    ASSERT_EQ(Streamed(cutFile), want)
                        << kind.name << " " << size.width << "x" << size.height
                        << (topDown ? " top-down" : " bottom-up") << " cut at " << cut << " of "
                        << file.size();
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 300);
}

// With dithering, a frame is the colours the bitmap loads, reduced together
// (colour/dither.h); an uncompressed 4-bit frame keeps its own table. The
// outcome for each of dithers, from one load: reduced afresh, or, with
// sequence, by sequence[d], the reducer that reduced the frames before it.
std::vector<Outcome> DitheredWholeFrames(const Bytes& file, std::span<const colour::Dither> dithers,
                                         std::span<colour::PictureReducer> sequence = {}) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgb;
    // The failure, or the frame when it is not reduced.
    const Outcome loaded = Attempt([&](FrameRecordBytes& record) {
        SpanSource source(file);
        const bmp::BmpInfo info = bmp::ReadBmpInfo(source);
        TBitmap bitmap;
        bitmap.LoadFromBytes(file);
        if (info.KeepsOwnTable() || info.Empty()) {
            bitmap.SetPixelFormat(pf4bit);
            AppendFrameRecord(bitmap.TakeFrame(), record);
            return;
        }
        width = static_cast<std::uint32_t>(bitmap.Width());
        height = static_cast<std::uint32_t>(bitmap.Height());
        rgb.resize(std::size_t{width} * height * 3);
        std::size_t at = 0;
        for (int y = 0; y < bitmap.Height(); ++y) {
            for (int x = 0; x < bitmap.Width(); ++x, at += 3) {
                const Colour c = bitmap.Pixels(x, y);
                rgb[at] = colour::RedOf(c);
                rgb[at + 1] = colour::GreenOf(c);
                rgb[at + 2] = colour::BlueOf(c);
            }
        }
    });
    std::vector<Outcome> outcomes;
    for (std::size_t d = 0; d < dithers.size(); ++d) {
        if (!loaded.failure.empty() || rgb.empty()) {
            outcomes.push_back(loaded);
            continue;
        }
        outcomes.push_back(Attempt([&](FrameRecordBytes& record) {
            Bytes indexes(std::size_t{width} * height);
            if (sequence.empty()) {
                colour::PictureReducer(dithers[d]).Reduce(rgb, width, height, indexes);
            } else {
                sequence[d].Reduce(rgb, width, height, indexes);
            }
            frame_run::FrameRecordBuilder builder(
                record, frame_run::MakeRunKeys(colour::SystemPalette16).outputByte);
            builder.Add(indexes);
            builder.Finish();
        }));
    }
    return outcomes;
}

// The frame for dither as the next of a series that sequence reduced the
// frames before of, as the encoder of the series reduces them.
Outcome DitheredWholeFrame(const Bytes& file, colour::Dither dither,
                           colour::PictureReducer& sequence) {
    return DitheredWholeFrames(file, std::span(&dither, 1), std::span(&sequence, 1)).front();
}

TEST(FrameEncoder, DitheredFramesAreTheLoadedColoursReducedTogether) {
    int checked = 0;
    for (const colour::Dither dither : {colour::Dither::Ordered, colour::Dither::Diffusion}) {
        FrameEncoder encoder;
        encoder.SetDither(dither);
        // The frames of one size in turn: diffusion carries from each to
        // the next.
        colour::PictureReducer sequence(dither);
        for (const Kind& kind : Kinds()) {
            for (const bool topDown : {false, true}) {
                const Bytes file = Picture(kind, 37, 11, topDown, 5);
                for (const std::size_t cut : {file.size(), file.size() - 40}) {
                    const Bytes cutFile(file.begin(), file.begin() + static_cast<long>(cut));
                    ASSERT_EQ(Attempt([&](FrameRecordBytes& record) {
                                  encoder.EncodeBytes(cutFile, record);
                              }),
                              DitheredWholeFrame(cutFile, dither, sequence))
                        << kind.name << (topDown ? " top-down" : " bottom-up") << " cut at " << cut
                        << ", " << colour::NameOf(dither);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 40);
}

// Dithered frames read from files, where a file past 256 KiB is read a
// band of rows at a time. The kinds of picture convert reads, in colours off
// the palette, which dithering mixes.
struct DitheredKinds {
    Kind bits24{"bits24", 24, bmptest::kRgb, {}, {}};
    Kind bits32BitFields{"bits32BitFields", 32, bmptest::kBitFields, {0xFF0000, 0xFF00, 0xFF}, {}};
    Kind bits32Masks101010{
        "bits32Masks101010", 32, bmptest::kBitFields, {0x3FF00000, 0x000FFC00, 0x000003FF}, {}};
    Kind bits16Masks565{"bits16Masks565", 16, bmptest::kBitFields, {0xF800, 0x07E0, 0x001F}, {}};
    Kind bits8{"bits8", 8, bmptest::kRgb, {}, Table(256, 42)};
    Kind bits4OwnTable{"bits4OwnTable", 4, bmptest::kRgb, {}, Table(16, 41)};
    Kind bits1{"bits1", 1, bmptest::kRgb, {}, Table(2, 43)};
    Kind rle8{"rle8", 8, bmptest::kRle8, {}, Table(256, 44)};
    Kind rle4{"rle4", 4, bmptest::kRle4, {}, Table(16, 45)};
};

// The most rows of width pixels a file of this kind holds within 256 KiB,
// the size read whole at the first look.
int RowsReadWhole(const Kind& kind, int width, std::uint32_t seed) {
    constexpr std::size_t kWhole = 256 * 1024;
    const auto fits = [&](int rows) {
        return Picture(kind, width, rows, false, seed).size() <= kWhole;
    };
    int low = 1;  // fits
    int high = 2;
    while (fits(high)) {
        low = high;
        high *= 2;
    }
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return low;
}

constexpr std::array<colour::Dither, 3> kDithers = {colour::Dither::None, colour::Dither::Ordered,
                                                    colour::Dither::Diffusion};

// Writes the picture as 1.bmp and expects, with each dithering, the record
// of the whole picture reduced at once from encoding the file.
void ExpectWholePictureReduced(const testkit::TempDir& dir, const Kind& kind, Size size,
                               bool topDown, std::uint32_t seed) {
    const Bytes file = Picture(kind, size.width, size.height, topDown, seed);
    dir.Write("1.bmp", file);
    const std::vector<Outcome> wanted = DitheredWholeFrames(file, kDithers);
    for (std::size_t d = 0; d < kDithers.size(); ++d) {
        ASSERT_TRUE(wanted[d].failure.empty()) << wanted[d].failure;
        FrameEncoder encoder;
        encoder.SetDither(kDithers[d]);
        EXPECT_EQ(Attempt([&](FrameRecordBytes& record) { encoder.EncodeFile("1.bmp", record); }),
                  wanted[d])
            << kind.name << " " << size.width << "x" << size.height
            << (topDown ? " top-down" : " bottom-up") << ", " << file.size() << " bytes, "
            << colour::NameOf(kDithers[d]);
    }
}

// Each kind at the most rows read whole and a row more, read in bands (of
// fewer rows than stored ones for a kind of less than 24 bits, whose colours
// take more room) and, for 24 bits, several bands with a part band; in both
// orientations but for RLE pictures, which are bottom-up. A 1-bit file that
// fills 256 KiB holds two million pixels: those only past it.
struct DitheredBandCase {
    std::string name;
    Kind kind;
    int width;
    bool readWholeToo;
    bool manyBands;
    bool topDown;
};

void PrintTo(const DitheredBandCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<DitheredBandCase> DitheredBandCases() {
    const DitheredKinds kinds;
    const struct {
        const Kind& kind;
        int width;
        bool readWholeToo;
        bool manyBands;
    } table[] = {
        {kinds.bits24, 256, true, true},
        {kinds.bits32BitFields, 192, true, false},
        {kinds.bits32Masks101010, 192, true, false},
        {kinds.bits16Masks565, 384, true, false},
        {kinds.bits8, 768, true, false},
        {kinds.bits4OwnTable, 1536, true, false},
        {kinds.bits1, 2048, false, false},
        {kinds.rle8, 700, true, false},
        {kinds.rle4, 1400, true, false},
    };
    std::vector<DitheredBandCase> cases;
    for (const auto& t : table) {
        const bool rle =
            t.kind.compression == bmptest::kRle8 || t.kind.compression == bmptest::kRle4;
        for (const bool topDown : {false, true}) {
            if (!(topDown && rle)) {
                cases.push_back({std::string(t.kind.name) + (topDown ? "TopDown" : "BottomUp"),
                                 t.kind, t.width, t.readWholeToo, t.manyBands, topDown});
            }
        }
    }
    return cases;
}

class DitheredFrameBands : public ::testing::TestWithParam<DitheredBandCase> {};

TEST_P(DitheredFrameBands, GiveTheWholePictureReducedOnBothSidesOfTheBand) {
    const DitheredBandCase& c = GetParam();
    const auto seed = static_cast<std::uint32_t>(c.width + c.kind.bits);
    const int rows = RowsReadWhole(c.kind, c.width, seed);
    testkit::TempDir dir;
    for (const int height : {c.readWholeToo ? rows : 0, rows + 1, c.manyBands ? 2 * rows + 3 : 0}) {
        if (height > 0) {
            ExpectWholePictureReduced(dir, c.kind, {c.width, height}, c.topDown, seed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DitheredFrameBands, ::testing::ValuesIn(DitheredBandCases()),
                         [](const auto& row) { return row.param.name; });

// Full HD frames, and rows wider than a band (read in pieces), each in one
// orientation.
struct DitheredSizeCase {
    std::string name;
    Kind kind;
    Size size;
    bool topDown;
};

void PrintTo(const DitheredSizeCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<DitheredSizeCase> DitheredSizeCases() {
    const DitheredKinds kinds;
    return {
        {"bits24FullHdBottomUp", kinds.bits24, {1920, 1080}, false},
        {"bits8FullHdTopDown", kinds.bits8, {1920, 1080}, true},
        {"bits24WideRowsTopDown", kinds.bits24, {90'000, 3}, true},
        {"bits8WideRowsBottomUp", kinds.bits8, {270'000, 2}, false},
    };
}

class DitheredFrameSizes : public ::testing::TestWithParam<DitheredSizeCase> {};

TEST_P(DitheredFrameSizes, GiveTheWholePictureReduced) {
    const DitheredSizeCase& c = GetParam();
    testkit::TempDir dir;
    ExpectWholePictureReduced(dir, c.kind, c.size, c.topDown, 7);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DitheredFrameSizes, ::testing::ValuesIn(DitheredSizeCases()),
                         [](const auto& row) { return row.param.name; });

// An RLE8 picture whose data takes more than two reads of a band: absolute
// runs of changing values and a run on every row.
Bytes LongRle() {
    BmpFields fields;
    fields.width = 1020;
    fields.height = 700;
    fields.bitCount = 8;
    fields.compression = bmptest::kRle8;
    fields.table = Table(256, 22);
    bmptest::RleStream s(8);
    const auto values = RunValues(255, 256, 23);
    const std::vector<std::uint8_t> absolute(values.begin(), values.end());
    for (int row = 0; row < fields.height; ++row) {
        s.Absolute(absolute).Absolute(absolute).Run(200, static_cast<std::uint8_t>(row));
        s.Absolute(absolute).Absolute(absolute).EndOfLine();
    }
    fields.pixels = s.Data();
    return WriteBmp(fields);
}

TEST(FrameEncoder, DitheredRlePicturesAreTheirLoadedColoursReducedTogether) {
    const Bytes longRle = LongRle();
    const Bytes cut(longRle.begin(), longRle.begin() + 5000);
    for (const colour::Dither dither : {colour::Dither::Ordered, colour::Dither::Diffusion}) {
        FrameEncoder encoder;
        encoder.SetDither(dither);
        colour::PictureReducer sequence(dither);
        for (const Bytes* file : {&longRle, &cut}) {
            EXPECT_EQ(
                Attempt([&](FrameRecordBytes& record) { encoder.EncodeBytes(*file, record); }),
                DitheredWholeFrame(*file, dither, sequence))
                << file->size() << " bytes, " << colour::NameOf(dither);
        }
    }
}

TEST(FrameEncoder, GivesTheWholeFrameRecordForRlePictures) {
    // Runs, absolute runs, deltas, early ends of line and bitmap, runs past
    // the row's end, and a stream that just stops.
    const auto stream = [](int bits) {
        bmptest::RleStream s(bits);
        const std::vector<std::uint8_t> absolute = {1, 2, 3, 4, 5};
        s.Run(200, 0x12).Absolute(absolute).EndOfLine().Run(255, 0x34).Run(255, 0x34);
        s.Delta(5, 1).Run(9, 0x56).EndOfLine().Run(3, 0x78);
        return s.Data();
    };
    for (const int bits : {4, 8}) {
        BmpFields fields;
        fields.width = 300;
        fields.height = 4;
        fields.bitCount = static_cast<std::uint16_t>(bits);
        fields.compression = bits == 4 ? bmptest::kRle4 : bmptest::kRle8;
        fields.table = Table(bits == 4 ? 16 : 256, 21);
        fields.pixels = stream(bits);
        const Bytes whole = WriteBmp(fields);
        bmptest::RleStream ended(bits);
        ended.Bytes(fields.pixels).EndOfBitmap();
        fields.pixels = ended.Data();
        const Bytes withEnd = WriteBmp(fields);
        for (const Bytes& file : {whole, withEnd, Bytes(whole.begin(), whole.end() - 7)}) {
            const Outcome want = WholeFrame(file);
            ASSERT_TRUE(want.failure.empty()) << want.failure;
            EXPECT_EQ(Streamed(file), want) << "RLE" << bits << ", " << file.size() << " bytes";
        }
    }
    // Data longer than one read: absolute runs of changing values.
    const Bytes file = LongRle();
    ASSERT_GT(file.size(), 2u * 256 * 1024);
    const Outcome want = WholeFrame(file);
    ASSERT_TRUE(want.failure.empty()) << want.failure;
    EXPECT_EQ(Streamed(file), want);
}

TEST(FrameEncoder, LargeRlePicturesGiveTheRecordOfTheSamePixelsUncompressed) {
    // Past 2^24 pixels an RLE picture is decoded into a plane, not into the
    // changes of its rows: the same frame either way. A run, a delta and an
    // absolute run near the bottom; the rest left to value 0.
    BmpFields fields;
    fields.width = 4097;
    fields.height = 4097;
    fields.bitCount = 8;
    fields.table = Table(256, 24);
    bmptest::RleStream s(8);
    const std::vector<std::uint8_t> absolute = {3, 4, 5};
    s.Run(255, 1).Delta(10, 1).Absolute(absolute).EndOfBitmap();
    fields.compression = bmptest::kRle8;
    fields.pixels = s.Data();
    const Bytes rle = WriteBmp(fields);
    const auto width = static_cast<std::size_t>(fields.width);
    const std::size_t stride = (width + 3) / 4 * 4;
    Bytes pixels(stride * static_cast<std::size_t>(fields.height), 0);
    std::fill_n(pixels.begin(), 255, 1);  // stored row 0: the bottom row
    std::copy(absolute.begin(), absolute.end(),
              pixels.begin() + static_cast<long>(stride + 255 + 10));
    fields.compression = bmptest::kRgb;
    fields.pixels = std::move(pixels);
    const Bytes uncompressed = WriteBmp(fields);
    const Outcome want = Streamed(uncompressed);
    ASSERT_TRUE(want.failure.empty()) << want.failure;
    EXPECT_EQ(Streamed(rle), want);
}

TEST(FrameEncoder, FailsAsLoadingDoes) {
    BmpFields fields;
    fields.width = 4;
    fields.height = 4;
    fields.pixels = Bytes(48, 0);
    Bytes noMagic = WriteBmp(fields);
    noMagic[0] = 'X';
    fields.bitCount = 7;
    const Bytes badBits = WriteBmp(fields);
    fields.bitCount = 24;
    fields.width = 1 << 15;
    fields.height = 1 << 14;  // 2^29 pixels
    const Bytes tooLarge = WriteBmp(fields);
    for (const Bytes& file : {noMagic, badBits, tooLarge, Bytes{'B', 'M', 0}, Bytes{}}) {
        const Outcome want = WholeFrame(file);
        EXPECT_EQ(Streamed(file), want) << want.failure;
    }
    EXPECT_FALSE(WholeFrame(noMagic).failure.empty());
    EXPECT_EQ(WholeFrame(Bytes{}).record, Bytes{1});  // a 0-byte file: the empty frame
}

TEST(FrameEncoder, ClaimOfManyPixelsWithLittleDataIsOneRun) {
    // 2^28 claimed pixels in a file of a few bytes: the rows without data
    // are runs of black, not decoded pixel by pixel.
    for (const Size size : {Size{1 << 14, 1 << 14}, Size{1 << 28, 1}}) {
        BmpFields fields;
        fields.width = size.width;
        fields.height = size.height;
        fields.bitCount = 32;
        fields.pixels = Bytes(8, 0xFF);  // two white pixels
        FrameEncoder encoder;
        FrameRecordBytes record;
        encoder.EncodeBytes(WriteBmp(fields), record);
        const bool whiteFirst = size.height == 1;  // the top row is stored last otherwise
        Bytes want = {4};
        if (whiteFirst) {
            want.insert(want.end(), {15, 2, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0x0F});
        } else {
            want.insert(want.end(),
                        {0, 0x00, 0xC0, 0xFF, 0x0F, 15, 2, 0, 0, 0, 0, 0xFE, 0x3F, 0, 0});
        }
        EXPECT_EQ(Bytes(record.begin(), record.end()), want) << size.width << "x" << size.height;
    }
}

TEST(FrameEncoder, FilesGiveWhatTheirBytesGive) {
    // Through the file: reads at offsets, in record order, and files that
    // are missing or not frames.
    testkit::TempDir dir;
    std::vector<Bytes> files;
    for (const Kind& kind : Kinds()) {
        if (kind.bits == 24 || kind.bits == 4 || kind.bits == 1) {
            for (const Size size : SizesFor(kind.bits)) {
                files.push_back(Picture(kind, size.width, size.height, false, 5));
            }
        }
    }
    files.push_back(Bytes(files.back().begin(), files.back().end() - 1000));
    // RLE data read from the file in pieces, whole or cut short, and a small
    // RLE file read whole at the first look.
    const Bytes longRle = LongRle();
    files.push_back(longRle);
    files.push_back(Bytes(longRle.begin(), longRle.end() - 300000));
    files.push_back(Bytes(longRle.begin(), longRle.begin() + 5000));
    FrameEncoder encoder;
    FrameRecordBytes record = {42};  // records are appended
    for (std::size_t i = 0; i < files.size(); ++i) {
        dir.Write("1.bmp", files[i]);
        FrameRecordBytes loaded;
        AppendFrameRecord(LoadFrame(1), loaded);
        record.resize(1);
        encoder.EncodeFile("1.bmp", record);
        EXPECT_EQ(record[0], 42);
        EXPECT_TRUE(FrameRecordBytes(record.begin() + 1, record.end()) == loaded) << "file " << i;
    }
    std::filesystem::create_directory(dir.Path() / "2.bmp");
    for (const char* name : {"3.bmp", "2.bmp"}) {
        const Outcome outcome = Attempt([&](FrameRecordBytes& r) { encoder.EncodeFile(name, r); });
        EXPECT_EQ(outcome.failure,
                  std::string(typeid(EFOpenError).name()) + ": Cannot open file " + name);
        const int number = name[0] - '0';
        const Outcome loading =
            Attempt([&](FrameRecordBytes& r) { AppendFrameRecord(LoadFrame(number), r); });
        EXPECT_EQ(loading.failure, outcome.failure);
    }
}

// The pixels of a record of counter width 1, one index each.
Bytes IndexesOf(const Bytes& record) {
    Bytes indexes;
    for (std::size_t at = 1; at + 1 < record.size(); at += 2) {
        indexes.insert(indexes.end(), record[at + 1], record[at]);
    }
    return indexes;
}

// A row of colours, each with the index it gets in the format's palette and
// in the RGBI one: olive-ish and brown-ish are 6 in both, the others are
// nearer another index under RGBI (red to its dark red, grey 128 to light
// grey, grey 60 to dark grey, pale yellow to yellow), and the RGBI's blue is
// navy's index.
struct PaletteCase {
    Colour colour;
    std::uint8_t format;
    std::uint8_t rgbi;
};
constexpr std::array<PaletteCase, 7> kPaletteCases = {{
    {colour::MakeColour(128, 128, 0), 6, 6},
    {colour::MakeColour(170, 85, 0), 6, 6},
    {colour::MakeColour(255, 0, 0), 12, 4},
    {colour::MakeColour(128, 128, 128), 8, 7},
    {colour::MakeColour(60, 60, 60), 0, 8},
    {colour::MakeColour(255, 255, 128), 7, 14},
    {colour::MakeColour(0, 0, 0xAA), 1, 1},
}};

TEST(FrameEncoder, FramesAreReducedToThePaletteChosen) {
    std::vector<Colour> colours;
    std::vector<std::uint32_t> values;
    Bytes format;
    Bytes rgbi;
    for (std::size_t i = 0; i < kPaletteCases.size(); ++i) {
        colours.push_back(kPaletteCases[i].colour);
        values.push_back(static_cast<std::uint32_t>(i));
        format.push_back(kPaletteCases[i].format);
        rgbi.push_back(kPaletteCases[i].rgbi);
    }
    const int width = static_cast<int>(colours.size());
    const struct {
        const char* name;
        Bytes file;
    } kinds[] = {
        {"24-bit", bmptest::Bmp24(width, 1, colours)},
        {"8-bit table", bmptest::BmpWithTable(width, 1, 8, colours, values)},
    };
    for (const auto& kind : kinds) {
        for (const colour::Dither dither :
             {colour::Dither::None, colour::Dither::Ordered, colour::Dither::Diffusion}) {
            FrameEncoder encoder;
            encoder.SetDither(dither);
            const Outcome byDefault = Streamed(kind.file);
            ASSERT_TRUE(byDefault.failure.empty()) << byDefault.failure;
            if (dither == colour::Dither::None) {
                EXPECT_EQ(IndexesOf(byDefault.record), format) << kind.name;
            }
            FrameRecordBytes record;
            encoder.SetPalette(colour::Palette::Rgbi);
            encoder.EncodeBytes(kind.file, record);
            const Bytes indexes = IndexesOf(Bytes(record.begin(), record.end()));
            if (dither == colour::Dither::None) {
                EXPECT_EQ(indexes, rgbi) << kind.name;
            } else {
                // Dithered, a lone pixel of the RGBI's own blue keeps it.
                EXPECT_EQ(indexes.back(), 1) << kind.name << " " << colour::NameOf(dither);
            }
            encoder.SetPalette(colour::Palette::Format);
            record.clear();
            encoder.EncodeBytes(kind.file, record);
            const Outcome again{Bytes(record.begin(), record.end()), ""};
            if (dither == colour::Dither::None) {
                EXPECT_EQ(again.record, byDefault.record) << kind.name;
            }
        }
    }
}

// An uncompressed 4-bit frame keeps its own colours: each written as its
// place in the palette chosen, any other colour as its red component.
TEST(FrameEncoder, FourBitFramesWriteTheirOwnColoursByThePaletteChosen) {
    const auto& rgbiColours = colour::PaletteColours(colour::Palette::Rgbi);
    const std::vector<Colour> table(rgbiColours.begin(), rgbiColours.end());
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0; v < 16; ++v) {
        values.push_back(v);
    }
    const Bytes file = bmptest::BmpWithTable(16, 1, 4, table, values);
    FrameEncoder encoder;
    FrameRecordBytes record;
    encoder.SetPalette(colour::Palette::Rgbi);
    encoder.EncodeBytes(file, record);
    EXPECT_EQ(IndexesOf(Bytes(record.begin(), record.end())), Bytes(values.begin(), values.end()));
    // In the format's palette only black and white are among them.
    const Outcome format = Streamed(file);
    const Bytes redComponents = {0x00, 0x00, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0xAA,
                                 0x55, 0x55, 0x55, 0x55, 0xFF, 0xFF, 0xFF, 0x0F};
    EXPECT_EQ(IndexesOf(format.record), redComponents);
}

}  // namespace
}  // namespace framerun

namespace framerun {
namespace {

// ---------------------------------------------------------------------------
// Frames laid on a background by their alpha: the record of the 24-bit
// picture of the laid colours, worked out here channel by channel.

struct AlphaKind {
    const char* name;
    bmptest::HeaderKind header;
    std::uint32_t headerSize;  // 0: the header kind's own
    int bits;
    std::uint32_t compression;
    std::array<std::uint32_t, 4> masks;  // red, green, blue, alpha
};

// A channel value of a mask's width placed in it, and widened to 8 bits
// (4 and 8-bit channels: exact multiples).
std::uint32_t Placed(std::uint32_t value, std::uint32_t mask) {
    return value << std::countr_zero(mask);
}
std::uint8_t Widened(std::uint32_t value, std::uint32_t mask) {
    const std::uint32_t max = mask >> std::countr_zero(mask);
    return static_cast<std::uint8_t>(value * 255 / max);
}

// (value * alpha + under * (255 - alpha)) / 255 to the nearest.
std::uint8_t Laid(std::uint8_t value, std::uint8_t alpha, std::uint8_t under) {
    const double mixed = (value * alpha + under * (255.0 - alpha)) / 255.0;
    return static_cast<std::uint8_t>(mixed + 0.5);
}

struct AlphaPicture {
    Bytes file;                       // the picture with its alpha mask
    std::vector<Colour> own;          // each pixel's colour, alpha ignored
    std::vector<std::uint8_t> alpha;  // widened to 8 bits
};

// Pixels in runs of 1 to 5, alpha clear, opaque, half (128, or 8 of 15 for
// 4 bits: 136) or any, colours any.
AlphaPicture MakeAlphaPicture(const AlphaKind& kind, int width, int height, bool topDown,
                              std::uint32_t seed) {
    AlphaPicture picture;
    std::vector<std::uint32_t> raw;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    const auto& m = kind.masks;
    const std::uint32_t alphaMax = m[3] >> std::countr_zero(m[3]);
    while (raw.size() < count) {
        std::uint32_t value = 0;
        std::array<std::uint32_t, 3> channels{};
        for (std::size_t c = 0; c < 3; ++c) {
            channels[c] = next((m[c] >> std::countr_zero(m[c])) + 1);
            value |= Placed(channels[c], m[c]);
        }
        const std::uint32_t alphaChoice = next(5);
        const std::uint32_t alpha = alphaChoice == 0   ? 0
                                    : alphaChoice == 1 ? alphaMax
                                    : alphaChoice == 2 ? (alphaMax + 1) / 2
                                                       : next(alphaMax + 1);
        value |= Placed(alpha, m[3]);
        const Colour own = colour::MakeColour(
            Widened(channels[0], m[0]), Widened(channels[1], m[1]), Widened(channels[2], m[2]));
        for (std::uint32_t run = 1 + next(5); run > 0 && raw.size() < count; --run) {
            raw.push_back(value);
            picture.own.push_back(own);
            picture.alpha.push_back(Widened(alpha, m[3]));
        }
    }
    BmpFields fields;
    fields.header = kind.header;
    fields.headerSize = kind.headerSize;
    fields.width = width;
    fields.height = topDown ? -height : height;
    fields.bitCount = static_cast<std::uint16_t>(kind.bits);
    fields.compression = kind.compression;
    fields.masks.assign(m.begin(), m.end());
    fields.pixels = PackRows(raw, width, height, kind.bits, topDown);
    picture.file = WriteBmp(fields);
    return picture;
}

std::vector<Colour> LaidColours(const AlphaPicture& picture, Colour background) {
    std::vector<Colour> laid;
    for (std::size_t i = 0; i < picture.own.size(); ++i) {
        const Colour c = picture.own[i];
        const std::uint8_t a = picture.alpha[i];
        laid.push_back(colour::MakeColour(Laid(colour::RedOf(c), a, colour::RedOf(background)),
                                          Laid(colour::GreenOf(c), a, colour::GreenOf(background)),
                                          Laid(colour::BlueOf(c), a, colour::BlueOf(background))));
    }
    return laid;
}

Outcome Encoded(const Bytes& file, colour::Dither dither, std::optional<Colour> background) {
    FrameEncoder encoder;
    encoder.SetDither(dither);
    encoder.SetBackground(background);
    return Attempt([&](FrameRecordBytes& record) { encoder.EncodeBytes(file, record); });
}

TEST(FrameEncoder, LaysFramesWithAnAlphaMaskOnTheBackground) {
    using bmptest::HeaderKind;
    const AlphaKind kinds[] = {
        {"v4_argb32",
         HeaderKind::V4,
         0,
         32,
         bmptest::kBitFields,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"v5_rgba32",
         HeaderKind::V5,
         0,
         32,
         bmptest::kBitFields,
         {0xFF000000, 0xFF0000, 0xFF00, 0xFF}},
        {"info_alphabitfields32",
         HeaderKind::Info,
         0,
         32,
         bmptest::kAlphaBitFields,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"info56_argb32",
         HeaderKind::Info,
         56,
         32,
         bmptest::kBitFields,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"v5_argb4444",
         HeaderKind::V5,
         0,
         16,
         bmptest::kBitFields,
         {0x0F00, 0x00F0, 0x000F, 0xF000}},
    };
    // Small ones, and one of several bands.
    const Size sizes[] = {{1, 1}, {37, 11}, {300, 240}};
    const Colour backgrounds[] = {colour::SystemPalette16[0], colour::SystemPalette16[1],
                                  colour::SystemPalette16[13], colour::SystemPalette16[15]};
    std::uint32_t seed = 7;
    for (const AlphaKind& kind : kinds) {
        for (const Size size : sizes) {
            const bool topDown = seed % 2 == 0;
            const AlphaPicture picture =
                MakeAlphaPicture(kind, size.width, size.height, topDown, seed++);
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size.width) + " x " +
                         std::to_string(size.height) + (topDown ? " top-down" : " bottom-up"));
            // Without a background alpha is ignored: today's record.
            const Bytes own = bmptest::Bmp24(size.width, size.height, picture.own);
            EXPECT_EQ(Encoded(picture.file, colour::Dither::None, std::nullopt), Streamed(own));
            for (const Colour background : backgrounds) {
                const Bytes laid =
                    bmptest::Bmp24(size.width, size.height, LaidColours(picture, background));
                for (const colour::Dither dither :
                     {colour::Dither::None, colour::Dither::Ordered, colour::Dither::Diffusion}) {
                    EXPECT_EQ(Encoded(picture.file, dither, background),
                              Encoded(laid, dither, std::nullopt))
                        << "on " << std::hex << background << ", " << colour::NameOf(dither);
                }
            }
        }
    }
}

// A frame without an alpha mask is the same with a background as without:
// 32-bit pixels whose fourth byte is not alpha (BI_BITFIELDS after a 40-byte
// header, BI_RGB even with a V5 header's alpha mask), an alpha mask that
// cannot be one, and the other kinds.
TEST(FrameEncoder, ABackgroundLeavesFramesWithoutAnAlphaMaskAsTheyWere) {
    using bmptest::HeaderKind;
    const struct {
        const char* name;
        HeaderKind header;
        int bits;
        std::uint32_t compression;
        std::vector<std::uint32_t> masks;
        std::vector<Colour> table;
    } kinds[] = {
        {"info_bitfields32",
         HeaderKind::Info,
         32,
         bmptest::kBitFields,
         {0xFF0000, 0xFF00, 0xFF},
         {}},
        {"v5_rgb32", HeaderKind::V5, 32, bmptest::kRgb, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}},
        {"v5_odd_alpha",
         HeaderKind::V5,
         32,
         bmptest::kBitFields,
         {0xFF0000, 0xFF00, 0xFF, 0x81000000},
         {}},
        {"v5_bitfields565",
         HeaderKind::V5,
         16,
         bmptest::kBitFields,
         {0xF800, 0x07E0, 0x001F, 0},
         {}},
        {"info_rgb24", HeaderKind::Info, 24, bmptest::kRgb, {}, {}},
        {"info_bits8", HeaderKind::Info, 8, bmptest::kRgb, {}, Table(256, 3)},
    };
    std::uint32_t seed = 11;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        constexpr int kWidth = 41;
        constexpr int kHeight = 9;
        const std::uint32_t range = kind.bits == 8    ? 256u
                                    : kind.bits == 16 ? 0x10000u
                                    : kind.bits == 24 ? 0x1000000u
                                                      : 0xFFFFFFFFu;
        BmpFields fields;
        fields.header = kind.header;
        fields.width = kWidth;
        fields.height = kHeight;
        fields.bitCount = static_cast<std::uint16_t>(kind.bits);
        fields.compression = kind.compression;
        fields.masks = kind.masks;
        fields.table = kind.table;
        fields.pixels =
            PackRows(RunValues(kWidth * kHeight, range, seed++), kWidth, kHeight, kind.bits);
        const Bytes file = WriteBmp(fields);
        for (const colour::Dither dither : {colour::Dither::None, colour::Dither::Diffusion}) {
            const Outcome plain = Encoded(file, dither, std::nullopt);
            ASSERT_TRUE(plain.failure.empty()) << plain.failure;
            EXPECT_EQ(Encoded(file, dither, colour::SystemPalette16[13]), plain);
            EXPECT_EQ(Encoded(file, dither, colour::SystemPalette16[0]), plain);
        }
    }
}

}  // namespace
}  // namespace framerun
