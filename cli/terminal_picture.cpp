/*
 * Turns a frame's colour bytes into escape sequences for a terminal, and the bytes a terminal
 * sends into keys. A picture passes through FitPicture for its size, ScaleFrame for its pixels,
 * CellGrid::FromPicture for its character cells and CellPainter::Paint for the bytes to write.
 * Paint keeps the last grid and its place, so its output depends on the drawing before it.
 * KeyDecoder likewise keeps an unfinished escape sequence between reads; Feed adds to it, and
 * Expire settles it once Deadline has passed.
 */
#include "cli/terminal_picture.h"

#include <algorithm>

#include "framerun/palette.h"

namespace framerun::cli {

namespace {

// The palette's colour bytes have bit 0 blue and bit 2 red; the terminal's
// colours the other way round. Green and brightness keep their bits.
std::uint8_t TerminalOfPalette(std::uint8_t index) {
    // The mask 0b1010 keeps brightness and green, and the two shifts swap bits 0 and 2: 12 (1100)
    // becomes 8 + 1 = 9 (1001), and 9 becomes 12.
    return static_cast<std::uint8_t>((index & 0b1010) | ((index & 1) << 2) | ((index & 4) >> 2));
}

std::string RgbParameters(const char* lead, Rgb rgb) {
    return std::string(lead) + std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" +
           std::to_string(rgb.blue);
}

void MoveTo(std::string& out, int column, int row) {
    out += "\x1B[";
    out += std::to_string(row);
    out += ';';
    out += std::to_string(column);
    out += 'H';
}

}  // namespace

std::uint8_t TerminalColourIndex(std::uint8_t colourByte, colour::Palette palette) {
    const std::uint8_t index =
        colourByte < 16 ? colourByte : colour::NearestPaletteIndex(colourByte, 0, 0, palette);
    return TerminalOfPalette(index);
}

Rgb ExactColour(std::uint8_t colourByte, colour::Palette palette) {
    // Tested before the lookup, so that the palette is indexed only with 0 to 15.
    if (colourByte >= 16) {
        return {colourByte, 0, 0};
    }
    const colour::Colour c = colour::PaletteColours(palette)[colourByte];
    return {colour::RedOf(c), colour::GreenOf(c), colour::BlueOf(c)};
}

std::string ForegroundParameters(std::uint8_t colourByte, ColourMode mode,
                                 colour::Palette palette) {
    if (mode == ColourMode::TrueColour) {
        return RgbParameters("38;2;", ExactColour(colourByte, palette));
    }
    const int t = TerminalColourIndex(colourByte, palette);
    // The bright half starts at 90, not at 38: colour byte 9 gives t = 12 and so "94", colour byte
    // 1 gives t = 4 and "34".
    return std::to_string(t < 8 ? 30 + t : 90 + t - 8);
}

std::string BackgroundParameters(std::optional<std::uint8_t> colourByte, ColourMode mode,
                                 colour::Palette palette) {
    if (!colourByte) {
        return "49";
    }
    if (mode == ColourMode::TrueColour) {
        return RgbParameters("48;2;", ExactColour(*colourByte, palette));
    }
    const int t = TerminalColourIndex(*colourByte, palette);
    return std::to_string(t < 8 ? 40 + t : 100 + t - 8);
}

PictureSize FitPicture(int width, int height, int columns, int cellRows) {
    const std::int64_t roomWidth = std::max(columns, 0);
    // A cell shows two pixels, one above the other. Widened before doubling, so that a large
    // cellRows cannot overflow.
    const std::int64_t roomHeight = std::int64_t{std::max(cellRows, 0)} * 2;
    if (width <= 0 || height <= 0 || roomWidth == 0 || roomHeight == 0) {
        return {};
    }
    if (width <= roomWidth && height <= roomHeight) {
        return {width, height};
    }
    // The smaller of the two scales: width limits when width / roomWidth is
    // at least height / roomHeight.
    if (std::int64_t{width} * roomHeight >= std::int64_t{height} * roomWidth) {
        // 640 x 200 in 80 columns and 24 cell rows (80 x 48 pixels) gets height 200 * 80 / 640 =
        // 25. A very flat picture would round down to 0, hence the minimum of 1.
        const std::int64_t h = std::int64_t{height} * roomWidth / width;
        return {static_cast<int>(roomWidth), static_cast<int>(std::max<std::int64_t>(h, 1))};
    }
    // Here height limits: 320 x 200 in the same 80 x 48 pixels gets width 320 * 48 / 200 = 76,
    // rounded down from 76.8.
    const std::int64_t w = std::int64_t{width} * roomHeight / height;
    return {static_cast<int>(std::max<std::int64_t>(w, 1)), static_cast<int>(roomHeight)};
}

// Needs target above 0. For i from 0 to target - 1 the result stays below source and never falls
// as i grows, which ScaleFrame relies on to read rows forwards only. With target 3 and source 5
// the indexes are 0, 2 and 4.
int SourceIndex(int i, int target, int source) {
    // The centre of target pixel i, (i + 1/2) * source / target, in whole
    // numbers.
    return static_cast<int>((std::int64_t{2} * i + 1) * source / (std::int64_t{2} * target));
}

std::vector<std::uint8_t> ScaleFrame(const frame_run::FrameRecord& frame,
                                     const frame_run::FrameRunHeader& header, PictureSize size) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width) *
                                     static_cast<std::size_t>(size.height));
    if (pixels.empty() || header.Pixels() == 0) {
        return pixels;
    }
    std::vector<int> columns(static_cast<std::size_t>(size.width));
    for (int x = 0; x < size.width; ++x) {
        // The source column of each target column is the same in every row, so it is worked out
        // once.
        columns[static_cast<std::size_t>(x)] = SourceIndex(x, size.width, header.width);
    }
    frame_run::FrameRowDecoder rows(frame, header);
    std::vector<std::uint8_t> row(header.width);
    int sourceRow = -1;  // the row in hand
    for (int y = 0; y < size.height; ++y) {
        const int wanted = SourceIndex(y, size.height, header.height);
        // Shrinking decodes the rows in between and overwrites them; enlarging finds sourceRow
        // already at wanted and uses the same row again. When NextRow returns false the loop ends,
        // and the output row is filled from what the buffer holds.
        while (sourceRow < wanted && rows.NextRow(row)) {
            ++sourceRow;
        }
        std::uint8_t* out =
            pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width);
        for (int x = 0; x < size.width; ++x) {
            out[x] = row[static_cast<std::size_t>(columns[static_cast<std::size_t>(x)])];
        }
    }
    return pixels;
}

