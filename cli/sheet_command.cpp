/*
 * Turns the arguments of `sheet` into SheetOptions, lets WriteSheet draw the sheet, and maps its
 * result to one message and an exit code. The options and the number of operands are checked
 * before the input is opened. The signal watch lives just around the writing, and its stop flag
 * and wake are handed to the writer. What follows depends on the result in a fixed order: stopped
 * first, then a problem found in the input, then success.
 */
#include "cli/sheet_command.h"

#include "cli/cli.h"
#include "cli/clip_options.h"
#include "cli/command_line.h"
#include "cli/failure_report.h"
#include "cli/interrupt_watch.h"
#include "cli/numbers.h"
#include "cli/one_line.h"
#include "cli/subcommand.h"
#include "cli/subcommand_table.h"
#include "framerun/input_file.h"
#include "framerun/output_target.h"
#include "framerun/sheet_layout.h"
#include "framerun/sheet_writer.h"

namespace framerun::cli {

using readback::SheetLayout;
using readback::SheetOptions;
using readback::SheetResult;
using readback::WriteSheet;

namespace {

// A count given on the command line: decimal digits, 1 to 2147483647.
constexpr CountRange kSheetCount{0x7FFFFFFF, 10};
// An enlargement, "Nx": N from 1 to kSheetMaxZoom.
constexpr CountRange kSheetZoom{readback::kSheetMaxZoom, 10};

// --scale: S shrinks (1/S of the size), "Nx" enlarges N times; "1x" is 1.
// The problem with it, or nothing.
std::optional<std::string> ReadScale(const CommandLine& line, SheetOptions& options) {
    const std::optional<std::string> text = line.Value("--scale");
    if (!text) {
        return std::nullopt;
    }
    // The last character decides the kind: "3x" parses the "3" before it as zoom 3, while "3"
    // alone becomes scale 3 and leaves zoom at its default.
    if (!text->empty() && text->back() == 'x') {
        const auto zoom =
            ParseCount(std::string_view(*text).substr(0, text->size() - 1), kSheetZoom);
        if (!zoom) {
            return "--scale is not an enlargement from 1x to " +
                   std::to_string(readback::kSheetMaxZoom) + "x: '" + *text + "'";
        }
        options.zoom = static_cast<std::uint32_t>(*zoom);
        // An enlargement sets the shrink to 1, so that the two do not both apply.
        options.scale = 1;
        return std::nullopt;
    }
    const auto scale = ParseCount(*text, kSheetCount);
    if (!scale) {
        return "--scale is not a whole number from 1: '" + *text + "'";
    }
    options.scale = static_cast<std::uint32_t>(*scale);
    return std::nullopt;
}

}  // namespace

int RunSheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const UsageErrorFn& usageError, bool /*progressToTerminal*/) {
    const auto fail = [&](const std::string& message) { return PrintFailure(err, message); };
    CommandLine line(kSheetCommand);
    if (const auto answered = ReadArguments(line, args, kSheetCommand, out, usageError)) {
        return *answered;
    }
    SheetOptions options;
    options.numbers = line.Flag("--numbers");
    // The count of an option given, or the problem with it.
    std::string problem;
    // Shares problem by reference and stops parsing once it is set, so with both --every and
    // --columns wrong the first one read, --every, is reported. An absent option and a refused one
    // both give an empty value; problem tells them apart.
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
    // Without --every the option stays empty, whereas without --columns the default already in
    // options is kept.
    options.every = count("--every");
    options.columns = count("--columns").value_or(options.columns);
    if (!problem.empty()) {
        return usageError(problem);
    }
    if (const auto paletteProblem = ReadPalette(line, options.palette)) {
        return usageError(*paletteProblem);
    }
    if (const auto scaleProblem = ReadScale(line, options)) {
        return usageError(*scaleProblem);
    }
    const std::vector<std::string>& operands = line.Operands();
    if (operands.size() != 2) {
        return usageError("sheet takes FILE OUT.png");
    }
    const std::string& input = operands[0];
    const std::string& output = operands[1];

    SheetResult result;
    // Declared outside the try block because the watch is gone by the time the code is returned.
    int stopCode = kExitInterrupted;
    try {
        InputFile file(input, InputFile::Passes::Several);
        // Must come before WriteSheet: writing over the file that is being read would destroy the
        // input.
        if (OutputIsFile(output, file.Identity())) {
            return fail("cannot write " + output + ": it is the input file " + input +
                        "; no sheet written");
        }
        const InterruptWatch interrupt;
        result = WriteSheet(file, output, options, &interrupt.StopFlag(), interrupt.StopWake());
        // Taken while the watch still exists, since it is destroyed at the end of this block.
        stopCode = interrupt.ExitCode();
    } catch (...) {
        return ReportFailure(err, std::current_exception(),
                             FailureContext().Input(input).System(SystemCalls::Interrupts));
    }
    if (result.stopped) {
        // Output written through has already left the program and cannot be withdrawn, so it is
        // called cut short; otherwise no sheet was written.
        err << "framerun: interrupted; "
            << (result.writtenThrough ? "the sheet written to " + OneLine(output) + " is cut short"
                                      : std::string("no sheet written"))
            << "\n";
        return stopCode;
    }
    const SheetLayout& layout = result.layout;
    // Built from the layout the writer returned rather than from the options, so it tells the
    // values in use even where none were given: 24 shown of 240 with every at 10 reads "24 of 240
    // frames (every 10)".
    const std::string shown =
        std::to_string(layout.shown) + " of " + std::to_string(result.frames) +
        (result.frames == 1 ? " frame" : " frames") + " (every " + std::to_string(layout.every) +
        "), " + std::to_string(layout.columns) + " to a row at " +
        (layout.zoom > 1 ? std::to_string(layout.zoom) + "x"
                         : "1/" + std::to_string(layout.scale)) +
        " size, " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
        " pixels";
    if (result.problem) {
        // A problem in the input ends in failure even when a sheet was written; the message then
        // also describes the sheet of the frames before it.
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
