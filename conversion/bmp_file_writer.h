// Writing frames out as uncompressed BMP files that the converter turns back
// into the records they came from: a 4-bit picture with a table made for the
// frame, or, for a frame that needs more than 16 colours, an 8-bit picture
// whose table starts with the 16 palette colours.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "conversion/errors.h"
#include "conversion/frn_reader.h"
#include "conversion/palette.h"

namespace framerun {

inline constexpr std::uint32_t kBmpFileHeaderSize = 14;
inline constexpr std::uint32_t kBmpInfoHeaderSize = 40;

// Where everything of an uncompressed bottom-up BMP of 4 or 8 bits goes.
struct IndexedBmpLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitCount = 4;      // 4 or 8
    std::uint32_t tableEntries = 0;  // 16 or 256
    std::uint32_t rowStride = 0;     // bytes per stored row, padded to 4
    std::uint32_t pixelOffset = 0;   // headers and table come first
    std::uint32_t fileSize = 0;
};

// The layout of a width x height picture of bitCount (4 or 8) bits. Raises
// BmpWriteError when the file would not fit the format's 32-bit sizes.
IndexedBmpLayout LayoutIndexedBmp(std::uint32_t width, std::uint32_t height,
                                  std::uint16_t bitCount);

// The palette table of bitCount bits: the 16 palette colours, and for 8 bits
// then (entry, 0, 0) for the entries 16 to 255, since a colour byte above 15
// is the red component of a colour outside the palette.
std::vector<Colour> IndexedBmpTable(std::uint16_t bitCount);

// The bytes before the pixels: file header, 40-byte info header, table. The
// table has the layout's number of entries.
std::vector<std::uint8_t> IndexedBmpHeaders(const IndexedBmpLayout& layout,
                                            std::span<const Colour> table);

// Fills its argument, width bytes, with the next row's pixel bytes, rows
// from top to bottom; each byte is a table entry (below 16 for 4 bits).
using RowSource = std::function<void(std::span<std::uint8_t> row)>;

enum class WriteOutcome {
    Written,
    Stopped,  // the stop flag was seen before the picture was complete
};

// Writes the picture to path: 4 bits per pixel with a table of 16 colours,
// 8 bits with 256. Rows are asked for top to bottom and stored bottom-up, a
// block at a time, so a picture never has to be held whole.
//
// The picture goes to a new file of its own beside path, which replaces
// whatever has that name once the picture is complete: a link or a pipe of
// that name is replaced, never written through, and no part of a picture is
// ever seen under its name. When stop is given and becomes true, the picture
// is abandoned between blocks of rows. A failure raises BmpWriteError; on a
// failure or a stop the new file is removed and anything at path is left as
// it was.
WriteOutcome WriteIndexedBmp(const std::string& path, std::uint32_t width, std::uint32_t height,
                             std::span<const Colour> table, const RowSource& nextRow,
                             const std::atomic<bool>* stop = nullptr);

// Puts a file of 0 bytes at path, which the converter reads as a frame
// without pixels, the same way: a new file that replaces the name. Raises
// BmpWriteError.
void WriteEmptyFile(const std::string& path);

// The two colours that the converter turns into colour byte b, so that two
// neighbouring runs of one byte can get colours of their own: for b up to
// 15 the palette colour first; the others lie outside the palette, with b as
// their red component.
std::array<Colour, 2> ColoursOfByte(std::uint8_t b);

// How one checked frame becomes a picture that the converter turns back
// into the frame's runs: each colour byte gets a table colour that gives it
// back, and two neighbouring runs of the same byte get two colours of that
// byte, so that they stay two runs. This takes at most 16 colours for every
// frame the converter writes; a frame that needs more becomes an 8-bit
// picture with IndexedBmpTable(8), which the converter reduces to the
// nearest palette colours.
class FramePicture {
  public:
    FramePicture(const FrameRecord& frame, const FrameRunHeader& header);

    // The table colours the frame needs: one per colour byte it uses, two
    // for a byte that two neighbouring runs share.
    std::uint32_t ColoursNeeded() const noexcept { return coloursNeeded_; }
    // 4, or 8 when the frame needs more than 16 colours.
    std::uint16_t BitCount() const noexcept { return coloursNeeded_ <= 16 ? 4 : 8; }
    const std::vector<Colour>& Table() const noexcept { return table_; }

    // Writes the picture as WriteIndexedBmp does; a frame without pixels
    // becomes a file of 0 bytes.
    WriteOutcome Write(const std::string& path, const std::atomic<bool>* stop = nullptr) const;

  private:
    FrameRecord frame_;
    FrameRunHeader header_;
    std::uint32_t coloursNeeded_ = 0;
    std::vector<Colour> table_;
    // For 4 bits, the table entries of each colour byte: the first, and the
    // second for the byte's neighbouring runs.
    std::array<std::array<std::uint8_t, 2>, 256> entries_{};
};

// The table colours FramePicture needs for frame, without building a table.
std::uint32_t ColoursNeeded(const FrameRecord& frame);

// Why converting the picture FramePicture writes would not give the frame's
// record back byte for byte.
struct RoundTripLoss {
    // More than 16 colours: an 8-bit picture, whose colours outside the
    // palette the converter reduces and whose neighbouring runs of one byte
    // it joins.
    bool overSixteenColours = false;
    // A counter width other than the converter's for the frame's longest
    // run (CounterWidth in run_record.h).
    bool counterWidth = false;

    bool Any() const noexcept { return overSixteenColours || counterWidth; }
};

RoundTripLoss CheckRoundTrip(const FrameRecord& frame);

// "cannot write out/10000.bmp: No space left on device".
class BmpWriteError : public Exception {
  public:
    using Exception::Exception;
};

}  // namespace framerun
