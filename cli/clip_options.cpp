/*
 * Reads the options that describe a clip from their text into clip, dither and palette settings.
 * The Parse functions turn one text into a value or nothing; the Read functions fetch an option
 * from a parsed CommandLine, call a parser or a name lookup, and return a problem in one line, or
 * nothing on success. An option that is not given leaves its target alone, so callers put their
 * defaults there first. ReadClipOptions stops at the first problem, when earlier targets may
 * already have changed.
 */
#include "cli/clip_options.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

#include "cli/subcommand_table.h"

namespace framerun::cli {

namespace {

constexpr std::uint32_t kMaxSide = 65535;
constexpr std::uint32_t kMaxPixelAspect = 1000;
// Frames of more pixels than a source may have are refused.
constexpr std::uint64_t kMaxFramePixels = clip::ClipOptions{}.maxSourcePixels;
constexpr double kMaxFrameRate = 1000;
// Times beyond this many seconds (more than a year) are refused as typos.
constexpr double kMaxSeconds = 366.0 * 24 * 3600;

// Decimal digits only, as a whole number no greater than limit.
std::optional<std::uint64_t> ParseWhole(std::string_view text, std::uint64_t limit) {
    // Without this check an empty text would pass as 0.
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after every digit, so value is within limit before the next multiplication and a
        // long row of digits cannot overflow with the small limits used here. With limit 59, "60"
        // goes 6, then 60, and is refused. Leading zeros are fine: "007" is 7.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return value;
}

// Digits with at most one '.' that has a digit on at least one side: "2",
// "2.5", ".5", "2.". No sign, no exponent.
std::optional<double> ParseDecimal(std::string_view text) {
    // Without a point, find gives npos and whole is the entire text. A second point lands in
    // fraction and fails there as no digit: "1.2.3" leaves "2.3".
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Refuses "" and ".", while "2." and ".5" have one side and pass.
    if (whole.empty() && fraction.empty()) {
        return std::nullopt;
    }
    double value = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    // The weight of the next digit: ".25" adds 0.1 * 2 and then 0.01 * 5.
    double scale = 0.1;
    for (const char c : fraction) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value += scale * (c - '0');
        scale /= 10;
    }
    // Some hundreds of digits overflow a double to infinity, which counts as no number.
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

// Works from left to right, multiplying by 60 at each step: "1:02:03" gives 1, then 1 * 60 + 2 =
// 62, then 62 * 60 + 3 = 3723 seconds. Text without a colon skips the loop and is seconds alone.
std::optional<double> ParseClipTime(std::string_view text) {
    // Up to two "n:" parts before the seconds.
    double total = 0;
    int colons = 0;
    for (std::size_t colon; (colon = text.find(':')) != std::string_view::npos;) {
        if (++colons > 2) {
            return std::nullopt;
        }
        // Only the first part may go beyond 59, so "90:00" is 90 minutes, but "1:90:00" is
        // refused. An empty part, as in ":30", fails too.
        const auto part = ParseWhole(text.substr(0, colon), colons == 1 ? 1000000 : 59);
        if (!part) {
            return std::nullopt;
        }
        total = total * 60 + static_cast<double>(*part);
        text.remove_prefix(colon + 1);
    }
    // After two colons total is in minutes, so an hour part of 1000000 arrives here as 60,000,000
    // and is refused.
    if (colons == 2 && total >= 1000000 * 60.0) {
        return std::nullopt;
    }
    const auto seconds = ParseDecimal(text);
    // Seconds after a colon must be below 60 and start with a digit: "1:.5" is refused though ".5"
    // alone is a time, and "90" alone needs no limit of 60.
    if (!seconds || (colons > 0 && (*seconds >= 60 || text.find('.') == 0))) {
        return std::nullopt;
    }
    total = total * 60 + *seconds;
    // The limit itself passes: "8784:00:00" is 366 days, 31,622,400 seconds.
    if (total > kMaxSeconds) {
        return std::nullopt;
    }
    return total;
}

std::optional<std::uint32_t> ParseFrameSide(std::string_view text) {
    const auto value = ParseWhole(text, kMaxSide);
    // ParseWhole accepts 0, which is no side of a frame.
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::optional<clip::FrameSize> ParseFrameSize(std::string_view text) {
    // Splits at the first x in either case. In "1x2x3" the height text is "2x3" and fails on its
    // x; "640x" fails on the empty height.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return std::nullopt;
    }
    const auto width = ParseFrameSide(text.substr(0, x));
    const auto height = ParseFrameSide(text.substr(x + 1));
    if (!width || !height) {
        return std::nullopt;
    }
    return clip::FrameSize{*width, *height};
}

std::optional<clip::PixelAspect> ParsePixelAspect(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto width = ParseWhole(text.substr(0, colon), kMaxPixelAspect);
    const auto height = ParseWhole(text.substr(colon + 1), kMaxPixelAspect);
    if (!width || !height || *width == 0 || *height == 0) {
        return std::nullopt;
    }
    // The ratio is kept as typed, not reduced: "10:12" stays 10 and 12.
    return clip::PixelAspect{static_cast<std::uint32_t>(*width),
                             static_cast<std::uint32_t>(*height)};
}

std::optional<double> ParseFrameRate(std::string_view text) {
    const auto value = ParseDecimal(text);
    // ParseDecimal takes no sign, so the lower test is there to refuse 0.
    if (!value || *value <= 0 || *value > kMaxFrameRate) {
        return std::nullopt;
    }
    return value;
}

std::optional<colour::Colour> ParsePaletteColour(std::string_view text, colour::Palette palette) {
    const std::array<colour::Colour, 16>& colours = colour::PaletteColours(palette);
    // A number is tried first. "16" is above the limit and so goes on to the names, like any other
    // word.
    if (const auto index = ParseWhole(text, 15)) {
        return colours[*index];
    }
    std::string lower;
    for (const char c : text) {
        // The cast matters for bytes above 127: tolower is undefined for negative values other
        // than EOF.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Only the first "grey" is replaced, after lowering the case, so "GREY" is looked up as
    // "gray".
    if (const std::size_t grey = lower.find("grey"); grey != std::string::npos) {
        lower.replace(grey, 4, "gray");
    }
    for (const colour::ColourName& name : colour::kColourNames) {
        if (name.name == lower) {
            // The name leads to an index only; the colour comes from the palette asked for, so one
            // name may give different colours in two palettes.
            return colours[name.index];
        }
    }
    return std::nullopt;
}

bool AnyClipOptionGiven(const CommandLine& line) {
    for (const OptionEntry& option : kPlayClipOptions) {
        // Tests that the option was given, not what it says, so an empty value counts as well.
        // Value throws for a name missing from the line's table, hence the need for a table with
        // all of these options.
        if (line.Value(LongName(option))) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> ReadDither(const CommandLine& line, colour::Dither& dither) {
    if (const auto text = line.Value("--dither")) {
        const auto named = colour::DitherNamed(*text);
        // An unknown name returns before the assignment, so dither keeps its earlier mode.
        if (!named) {
            return "--dither is " + OneOf(kDitherOption.values) + ", not '" + *text + "'";
        }
        dither = *named;
    }
    return std::nullopt;
}

namespace {

// --size, --width, --height and --pixel-aspect into size.
std::optional<std::string> ReadSize(const CommandLine& line, clip::SizeRule& size) {
    const auto sides = line.Value("--size");
    const auto width = line.Value("--width");
    const auto height = line.Value("--height");
    // The conflict is reported before any value is parsed, so --size together with --width gives
    // this message even when one of them is malformed.
    if (sides) {
        if (width || height) {
            return "--size sets both sides: give it or --width and --height, not both";
        }
        const auto parsed = ParseFrameSize(*sides);
        if (!parsed) {
            return "--size is not WxH with sides from 1 to 65535: '" + *sides + "'";
        }
        // The limits on the sides alone would allow 65535 * 65535 = 4,294,836,225 pixels, so the
        // product has its own check, in 64 bits like the limit.
        if (std::uint64_t{parsed->width} * parsed->height > kMaxFramePixels) {
            return "--size asks for frames of more than " + std::to_string(kMaxFramePixels) +
                   " pixels: '" + *sides + "'";
        }
        size.width = parsed->width;
        size.height = parsed->height;
    }
    // A side given alone sets only its own field and leaves the other as the caller had it.
    if (width) {
        const auto parsed = ParseFrameSide(*width);
        if (!parsed) {
            return "--width is not a whole number from 1 to 65535: '" + *width + "'";
        }
        size.width = *parsed;
    }
    if (height) {
        const auto parsed = ParseFrameSide(*height);
        if (!parsed) {
            return "--height is not a whole number from 1 to 65535: '" + *height + "'";
        }
        size.height = *parsed;
    }
    if (const auto aspect = line.Value("--pixel-aspect")) {
        const auto parsed = ParsePixelAspect(*aspect);
        if (!parsed) {
            return "--pixel-aspect is not W:H with whole numbers from 1 to " +
                   std::to_string(kMaxPixelAspect) + ": '" + *aspect + "'";
        }
        size.pixel = *parsed;
    }
    return std::nullopt;
}

// --fps, --start and --duration into clip.
std::optional<std::string> ReadTimes(const CommandLine& line, clip::ClipOptions& clip,
                                     bool withFps) {
    // Without withFps the option is not even asked for, as the line's table may not have it and
    // Value would then throw.
    if (const auto fps = withFps ? line.Value("--fps") : std::nullopt) {
        // Parsed straight into the field, so a bad rate leaves it empty; --start below is copied
        // only once it has parsed.
        clip.fps = ParseFrameRate(*fps);
        if (!clip.fps) {
            return "--fps is not a number above 0 and at most 1000: '" + *fps + "'";
        }
    }
    if (const auto start = line.Value("--start")) {
        const auto parsed = ParseClipTime(*start);
        if (!parsed) {
            return "--start is not a time in seconds or mm:ss: '" + *start + "'";
        }
        clip.start = *parsed;
    }
    if (const auto duration = line.Value("--duration")) {
        clip.duration = ParseClipTime(*duration);
        // ParseClipTime accepts 0, which is a fine start but no duration.
        if (!clip.duration || *clip.duration <= 0) {
            return "--duration is not a time above 0 in seconds or mm:ss: '" + *duration + "'";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadPalette(const CommandLine& line, colour::Palette& palette) {
    if (const auto text = line.Value("--palette")) {
        const auto named = colour::PaletteNamed(*text);
        if (!named) {
            return "--palette is " + OneOf(kPaletteOption.values) + ", not '" + *text + "'";
        }
        palette = *named;
    }
    return std::nullopt;
}

std::optional<std::string> ReadClipOptions(const CommandLine& line, clip::ClipOptions& clip,
                                           colour::Dither& dither, colour::Palette& palette,
                                           bool withFps) {
    if (auto problem = ReadSize(line, clip.size)) {
        return problem;
    }
    if (auto problem = ReadTimes(line, clip, withFps)) {
        return problem;
    }
    if (auto problem = ReadDither(line, dither)) {
        return problem;
    }
    // Has to come before the background, whose index or name is turned into a colour of this
    // palette.
    if (auto problem = ReadPalette(line, palette)) {
        return problem;
    }
    std::optional<colour::Colour> background;
    if (auto problem = ReadBackground(line, palette, background)) {
        return problem;
    }
    // An absent --background keeps the colour clip came with.
    clip.background = background.value_or(clip.background);
    return std::nullopt;
}

// Leaves background as it was when the option is absent, so a caller that passes an empty one can
// tell "not given" from any colour, black included.
std::optional<std::string> ReadBackground(const CommandLine& line, colour::Palette palette,
                                          std::optional<colour::Colour>& background) {
    if (const auto text = line.Value("--background")) {
        const auto colour = ParsePaletteColour(*text, palette);
        if (!colour) {
            return "--background is not a palette index 0 to 15 or a colour name: '" + *text + "'";
        }
        background = *colour;
    }
    return std::nullopt;
}

}  // namespace framerun::cli
