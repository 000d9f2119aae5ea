/*
 * Reads a frame-run file through once into a summary, then prints that summary as aligned text or
 * as a JSON object. RunInfo drives it: nothing is printed until Summarize has returned, so a
 * failure to read leaves no half report on standard output. A problem found in the file's content
 * is not such a failure; it travels inside the summary, is printed with the rest and decides the
 * exit code. The JSON path builds an ordered object first and then writes it with its own string
 * and number formatting, while the text path writes label and value lines directly.
 */
#include "cli/info_command.h"

#include <array>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/failure_report.h"
#include "cli/one_line.h"
#include "cli/subcommand.h"
#include "cli/subcommand_table.h"
#include "framerun/input_file.h"

namespace framerun::cli {

using frame_run::FrameRunHeader;
using frame_run::ProblemKind;
using frame_run::ProblemKindName;
using frame_run::ReadProblem;
using readback::FrameRunSummary;
using readback::kCounterWidths;
using readback::Summarize;

namespace {

// A number as JSON or text shows it: whole numbers without a fraction,
// others in the shortest form that reads back the same.
std::string Number(double value) {
    // Below this bound, which is under 2^53, each whole double converts to a 64-bit integer
    // exactly. 12.0 gives "12" and 3.5 falls through to give "3.5".
    if (value == std::floor(value) && std::fabs(value) < 9.0e15) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    // to_chars without a precision gives the shortest text that reads back the same and ignores
    // the locale. It writes no terminating zero, so the string is cut at result.ptr; 64 characters
    // are ample for any double in this form.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string Fixed2(double value) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << value;
    return s.str();
}

// The two words need not be nouns: RoundTrip passes verbs, so 1 gives "1 needs" and 2 gives "2
// need". Zero takes the plural.
std::string Plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void Line(std::ostream& out, const char* label, const std::string& value) {
    // The width pads the label together with its colon, which is why they are joined first. The
    // longest label, "colour bytes > 15", takes 18 of the 19 columns with its colon, so a longer
    // one would touch its value.
    out << std::left << std::setw(19) << (std::string(label) + ":") << value << "\n";
}

// Whether decode and convert give the frames back byte for byte, and why
// not.
std::string RoundTrip(const FrameRunSummary& summary) {
    if (summary.frames == 0) {
        return "no frames";
    }
    const std::uint64_t lossy = summary.framesNotReversible;
    if (lossy == 0) {
        return "every frame comes back byte for byte through decode and convert";
    }
    // Reasons are joined by "; " only when both apply. With 3 frames not reversible, 2 over 16
    // colours and 1 of another width, the brackets hold "2 need more than 16 colours: 8-bit
    // pictures; 1 has a counter width convert would not choose".
    std::string reasons;
    if (summary.framesOverSixteenColours > 0) {
        reasons += Plural(summary.framesOverSixteenColours, "needs", "need") +
                   " more than 16 colours: 8-bit pictures";
    }
    if (summary.framesOtherCounterWidth > 0) {
        reasons += (reasons.empty() ? "" : "; ") +
                   Plural(summary.framesOtherCounterWidth, "has", "have") +
                   " a counter width convert would not choose";
    }
    return Plural(lossy, "frame does", "frames do") +
           " not come back byte for byte through decode and convert (" + reasons + ")";
}

}  // namespace

void PrintSummary(const std::string& path, const FrameRunSummary& summary, std::ostream& out) {
    Line(out, "file", OneLine(path));
    Line(out, "size",
         summary.sizeKnown ? Plural(summary.fileSize, "byte", "bytes")
                           : "unknown (not a regular file; " +
                                 Plural(summary.fileSize, "byte", "bytes") + " read)");
    // With a short header there are no dimensions or frames worth reporting, so the text ends at
    // the status line. Other problems still get the full report, with their status at the end.
    if (summary.problem && summary.problem->kind == ProblemKind::ShortHeader) {
        Line(out, "status", summary.problem->Message());
        return;
    }
    const FrameRunHeader& header = summary.header;
    Line(out, "picture",
         std::to_string(header.width) + " x " + std::to_string(header.height) + " (" +
             Plural(header.Pixels(), "pixel", "pixels") + " per frame)");
    Line(out, "frames",
         std::to_string(summary.frames) + (summary.problem ? " before the problem" : ""));

    // Lists only the widths that occur. The two arrays run in parallel: entry i of
    // framesByCounterWidth counts the frames whose width is kCounterWidths[i].
    std::string widths;
    for (std::size_t i = 0; i < kCounterWidths.size(); ++i) {
        if (summary.framesByCounterWidth[i] > 0) {
            widths += (widths.empty() ? "" : ", ") + std::to_string(kCounterWidths[i]) + " (" +
                      Plural(summary.framesByCounterWidth[i], "frame", "frames") + ")";
        }
    }
    Line(out, "counter widths", widths.empty() ? "none" : widths);

    if (summary.runsPerFrame) {
        Line(out, "runs per frame",
             "min " + std::to_string(summary.runsPerFrame->min) + ", median " +
                 Number(summary.runsPerFrame->median) + ", max " +
                 std::to_string(summary.runsPerFrame->max));
    } else {
        Line(out, "runs per frame", "none");
    }
    Line(out, "colour bytes > 15",
         summary.runsOutsidePalette == 0
             ? "none"
             : Plural(summary.runsOutsidePalette, "run", "runs") + " in " +
                   Plural(summary.framesOutsidePalette, "frame", "frames") +
                   " (colours outside the palette, kept as their red component)");
    Line(out, "round trip", RoundTrip(summary));
    // The ratio is absent when there is nothing to compare, and the frame count tells the two
    // cases apart: no frames at all, or frames that have no pixels. After a problem the byte count
    // covers only what was read, and the wording says so.
    if (summary.compressionRatio) {
        Line(out, "compression",
             Fixed2(*summary.compressionRatio) + ":1 against 4 bits per pixel (" +
                 Number(summary.fourBitBytes) + " bytes of 4-bit pixels, " +
                 Plural(summary.bytesRead, "byte", "bytes") +
                 (summary.problem ? " read)" : " in the file)"));
    } else {
        Line(out, "compression",
             summary.frames == 0 ? "none (no frames)" : "none (frames without pixels)");
    }
    if (!summary.problem) {
        Line(out, "status", "ok");
        return;
    }
    Line(out, "status", summary.problem->Message());
    // The first frame has the header's size by construction (unless it was
    // wider or higher than 65535); a later one need not.
    if (summary.problem->frame >= 2) {
        out << "note: the file keeps no size per frame; a frame of another size than "
            << header.width << " x " << header.height
            << " at or before this one may be the cause\n";
    }
}

namespace {

// One member's value as PrintSummaryJson writes it: strings through
// JsonString (control characters as \u escapes, each byte that is not UTF-8
// as \ufffd), floating-point numbers through Number (whole ones without a
// fraction, others shortest), objects on one line with ", " and ": " between
// their members, and everything else as nlohmann::json writes it.
std::string JsonValue(const nlohmann::ordered_json& value) {
    // Strings and floating-point numbers are taken out before the default case so that dump never
    // formats them.
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::string:
            return JsonString(value.get_ref<const std::string&>());
        case nlohmann::ordered_json::value_t::number_float:
            return Number(value.get<double>());
        case nlohmann::ordered_json::value_t::object: {
            std::string text = "{";
            for (const auto& [key, member] : value.items()) {
                // A text of length 1 is just the opening brace, so the first member gets no
                // separator before it. The call to JsonValue recurses, which gives nested values
                // the same formatting.
                text += (text.size() == 1 ? "" : ", ") + JsonString(key) + ": " + JsonValue(member);
            }
            return text + "}";
        }
        // Integers, booleans and null end here. A string must not: dump throws by default on bytes
        // that are not UTF-8, and a file name may hold such bytes.
        default:
            return value.dump();
    }
}

}  // namespace

