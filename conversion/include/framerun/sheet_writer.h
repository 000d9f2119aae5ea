// Writing the contact sheet of a frame-run file: one palette PNG of chosen
// frames side by side (sheet_layout.h says where each goes), drawn a row of
// frames at a time. `framerun sheet` runs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "framerun/byte_source.h"
#include "framerun/frame_run_reader.h"
#include "framerun/sheet_layout.h"

namespace framerun::readback {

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
// colours of options.palette, and (b, 0, 0) up to the largest colour byte b above 15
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

}  // namespace framerun::readback
