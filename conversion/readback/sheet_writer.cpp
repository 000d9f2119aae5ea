/*
 * Draws a contact sheet of a frame run and writes it as an indexed PNG, without holding the whole
 * sheet in memory. WriteSheet goes over the source to count the frames, again to find the largest
 * colour byte shown, and once more to draw. The PNG writer asks for a row at a time through
 * SheetRows::Next, which decodes a row of frames into a band when it gets there. Frame pixels go
 * into the sheet as their colour bytes, so the palette needs an entry for each byte up to the
 * largest.
 */
#include "framerun/sheet_writer.h"

#include <algorithm>
#include <vector>

#include "conversion/base/picture_output.h"
#include "conversion/readback/sheet_digits.h"
#include "framerun/failures.h"
#include "framerun/png_writer.h"

namespace framerun::readback {

using bmp::WriteOutcome;
using colour::Colour;
using colour::MakeColour;
using colour::SystemPalette16;
using frame_run::CountFrames;
using frame_run::FrameRecord;
using frame_run::FrameRowDecoder;
using frame_run::FrameRunCount;
using frame_run::FrameRunHeader;
using frame_run::FrameRunReader;
using frame_run::kMaxPicturePixels;
using frame_run::WriteIndexedPng;

namespace {

// The colour bytes of a frame, as the largest of them.
std::uint8_t LargestByte(const FrameRecord& frame) {
    std::uint8_t largest = 0;
    // A frame with no run outside the palette gives 0 without a scan. That is enough for the
    // callers, which compare it with a top that starts at 15.
    if (frame.RunsOutsidePalette() > 0) {
        for (std::uint64_t i = 0; i < frame.RunCount(); ++i) {
            largest = std::max(largest, frame.RunAt(i).colour);
        }
    }
    return largest;
}

// Gives the sheet's rows top to bottom, a row of frames at a time: the
// frames of a row are decoded into a band as the first of its pixel rows is
// asked for: cellHeight rows, or, for frames enlarged, a row for each frame
// row, each giving zoom rows of the sheet.
class SheetRows {
  public:
    SheetRows(ByteSource& source, const SheetLayout& layout, std::uint8_t top)
        : reader_(source),
          layout_(layout),
          top_(top),
          bandRows_(layout.cellHeight / layout.zoom),
          band_(static_cast<std::size_t>(layout.width) * bandRows_, layout.borderEntry),
          frameRow_(layout.frameWidth) {}

    // Must be called once per sheet row, top to bottom: y_ alone records the place, and LoadBand
    // only reads forward.
    void Next(std::span<std::uint8_t> row) {
        const std::uint64_t pitch =
            std::uint64_t{layout_.cellHeight} + layout_.labelHeight + kSheetBorder;
        const std::uint64_t y = y_++;
        // The top border takes pitch, which falls past both cells and labels. With, say, a border
        // of 2, cells of 10 and labels of 6, pitch is 18: sheet row 2 starts the first band, row
        // 12 its labels and row 20 the second band.
        const std::uint64_t inBand = y < kSheetBorder ? pitch : (y - kSheetBorder) % pitch;
        if (inBand >= layout_.cellHeight) {
            std::fill(row.begin(), row.end(), layout_.borderEntry);
            if (inBand < std::uint64_t{layout_.cellHeight} + layout_.labelHeight) {
                DrawLabels(row, (y - kSheetBorder) / pitch,
                           static_cast<std::uint32_t>(inBand - layout_.cellHeight));
            }
            return;
        }
        const std::uint64_t bandRow = (y - kSheetBorder) / pitch;
        if (bandRow != loadedBand_) {
            LoadBand(bandRow);
        }
        // Integer division repeats a band row zoom times: at zoom 3, the first three sheet rows of
        // a band copy band row 0.
        const auto from =
            band_.begin() + static_cast<std::ptrdiff_t>(inBand / layout_.zoom * layout_.width);
        std::copy(from, from + static_cast<std::ptrdiff_t>(layout_.width), row.begin());
    }

  private:
    // Row labelRow of the numbers under band bandRow: a row of border, then
    // the digits' rows.
    void DrawLabels(std::span<std::uint8_t> row, std::uint64_t bandRow, std::uint32_t labelRow) {
        if (labelRow == 0) {
            return;
        }
        const std::uint64_t firstShown = bandRow * layout_.columns;
        const std::uint64_t endShown = std::min(firstShown + layout_.columns, layout_.shown);
        for (std::uint64_t n = firstShown; n < endShown; ++n) {
            // Frames are numbered from 1 by their place in the file: with every 4, the third cell
            // reads 2 * 4 + 1 = 9.
            const std::uint64_t number = n * layout_.every + 1;
            // A number too wide for its cell is left out whole; DrawNumberRow would cut it, and
            // 123 could read as 12.
            if (NumberWidth(number) <= layout_.cellWidth) {
                DrawNumberRow(row, layout_.CellX(n), layout_.cellWidth, number, labelRow - 1,
                              kSheetLabelInk);
            }
        }
    }

    void LoadBand(std::uint64_t bandRow) {
        // The last row of frames may not fill all its columns, and its empty cells must not show
        // the band before.
        std::fill(band_.begin(), band_.end(), layout_.borderEntry);
        const std::uint64_t firstShown = bandRow * layout_.columns;
        const std::uint64_t endShown = std::min(firstShown + layout_.columns, layout_.shown);
        for (std::uint64_t n = firstShown; n < endShown; ++n) {
            const std::uint64_t wanted = n * layout_.every;
            std::optional<FrameRecord> frame;
            // Reads past the frames between those shown and keeps the last one read. With every 4,
            // framesRead_ is 5 after frame 4 (counted from 0), so reaching frame 8 takes four
            // calls of Next.
            while (framesRead_ <= wanted) {
                frame = reader_.Next();
                ++framesRead_;
            }
            // The first passes saw every shown frame whole, and their colours.
            if (!frame || LargestByte(*frame) > top_) {
                // A byte above top_ would have no palette entry, or would show as the border's.
                throw Exception(FailureKind::FileRefused, "it changed while it was read");
            }
            DrawFrame(*frame, layout_.CellX(n));
        }
        loadedBand_ = bandRow;
    }