CellGrid CellGrid::FromPicture(std::span<const std::uint8_t> pixels, PictureSize size) {
    CellGrid grid;
    grid.columns = size.width;
    // Rounded up, so that an odd last pixel row gets a cell row: height 5 gives 3 rows.
    grid.rows = (size.height + 1) / 2;
    grid.cells.resize(static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows));
    const auto pixel = [&](int x, int y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                      static_cast<std::size_t>(x)];
    };
    for (int r = 0; r < grid.rows; ++r) {
        for (int x = 0; x < grid.columns; ++x) {
            Cell& cell =
                grid.cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.columns) +
                           static_cast<std::size_t>(x)];
            cell.upper = pixel(x, 2 * r);
            // Without this test an odd height would read one row past the end of pixels. The lower
            // half stays empty and is painted in the default background.
            if (2 * r + 1 < size.height) {
                cell.lower = pixel(x, 2 * r + 1);
            }
        }
    }
    return grid;
}

std::string CellPainter::Paint(const CellGrid& grid, int column, int row) {
    // When this is false, shown_ holds a grid of the same size, so the comparison below may read
    // it at the same indexes.
    const bool all = !shown_ || shown_->columns != grid.columns || shown_->rows != grid.rows ||
                     shownColumn_ != column || shownRow_ != row;
    std::string out;
    if (all) {
        // The colours are reset first because many terminals clear with the background colour then
        // set.
        out += "\x1B[0m\x1B[2J";
    }
    // Where the cursor is, and the colours set, as far as this drawing knows.
    int cursorColumn = -1;
    // Screen positions start at 1, so -1 matches none and the first cell drawn gets a MoveTo.
    int cursorRow = -1;
    std::optional<Cell> colours;
    for (int r = 0; r < grid.rows; ++r) {
        for (int x = 0; x < grid.columns; ++x) {
            const Cell& cell = grid.At(x, r);
            if (!all && shown_->At(x, r) == cell) {
                continue;
            }
            if (cursorRow != row + r || cursorColumn != column + x) {
                MoveTo(out, column + x, row + r);
            }
            // Neighbouring cells with the same two colours share one colour sequence.
            if (!colours || *colours != cell) {
                out += "\x1B[";
                out += ForegroundParameters(cell.upper, mode_, palette_);
                out += ';';
                out += BackgroundParameters(cell.lower, mode_, palette_);
                out += 'm';
                colours = cell;
            }
            // The foreground colours the upper half of this character and the background the lower
            // half.
            out += kUpperHalfBlock;
            // After the last column the cursor waits to wrap; the next cell
            // is always placed explicitly.
            cursorRow = row + r;
            cursorColumn = column + x + 1;
        }
    }
    // Nothing was drawn if no colours were set, so an unchanged grid gives an empty string.
    if (colours) {
        out += "\x1B[0m";
    }
    // Recorded as shown before the bytes are written: a caller that drops them must call
    // Invalidate, or later drawings skip cells that never reached the screen.
    shown_ = grid;
    shownColumn_ = column;
    shownRow_ = row;
    return out;
}

