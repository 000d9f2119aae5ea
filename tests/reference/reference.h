// The reference the converter is tested against: a frame file loaded whole
// (every pixel decoded at once, then reduced to the palette, as a bitmap
// class would) and encoded from the whole picture. The converter reads a
// band of rows at a time instead; the two must agree on every byte and every
// failure. Test code only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "conversion/frame_run/frame_record_bytes.h"
#include "framerun/palette.h"
#include "reference/frame_image.h"

namespace framerun::reference {

// The frame record of a frame file holding bytes, from the whole picture.
// Fails as the converter does.
frame_run::FrameRecordBytes WholeFrameRecord(std::span<const std::uint8_t> bytes);

// The colours of a frame file holding bytes as loaded, before reduction,
// rows top to bottom.
std::vector<colour::Colour> ColoursAsLoaded(std::span<const std::uint8_t> bytes);

// Loads the frame file of number from the current directory and reduces it
// to the palette.
FrameImage LoadFrame(std::int32_t number);

}  // namespace framerun::reference
