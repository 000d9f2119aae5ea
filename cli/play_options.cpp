/*
 * Turns the arguments of play into a PlayArguments, stopping at the first problem. The command
 * line is parsed as a whole, then each option's value is checked and stored, and the operands come
 * last. On help or a problem the options may be only partly filled, so a caller looks at those two
 * first, as RunPlay does.
 */
#include "cli/play_options.h"

#include <optional>

#include "cli/clip_options.h"
#include "cli/command_line.h"
#include "cli/numbers.h"
#include "cli/one_line.h"
#include "cli/subcommand_table.h"

namespace framerun::cli {

namespace {

// Decimal digits only, at most 19 of them.
constexpr CountRange kFpsRange{kMaxFps, 19};
// UINT64_MAX / 10 is 1844674407370955161, itself 19 digits long; even 19 nines fit in 64 unsigned
// bits.
constexpr CountRange kFromRange{UINT64_MAX / 10, 19};

}  // namespace

PlayArguments ParsePlayArguments(const std::vector<std::string>& args) {
    PlayArguments result;
    PlayOptions& options = result.options;
    const auto fail = [&](const std::string& problem) {
        result.problem = OneLine(problem);
        return result;
    };
    CommandLine line(kPlayCommand);
    const CommandLine::Outcome parsed = line.Parse(args);
    if (parsed.help) {
        result.help = true;
        return result;
    }
    if (!parsed.problem.empty()) {
        return fail(parsed.problem);
    }
    options.loop = line.Flag("--loop");
    if (line.Flag("--truecolor")) {
        options.colours = ColourMode::TrueColour;
    }
    if (const std::optional<std::string> fps = line.Value("--fps")) {
        const auto value = ParseCount(*fps, kFpsRange);
        if (!value) {
            return fail("--fps takes a whole number from 1 to 1000, not '" + *fps + "'");
        }
        // At most kMaxFps here, so the cast loses nothing. fpsGiven keeps RunPlay from putting the
        // clip's own rate in its place.
        options.fps = static_cast<int>(*value);
        options.fpsGiven = true;
        options.clip.fps = *value;
    }
    if (const auto problem = ReadClipOptions(line, options.clip, options.dither, options.palette)) {
        return fail(*problem);
    }
    // Only noted here: whether the path names a clip is found out in RunPlay, which refuses these
    // options for other files.
    options.clipOptionsGiven = AnyClipOptionGiven(line);
    if (const std::optional<std::string> from = line.Value("--from")) {
        const auto value = ParseCount(*from, kFromRange);
        if (!value) {
            return fail("--from takes a frame number from 1, not '" + *from + "'");
        }
        options.from = *value;
    }
    const std::vector<std::string>& operands = line.Operands();
    if (operands.size() != 1) {
        return fail("play takes one FILE");
    }
    options.path = operands[0];
    return result;
}

}  // namespace framerun::cli
