// How a frame of a frame-run file becomes a BMP picture that the converter
// turns back into the record it came from: a 4-bit picture with a table made
// for the frame, or, for a frame that needs more than 16 colours, an 8-bit
// picture whose table starts with the 16 palette colours.
//
// `decode` writes frames with it (readback/decode_frames.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/base/layers.h"
#include "framerun/bmp_writer.h"
#include "framerun/frame_run_reader.h"
#include "framerun/palette.h"

namespace framerun::frame_run {

// The two colours that the converter, reducing to palette, turns into colour
// byte b, so that two neighbouring runs of one byte can get colours of their
// own: for b up to 15 the palette colour first; the others lie outside the
// palette, with b as their red component.
std::array<colour::Colour, 2> ColoursOfByte(std::uint8_t b,
                                            colour::Palette palette = colour::Palette::Format);

// How one checked frame becomes a picture that the converter turns back
// into the frame's runs: each colour byte gets a table colour that gives it
// back, and two neighbouring runs of the same byte get two colours of that
// byte, so that they stay two runs. This takes at most 16 colours for every
// frame the converter writes; a frame that needs more becomes an 8-bit
// picture with IndexedBmpTable(8), which the converter reduces to the
// nearest palette colours. The colours are those of a palette, and the
// converter reducing to the same palette gives the frame back.
class FramePicture {
  public:
    FramePicture(const FrameRecord& frame, const FrameRunHeader& header,
                 colour::Palette palette = colour::Palette::Format);

    // The table colours the frame needs: one per colour byte it uses, two
    // for a byte that two neighbouring runs share.
    std::uint32_t ColoursNeeded() const noexcept { return coloursNeeded_; }
    // 4, or 8 when the frame needs more than 16 colours.
    std::uint16_t BitCount() const noexcept { return coloursNeeded_ <= 16 ? 4 : 8; }
    const std::vector<colour::Colour>& Table() const noexcept { return table_; }

    // Writes the picture as WriteIndexedBmp does; a frame without pixels
    // becomes a file of 0 bytes.
    bmp::WriteOutcome Write(const std::string& path, const std::atomic<bool>* stop = nullptr) const;

  private:
    FrameRecord frame_;
    FrameRunHeader header_;
    std::uint32_t coloursNeeded_ = 0;
    std::vector<colour::Colour> table_;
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
    // run (CounterWidth in format.h).
    bool counterWidth = false;

    bool Any() const noexcept { return overSixteenColours || counterWidth; }
};

RoundTripLoss CheckRoundTrip(const FrameRecord& frame);

}  // namespace framerun::frame_run
