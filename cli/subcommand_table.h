// The table of the subcommands and their options: for each subcommand its
// name, usage line, one-line summary, options, help and the function that
// runs it; for each option a row (option_table.h says what a row holds).
// The option parser of each subcommand is built from it, its --help, the
// usage lines and `framerun --help` are printed from it, `framerun` finds
// the subcommand to run in it, and a test checks each subcommand's --help,
// the manual and the bash completion against it.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "cli/convert_command.h"
#include "cli/decode_command.h"
#include "cli/dos_command.h"
#include "cli/import_command.h"
#include "cli/info_command.h"
#include "cli/option_table.h"
#include "cli/play_command.h"
#include "cli/sheet_command.h"
#include "framerun/dither.h"
#include "framerun/palette.h"

namespace framerun::cli {

// The rows of rows and then of more, in that order.
template <std::size_t N, std::size_t M>
constexpr std::array<OptionEntry, N + M> Joined(const std::array<OptionEntry, N>& rows,
                                                const std::array<OptionEntry, M>& more) {
    // Value-initialised first and then overwritten slot by slot; together the two loops fill all N
    // + M places, so no empty row remains.
    std::array<OptionEntry, N + M> joined{};
    for (std::size_t i = 0; i < N; ++i) {
        joined[i] = rows[i];
    }
    // The second table starts at offset N. For kImportOptions, the 10 clip rows take places 0 to 9
    // and the quiet row lands at joined[10].
    for (std::size_t i = 0; i < M; ++i) {
        joined[N + i] = more[i];
    }
    return joined;
}

// The rows but the one named names; a table without exactly one such row
// does not compile.
template <std::size_t N>
constexpr std::array<OptionEntry, N - 1> Without(const std::array<OptionEntry, N>& rows,
                                                 std::string_view names) {
    // Sized for exactly one row fewer, which is what lets the two checks below prove that one row,
    // and no other number, was dropped: taking --fps out of the 10 clip rows leaves 9.
    std::array<OptionEntry, N - 1> kept{};
    std::size_t count = 0;
    for (const OptionEntry& row : rows) {
        // The whole names text is compared, not the single spellings in it: a row named
        // "-q,--quiet" is found by that text and not by "--quiet".
        if (row.names != names) {
            // Tested before the write, so that a table without the name does not run past kept.
            // With 10 rows and no match, 9 are stored and the tenth arrives when count is already
            // 9.
            if (count == kept.size()) {
                // A throw that is reached while a constexpr variable is being initialised makes
                // the initialiser no constant expression. The tables here are such variables, so a
                // wrong name stops the build instead of raising an exception at run time.
                throw std::logic_error("no option row of that name");
            }
            kept[count++] = row;
        }
    }
    // Two matches among 10 rows store 8 where there is room for 9; without this check the table
    // would end in an empty row.
    if (count != kept.size()) {
        throw std::logic_error("more than one option row of that name");
    }
    return kept;
}

// The values of the library's lists, as the rows take them.
inline constexpr auto kDitherValues = [] {
    // The size comes from the library's list, so a dither mode added there gets its entry here
    // without a change to this file. The lambda is called on the spot, which lets a loop fill a
    // constexpr array.
    std::array<OptionValue, colour::kDitherModes.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The order of the library's list is kept, so entry 0 here is the same mode that
        // kDitherOption names in its last cell.
        values[i] = {colour::kDitherModes[i].name, colour::kDitherModes[i].description};
    }
    return values;
}();
// Built like kDitherValues. Two rows use it: the shared kPaletteOption and the --palette row of
// dos, which has a help text of its own but accepts the same names.
inline constexpr auto kPaletteValues = [] {
    std::array<OptionValue, colour::kPalettes.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = {colour::kPalettes[i].name, colour::kPalettes[i].description};
    }
    return values;
}();
// The descriptions are left empty, so these entries carry the colour names alone. Both
// --background rows use them, the second through its copy of the first.
inline constexpr auto kPaletteColourValues = [] {
    std::array<OptionValue, colour::kColourNames.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = {colour::kColourNames[i].name, ""};
    }
    return values;
}();

// Rows that more than one subcommand takes.
inline constexpr OptionEntry kQuietOption{"-q,--quiet", "",
                                          "print nothing on success, and no progress"};
