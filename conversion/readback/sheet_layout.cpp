/*
 * Works out the geometry of a contact sheet: which frames are shown, how many columns and rows
 * they take, how large a cell is and which frame pixel a cell pixel samples. LayOutSheet fixes the
 * numbers in order, each step resting on earlier ones, and the position and sampling methods then
 * answer from the finished layout.
 */
#include "framerun/sheet_layout.h"

#include <algorithm>

namespace framerun::readback {

using frame_run::FrameRunHeader;

namespace {

// b must be at least 1, and a + b - 1 must fit 64 bits.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

// The labels' rows and the sheet's height, once the cells are sized.
void FinishHeight(SheetLayout& layout, const SheetOptions& options) {
    layout.labelHeight = options.numbers ? kSheetLabelHeight : 0;
    layout.height = layout.rows * (std::uint64_t{layout.cellHeight} + layout.labelHeight) +
                    (layout.rows + 1) * kSheetBorder;
}

}  // namespace

// n counts the frames shown, left to right and then down, not the frames of the file.
std::uint64_t SheetLayout::CellX(std::uint64_t n) const noexcept {
    return kSheetBorder + (n % columns) * (std::uint64_t{cellWidth} + kSheetBorder);
}

std::uint64_t SheetLayout::CellY(std::uint64_t n) const noexcept {
    return kSheetBorder + (n / columns) * (std::uint64_t{cellHeight} + labelHeight + kSheetBorder);
}

std::uint32_t SheetLayout::SourceX(std::uint32_t x) const noexcept {
    if (zoom > 1) {
        return x / zoom;
    }
    // Takes the middle of each block of scale pixels. For a frame 10 wide at scale 4, cell pixels
    // 0, 1 and 2 sample 2, 6 and, held to the last pixel, 9.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{x} * scale + scale / 2, frameWidth - 1));
}

std::uint32_t SheetLayout::SourceY(std::uint32_t y) const noexcept {
    if (zoom > 1) {
        return y / zoom;
    }
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{y} * scale + scale / 2, frameHeight - 1));
}

SheetLayout LayOutSheet(std::uint64_t frames, const FrameRunHeader& header,
                        const SheetOptions& options) {
    SheetLayout layout;
    layout.frameWidth = header.width;
    layout.frameHeight = header.height;
    layout.every = options.every ? *options.every
                                 : std::max<std::uint64_t>(CeilDiv(frames, kSheetTargetFrames), 1);
    // 10 frames with every 4 show 3 of them (0, 4 and 8), which take 2 rows in 2 columns. frames
    // must be at least 1, since clamp needs a high bound no lower than its low one.
    layout.shown = CeilDiv(frames, layout.every);
    layout.columns = std::clamp<std::uint64_t>(options.columns, 1, layout.shown);
    layout.rows = CeilDiv(layout.shown, layout.columns);
    const auto widthAt = [&](std::uint64_t scale) {
        return layout.columns * CeilDiv(header.width, scale) + (layout.columns + 1) * kSheetBorder;
    };
    // A zoom above 1 wins over any scale given.
    if (options.zoom > 1) {
        // Enlarged: every frame pixel a block of zoom x zoom.
        layout.zoom = std::min(options.zoom, kSheetMaxZoom);
        layout.cellWidth = header.width * layout.zoom;
        layout.cellHeight = header.height * layout.zoom;
        layout.width =
            layout.columns * std::uint64_t{layout.cellWidth} + (layout.columns + 1) * kSheetBorder;
        FinishHeight(layout, options);
        return layout;
    }
    if (options.scale) {
        layout.scale = *options.scale;
    } else {
        // The smallest scale that fits; one pixel per frame when none does.
        layout.scale = std::max<std::uint32_t>(header.width, 1);
        // A larger s never widens the sheet, so the search can end at the first fit.
        for (std::uint32_t s = 1; s < header.width; ++s) {
            if (widthAt(s) <= kSheetTargetWidth) {
                layout.scale = s;
                break;
            }
        }
    }
    layout.cellWidth = static_cast<std::uint32_t>(CeilDiv(header.width, layout.scale));
    layout.cellHeight = static_cast<std::uint32_t>(CeilDiv(header.height, layout.scale));
    layout.width = widthAt(layout.scale);
    FinishHeight(layout, options);
    return layout;
}

}  // namespace framerun::readback
