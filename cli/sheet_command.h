// `framerun sheet [--every K] [--columns C] [--scale S] FILE OUT.png`: one
// palette PNG that shows every K-th frame of a frame-run file, C to a row,
// each at 1/S of its size, with a silver border around and between them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "conversion/colour/palette.h"
#include "conversion/frame_run/reader.h"

namespace framerun::cli {

// About this many frames are shown when --every is not given.
inline constexpr std::uint64_t kSheetTargetFrames = 24;
// The sheet is at most this many pixels wide when --scale is not given
// (unless one pixel per frame is wider still).
inline constexpr std::uint64_t kSheetTargetWidth = 2000;
inline constexpr std::uint32_t kSheetDefaultColumns = 6;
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
    bool numbers = false;                // each frame's number (from 1) under its cell
};

// Where everything of a sheet goes. The n-th frame shown (from 0) is frame
// n * every (from 0) of the file, in column n % columns and row n / columns;
// its top-left pixel is at (CellX(n), CellY(n)), and its pixel (x, y) is the
// frame's pixel (SourceX(x), SourceY(y)), the nearest one. With numbers, the
// number of the frame (n * every + 1) is written under the cell, from its
// left edge, when it fits the cell's width.
struct SheetLayout {
    std::uint64_t every = 1;
    std::uint64_t shown = 0;
    std::uint64_t columns = 1;
    std::uint64_t rows = 0;
    std::uint32_t scale = 1;
    std::uint32_t frameWidth = 0;
    std::uint32_t frameHeight = 0;
    std::uint32_t cellWidth = 0;    // frameWidth / scale, rounded up
    std::uint32_t cellHeight = 0;   // frameHeight / scale, rounded up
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

struct SheetResult {
    SheetLayout layout;
    std::uint64_t frames = 0;  // the whole frames before the end or a problem
    bool written = false;      // the sheet is at its path
    // The stop flag was seen: nothing written, but for a sheet written
    // through (standard output, a pipe, a device), which has its start.
    bool stopped = false;
    bool writtenThrough = false;
    // The problem the frames end at; nothing when the file was read to its
    // end. Frames before it are shown.
    std::optional<frame_run::ReadProblem> problem;
};

// Writes the sheet of a frame-run file to path as a palette PNG (the 16
// palette colours, and (b, 0, 0) up to the largest colour byte b above 15
// that a shown frame has), by the rules of OutputRule::Named: through a new
// file that replaces a regular one only once complete, or straight through
// to standard output ("-"), a pipe or a device. The source is read three
// times: to count the frames, for the colours of those shown, and to draw
// them. Without a whole frame before the end or a problem, nothing is
// written; a problem at the header (too short, frames of more than
// kMaxPicturePixels) is returned. Raises framerun::Exception when there is
// nothing to show (no frames, frames without pixels) or the sheet would
// have more than kMaxPicturePixels pixels, and PngWriteError when it cannot
// be written. A stop (the flag, or stopWake while a write waits for the
// output) abandons the sheet.
SheetResult WriteSheet(ByteSource& source, const std::string& path, const SheetOptions& options,
                       const std::atomic<bool>* stop = nullptr, int stopWake = -1);
SheetResult WriteSheet(std::span<const std::uint8_t> bytes, const std::string& path,
                       const SheetOptions& options, const std::atomic<bool>* stop = nullptr);

// Runs `sheet` with args after the word "sheet". Usage problems go to
// usageError, which prints them and gives the exit code.
int RunSheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const std::function<int(const std::string&)>& usageError);

}  // namespace framerun::cli
