// Whole pictures loaded and reduced to the palette by the reference bitmap:
// every variant pixel for pixel, the bitmap's own behaviour around loading
// and reduction, and a large picture with little data.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bmp/bmp_cases.h"
#include "framerun/failures.h"
#include "framerun/palette.h"
#include "reference/frame_image.h"
#include "reference/tbitmap.h"

namespace framerun {

using colour::Colour;
using colour::SystemPalette16;

using namespace reference;
namespace {

using namespace bmptest;

// Takes BMP bytes through the bitmap's whole path: LoadFromBytes, reduction by
// SetPixelFormat(pf4bit), then TakeFrame, which moves the result into a FrameImage. The expected
// colours are worked out pixel by pixel with Reduced, or left alone where a picture keeps its own
// table. The later tests fix what the bitmap does between those steps: empty input, repeated
// loads, a failed load and reads outside the picture. The last one checks that pixels without data
// get the same colour whether or not colours were read before reduction.
class PictureReduction : public ::testing::TestWithParam<Variant> {};

TEST_P(PictureReduction, ReducesEveryPixelToTheNearestPaletteColour) {
    const Variant& v = GetParam();
    std::vector<Colour> want;
    for (const Colour c : v.expected) {
        // A picture that keeps its own table must come through with its colours unchanged; any
        // other must match Reduced for each pixel.
        want.push_back(v.keepsOwnTable ? c : Reduced(c));
    }
    // Reduced straight after loading, and after the pixels were read once.
    for (const bool readFirst : {false, true}) {
        TBitmap bitmap;
        bitmap.LoadFromBytes(v.file);
        if (readFirst) {
            // The result is dropped on purpose: the call is here only so that every pixel is read
            // before the reduction, which must not change the outcome.
            LoadedColours(bitmap);
        }
        bitmap.SetPixelFormat(pf4bit);
        EXPECT_EQ(bitmap.PixelFormat(), pf4bit);
        EXPECT_EQ(LoadedColours(bitmap), want) << (readFirst ? "read first" : "reduced first");
        // Taken last, because TakeFrame leaves the bitmap empty and the colours above are read
        // from it.
        const FrameImage frame = bitmap.TakeFrame();
        ASSERT_EQ(frame.Width(), v.width);
        ASSERT_EQ(frame.Height(), v.height);
        for (int y = 0; y < frame.Height(); ++y) {
            for (int x = 0; x < frame.Width(); ++x) {
                EXPECT_EQ(frame.Pixels(x, y), want[static_cast<std::size_t>(y * v.width + x)]);
            }
        }
        for (const std::uint8_t index : frame.Indexes()) {
            // A frame's table has 16 colours, so an index of 16 or more would point past it even
            // though a byte can hold it.
            EXPECT_LT(index, 16);
        }
        if (!v.keepsOwnTable) {
            EXPECT_EQ(frame.Table(), SystemPalette16);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Uncompressed, PictureReduction,
                         ::testing::ValuesIn(UncompressedVariants()),
                         [](const auto& row) { return row.param.name; });
INSTANTIATE_TEST_SUITE_P(Rle, PictureReduction, ::testing::ValuesIn(RleVariants()),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// The bitmap's own behaviour around loading and reduction

TEST(Bitmap, EmptyFileGivesAnEmptyPictureAndFrame) {
    TBitmap bitmap;
    bitmap.LoadFromBytes({});
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    bitmap.SetPixelFormat(pf4bit);
    // With no pixels at all, even (0, 0) lies outside the picture and reads as black.
    EXPECT_EQ(bitmap.Pixels(0, 0), 0u);
    const FrameImage frame = bitmap.TakeFrame();
    EXPECT_EQ(frame.Width(), 0);
    EXPECT_EQ(frame.Height(), 0);
    EXPECT_TRUE(frame.Indexes().empty());
}

TEST(Bitmap, TakeFrameHandsOverAndLeavesTheBitmapEmpty) {
    const std::vector<Colour> colours = {0xFFFFFF, 0x000080, 0x123456, 0x00FF00};
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(2, 2, colours));
    bitmap.SetPixelFormat(pf4bit);
    const FrameImage frame = bitmap.TakeFrame();
    ASSERT_EQ(frame.Width(), 2);
    ASSERT_EQ(frame.Height(), 2);
    // Pixels run row by row from the top, so (1, 0) is the second colour and (0, 1) the third. The
    // second is expected back exactly, the third only as its nearest palette colour.
    EXPECT_EQ(frame.Pixels(1, 0), 0x000080u);
    EXPECT_EQ(frame.Pixels(0, 1), Reduced(0x123456));
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    // Taking a second time is allowed and gives an empty frame instead of a failure.
    EXPECT_EQ(bitmap.TakeFrame().Width(), 0);
}

TEST(Bitmap, TakeFrameReducesWhenNotYetReduced) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(1, 1, std::vector<Colour>{0x102030}));
    // No SetPixelFormat call comes first, so TakeFrame has to do the reduction itself.
    const FrameImage frame = bitmap.TakeFrame();
    ASSERT_EQ(frame.Width(), 1);
    EXPECT_EQ(frame.Pixels(0, 0), Reduced(0x102030));
}

TEST(Bitmap, DeviceFormatAfterReductionChangesNothing) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(2, 1, std::vector<Colour>{0x123456, 0xFEDCBA}));
    EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
    bitmap.SetPixelFormat(pf4bit);
    const std::vector<Colour> reduced = LoadedColours(bitmap);
    // Going back to pfDevice is ignored: the format stays pf4bit and the pixels stay reduced.
    bitmap.SetPixelFormat(pfDevice);
    EXPECT_EQ(bitmap.PixelFormat(), pf4bit);
    EXPECT_EQ(LoadedColours(bitmap), reduced);
    EXPECT_EQ(reduced, (std::vector<Colour>{Reduced(0x123456), Reduced(0xFEDCBA)}));
}

