#include "cli/clip_options.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace framerun::cli {

namespace {

constexpr std::array<std::string_view, 16> kColourNames = {
    "black", "navy", "green", "teal", "maroon", "purple",  "olive",  "silver",
    "gray",  "blue", "lime",  "aqua", "red",    "fuchsia", "yellow", "white",
};

constexpr std::uint32_t kMaxSide = 65535;
constexpr double kMaxFrameRate = 1000;
// Times beyond this many seconds (more than a year) are refused as typos.
constexpr double kMaxSeconds = 366.0 * 24 * 3600;

// Decimal digits only, as a whole number no greater than limit.
std::optional<std::uint64_t> ParseWhole(std::string_view text, std::uint64_t limit) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit) {
            return std::nullopt;
        }
    }
    return value;
}

// Digits with at most one '.' that has a digit on at least one side: "2",
// "2.5", ".5", "2.". No sign, no exponent.
std::optional<double> ParseDecimal(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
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
    double scale = 0.1;
    for (const char c : fraction) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value += scale * (c - '0');
        scale /= 10;
    }
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

std::optional<double> ParseClipTime(std::string_view text) {
    // Up to two "n:" parts before the seconds.
    double total = 0;
    int colons = 0;
    for (std::size_t colon; (colon = text.find(':')) != std::string_view::npos;) {
        if (++colons > 2) {
            return std::nullopt;
        }
        const auto part = ParseWhole(text.substr(0, colon), colons == 1 ? 1000000 : 59);
        if (!part) {
            return std::nullopt;
        }
        total = total * 60 + static_cast<double>(*part);
        text.remove_prefix(colon + 1);
    }
    if (colons == 2 && total >= 1000000 * 60.0) {
        return std::nullopt;
    }
    const auto seconds = ParseDecimal(text);
    if (!seconds || (colons > 0 && (*seconds >= 60 || text.find('.') == 0))) {
        return std::nullopt;
    }
    total = total * 60 + *seconds;
    if (total > kMaxSeconds) {
        return std::nullopt;
    }
    return total;
}

std::optional<std::uint32_t> ParseFrameSide(std::string_view text) {
    const auto value = ParseWhole(text, kMaxSide);
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::optional<clip::FrameSize> ParseFrameSize(std::string_view text) {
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

std::optional<double> ParseFrameRate(std::string_view text) {
    const auto value = ParseDecimal(text);
    if (!value || *value <= 0 || *value > kMaxFrameRate) {
        return std::nullopt;
    }
    return value;
}

std::optional<colour::Colour> ParsePaletteColour(std::string_view text) {
    if (const auto index = ParseWhole(text, 15)) {
        return colour::SystemPalette16[*index];
    }
    std::string lower;
    for (const char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "grey") {
        lower = "gray";
    }
    for (std::size_t i = 0; i < kColourNames.size(); ++i) {
        if (kColourNames[i] == lower) {
            return colour::SystemPalette16[i];
        }
    }
    return std::nullopt;
}

std::string_view PaletteColourName(std::size_t index) {
    return index < kColourNames.size() ? kColourNames[index] : std::string_view();
}

void ClipOptionSet::AddTo(CommandLine& line, bool withFps) {
    sizeOption_ = line.AddValue("--size", size_, "a size WxH");
    widthOption_ = line.AddValue("--width", width_, "a width");
    heightOption_ = line.AddValue("--height", height_, "a height");
    if (withFps) {
        fpsOption_ = line.AddValue("--fps", fps_, "a number of frames a second");
    }
    startOption_ = line.AddValue("--start", start_, "a time");
    durationOption_ = line.AddValue("--duration", duration_, "a time");
    ditherOption_ = line.AddValue("--dither", dither_, "none, ordered or diffusion");
    backgroundOption_ = line.AddValue("--background", background_, "a colour");
}

bool ClipOptionSet::AnyGiven() const {
    for (const CLI::Option* option :
         {sizeOption_, widthOption_, heightOption_, fpsOption_, startOption_, durationOption_,
          ditherOption_, backgroundOption_}) {
        if (option != nullptr && option->count() > 0) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> ClipOptionSet::Read(clip::ClipOptions& clip,
                                               colour::Dither& dither) const {
    const auto given = [](const CLI::Option* option) {
        return option != nullptr && option->count() > 0;
    };
    if (given(sizeOption_)) {
        if (given(widthOption_) || given(heightOption_)) {
            return "--size sets both sides: give it or --width and --height, not both";
        }
        const auto size = ParseFrameSize(size_);
        if (!size) {
            return "--size is not WxH with sides from 1 to 65535: '" + size_ + "'";
        }
        clip.size.width = size->width;
        clip.size.height = size->height;
    }
    if (given(widthOption_)) {
        const auto width = ParseFrameSide(width_);
        if (!width) {
            return "--width is not a whole number from 1 to 65535: '" + width_ + "'";
        }
        clip.size.width = *width;
    }
    if (given(heightOption_)) {
        const auto height = ParseFrameSide(height_);
        if (!height) {
            return "--height is not a whole number from 1 to 65535: '" + height_ + "'";
        }
        clip.size.height = *height;
    }
    if (given(fpsOption_)) {
        clip.fps = ParseFrameRate(fps_);
        if (!clip.fps) {
            return "--fps is not a number above 0 and at most 1000: '" + fps_ + "'";
        }
    }
    if (given(startOption_)) {
        const auto start = ParseClipTime(start_);
        if (!start) {
            return "--start is not a time in seconds or mm:ss: '" + start_ + "'";
        }
        clip.start = *start;
    }
    if (given(durationOption_)) {
        clip.duration = ParseClipTime(duration_);
        if (!clip.duration || *clip.duration <= 0) {
            return "--duration is not a time above 0 in seconds or mm:ss: '" + duration_ + "'";
        }
    }
    if (given(ditherOption_)) {
        const auto named = colour::DitherNamed(dither_);
        if (!named) {
            return "--dither is none, ordered or diffusion, not '" + dither_ + "'";
        }
        dither = *named;
    }
    if (given(backgroundOption_)) {
        const auto colour = ParsePaletteColour(background_);
        if (!colour) {
            return "--background is not a palette index 0 to 15 or a colour name: '" + background_ +
                   "'";
        }
        clip.background = *colour;
    }
    return std::nullopt;
}

}  // namespace framerun::cli
