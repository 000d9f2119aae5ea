/*
 * Writes a folder that plays a clip on a DOS PC and, with --run, starts DOSBox on it. RunDos
 * checks the arguments, lets dos::WriteFolder do the work, and prints what FolderLine makes of the
 * result. DosBoxProblem turns the outcome of the DOSBox run into text, and an empty text is what
 * RunDos takes as success.
 */
#include "cli/dos_command.h"

#include <cstring>
#include <optional>

#include "cli/cli.h"
#include "cli/clip_options.h"
#include "cli/command_line.h"
#include "cli/failure_report.h"
#include "cli/numbers.h"
#include "cli/one_line.h"
#include "cli/subcommand_table.h"

namespace framerun::cli {
namespace {

constexpr CountRange kDosFpsRange{dos::kPlayerMaxFps, 19};

// "A", "A and B", "A, B and C".
std::string Together(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The test for the last name comes before the comma: three names are joined by "", ", "
        // and " and ", two by "" and " and ". No names give an empty text.
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

}  // namespace

std::string FolderLine(const std::string& folder, const dos::FolderWritten& written) {
    std::vector<std::string> made;
    std::vector<std::string> kept;
    // Files keep the order of written.files within each group, so the line lists them in that
    // order.
    for (const dos::FolderFile& file : written.files) {
        (file.written ? made : kept).push_back(file.name);
    }
    std::string line;
    // With nothing newly written the sentence changes to "clipdos holds ... already", as there
    // would be no names to put after "wrote".
    if (made.empty()) {
        line = folder + " holds " + Together(kept) + " already";
    } else {
        line = "wrote " + Together(made) + " to " + folder;
        if (!kept.empty()) {
            line +=
                "; " + Together(kept) + (kept.size() == 1 ? " was" : " were") + " there already";
        }
    }
    return line + " (" + std::to_string(written.frames) +
           (written.frames == 1 ? " frame" : " frames") + " of " + std::to_string(written.width) +
           " x " + std::to_string(written.height) + "; PLAY there plays " +
           (written.frames == 1 ? "it" : "them") + ")";
}

std::string DosBoxProblem(const std::string& folder, const dos::DosBoxOutcome& outcome) {
    // The cases go from not started, to killed, to a bad exit status, and the first that fits is
    // reported. ENOENT is set apart because the cure is an install, not a look at the system's
    // error text.
    if (outcome.startError == ENOENT) {
        return "dosbox is not installed (not found in PATH): install it with apt-get install "
               "dosbox, or copy " +
               folder + " to a DOS PC";
    }
    if (outcome.startError != 0) {
        return std::string("cannot start dosbox: ") + std::strerror(outcome.startError);
    }
    if (outcome.signal) {
        // sigabbrev_np gives the name without "SIG", so signal 9 reads "signal 9 (KILL)". It
        // returns null for a number it doesn't know, and then the number stands alone.
        const char* const name = sigabbrev_np(*outcome.signal);
        return "dosbox was ended by signal " + std::to_string(*outcome.signal) +
               (name != nullptr ? std::string(" (") + name + ")" : std::string());
    }
    if (outcome.exitStatus && *outcome.exitStatus != 0) {
        return "dosbox ended with exit status " + std::to_string(*outcome.exitStatus);
    }
    return "";
}

int RunDos(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const UsageErrorFn& usageError, bool /*progressToTerminal*/) {
    CommandLine line(kDosCommand);
    if (const auto answered = ReadArguments(line, args, kDosCommand, out, usageError)) {
        return *answered;
    }
    dos::PlayOptions options;
    options.loop = line.Flag("--loop");
    if (const std::optional<std::string> fps = line.Value("--fps")) {
        const auto value = ParseCount(*fps, kDosFpsRange);
        if (!value) {
            // The bounds are typed out in this text, not taken from kDosFpsRange, so a change to
            // the range has to be made here as well.
            return usageError("--fps takes a whole number from 1 to 1000, not '" + *fps + "'");
        }
        options.fps = static_cast<int>(*value);
    }
    if (const auto problem = ReadPalette(line, options.palette)) {
        return usageError(*problem);
    }
    const std::vector<std::string>& operands = line.Operands();
    if (operands.size() != 2) {
        return usageError("dos takes FILE DIR");
    }
    const std::string& file = operands[0];
    const std::string& folder = operands[1];
    dos::FolderWritten written;
    try {
        written = dos::WriteFolder(file, folder, options);
    } catch (...) {
        // The text given here replaces the plain "out of memory" when WriteFolder throws
        // std::bad_alloc; other failures keep their own wording.
        return ReportFailure(err, std::current_exception(),
                             FailureContext().OutOfMemory("out of memory reading " + file));
    }
    if (written.needsVga) {
        err << "framerun: note: " << OneLine(written.clipName) << " is " << written.height
            << " pixels high: FRPLAY shows it on VGA alone (at most " << dos::kPlayerMaxWidth
            << " x " << dos::kPlayerMaxHeightAnyAdapter << " on CGA and EGA)\n";
    }
    out << "framerun: " << OneLine(FolderLine(folder, written)) << "\n";
    if (!line.Flag("--run")) {
        return kExitOk;
    }
    // Flushed so that the line about the folder is out before DOSBox starts, not held in the
    // buffer while it runs.
    out.flush();
    const std::string problem = DosBoxProblem(folder, dos::RunDosBox(folder));
    return problem.empty() ? kExitOk : PrintFailure(err, problem);
}

}  // namespace framerun::cli
