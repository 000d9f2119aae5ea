#include "cli/play_command.h"

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <optional>

#include "cli/cli.h"
#include "cli/failure_report.h"
#include "cli/held_signals.h"
#include "cli/one_line.h"
#include "cli/player.h"
#include "cli/subcommand.h"
#include "cli/subcommand_table.h"
#include "cli/terminal_session.h"
#include "framerun/byte_source.h"
#include "framerun/clip_probe.h"
#include "framerun/frame_cursor.h"
#include "framerun/imported_frames.h"
#include "framerun/input_file.h"

namespace framerun::cli {

using frame_run::ReadProblem;
using readback::FrameCursor;

namespace {

// The rate a clip plays at without --fps: its own, when it tells.
int ClipRate(const job::ImportedFrames& clip) {
    return static_cast<int>(std::clamp(std::lround(clip.FrameRate().value_or(kDefaultFps)), 1L,
                                       static_cast<long>(kMaxFps)));
}

// Steps the cursor to frame from (counted from 1); false when the frames end
// before it, or when stopped says so before a frame.
bool ForwardToFirst(FrameCursor& cursor, std::uint64_t from, const std::function<bool()>& stopped) {
    for (std::uint64_t n = 0; n < from; ++n) {
        if (stopped() || !cursor.Forward()) {
            return false;
        }
    }
    return true;
}

// Ends play as outcome says, the terminal given back (or never taken); a
// clip's damage met with nothing else to say is said.
int Finish(const PlayOutcome& outcome, const std::optional<std::string>& damage,
           std::ostream& err) {
    if (outcome.signal != 0) {
        EndAsSignal(outcome.signal);
    }
    if (outcome.message.empty() && outcome.code == kExitOk && damage) {
        return PrintFailure(err, *damage + "; the frames before it were played");
    }
    if (!outcome.message.empty()) {
        err << "framerun: " << OneLine(outcome.message) << "\n";
    }
    return outcome.code;
}

}  // namespace

int RunPlay(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const UsageErrorFn& usageError, bool /*progressToTerminal*/) {
    const PlayArguments parsed = ParsePlayArguments(args);
    if (const auto answered = AnswerHelpOrProblem(parsed.help, parsed.problem,
                                                  HelpText(kPlayCommand), out, usageError)) {
        return *answered;
    }
    PlayOptions options = parsed.options;
    // Before anything is read: the file may be a FIFO or a device that
    // never ends.
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) {
        err << "framerun: play needs a terminal on standard input and standard output\n";
        return kExitUsage;
    }
    // Asked for while none of them is held.
    const sigset_t watched = SessionSignals();
    // A clip starts its decoder threads as it opens: the session's signals
    // are held from before, so that none of those threads takes one by its
    // default action, and until the threads are gone (held is declared
    // before the clip, and so ends after it). A frame-run file starts no
    // thread; it is opened and read with the signals as they were, so that
    // Ctrl+C still ends a wait for a FIFO's writer.
    std::optional<HeldSignals> held;
    std::optional<InputFile> file;
    std::optional<job::ImportedFrames> clip;
    try {
        if (clip::NamesClip(options.path)) {
            held.emplace(watched);
            clip.emplace(options.path, options.clip, options.dither, options.palette);
            if (!options.fpsGiven) {
                options.fps = ClipRate(*clip);
            }
        } else if (options.clipOptionsGiven) {
            return usageError(OneLine(options.path + " is not a clip: " +
                                      NamesTogether(kPlayClipOptions) + " are for clips"));
        } else {
            file.emplace(options.path, InputFile::Passes::Several);
        }
    } catch (...) {
        return ReportFailure(err, std::current_exception(), FailureContext());
    }
    ByteSource& source = clip ? static_cast<ByteSource&>(*clip) : *file;
    // A clip's damage, once met: the frames before it were played.
    const auto damage = [&]() -> std::optional<std::string> {
        return clip ? clip->Damage() : std::nullopt;
    };

    const auto problem = [&](const ReadProblem& p) {
        return PrintFailure(err, options.path + ": " + p.Message());
    };
    FrameCursor cursor(source);
    if (auto tooLarge = CheckPictureSize(cursor.Header())) {
        return problem(*tooLarge);
    }
    // To the first frame shown, before the terminal is taken over: a file
    // that has nothing to show is reported on the normal screen. A held
    // signal that ends the session ends play there as it would have ended
    // the session.
    int ending = 0;
    const auto stopped = [&, endingSignals = EndingSignals(watched)] {
        ending = held ? held->TakePending(endingSignals) : 0;
        return ending != 0;
    };
    if (!ForwardToFirst(cursor, options.from, stopped)) {
        if (ending != 0) {
            return Finish(EndingOf(ending), std::nullopt, err);
        }
        if (cursor.Problem()) {
            return problem(*cursor.Problem());
        }
        return PrintFailure(
            err, damage().value_or(options.path + ": " + std::to_string(cursor.FramesKnown()) +
                                   (cursor.FramesKnown() == 1 ? " frame" : " frames") +
                                   ", none to play from frame " + std::to_string(options.from)));
    }
    const PlayOutcome outcome = PlayAtTerminal(
        options, watched, [&file] { return file && file->Changed(); }, cursor);
    return Finish(outcome, damage(), err);
}

}  // namespace framerun::cli
