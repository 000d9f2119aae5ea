// The pure parts of `framerun play`: how a frame's colour bytes become
// terminal colours, how a frame is scaled to the terminal's size, and how a
// grid of character cells is drawn with escape sequences, redrawing only the
// cells that changed since the last drawing, and how the bytes typed become
// keys. Nothing here touches a descriptor or reads a clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framerun/frame_run_reader.h"
#include "framerun/palette.h"

namespace framerun::cli {

enum class ColourMode {
    Standard16,  // the 16 standard terminal colours, SGR 30-37, 90-97, 40-47, 100-107
    TrueColour,  // the exact palette colours, SGR 38;2 and 48;2
};

// The standard terminal colour (0-7 normal, 8-15 bright, in the terminal's
// order: bit 0 red, bit 1 green, bit 2 blue) of a colour byte, the same for
// every palette: the terminal draws its own 16 colours. A byte above 15 is a
// colour (byte, 0, 0) and gets the index of the nearest colour of palette.
std::uint8_t TerminalColourIndex(std::uint8_t colourByte,
                                 colour::Palette palette = colour::Palette::Format);

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The exact colour of a colour byte: its colour in palette, or (byte, 0, 0).
Rgb ExactColour(std::uint8_t colourByte, colour::Palette palette = colour::Palette::Format);

// The SGR parameters that set the foreground or background to a colour
// byte, "34" or "38;2;0;0;128" (the colours of palette); a cell half without
// a pixel (nothing) takes the terminal's default background, "49".
std::string ForegroundParameters(std::uint8_t colourByte, ColourMode mode,
                                 colour::Palette palette = colour::Palette::Format);
std::string BackgroundParameters(std::optional<std::uint8_t> colourByte, ColourMode mode,
                                 colour::Palette palette = colour::Palette::Format);

// The pixel size a width x height frame is shown at within columns x
// (2 x cellRows) pixels: the frame itself when it fits, otherwise the
// largest size of the same aspect (rounded down, at least 1 x 1) that
// fits. A frame or a room without pixels gives 0 x 0.
struct PictureSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
PictureSize FitPicture(int width, int height, int columns, int cellRows);

// Nearest-pixel sampling: the source index that target index i of a
// target-long axis shows, for a source-long axis (the pixel whose span holds
// the target pixel's centre).
int SourceIndex(int i, int target, int source);

// The frame's pixels scaled to size, rows top to bottom, one colour byte
// each. Reads the frame's rows once, in order, holding one source row.
std::vector<std::uint8_t> ScaleFrame(const frame_run::FrameRecord& frame,
                                     const frame_run::FrameRunHeader& header, PictureSize size);

// One character cell: the upper and the lower pixel. The last cell row of a
// picture of odd height has no lower pixel.
struct Cell {
    std::uint8_t upper = 0;
    std::optional<std::uint8_t> lower;

    friend bool operator==(const Cell&, const Cell&) = default;
};

struct CellGrid {
    int columns = 0;
    int rows = 0;
    std::vector<Cell> cells;  // row by row

    // The cells of a width x height picture: (height + 1) / 2 rows.
    static CellGrid FromPicture(std::span<const std::uint8_t> pixels, PictureSize size);
    const Cell& At(int column, int row) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(column)];
    }
};

// The upper half block, U+2580, in UTF-8.
inline constexpr std::string_view kUpperHalfBlock = "\xE2\x96\x80";

// Draws cell grids at a place on the screen. The first drawing, and the
// first after Invalidate or a change of grid size or place, clears the
// screen and draws every cell; every other one draws only the cells that
// differ from the grid drawn before. The bytes end with the colours reset.
class CellPainter {
  public:
    // Indexes in the colours of palette (framerun/palette.h).
    explicit CellPainter(ColourMode mode, colour::Palette palette = colour::Palette::Format)
        : mode_(mode), palette_(palette) {}

    // The bytes that draw grid with its top left cell at the 1-based column
    // and row of the screen.
    std::string Paint(const CellGrid& grid, int column, int row);
    // The next Paint draws everything: the screen no longer shows the grid.
    void Invalidate() { shown_.reset(); }

  private:
    ColourMode mode_;
    colour::Palette palette_;
    std::optional<CellGrid> shown_;
    int shownColumn_ = 0;
    int shownRow_ = 0;
};

// A key the player acts on.
enum class Key { Quit, Pause, Left, Right, Other };

// Turns the bytes read from the terminal into keys: q and Esc quit, space
// pauses, the arrow sequences (CSI or SS3, parameters allowed, final D or C)
// step, and any other escape sequence is one Other key.
//
// A key's bytes may come in more than one read (a slow link cuts them
// anywhere). An Esc, and the bytes after it while they may still be part of
// an escape sequence, are held until the sequence is complete. When no byte
// follows within kEscapeWait of the last read, the held bytes stand as they
// are: a lone Esc is the Esc key, a sequence cut short one Other key. Times
// are monotonic nanoseconds.
class KeyDecoder {
  public:
    static constexpr std::int64_t kEscapeWait = 100'000'000;

    // The keys that bytes, read at time now, complete.
    std::vector<Key> Feed(std::string_view bytes, std::int64_t now);
    // While bytes are held: the time at which they stand as they are.
    std::optional<std::int64_t> Deadline() const;
    // The held bytes as a key once now has reached the deadline; nothing
    // before that or when nothing is held.
    std::vector<Key> Expire(std::int64_t now);

  private:
    void Take(char c, std::vector<Key>& keys);

    std::string held_;  // Esc, or Esc, '[' or 'O', and the bytes of a sequence so far
    std::int64_t heldSince_ = 0;
};

}  // namespace framerun::cli