TEST(Bitmap, PixelsOutsideThePictureAreBlack) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(1, 1, std::vector<Colour>{0xFFFFFF}));
    EXPECT_EQ(bitmap.Pixels(0, 0), 0xFFFFFFu);
    EXPECT_EQ(bitmap.Pixels(1, 0), 0u);
    EXPECT_EQ(bitmap.Pixels(0, -1), 0u);
}

TEST(Bitmap, FailedLoadKeepsThePreviousPicture) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(1, 1, std::vector<Colour>{0xFFFFFF}));
    // One byte ends the file inside its two-byte signature, so the read fails before there is any
    // picture to replace the old one.
    EXPECT_THROW(bitmap.LoadFromBytes(Bytes{'B'}), EReadError);
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.Pixels(0, 0), 0xFFFFFFu);
}

TEST(Bitmap, LoadingAgainStartsOverUnreduced) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(1, 1, std::vector<Colour>{0x123456}));
    bitmap.SetPixelFormat(pf4bit);
    bitmap.LoadFromBytes(bmptest::Bmp24(2, 1, std::vector<Colour>{0x654321, 0x111111}));
    // The second load drops the pf4bit state too, otherwise the new colours would come back
    // reduced.
    EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
    EXPECT_EQ(LoadedColours(bitmap), (std::vector<Colour>{0x654321, 0x111111}));
}

// A few stored pixels in a picture that claims millions: the pixels the data
// never reaches take table entry 0, on the direct path to palette indexes as
// on the path through the colours as loaded.
TEST(BitmapMissingPixels, LargeClaimWithLittleDataFillsWithEntryZero) {
    for (const auto compression : {bmptest::kRgb, bmptest::kRle8}) {
        SCOPED_TRACE(compression);
        bmptest::BmpFields f;
        f.width = 4000;
        f.height = 3000;
        f.bitCount = 8;
        f.compression = compression;
        f.table = {0x0000FF, 0x00FF00, 0xFFFFFF};  // red, lime, white
        f.clrUsed = 3;
        if (compression == bmptest::kRgb) {
            // A positive height stores rows bottom-up, so these three bytes are pixels (0, 2999)
            // to (2, 2999).
            f.pixels = {1, 2, 1};  // the start of the bottom row
        } else {
            const std::uint8_t values[] = {1, 2, 1};
            f.pixels = bmptest::RleStream(8).Absolute(values).EndOfBitmap().Data();
        }
        const auto bytes = bmptest::WriteBmp(f);

        TBitmap direct;
        direct.LoadFromBytes(bytes);
        direct.SetPixelFormat(pf4bit);
        const FrameImage frame = direct.TakeFrame();
        ASSERT_EQ(frame.Indexes().size(), 12'000'000u);
        // Indexes holds the top row first, so the bottom row starts at 2999 * 4000 = 11,996,000.
        const std::size_t bottom = 2999u * 4000u;
        EXPECT_EQ(frame.Indexes()[bottom], 10);  // lime
        EXPECT_EQ(frame.Indexes()[bottom + 1], 15);
        EXPECT_EQ(frame.Indexes()[bottom + 2], 10);
        std::size_t red = 0;
        for (const std::uint8_t index : frame.Indexes()) {
            // Index 12 is the palette's red, the colour of table entry 0. All but the three stored
            // pixels must have it: 11,999,997 of 12,000,000.
            red += index == 12 ? 1 : 0;
        }
        EXPECT_EQ(red, 12'000'000u - 3);

        TBitmap loaded;
        loaded.LoadFromBytes(bytes);
        // Reading before reducing takes the other path, through the loaded colours. Red, lime and
        // white are palette colours themselves, so the same values are expected before and after
        // the reduction.
        EXPECT_EQ(loaded.Pixels(0, 0), Colour{0x0000FF});
        EXPECT_EQ(loaded.Pixels(1, 2999), Colour{0xFFFFFF});
        loaded.SetPixelFormat(pf4bit);
        EXPECT_EQ(loaded.Pixels(3999, 0), Colour{0x0000FF});
        EXPECT_EQ(loaded.Pixels(2, 2999), Colour{0x00FF00});
    }
}

}  // namespace
}  // namespace framerun