    void DrawFrame(const FrameRecord& frame, std::uint64_t left) {
        FrameRowDecoder rows(frame, reader_.Header());
        std::uint32_t sourceY = 0;
        for (std::uint32_t cy = 0; cy < bandRows_; ++cy) {
            const std::uint32_t wantY = layout_.zoom > 1 ? cy : layout_.SourceY(cy);
            // Rows come from the decoder in order, so those not sampled are decoded and dropped.
            // For 10 rows at scale 4, rows 2, 6 and 9 are kept, after 3, 4 and 3 calls of NextRow.
            while (sourceY <= wantY) {
                rows.NextRow(frameRow_);
                ++sourceY;
            }
            std::uint8_t* out = band_.data() + cy * layout_.width + left;
            for (std::uint32_t cx = 0; cx < layout_.cellWidth; ++cx) {
                out[cx] = frameRow_[layout_.SourceX(cx)];
            }
        }
    }

    FrameRunReader reader_;
    SheetLayout layout_;
    std::uint8_t top_;  // the largest colour byte the palette has
    // Declared before band_, whose size the constructor computes from it.
    std::uint32_t bandRows_;
    std::vector<std::uint8_t> band_;
    std::vector<std::uint8_t> frameRow_;
    std::uint64_t y_ = 0;
    std::uint64_t framesRead_ = 0;
    // No band has this number, so the first row of cells loads band 0.
    std::uint64_t loadedBand_ = UINT64_MAX;
};

}  // namespace

SheetResult WriteSheet(std::span<const std::uint8_t> bytes, const std::string& path,
                       const SheetOptions& options, const std::atomic<bool>* stop) {
    SpanSource source(bytes);
    return WriteSheet(source, path, options, stop);
}

SheetResult WriteSheet(ByteSource& source, const std::string& path, const SheetOptions& options,
                       const std::atomic<bool>* stop, int stopWake) {
    SheetResult result;
    const FrameRunCount counted = CountFrames(source);
    const FrameRunHeader& header = counted.header;
    result.frames = counted.frames;
    result.problem = counted.problem;
    // A problem after at least one whole frame does not stop the sheet; it is drawn from the
    // counted frames and the problem is returned with it.
    if (result.frames == 0) {
        if (result.problem) {
            return result;
        }
        throw Exception(FailureKind::FileRefused, "the file has no frames; no sheet written");
    }
    if (header.Pixels() == 0) {
        throw Exception(FailureKind::FileRefused,
                        "the frames have no pixels (" + std::to_string(header.width) + " x " +
                            std::to_string(header.height) + "); no sheet written");
    }
    result.layout = LayOutSheet(result.frames, header, options);
    const SheetLayout& layout = result.layout;
    // Each side is at least 1, so either is at most the product.
    if (layout.width > kMaxPicturePixels / layout.height) {
        // Compared by division because width times height could pass 64 bits.
        throw Exception(FailureKind::FileRefused, "a sheet of " + std::to_string(layout.width) +
                                                      " x " + std::to_string(layout.height) +
                                                      " pixels is more than " +
                                                      std::to_string(kMaxPicturePixels) +
                                                      "; choose a larger --every or --scale");
    }

    // The largest colour byte of the frames shown sizes the palette.
    std::uint8_t top = 15;
    FrameRunReader colours(source);
    for (std::uint64_t n = 0; n < result.frames; ++n) {
        const auto frame = colours.Next();
        if (!frame) {
            break;  // changed since it was counted: drawing finds out
        }
        // The same choice LoadBand makes, so frames left out do not enlarge the palette.
        if (n % layout.every == 0) {
            top = std::max(top, LargestByte(*frame));
        }
    }
    const std::array<Colour, 16>& drawnIn = colour::PaletteColours(options.palette);
    std::vector<Colour> palette(drawnIn.begin(), drawnIn.end());
    // Byte b gets entry b. The counter is wider than a byte, since one of eight bits would wrap at
    // top 255 and the loop would not end.
    for (unsigned b = 16; b <= top; ++b) {
        palette.push_back(MakeColour(static_cast<std::uint8_t>(b), 0, 0));
    }
    // The border gets its own entry after the last colour byte: with top 20, entry 21. At 255 all
    // 256 entries are taken and the border keeps the entry it had.
    if (options.numbers && top < 255) {
        result.layout.borderEntry = static_cast<std::uint8_t>(top + 1);
        palette.push_back(kSheetNumbersBorder);
    }

    // Built only once borderEntry is settled, because SheetRows copies the layout.
    SheetRows rows(source, layout, top);
    PictureOutput output(path, OutputRule::Named, stopWake);
    const WriteOutcome outcome = WriteIndexedPng(
        output, static_cast<std::uint32_t>(layout.width), static_cast<std::uint32_t>(layout.height),
        palette, [&rows](std::span<std::uint8_t> row) { rows.Next(row); }, stop);
    result.writtenThrough = output.WrittenThrough();
    result.stopped = outcome == WriteOutcome::Stopped;
    result.written = !result.stopped;
    return result;
}

}  // namespace framerun::readback
