#include "cli/sheet_command.h"

#include <algorithm>
#include <system_error>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/interrupt_watch.h"
#include "cli/numbers.h"
#include "cli/one_line.h"
#include "cli/sheet_digits.h"
#include "cli/subcommand.h"
#include "conversion/base/failures.h"
#include "conversion/base/input_file.h"
#include "conversion/base/output_target.h"
#include "conversion/frame_run/png_writer.h"
#include "conversion/readback/sheet_layout.h"

namespace framerun::cli {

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
using readback::kSheetBorder;
using readback::kSheetLabelInk;
using readback::kSheetNumbersBorder;
using readback::LayOutSheet;
using readback::SheetLayout;
using readback::SheetOptions;

namespace {

constexpr const char* kSheetHelp =
    "Usage: framerun sheet [--every K] [--columns C] [--scale S] [--numbers] FILE OUT.png\n"
    "\n"
    "Writes one contact sheet of the frame-run file FILE to OUT.png: every K-th\n"
    "frame from the first, C frames to a row, each at 1/S of its size (the\n"
    "nearest pixel), with 2 pixels of silver around and between them. The sheet is\n"
    "a palette PNG with the 16 palette colours (and (b, 0, 0) for colour bytes b\n"
    "above 15); it is written under a new name, then renamed over OUT.png.\n"
    "\n"
    "  --every K    show every K-th frame (default: about 24 frames shown)\n"
    "  --columns C  frames per row (default 6)\n"
    "  --scale S    show frames at 1/S of their size (default: the smallest S that\n"
    "               keeps the sheet at most 2000 pixels wide)\n"
    "  --numbers    write each frame's number (from 1) under it, white on a dark\n"
    "               slate border that no frame colour has\n"
    "\n"
    "When FILE has a problem, the sheet shows the frames before it and the problem\n"
    "is reported as info reports it. A sheet of more than 268435456 pixels is\n"
    "refused. SIGINT, SIGTERM or SIGHUP stops sheet without writing OUT.png.\n"
    "\n"
    "Exit status: 0 when the sheet shows the whole file, 1 on a problem in FILE or\n"
    "a failure to read or write, 2 on a usage error, 130 when interrupted (129 by\n"
    "SIGHUP).\n";

// A count given on the command line: decimal digits, 1 to 2147483647.
constexpr CountRange kSheetCount{0x7FFFFFFF, 10};

// The colour bytes of a frame, as the largest of them.
std::uint8_t LargestByte(const FrameRecord& frame) {
    std::uint8_t largest = 0;
    if (frame.RunsOutsidePalette() > 0) {
        for (std::uint64_t i = 0; i < frame.RunCount(); ++i) {
            largest = std::max(largest, frame.RunAt(i).colour);
        }
    }
    return largest;
}

// Gives the sheet's rows top to bottom, a row of frames at a time: the
// frames of a row are decoded into a band of cellHeight rows as the first
// of its pixel rows is asked for.
class SheetRows {
  public:
    SheetRows(ByteSource& source, const SheetLayout& layout, std::uint8_t top)
        : reader_(source),
          layout_(layout),
          top_(top),
          band_(static_cast<std::size_t>(layout.width) * layout.cellHeight, layout.borderEntry),
          frameRow_(layout.frameWidth) {}

    void Next(std::span<std::uint8_t> row) {
        const std::uint64_t pitch =
            std::uint64_t{layout_.cellHeight} + layout_.labelHeight + kSheetBorder;
        const std::uint64_t y = y_++;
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
        const auto from = band_.begin() + static_cast<std::ptrdiff_t>(inBand * layout_.width);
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
            const std::uint64_t number = n * layout_.every + 1;
            if (NumberWidth(number) <= layout_.cellWidth) {
                DrawNumberRow(row, layout_.CellX(n), layout_.cellWidth, number, labelRow - 1,
                              kSheetLabelInk);
            }
        }
    }

    void LoadBand(std::uint64_t bandRow) {
        std::fill(band_.begin(), band_.end(), layout_.borderEntry);
        const std::uint64_t firstShown = bandRow * layout_.columns;
        const std::uint64_t endShown = std::min(firstShown + layout_.columns, layout_.shown);
        for (std::uint64_t n = firstShown; n < endShown; ++n) {
            const std::uint64_t wanted = n * layout_.every;
            std::optional<FrameRecord> frame;
            while (framesRead_ <= wanted) {
                frame = reader_.Next();
                ++framesRead_;
            }
            // The first passes saw every shown frame whole, and their colours.
            if (!frame || LargestByte(*frame) > top_) {
                throw Exception("it changed while it was read");
            }
            DrawFrame(*frame, layout_.CellX(n));
        }
        loadedBand_ = bandRow;
    }