// The last cell is the name of the first mode in the library's list rather than a literal, so
// reordering kDitherModes changes this row as well. kPaletteOption and the --palette row of dos
// depend on the order of kPalettes in the same way.
inline constexpr OptionEntry kDitherOption{"--dither", "MODE",        "{one of values}",
                                           "",         kDitherValues, colour::kDitherModes[0].name};
// Which 16 colours the indexes stand for: the colours reduced to (convert,
// import), or drawn in (play, sheet, decode).
inline constexpr OptionEntry kPaletteOption{
    "--palette", "NAME",         "the 16 colours of the indexes: {one of values}",
    "",          kPaletteValues, colour::kPalettes[0].name};
// The help sets {values} inside a sentence instead of using {one of values}, because an index from
// 0 to 15 is accepted beside the names. The row belongs to kClipOptions, from which import and
// play both get it.
inline constexpr OptionEntry kBackgroundOption{
    "--background", "COLOUR",
    "what transparent pixels are laid on: a palette index 0-15 or a name ({values}), "
    "drawn in the colour --palette gives it; default black",
    "a colour", kPaletteColourValues};
// convert's takes the same colours, for frames with an alpha mask alone.
inline constexpr OptionEntry kConvertBackgroundOption = [] {
    // Starts as a copy, so the option's name, its value name and the accepted colours stay those
    // of kBackgroundOption; a change to them there reaches convert too.
    OptionEntry row = kBackgroundOption;
    // The help is replaced because the option means something else when it is absent: a clip's
    // transparent pixels are then laid on black, while convert ignores the alpha. Changes to the
    // shared help text do not carry over to this one.
    row.help =
        "lay the pixels of frames whose header has an alpha mask on COLOUR by their alpha: a "
        "palette index 0-15 or a name ({values}), in the colour --palette gives it; default: "
        "alpha ignored";
    return row;
}();
// The program's own, before any subcommand; every subcommand answers -h and
// --help too.
inline constexpr OptionEntry kHelpOption{"-h,--help", "", "show this help and exit"};
inline constexpr OptionEntry kVersionOption{"--version", "", "show the version and exit"};
// Among the subcommands below, convert alone passes these rows to its help; the other six give an
// empty list, so their --help shows no row for -h or --version.
inline constexpr std::array kProgramOptions = {kHelpOption, kVersionOption};

// How a clip is read and reduced, for import and play.
inline constexpr std::array kClipOptions = {
    OptionEntry{"--size", "WxH", "frames of that size", "a size WxH"},
    OptionEntry{"--width", "W", "frames W wide, the height keeping the aspect", "a width"},
    OptionEntry{"--height", "H",
                "frames H high, the width keeping the aspect\n"
                "(default: the clip's size, made smaller to fit inside\n"
                "80 x 50, its aspect kept)",
                "a height"},
    OptionEntry{"--pixel-aspect", "W:H",
                "keep the picture's shape on a display whose pixels are\n"
                "W wide to H high, 1 to 1000 each (default 1:1; 5:6 for\n"
                "80 x 50 on a 4:3 screen); no effect with --size",
                "a pixel shape W:H"},
    OptionEntry{"--fps", "N",
                "take N frames a second by the clip's own clock,\n"
                "repeating or dropping frames (default: every frame once)",
                "a number of frames a second"},
    OptionEntry{"--start", "T", "begin T into the clip (seconds, mm:ss or hh:mm:ss)", "a time"},
    OptionEntry{"--duration", "D", "take D of the clip (default: to its end)", "a time"},
    kDitherOption,
    kPaletteOption,
    kBackgroundOption,
};
// play has an --fps of its own, and --palette is one of its own (it draws
// files too).
inline constexpr auto kPlayClipOptions = Without(Without(kClipOptions, "--fps"), "--palette");