namespace {

// An escape sequence: Esc, '[' (CSI) or 'O' (SS3), parameter and
// intermediate bytes, then one final byte.
bool Introducer(char c) {
    return c == '[' || c == 'O';
}
bool WithinSequence(char c) {
    return c >= ' ' && c <= '?';
}
bool Final(char c) {
    return c >= '@' && c <= '~';
}
// Longer than any key's sequence: what goes on past it is not a key.
constexpr std::size_t kLongestSequence = 32;

}  // namespace

std::vector<Key> KeyDecoder::Feed(std::string_view bytes, std::int64_t now) {
    std::vector<Key> keys;
    for (const char c : bytes) {
        Take(c, keys);
    }
    // Each read that leaves bytes held starts the wait afresh; an empty read does not prolong it.
    if (!held_.empty() && !bytes.empty()) {
        heldSince_ = now;
    }
    return keys;
}

// The length of held_ is the state: empty, Esc alone, or a sequence begun. Where a byte is taken
// again, held_ has just been cleared, so the call nests only once.
void KeyDecoder::Take(char c, std::vector<Key>& keys) {
    if (held_.empty()) {
        if (c == '\x1B') {
            held_ = c;
        } else {
            keys.push_back(c == 'q' || c == 'Q' ? Key::Quit : c == ' ' ? Key::Pause : Key::Other);
        }
        return;
    }
    // Decided before Final is asked, since '[' and 'O' also lie in the range of final bytes.
    if (held_.size() == 1) {
        if (Introducer(c)) {
            held_ += c;
            return;
        }
        // Esc before anything that does not start a sequence: the Esc key,
        // then the byte for itself.
        held_.clear();
        keys.push_back(Key::Quit);
        Take(c, keys);
        return;
    }
    if (Final(c)) {
        held_.clear();
        // Parameters are ignored: Esc [ 1 ; 5 D is Left, just as Esc [ D is.
        keys.push_back(c == 'D' ? Key::Left : c == 'C' ? Key::Right : Key::Other);
    } else if (WithinSequence(c) && held_.size() < kLongestSequence) {
        // The limit bounds held_ at 32 bytes. A final byte is tested first, so it still completes
        // a sequence of that length.
        held_ += c;
    } else {
        // A sequence broken off (by Esc, a control byte, or its length):
        // what came of it is one key, and the byte counts for itself.
        held_.clear();
        keys.push_back(Key::Other);
        Take(c, keys);
    }
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
    if (held_.empty()) {
        return std::nullopt;
    }
    return heldSince_ + kEscapeWait;
}

std::vector<Key> KeyDecoder::Expire(std::int64_t now) {
    const std::optional<std::int64_t> deadline = Deadline();
    // The deadline itself already counts as reached.
    if (!deadline || now < *deadline) {
        return {};
    }
    const Key key = held_.size() == 1 ? Key::Quit : Key::Other;
    // Cleared so that the key is given once and the next byte starts anew: a "[D" that comes after
    // its Esc has expired is two Other keys.
    held_.clear();
    return {key};
}

}  // namespace framerun::cli