// The same top-level members are set for every summary, with null where a value is absent, so a
// reader can rely on the keys. Assignment order is output order, because ordered_json keeps
// insertion order where plain json would sort by name.
nlohmann::ordered_json SummaryJson(const std::string& path, const FrameRunSummary& summary) {
    nlohmann::ordered_json json;
    json["file"] = path;
    if (summary.sizeKnown) {
        json["size"] = summary.fileSize;
    } else {
        json["size"] = nullptr;
    }
    json["width"] = summary.header.width;
    json["height"] = summary.header.height;
    json["frames"] = summary.frames;
    nlohmann::ordered_json widths = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < kCounterWidths.size(); ++i) {
        // Unlike the text report, this includes widths that no frame uses, with a count of 0. JSON
        // keys have to be strings, hence to_string.
        widths[std::to_string(kCounterWidths[i])] = summary.framesByCounterWidth[i];
    }
    json["counter_widths"] = widths;
    if (summary.runsPerFrame) {
        // A braced list whose elements are all pairs starting with a string becomes an object, not
        // an array of arrays.
        json["runs_per_frame"] = {{"min", summary.runsPerFrame->min},
                                  {"median", summary.runsPerFrame->median},
                                  {"max", summary.runsPerFrame->max}};
    } else {
        json["runs_per_frame"] = nullptr;
    }
    json["runs_outside_palette"] = summary.runsOutsidePalette;
    json["frames_outside_palette"] = summary.framesOutsidePalette;
    json["frames_not_reversible"] = summary.framesNotReversible;
    json["frames_over_16_colours"] = summary.framesOverSixteenColours;
    json["frames_other_counter_width"] = summary.framesOtherCounterWidth;
    json["bytes_read"] = summary.bytesRead;
    json["four_bit_bytes"] = summary.fourBitBytes;
    // Kept at full precision here; only the text report rounds to two decimals.
    if (summary.compressionRatio) {
        json["compression_ratio"] = *summary.compressionRatio;
    } else {
        json["compression_ratio"] = nullptr;
    }
    json["ok"] = !summary.problem;
    if (summary.problem) {
        const ReadProblem& p = *summary.problem;
        json["problem"] = {{"kind", ProblemKindName(p.kind)},
                           {"offset", p.offset},
                           {"frame", p.frame},
                           {"frame_offset", p.frameOffset},
                           {"message", p.Message()}};
    } else {
        json["problem"] = nullptr;
    }
    return json;
}