// HelpText prints the rows in table order, so this is also the order in which convert's help shows
// them. The background row is convert's variant, not the shared one, since the default differs.
inline constexpr std::array kConvertOptions = {
    OptionEntry{"-C", "DIR", "work in DIR: frames and a relative OUTPUT are taken from there",
                "a directory"},
    kQuietOption,
    kDitherOption,
    kPaletteOption,
    kConvertBackgroundOption,
};
// Joined takes arrays, hence the array of one around the quiet row. Import gets all 10 clip rows,
// --fps and --palette included, and 11 rows in total.
inline constexpr auto kImportOptions = Joined(kClipOptions, std::array{kQuietOption});
// --json takes no value, so its second cell is empty, as it is for the other flags in these
// tables.
inline constexpr std::array kInfoOptions = {
    OptionEntry{"--json", "", "print the same as one JSON object"},
};
// The optional sign of --first matches the frame numbers convert takes, so decoded BMP files can
// carry the numbers of a run that began below zero, say at -2.
inline constexpr std::array kDecodeOptions = {
    OptionEntry{"--first", "N", "number the first frame N (decimal, optional sign)",
                "a frame number"},
    OptionEntry{"--png", "",
                "write N.png files instead: palette PNGs whose pixel values are the\n"
                "frame's colour bytes (4 bits per pixel with the 16 palette\n"
                "colours; 8 bits, with (b, 0, 0) added for each b from 16 to the\n"
                "largest byte, in frames with bytes above 15). A frame without\n"
                "pixels is a file of 0 bytes (a PNG has at least one pixel).\n"
                "convert does not read PNGs."},
    kPaletteOption,
};
// RunSheet and its ReadScale fetch these options by their literal names, so renaming a row here
// means changing the name there as well. The defaults told in the help are plain text too: nothing
// ties the 6 of --columns to the value SheetOptions starts with.
inline constexpr std::array kSheetOptions = {
    OptionEntry{"--every", "K", "show every K-th frame (default: about 24 frames shown)",
                "a number"},
    OptionEntry{"--columns", "C", "frames per row (default 6)", "a number"},
    OptionEntry{"--scale", "S",
                "show frames at 1/S of their size (default: the smallest S that\n"
                "keeps the sheet at most 2000 pixels wide); S written Nx (2x, 3x,\n"
                "...) shows them N times their size, each pixel an N x N block",
                "a number"},
    OptionEntry{"--numbers", "",
                "write each frame's number (from 1) under it, white on a dark\n"
                "slate border that no frame colour has"},
    kPaletteOption,
};
// A clip is imported as it plays, with import's options (but --fps): its
// own options first, then those.
inline constexpr std::array kPlayOwnOptions = {
    OptionEntry{"--fps", "N", "frames per second, 1 to 1000 (default 25)", "a number"},
    OptionEntry{"--loop", "", "start again after the last frame"},
    OptionEntry{"--truecolor", "",
                "the palette's exact colours instead of the 16 terminal colours"},
    OptionEntry{"--from", "N", "start at frame N, counted from 1", "a frame number"},
    kPaletteOption,
};
// The order matters: the help of play lists the first kPlayOwnOptions.size() rows, which are 5 of
// these 13. With the arguments swapped it would show five clip rows and leave out play's own. The
// clip rows come without --fps and --palette because play's own rows already hold both, and the
// names would otherwise stand in the table twice.
inline constexpr auto kPlayOptions = Joined(kPlayOwnOptions, kPlayClipOptions);
// How PLAY.BAT runs the player, and DOSBox started on the folder.
inline constexpr std::array kDosOptions = {
    OptionEntry{"--fps", "N",
                "PLAY.BAT plays N frames a second, 1 to 1000 (/FPS:N;\n"
                "default: the player's own, 25)",
                "a number"},
    OptionEntry{"--loop", "", "PLAY.BAT starts again after the last frame (/LOOP)"},
    OptionEntry{"--palette", "NAME",
                "the colours shown on VGA (rgbi: /HW, the adapter's own):\n"
                "{one of values}",
                "", kPaletteValues, colour::kPalettes[0].name},
    OptionEntry{"--run", "", "start DOSBox on DIR once it is written, running PLAY.BAT"},
};

