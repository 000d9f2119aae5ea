// Where everything of a contact sheet goes: which frames of a frame-run file
// it shows, in how many rows and columns, at what scale, with the border and
// the frame numbers between them.
#pragma once

#include <cstdint>
#include <optional>

#include "framerun/frame_run_reader.h"
#include "framerun/palette.h"

namespace framerun::readback {

// About this many frames are shown when --every is not given.
inline constexpr std::uint64_t kSheetTargetFrames = 24;
// The sheet is at most this many pixels wide when --scale is not given
// (unless one pixel per frame is wider still).
inline constexpr std::uint64_t kSheetTargetWidth = 2000;
inline constexpr std::uint32_t kSheetDefaultColumns = 6;
// The most a frame is enlarged: a cell's side stays within 32 bits.
inline constexpr std::uint32_t kSheetMaxZoom = 65535;
// Pixels of border around and between the frames, and its palette entry
// (silver, the light grey, which flat areas of frames use less often than
// the dark one).
inline constexpr std::uint32_t kSheetBorder = 2;
inline constexpr std::uint8_t kSheetBorderEntry = 7;
// With numbers: under each cell, a row of border and the five rows of the
// digits; the border and the space around the digits are then a dark slate
// blue that no frame colour has, its palette entry the one after the frames'
// largest colour byte (silver when that is 255), and the digits white.
inline constexpr std::uint32_t kSheetLabelHeight = 6;
inline constexpr std::uint8_t kSheetLabelInk = 15;
inline constexpr colour::Colour kSheetNumbersBorder = colour::MakeColour(0x38, 0x40, 0x58);

struct SheetOptions {
    std::optional<std::uint32_t> every;  // nothing: about kSheetTargetFrames shown
    std::uint32_t columns = kSheetDefaultColumns;
    std::optional<std::uint32_t> scale;  // nothing: at most kSheetTargetWidth wide
    // Above 1: frames enlarged, each pixel a zoom x zoom block, and scale
    // not used. At most kSheetMaxZoom.
    std::uint32_t zoom = 1;
    bool numbers = false;  // each frame's number (from 1) under its cell
    // The colours the indexes are drawn in.
    colour::Palette palette = colour::Palette::Format;
};

// Where everything of a sheet goes. The n-th frame shown (from 0) is frame
// n * every (from 0) of the file, in column n % columns and row n / columns;
// its top-left pixel is at (CellX(n), CellY(n)), and its pixel (x, y) is the
// frame's pixel (SourceX(x), SourceY(y)): the nearest one when it is shrunk
// (scale), the one it enlarges when it is enlarged (zoom). With numbers, the
// number of the frame (n * every + 1) is written under the cell, from its
// left edge, when it fits the cell's width.
struct SheetLayout {
    std::uint64_t every = 1;
    std::uint64_t shown = 0;
    std::uint64_t columns = 1;
    std::uint64_t rows = 0;
    std::uint32_t scale = 1;
    std::uint32_t zoom = 1;  // above 1 only when scale is 1
    std::uint32_t frameWidth = 0;
    std::uint32_t frameHeight = 0;
    std::uint32_t cellWidth = 0;    // frameWidth / scale rounded up, or frameWidth * zoom
    std::uint32_t cellHeight = 0;   // frameHeight / scale rounded up, or frameHeight * zoom
    std::uint32_t labelHeight = 0;  // kSheetLabelHeight with numbers, else 0
    std::uint8_t borderEntry = kSheetBorderEntry;
    std::uint64_t width = 0;
    std::uint64_t height = 0;

    std::uint64_t CellX(std::uint64_t n) const noexcept;
    std::uint64_t CellY(std::uint64_t n) const noexcept;
    std::uint32_t SourceX(std::uint32_t x) const noexcept;
    std::uint32_t SourceY(std::uint32_t y) const noexcept;
};

// The layout for frames frames (at least 1) of header's size (no side 0).
SheetLayout LayOutSheet(std::uint64_t frames, const frame_run::FrameRunHeader& header,
                        const SheetOptions& options);

}  // namespace framerun::readback