void PrintSummaryJson(const std::string& path, const FrameRunSummary& summary, std::ostream& out) {
    // One member a line, the members' own objects each on one line.
    const nlohmann::ordered_json json = SummaryJson(path, summary);
    out << "{\n";
    // Counts the members still to be written, so that the last one gets a line break without a
    // comma, as JSON requires.
    std::size_t left = json.size();
    for (const auto& [key, value] : json.items()) {
        out << "  " << JsonString(key) << ": " << JsonValue(value) << (--left > 0 ? ",\n" : "\n");
    }
    out << "}\n";
}

// Walks the text one character at a time. ASCII is copied or escaped, a valid longer UTF-8
// sequence is copied whole, and any other byte is replaced singly.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence is copied only when it is whole, shortest-form, and
        // neither a surrogate nor past U+10FFFF.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // A stray continuation byte, 0x80 to 0xBF, has length 0 and fails here. The size test
        // comes before the loop, so a sequence cut off by the end of the text is never read past
        // it.
        bool valid = length > 0 && c <= 0xF4 && i + length <= text.size();
        // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
        std::uint32_t code = valid ? c & (0x7Fu >> length) : 0;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to
        // 0, below 0x80, and is refused as overlong.
        static constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kShortest[length] && code <= 0x10FFFF &&
                (code < 0xD800 || code > 0xDFFF);
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const UsageErrorFn& usageError, bool /*progressToTerminal*/) {
    CommandLine line(kInfoCommand);
    if (const auto answered = ReadArguments(line, args, kInfoCommand, out, usageError)) {
        return *answered;
    }
    const bool json = line.Flag("--json");
    const std::vector<std::string>& operands = line.Operands();
    if (operands.size() != 1) {
        return usageError("info takes one FILE");
    }
    const std::string& path = operands[0];
    FrameRunSummary summary;
    // Covers both opening and reading. ReportFailure needs the exception in flight, so it is
    // called inside the handler.
    try {
        InputFile file(path, InputFile::Passes::One);
        summary = Summarize(file);
    } catch (...) {
        return ReportFailure(err, std::current_exception(),
                             FailureContext().OutOfMemory("out of memory reading " + path));
    }
    if (json) {
        PrintSummaryJson(path, summary, out);
    } else {
        PrintSummary(path, summary, out);
    }
    // The report is printed either way; a script can tell a damaged file from a consistent one by
    // the exit code alone.
    return summary.problem ? kExitFailure : kExitOk;
}

}  // namespace framerun::cli
