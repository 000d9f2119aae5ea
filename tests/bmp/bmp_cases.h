// BMP pictures and their expected outcomes, shared by the tests of the BMP
// reader (header, row and RLE decoding, files on disk, reduction): every
// supported variant with the colours it loads as, and files broken on
// purpose with the size or failure they load as. Loading goes through the
// reference bitmap, which reads with the library's BMP layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "framerun/palette.h"
#include "reference/tbitmap.h"
#include "support/bmp_writer.h"

namespace framerun::bmptest {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Loading

// What loading gives: the size, or the exception's type and message.
std::string Outcome(const std::function<void(reference::TBitmap&)>& load);
std::string OutcomeOfBytes(const Bytes& bytes);
std::string OutcomeOfFile(const std::string& name);

inline const std::string kShort = "EReadError: Stream read error";
inline const std::string kInvalid = "EInvalidGraphic: Bitmap image is not valid";
inline const std::string kTooLarge =
    "EOSError 8: System Error.  Code: 8.\nNot enough memory resources are available to "
    "process this command.";

// The outcome of a picture that loads.
std::string Loaded(int width, int height);

// Colours as loaded, rows top to bottom.
std::vector<colour::Colour> LoadedColours(const reference::TBitmap& bitmap);

// The palette colour a colour reduces to.
colour::Colour Reduced(colour::Colour c);

// The colour of a direct pixel value, each channel found by its mask and
// widened to 8 bits in floating point.
colour::Colour FromMasks(std::uint32_t raw, std::uint32_t r, std::uint32_t g, std::uint32_t b);

std::vector<colour::Colour> RandomColours(std::mt19937& random, std::size_t count);

// ---------------------------------------------------------------------------
// Every supported variant, pixel for pixel

struct Variant {
    std::string name;
    Bytes file;
    int width = 0;
    int height = 0;
    std::vector<colour::Colour> expected;  // as loaded, rows top to bottom
    bool keepsOwnTable = false;            // uncompressed 4-bit: not reduced
    std::size_t pixelStart = 0;            // file offset of the pixel data
};

inline void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

// Every header kind, bit count, orientation and mask layout, uncompressed.
std::vector<Variant> UncompressedVariants();

// Table entry 0 of the RLE pictures, not black, so that pixels left at 0
// show.
inline constexpr colour::Colour kRleEntry0 = 0x123456;

// RLE4 and RLE8 pictures of 6 x 4: every escape, runs and absolute runs cut
// at the row's end, deltas, early ends and streams that just stop.
std::vector<Variant> RleVariants();

// ---------------------------------------------------------------------------
// Files broken on purpose

// A valid 2 x 2 8-bit picture with a 40-byte header and a 2-entry table.
BmpFields Valid8();
// Valid8 with a change.
BmpFields Valid(const std::function<void(BmpFields&)>& change);
Bytes With(const std::function<void(BmpFields&)>& change);

Bytes Cut(Bytes bytes, std::size_t size);
Bytes Patched32(Bytes bytes, std::size_t at, std::uint32_t value);

// A header that claims a size, with no pixel data, padded to 60 bytes.
Bytes Claims(std::int32_t width, std::int32_t height, std::uint16_t bits = 24);

struct OutcomeCase {
    std::string name;
    Bytes file;
    std::string want;
};

inline void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

// Failures with their messages, in the order a reader meets them, the size
// limit, and what is no failure.
std::vector<OutcomeCase> OutcomeCases();

}  // namespace framerun::bmptest