    void DrawFrame(const FrameRecord& frame, std::uint64_t left) {
        FrameRowDecoder rows(frame, reader_.Header());
        std::uint32_t sourceY = 0;
        for (std::uint32_t cy = 0; cy < layout_.cellHeight; ++cy) {
            const std::uint32_t wantY = layout_.SourceY(cy);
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
    std::vector<std::uint8_t> band_;
    std::vector<std::uint8_t> frameRow_;
    std::uint64_t y_ = 0;
    std::uint64_t framesRead_ = 0;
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
    if (result.frames == 0) {
        if (result.problem) {
            return result;
        }
        throw Exception("the file has no frames; no sheet written");
    }
    if (header.Pixels() == 0) {
        throw Exception("the frames have no pixels (" + std::to_string(header.width) + " x " +
                        std::to_string(header.height) + "); no sheet written");
    }
    result.layout = LayOutSheet(result.frames, header, options);
    const SheetLayout& layout = result.layout;
    // Each side is at least 1, so either is at most the product.
    if (layout.width > kMaxPicturePixels / layout.height) {
        throw Exception("a sheet of " + std::to_string(layout.width) + " x " +
                        std::to_string(layout.height) + " pixels is more than " +
                        std::to_string(kMaxPicturePixels) + "; choose a larger --every or --scale");
    }

    // The largest colour byte of the frames shown sizes the palette.
    std::uint8_t top = 15;
    FrameRunReader colours(source);
    for (std::uint64_t n = 0; n < result.frames; ++n) {
        const auto frame = colours.Next();
        if (!frame) {
            break;  // changed since it was counted: drawing finds out
        }
        if (n % layout.every == 0) {
            top = std::max(top, LargestByte(*frame));
        }
    }
    std::vector<Colour> palette(SystemPalette16.begin(), SystemPalette16.end());
    for (unsigned b = 16; b <= top; ++b) {
        palette.push_back(MakeColour(static_cast<std::uint8_t>(b), 0, 0));
    }
    if (options.numbers && top < 255) {
        result.layout.borderEntry = static_cast<std::uint8_t>(top + 1);
        palette.push_back(kSheetNumbersBorder);
    }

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

int RunSheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const std::function<int(const std::string&)>& usageError) {
    const auto fail = [&](const std::string& message) { return PrintFailure(err, message); };
    CommandLine line(kSheetCommand);
    if (const auto answered = ReadArguments(line, args, kSheetHelp, out, usageError)) {
        return *answered;
    }
    SheetOptions options;
    options.numbers = line.Flag("--numbers");
    // The count of an option given, or the problem with it.
    std::string problem;
    const auto count = [&](const char* name) {
        std::optional<std::uint32_t> value;
        const std::optional<std::string> text = line.Value(name);
        if (text && problem.empty()) {
            if (const auto parsed = ParseCount(*text, kSheetCount)) {
                value = static_cast<std::uint32_t>(*parsed);
            } else {
                problem = std::string(name) + " is not a whole number from 1: '" + *text + "'";
            }
        }
        return value;
    };
    options.every = count("--every");
    options.columns = count("--columns").value_or(options.columns);
    options.scale = count("--scale");
    if (!problem.empty()) {
        return usageError(problem);
    }
    const std::vector<std::string>& operands = line.Operands();
    if (operands.size() != 2) {
        return usageError("sheet takes FILE OUT.png");
    }
    const std::string& input = operands[0];
    const std::string& output = operands[1];

    SheetResult result;
    int stopCode = kExitInterrupted;
    try {
        InputFile file(input, InputFile::Passes::Several);
        if (OutputIsFile(output, file.Identity())) {
            return fail("cannot write " + output + ": it is the input file " + input +
                        "; no sheet written");
        }
        const InterruptWatch interrupt;
        result = WriteSheet(file, output, options, &interrupt.StopFlag(), interrupt.StopWake());
        stopCode = interrupt.ExitCode();
    } catch (const std::system_error& e) {
        return fail("cannot watch for interrupts: " + e.code().message());
    } catch (const frame_run::PngWriteError& e) {
        return fail(e.what());
    } catch (const FileReadError& e) {
        return fail(e.what());
    } catch (const Exception& e) {
        return fail(input + ": " + e.what());
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    if (result.stopped) {
        err << "framerun: interrupted; "
            << (result.writtenThrough ? "the sheet written to " + OneLine(output) + " is cut short"
                                      : std::string("no sheet written"))
            << "\n";
        return stopCode;
    }
    const SheetLayout& layout = result.layout;
    const std::string shown =
        std::to_string(layout.shown) + " of " + std::to_string(result.frames) +
        (result.frames == 1 ? " frame" : " frames") + " (every " + std::to_string(layout.every) +
        "), " + std::to_string(layout.columns) + " to a row at 1/" + std::to_string(layout.scale) +
        " size, " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
        " pixels";
    if (result.problem) {
        return fail(input + ": " + result.problem->Message() +
                    (result.written ? "; wrote " + output + " with " + shown + " before it"
                                    : "; no sheet written"));
    }
    // A sheet written through may be standard output itself.
    (result.writtenThrough ? err : out)
        << "framerun: wrote " << OneLine(output) << ": " << shown << "\n";
    return kExitOk;
}

}  // namespace framerun::cli