// The leading true makes HelpText print the usage lines of all subcommands, and kProgramOptions
// adds the program's rows after convert's own, so this help reads as that of the whole program.
// The other entries have false and an empty list. The synopsis leaves out the word "framerun",
// which UsageLines and HelpText put before it. It is a literal, not derived from kConvertOptions,
// so a new option has to be added in both places.
inline constexpr Subcommand kConvertCommand{
    "convert",
    "convert [-C DIR] [-q] [--dither MODE] [--palette NAME] [--background COLOUR] FIRST LAST "
    "OUTPUT",
    "turn the BMP frames FIRST.bmp ... LAST.bmp into one frame-run file",
    kConvertOptions,
    CommandHelp{
        true,
        "Converts the BMP frames FIRST.bmp ... LAST.bmp of the current directory into one\n"
        "frame-run file OUTPUT: a 4-byte header (width, height) and one run-length record\n"
        "per frame, every colour an index of the 16-colour text-mode palette.\n"
        "\n"
        "Options:\n",
        15,
        kConvertOptions.size(),
        "",
        kProgramOptions,
        "\n"
        "info FILE reports on a frame-run file (frames, counter widths, runs,\n"
        "compression) and whether it is consistent; --json prints one JSON object.\n"
        "decode FILE OUTDIR writes its frames as BMP files N.bmp, N+1.bmp, ... into\n"
        "OUTDIR (N: --first, else 10000), or with --png as palette PNGs N.png.\n"
        "sheet FILE OUT.png writes a contact sheet of its frames as one PNG. play FILE\n"
        "shows its frames in this terminal (q quits, space pauses). Each has its own\n"
        "--help.\n"
        "\n"
        "FIRST and LAST are decimal frame numbers with an optional sign. When LAST is\n"
        "less than FIRST, OUTPUT holds the header alone.\n"
        "\n"
        "Progress and the closing line go to stderr; -q silences them. A frame whose\n"
        "size is not the first frame's is written as it is, and named once on stderr\n"
        "(unless -q): players read every frame at the size in the header.\n"
        "\n"
        "SIGINT, SIGTERM or SIGHUP stops the job after the frame in hand, or at once\n"
        "while a write waits for a pipe nobody reads; a regular output file then holds\n"
        "the header and every complete frame record written before. A second signal\n"
        "ends the program at once. SIGHUP ignored at the start (nohup) stays ignored.\n"
        "\n"
        "Exit status: 0 on success, 1 when the conversion fails or standard output\n"
        "cannot be written, 2 on a usage error, 130 when interrupted (129 by SIGHUP).\n",
    },
    RunConvert,
};
// The pixel limit is written out as text here and again in the help of decode and sheet, so a new
// limit has to be entered in all three. By this wording a frame of 16384 x 16384 pixels, exactly
// 268435456, is still within it, and one more row of pixels is not.
inline constexpr Subcommand kInfoCommand{
    "info",
    "info [--json] FILE",
    "report on a frame-run file and whether it is consistent",
    kInfoOptions,
    CommandHelp{
        false,
        "Reads the frame-run file FILE through and reports its size, picture size,\n"
        "number of frames, the counter widths used, runs per frame (min, median,\n"
        "max), runs whose colour byte is above 15, how many frames `framerun decode`\n"
        "and `framerun convert` would not give back byte for byte, the compression\n"
        "against 4 bits per pixel, and \"ok\" or the first problem with its byte\n"
        "offset. Frames of more than 268435456 pixels, which decode refuses, are a\n"
        "problem.\n"
        "\n",
        10,
        kInfoOptions.size(),
        "",
        {},
        "\n"
        "Exit status: 0 when the file is consistent, 1 when it is not or cannot be\n"
        "read, 2 on a usage error.\n",
    },
    RunInfo,
};
// The size of kDecodeOptions is given as the number of rows to list, so all three appear in the
// help and a row added to the table appears without a change here. The description speaks of BMP
// files; the PNG form is explained in the row of --png alone, which is why that row is so long.
inline constexpr Subcommand kDecodeCommand{
    "decode",
    "decode [--png] [--first N] [--palette NAME] FILE OUTDIR",
    "write the frames of a frame-run file as BMP or PNG pictures",
    kDecodeOptions,
    CommandHelp{
        false,
        "Writes every frame of the frame-run file FILE into the folder OUTDIR as an\n"
        "uncompressed BMP file named by its number: N.bmp, N+1.bmp, ... (N is 10000\n"
        "unless --first says otherwise). OUTDIR is created when it does not exist;\n"
        "files of those names in it are replaced (each frame is written under a new\n"
        "name first, then renamed). Frames are 4-bit pictures with a colour table of\n"
        "their own, so that `framerun convert` over them gives FILE back byte for byte;\n"
        "a frame without pixels is a file of 0 bytes. A frame that needs more than 16\n"
        "colours (never one convert wrote) is an 8-bit picture instead. Frames that do\n"
        "not convert back byte for byte (more than 16 colours, or a counter width\n"
        "convert would not choose) are named on stderr. Frames of more than 268435456\n"
        "pixels are refused.\n"
        "\n",
        13,
        kDecodeOptions.size(),
        "",
        {},
        "\n"
        "When FILE has a problem, the frames before it are written and the problem is\n"
        "reported with its byte offset.\n"
        "\n"
        "SIGINT, SIGTERM or SIGHUP stops decode: the frames written before stay, a\n"
        "frame being written is dropped, and no part of a frame is left under a\n"
        "frame's name.\n"
        "\n"
        "Exit status: 0 when every frame was written, 1 on a problem in FILE or a\n"
        "failure to read or write, 2 on a usage error, 130 when interrupted (129 by\n"
        "SIGHUP).\n",
    },
    RunDecode,
};
// This entry and RunSheet need each other: the entry holds the function, and the function reads
// its arguments with the entry. It works because sheet_command.h merely declares RunSheet, while
// sheet_command.cpp includes this table; including the table from that header would close a
// circle. The synopsis does not enforce the operands: RunSheet itself checks that there are
// exactly two.
inline constexpr Subcommand kSheetCommand{
    "sheet",
    "sheet [--every K] [--columns C] [--scale S] [--numbers] [--palette NAME] FILE OUT.png",
    "write a contact sheet of the frames of a frame-run file as one PNG",
    kSheetOptions,
    CommandHelp{
        false,
        "Writes one contact sheet of the frame-run file FILE to OUT.png: every K-th\n"
        "frame from the first, C frames to a row, each at 1/S of its size (the\n"
        "nearest pixel) or, with --scale Nx, N times its size, with 2 pixels of silver\n"
        "around and between them. The sheet is a palette PNG with the 16 palette\n"
        "colours (and (b, 0, 0) for colour bytes b above 15); it is written under a\n"
        "new name, then renamed over OUT.png.\n"
        "\n",
        15,
        kSheetOptions.size(),
        "",
        {},
        "\n"
        "When FILE has a problem, the sheet shows the frames before it and the problem\n"
        "is reported as info reports it. A sheet of more than 268435456 pixels is\n"
        "refused. SIGINT, SIGTERM or SIGHUP stops sheet without writing OUT.png.\n"
        "\n"
        "Exit status: 0 when the sheet shows the whole file, 1 on a problem in FILE or\n"
        "a failure to read or write, 2 on a usage error, 130 when interrupted (129 by\n"
        "SIGHUP).\n",
    },
    RunSheet,
};
// Five rows are listed although play has 13, so the eight it shares with import are named by hand
// in the closing text instead. A row added to kClipOptions therefore becomes one of play's options
// at once, but its help stays silent about it until the option is named there too. --fps and
// --palette are described in that text as well, because for a clip they also steer the import.
inline constexpr Subcommand kPlayCommand{
    "play",
    "play [--fps N] [--loop] [--truecolor] [--from N] [--palette NAME] [clip options] FILE",
    "play a frame-run file, or a clip as it is imported, in this terminal",
    kPlayOptions,
    CommandHelp{
        false,
        "Plays the frame-run file FILE in this terminal, on its alternate screen. Each\n"
        "character cell shows two pixels, one above the other; a picture larger than\n"
        "the terminal (less one line for the status line) is scaled down, keeping its\n"
        "aspect, and refitted when the terminal is resized. The status line shows the\n"
        "frame number, the frames known (\"?\" until the end is reached) and the rate\n"
        "achieved; frames are skipped when the terminal cannot keep up.\n"
        "\n",
        15,
        kPlayOwnOptions.size(),
        "import",
        {},
        "\n"
        "FILE may also be a clip (a video, an animated picture, an image sequence such\n"
        "as frames/%04d.png): it is imported as it plays, as framerun import would\n"
        "import it, with import's options --size, --width, --height, --pixel-aspect,\n"
        "--start, --duration, --dither and --background, reduced to the colours of\n"
        "--palette; --fps then also takes that many frames a second of the clip, which\n"
        "otherwise plays at its own rate.\n"
        "\n"
        "Keys: q or Esc quits, space pauses and resumes, Left and Right step one\n"
        "frame while paused. Without --loop the last frame stays until a key.\n"
        "\n"
        "Exit status: 0 on q, Esc or a key after the end; 1 when FILE cannot be read\n"
        "or has a problem (the frames before it are played, then it is reported); 2\n"
        "on a usage error or when standard input or output is not a terminal; 130 on\n"
        "SIGINT or SIGTERM, 129 on SIGHUP. Any other signal that ends play ends it as\n"
        "that signal ends a process, once the terminal is given back.\n",
    },
    RunPlay,
};
// HelpText appends these texts as they are and does not use them as a format, so the % of
// frames/%04d.png is written once and not doubled. The place of a definition in this file has no
// effect on the output: this one is the sixth, yet import is printed second, because kSubcommands
// sets the order. An entry just has to be defined above that array.
inline constexpr Subcommand kImportCommand{
    "import",
    "import [options] INPUT OUTPUT",
    "read a video, an animated picture or an image sequence into a frame-run file",
    kImportOptions,
    CommandHelp{
        false,
        "Reads the clip INPUT (a video, an animated GIF, WebP or PNG, an image\n"
        "sequence such as frames/%04d.png, or one picture) and writes its frames to\n"
        "the frame-run file OUTPUT, each reduced to the 16-colour palette. Pictures\n"
        "are scaled by averaging the source pixels (the area filter).\n"
        "\n",
        22,
        kImportOptions.size(),
        "",
        {},
        "\n"
        "OUTPUT follows the rules of convert: written through when it is a pipe or a\n"
        "device, never the clip itself; - is standard output, written where it\n"
        "stands. SIGINT, SIGTERM or SIGHUP stops after the frame in hand; OUTPUT then\n"
        "holds every whole frame before. When the clip is damaged part way, the\n"
        "frames before the damage are kept and the damage is reported.\n"
        "\n"
        "Exit status: 0 on success, 1 when the clip cannot be read (or is damaged part\n"
        "way) or OUTPUT cannot be written, 2 on a usage error, 130 when interrupted\n"
        "(129 by SIGHUP).\n",
    },
    RunImport,
};

