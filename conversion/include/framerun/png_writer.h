// Writing frames and other indexed pictures as PNG files: a palette picture
// of 4 or 8 bits per pixel, encoded a row at a time into a new file that
// replaces its name only once complete, as the BMP writer does.
//
// Part of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framerun/bmp_writer.h"
#include "framerun/failures.h"
#include "framerun/frame_run_reader.h"
#include "framerun/palette.h"

namespace framerun {
class PictureOutput;  // conversion/base/picture_output.h
}  // namespace framerun

namespace framerun::frame_run {

// Bits per pixel of a palette of this many entries: 4 up to 16, else 8.
std::uint8_t PngBitDepth(std::size_t paletteEntries) noexcept;

// Writes a width x height palette picture to path, 4 bits per pixel for a
// palette of up to 16 colours and 8 bits for up to 256. Rows are asked for
// top to bottom, one byte per pixel, each a palette entry; an entry past
// the palette raises std::invalid_argument. Both sizes must be at least 1.
//
// The picture goes to a new file beside path, which is renamed over path
// once complete: whatever has that name is replaced, never written through,
// and no part of a picture is ever seen under its name. When stop is given
// and becomes true, the picture is abandoned between rows. A failure raises
// PngWriteError; on a failure or a stop the new file is removed and anything
// at path is left as it was.
bmp::WriteOutcome WriteIndexedPng(const std::string& path, std::uint32_t width,
                                  std::uint32_t height, std::span<const colour::Colour> palette,
                                  const bmp::RowSource& nextRow,
                                  const std::atomic<bool>* stop = nullptr);
// The same into output, opened here, by its rules: when it is written
// through (standard output, a pipe, a device), a failure or a stop leaves
// what was written there. A wait for the output that its wake-up descriptor
// ends counts as a stop.
bmp::WriteOutcome WriteIndexedPng(PictureOutput& output, std::uint32_t width, std::uint32_t height,
                                  std::span<const colour::Colour> palette,
                                  const bmp::RowSource& nextRow,
                                  const std::atomic<bool>* stop = nullptr);

// The palette of a frame's PNG: the 16 colours of palette, and for a frame
// with colour bytes above 15 then (b, 0, 0) for every b from 16 to its
// largest byte, so that each pixel's palette entry is its colour byte.
std::vector<colour::Colour> FramePngPalette(const FrameRecord& frame,
                                            colour::Palette palette = colour::Palette::Format);

// Writes a checked frame as a PNG whose pixels are its colour bytes, with
// FramePngPalette. A PNG has at least one pixel, so a frame without pixels
// becomes a file of 0 bytes, as for a BMP (WriteEmptyFile).
bmp::WriteOutcome WriteFramePng(const FrameRecord& frame, const FrameRunHeader& header,
                                const std::string& path, const std::atomic<bool>* stop = nullptr,
                                colour::Palette palette = colour::Palette::Format);

// "cannot write out/10000.png: No space left on device".
class PngWriteError : public Exception {
  public:
    explicit PngWriteError(const std::string& message)
        : Exception(FailureKind::WritePng, message) {}
};

}  // namespace framerun::frame_run
