// The options that say how a clip is read and reduced to the palette, shared
// by `framerun import` and `framerun play`: --size, --width, --height,
// --pixel-aspect, --fps, --start, --duration, --dither and --background.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "framerun/clip_options.h"
#include "framerun/dither.h"
#include "framerun/palette.h"

namespace framerun::cli {

// A time into a clip: seconds ("12", "2.5"), minutes and seconds ("1:30",
// "1:02.5") or hours, minutes and seconds ("1:02:03"); minutes and seconds
// after a colon are below 60. Nothing for anything else.
std::optional<double> ParseClipTime(std::string_view text);

// "WxH", each side 1 to 65535.
std::optional<clip::FrameSize> ParseFrameSize(std::string_view text);

// A side of a frame: 1 to 65535.
std::optional<std::uint32_t> ParseFrameSide(std::string_view text);

// The shape of the target's pixels, "W:H" ("5:6"), each 1 to 1000.
std::optional<clip::PixelAspect> ParsePixelAspect(std::string_view text);

// Frames a second: a number above 0, at most 1000 ("25", "12.5").
std::optional<double> ParseFrameRate(std::string_view text);

// A palette colour: its index 0 to 15 or its name, one of
// colour::kColourNames ("grey" for "gray" in any of them), in any case; the
// colour is the one palette gives that index.
std::optional<colour::Colour> ParsePaletteColour(std::string_view text,
                                                 colour::Palette palette = colour::Palette::Format);

// After line (made from a table with the clip options of play,
// kPlayClipOptions) parsed: true when any of them was given.
bool AnyClipOptionGiven(const CommandLine& line);

// After line parsed: the clip options into clip, dither and palette (the
// background in that palette's colour), and import's --fps withFps, or the
// problem with one of them, in one line.
std::optional<std::string> ReadClipOptions(const CommandLine& line, clip::ClipOptions& clip,
                                           colour::Dither& dither, colour::Palette& palette,
                                           bool withFps = false);

// --dither alone, for convert: the mode, or the problem in one line.
std::optional<std::string> ReadDither(const CommandLine& line, colour::Dither& dither);

// --palette alone (convert, decode, sheet, play): the palette, or the problem
// in one line.
std::optional<std::string> ReadPalette(const CommandLine& line, colour::Palette& palette);

// --background alone, for convert: the colour of the index or name given in
// palette, when it is given, or the problem in one line.
std::optional<std::string> ReadBackground(const CommandLine& line, colour::Palette palette,
                                          std::optional<colour::Colour>& background);

}  // namespace framerun::cli