// By the naming rule in the description, mountains.frames would become MOUNTAIN.FRA, and a file
// named intro would become INTRO.FRN. Since different names can shorten to the same one, the check
// for files of other bytes in DIR, which the closing text describes, matters when several files go
// to one folder. The entry is last in kSubcommands, so its usage line stands right before the one
// for --help and --version.
inline constexpr Subcommand kDosCommand{
    "dos",
    "dos [--fps N] [--loop] [--palette NAME] [--run] FILE DIR",
    "write a folder that plays a frame-run file on a DOS PC or in DOSBox",
    kDosOptions,
    CommandHelp{
        false,
        "Writes the folder DIR for a DOS PC (a floppy, a hard disk or DOSBox): FRPLAY.COM,\n"
        "the player; the frame-run file FILE under an 8.3 name made from its own (upper\n"
        "case, cut to 8 and 3 characters, .FRN when it has no extension, a number\n"
        "added when DOS keeps the name for a device); and PLAY.BAT, which runs the\n"
        "player on it with the options below. DIR is made when it does not exist.\n"
        "\n",
        18,
        kDosOptions.size(),
        "",
        {},
        "\n"
        "FILE is read through first: a damaged file is refused, and so is a picture\n"
        "wider than 80 or higher than 100 pixels; one higher than 50 plays on VGA\n"
        "alone (a note says so). Before anything is written, each name is checked in\n"
        "DIR: a file of the same bytes is left as it is, so a second run does no harm;\n"
        "a file of other bytes, a link or anything else there is refused, and nothing\n"
        "is written. Each file is written under a new name, then renamed.\n"
        "\n"
        "Exit status: 0 when the folder is written (and, with --run, DOSBox ended\n"
        "well), 1 when FILE or DIR is refused, cannot be read or written, or DOSBox\n"
        "cannot start or fails, 2 on a usage error.\n",
    },
    RunDos,
};

// Every subcommand, in the order the usage lines and `framerun --help` list
// them.
inline constexpr std::array kSubcommands = {kConvertCommand, kImportCommand, kInfoCommand,
                                            kDecodeCommand,  kSheetCommand,  kPlayCommand,
                                            kDosCommand};

}  // namespace framerun::cli
