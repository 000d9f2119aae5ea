// The table of the subcommands: each one's name, usage line, one-line
// summary and options. The option parser of each subcommand is built from
// it, `framerun --help` and the usage lines are printed from it, and a test
// checks each subcommand's --help, the manual and the bash completion
// against it.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace framerun::cli {

struct OptionEntry {
    // The option's names, as CLI11 takes them: "-q,--quiet".
    std::string_view names;
    // For an option with a value, the end of the problem of a missing
    // value: "option --first needs a frame number". Empty for a flag.
    std::string_view needs;

    constexpr bool TakesValue() const { return !needs.empty(); }
};

struct Subcommand {
    std::string_view name;      // "info"
    std::string_view synopsis;  // "info [--json] FILE", after "framerun "
    std::string_view summary;   // one line of `framerun --help`
    std::span<const OptionEntry> options;
};

inline constexpr std::array kConvertOptions = {
    OptionEntry{"-C", "a directory"},
    OptionEntry{"-q,--quiet", ""},
    OptionEntry{"--dither", "none, ordered or diffusion"},
};
inline constexpr std::array kInfoOptions = {
    OptionEntry{"--json", ""},
};
inline constexpr std::array kDecodeOptions = {
    OptionEntry{"--png", ""},
    OptionEntry{"--first", "a frame number"},
};
inline constexpr std::array kSheetOptions = {
    OptionEntry{"--every", "a number"},
    OptionEntry{"--columns", "a number"},
    OptionEntry{"--scale", "a number"},
    OptionEntry{"--numbers", ""},
};
inline constexpr std::array kPlayOptions = {
    OptionEntry{"--loop", ""},
    OptionEntry{"--truecolor", ""},
    OptionEntry{"--fps", "a number"},
    OptionEntry{"--from", "a frame number"},
    // A clip is imported as it plays, with import's options (but --fps).
    OptionEntry{"--size", "a size WxH"},
    OptionEntry{"--width", "a width"},
    OptionEntry{"--height", "a height"},
    OptionEntry{"--start", "a time"},
    OptionEntry{"--duration", "a time"},
    OptionEntry{"--dither", "none, ordered or diffusion"},
    OptionEntry{"--background", "a colour"},
};
inline constexpr std::array kImportOptions = {
    OptionEntry{"--size", "a size WxH"},
    OptionEntry{"--width", "a width"},
    OptionEntry{"--height", "a height"},
    OptionEntry{"--fps", "a number of frames a second"},
    OptionEntry{"--start", "a time"},
    OptionEntry{"--duration", "a time"},
    OptionEntry{"--dither", "none, ordered or diffusion"},
    OptionEntry{"--background", "a colour"},
    OptionEntry{"-q,--quiet", ""},
};

inline constexpr Subcommand kConvertCommand{
    "convert", "convert [-C DIR] [-q] [--dither MODE] FIRST LAST OUTPUT",
    "turn the BMP frames FIRST.bmp ... LAST.bmp into one frame-run file", kConvertOptions};
inline constexpr Subcommand kInfoCommand{"info", "info [--json] FILE",
                                         "report on a frame-run file and whether it is consistent",
                                         kInfoOptions};
inline constexpr Subcommand kDecodeCommand{
    "decode", "decode [--png] [--first N] FILE OUTDIR",
    "write the frames of a frame-run file as BMP or PNG pictures", kDecodeOptions};
inline constexpr Subcommand kSheetCommand{
    "sheet", "sheet [--every K] [--columns C] [--scale S] [--numbers] FILE OUT.png",
    "write a contact sheet of the frames of a frame-run file as one PNG", kSheetOptions};
inline constexpr Subcommand kPlayCommand{
    "play", "play [--fps N] [--loop] [--truecolor] [--from N] [clip options] FILE",
    "play a frame-run file, or a clip as it is imported, in this terminal", kPlayOptions};
inline constexpr Subcommand kImportCommand{
    "import", "import [options] INPUT OUTPUT",
    "read a video, an animated picture or an image sequence into a frame-run file", kImportOptions};

// Every subcommand, in the order the usage lines and `framerun --help` list
// them.
inline constexpr std::array kSubcommands = {kConvertCommand, kImportCommand, kInfoCommand,
                                            kDecodeCommand,  kSheetCommand,  kPlayCommand};

}  // namespace framerun::cli
