/*
 * Builds a BMP file in memory for one frame of a synthetic moving picture, fixed entirely by the
 * options and the frame number. MakeFrame writes the headers and the colour table, then takes the
 * rows from the bottom up: Scene or TextRow supplies a row of RGB colours, which is packed to the
 * asked bit depth and appended raw or as RLE8 runs. With RLE the sizes are known only at the end
 * and are patched into the header. Nothing that changes is kept between calls, so frames can be
 * made in any order.
 */
#include "tools/frame_maker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "conversion/base/little_endian.h"

namespace framerun::tools {

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// The colour of pixel (x, y), row 0 at the top, in frame t.
Rgb Scene(int x, int y, int width, int height, long t, std::uint32_t* noise) {
    const int band = height * 3 / 4;
    // A null noise pointer turns the band off. Otherwise the state advances once for each pixel in
    // the band, so a pixel's noise depends on the order in which Scene is called. The upper three
    // bytes are used because the low bits of such a generator repeat after short periods.
    if (noise != nullptr && y >= band && y < band + height / 10) {
        *noise = *noise * 1664525u + 1013904223u;
        return {static_cast<std::uint8_t>(*noise >> 24), static_cast<std::uint8_t>(*noise >> 16),
                static_cast<std::uint8_t>(*noise >> 8)};
    }
    const int radius = std::max(4, height / 6);
    // The disc moves 7 pixels a frame and its centre wraps at the right edge: at width 320, frame
    // 50 puts it at 350 % 320 = 30. Only the centre wraps; the part beyond an edge is cut off.
    const int cx = static_cast<int>((t * 7) % width);
    const int cy = height / 3;
    const long dx = x - cx;
    const long dy = y - cy;
    // Tested before the background, so the disc covers it; comparing squares avoids a root.
    if (dx * dx + dy * dy <= long{radius} * radius) {
        return {255, 255, 0};
    }
    if (y < height / 2) {
        return {0, 0, 128};  // sky
    }
    return x < width / 2 ? Rgb{0, 128, 0} : Rgb{128, 128, 128};
}

// Glyphs of printable ASCII (32 to 126), 5 x 7: seven rows from the top, bit 4
// the leftmost pixel.
constexpr std::uint8_t kFont[95][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  //
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // !
    {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00},  // "
    {0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0x00},  // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04},  // $
    {0x19, 0x1A, 0x02, 0x04, 0x08, 0x0B, 0x13},  // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D},  // &
    {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},  // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00},  // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},  // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // .
    {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10},  // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},  // :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},  // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},  // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},  // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // ?
    {0x0E, 0x11, 0x17, 0x15, 0x17, 0x10, 0x0E},  // @
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // C
    {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},  // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04},  // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},  // [
    {0x10, 0x10, 0x08, 0x04, 0x02, 0x01, 0x01},  // backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},  // ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00},  // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // _
    {0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},  // `
    {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},  // a
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E},  // b
    {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},  // c
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F},  // d
    {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E},  // e
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08},  // f
    {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // g
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11},  // h
    {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E},  // i
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C},  // j
    {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},  // k
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // l
    {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11},  // m
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11},  // n
    {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},  // o
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10},  // p
    {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01},  // q
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10},  // r
    {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},  // s
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06},  // t
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},  // u
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04},  // v
    {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},  // w
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11},  // x
    {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E},  // y
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F},  // z
    {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},  // {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // |
    {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08},  // }
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},  // ~
};

// The text scene is drawn at three times the frame's resolution and each 3 x 3
// block averaged into one pixel. A font pixel is a square of sub-pixels (at
// least 4, more on tall frames, about 45 lines to a screen), a character cell
// 6 x 10 font pixels (the glyph, a column and three rows of space); the log
// scrolls by 7/4 of a font pixel a frame, so edges fall between pixels.
constexpr int kSub = 3;

constexpr Rgb kBackground{14, 16, 22};
constexpr Rgb kStatusBackground{36, 46, 78};
// LogLine picks a word's colour from these, and entry 1 is also the cursor's colour.
constexpr Rgb kInk[7] = {{204, 204, 204}, {96, 220, 110},  {96, 200, 232}, {240, 200, 84},
                         {240, 96, 84},   {204, 128, 232}, {128, 156, 255}};

// Each step can be undone (xor with a shifted copy, multiplication by an odd number), so different
// inputs never give the same result. 0 stays 0.
std::uint32_t Hash(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// One line of text: its characters and the colour of each.
struct TextLine {
    std::string chars;
    // Must be at least as long as chars, since TextRow looks up both with the same column.
    std::vector<Rgb> ink;
};

// Line n of the scrolling log: a line number in grey, then words of several
// colours; about one line in eight is empty.
TextLine LogLine(long n, int columns) {
    TextLine line;
    // The seed comes from the line number alone, so a line keeps its text while it scrolls, and
    // the separate calls of TextRow that cut through it agree on what it says.
    std::uint32_t h = Hash(static_cast<std::uint32_t>(n) * 2654435761u + 17u);
    const auto next = [&h] {
        h = Hash(h + 0x9e3779b9u);
        return h;
    };
    if (next() % 8 == 0) {
        return line;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%05ld ", n % 100000);
    line.chars = number;
    line.ink.assign(line.chars.size(), Rgb{110, 112, 124});
    static const char kPunct[] = "=:;,.()[]{}<>/\\-_+*#@$%&!?'\"|~^`";
    const int words = 2 + static_cast<int>(next() % 12);
    // The width is checked only between words, so the last word may run past columns. TextRow
    // draws just the columns that fit on the screen.
    for (int w = 0; w < words && static_cast<int>(line.chars.size()) < columns; ++w) {
        const Rgb ink = kInk[next() % 7];
        const int length = 1 + static_cast<int>(next() % 10);
        for (int i = 0; i < length; ++i) {
            const std::uint32_t r = next();
            char c = 0;
            // The last decimal digit of r picks the kind of character and the remaining digits
            // pick the character: r = 1234 has digit 4, a lower-case letter, and 123 % 26 = 19
            // makes it 't'. Seven digits of ten lead to lower case.
            switch (r % 10) {
                case 0:
                    c = static_cast<char>('0' + r / 10 % 10);
                    break;
                case 1:
                    c = static_cast<char>('A' + r / 10 % 26);
                    break;
                case 2:
                    // sizeof counts the closing zero byte, which must not be drawn as a character.
                    c = kPunct[r / 10 % (sizeof kPunct - 1)];
                    break;
                default:
                    c = static_cast<char>('a' + r / 10 % 26);
                    break;
            }
            line.chars.push_back(c);
            line.ink.push_back(ink);
        }
        line.chars.push_back(' ');
        // The space gets a colour too, to keep ink in step with chars.
        line.ink.push_back(ink);
    }
    return line;
}

// The status line at the top, which changes with every frame.
TextLine StatusLine(long t, int columns) {
    TextLine line;
    char text[96];
    // The clock starts at 12:00:00 and runs at 25 frames a second, 4 hundredths each: frame 90 is
    // 3 whole seconds and 15 frames, shown as 12:00:03.60.
    const long seconds = 12 * 3600 + t / 25;
    std::snprintf(text, sizeof text, " frame %06ld  %02ld:%02ld:%02ld.%02ld  load %u.%02u  [", t,
                  seconds / 3600 % 24, seconds / 60 % 60, seconds % 60, t % 25 * 4,
                  static_cast<unsigned>(Hash(static_cast<std::uint32_t>(t)) % 4),
                  static_cast<unsigned>(Hash(static_cast<std::uint32_t>(t) + 1) % 100));
    line.chars = text;
    // A bar of 20 places that fills by one a frame and starts again after 21 frames: frame 25
    // shows 4 marks and 16 dots.
    for (int i = 0; i < 20; ++i) {
        line.chars.push_back(i < t % 21 ? '#' : '.');
    }
    line.chars += "]";
    line.ink.assign(line.chars.size(), Rgb{236, 236, 236});
    // Only chars is cut. ink stays longer, which the lookup allows because it stops at the end of
    // chars.
    if (static_cast<int>(line.chars.size()) > columns) {
        line.chars.resize(static_cast<std::size_t>(columns));
    }
    return line;
}

// Whether sub-pixel (sx, sy) of a character cell (0 to 6 * dot - 1, 0 to
// 10 * dot - 1) is ink of character c.
bool Ink(char c, int sx, int sy, int dot) {
    const int col = sx / dot;
    // The first font row of a cell is space above the glyph, hence the - 1: with dot 4, sub-rows 0
    // to 3 give row -1 and 4 to 7 give glyph row 0.
    const int row = sy / dot - 1;
    // Also guards the table index: a char outside 32 to 126, negative ones included where char is
    // signed, counts as blank.
    if (col >= 5 || row < 0 || row >= 7 || c < 32 || c > 126) {
        return false;
    }
    // Column 0 is bit 4. The top row of 'A', 0x0E, is 01110 in binary, so columns 1 to 3 are ink.
    return ((kFont[c - 32][row] >> (4 - col)) & 1) != 0;
}

// Row y (0 at the top) of frame t of the text scene: a status line, then a
// log scrolling up by a fraction of a line each frame, a blinking cursor at
// the foot of the screen.
void TextRow(int y, int width, int height, long t, std::vector<Rgb>& out) {
    // Sub-pixels to a font pixel: a height of 1080 gives 3240 / 450 = 7, so cells of 42 x 70.
    // Heights below 750 stay at the minimum of 4.
    const int dot = std::max(4, height * kSub / (10 * 45));
    const int cellW = 6 * dot;
    const int cellH = 10 * dot;
    // The extra column covers a cell that is cut by the right edge.
    const int columns = width * kSub / cellW + 1;
    // The status bar is one font pixel taller than a cell; Ink finds no glyph row there, so the
    // addition shows as plain background.
    const int statusH = cellH + dot;
    // Multiplied before dividing, so that rounding does not build up over the frames: with dot 5,
    // frames 1 and 2 scroll by 8 and 17 sub-pixels.
    const long scroll = t * 7L * dot / 4;
    struct Sub {
        // Points at status or at an element of lines in the same call, so those must stay in place
        // until the row is drawn.
        const TextLine* line;
        int sy;  // within the cell
        Rgb paper;
    };
    TextLine status = StatusLine(t, columns);
    TextLine lines[kSub];
    Sub subs[kSub];
    // The three sub-rows are resolved one by one because a row of pixels can straddle the status
    // bar and the log, or two log lines.
    for (int j = 0; j < kSub; ++j) {
        const int sy = y * kSub + j;
        if (sy < statusH) {
            subs[j] = {&status, sy, kStatusBackground};
        } else {
            const long logY = sy - statusH + scroll;
            lines[j] = LogLine(logY / cellH, columns);
            subs[j] = {&lines[j], static_cast<int>(logY % cellH), kBackground};
        }
    }
    // The cursor: a block after the text of the line at the foot, on for
    // eight frames, off for eight.
    const long footLine = (static_cast<long>(height) * kSub - statusH + scroll - 1) / cellH;
    const bool cursorOn = t / 8 % 2 == 0;
    for (int x = 0; x < width; ++x) {
        int r = 0;
        int g = 0;
        int b = 0;
        for (int j = 0; j < kSub; ++j) {
            const Sub& s = subs[j];
            for (int i = 0; i < kSub; ++i) {
                const int sx = x * kSub + i;
                const auto column = static_cast<std::size_t>(sx / cellW);
                Rgb c = s.paper;
                // Columns past the end of the text keep the background, unless the cursor stands
                // there.
                if (column < s.line->chars.size() &&
                    Ink(s.line->chars[column], sx % cellW, s.sy, dot)) {
                    c = s.line->ink[column];
                } else if (cursorOn && s.line != &status &&
                           (static_cast<long>(y) * kSub + j - statusH + scroll) / cellH ==
                               footLine &&
                           column == s.line->chars.size() && s.sy >= dot && s.sy < 8 * dot) {
                    // The cursor fills the full width of the first cell after the text and the
                    // seven font rows that glyphs use. On an empty line it stands in column 0.
                    c = kInk[1];
                }
                r += c.r;
                g += c.g;
                b += c.b;
            }
        }
        constexpr int kN = kSub * kSub;
        // Adding 4 before dividing by 9 rounds to the nearest value: five sub-pixels of 204 and
        // four of 14 sum to 1076, and 1080 / 9 = 120.
        out[static_cast<std::size_t>(x)] = {static_cast<std::uint8_t>((r + kN / 2) / kN),
                                            static_cast<std::uint8_t>((g + kN / 2) / kN),
                                            static_cast<std::uint8_t>((b + kN / 2) / kN)};
    }
}

}  // namespace

std::vector<std::uint8_t> MakeFrame(const FrameOptions& o, long t) {
    const int bits = o.bits;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, and (120 +
    // 31) / 32 * 4 gives 16.
    const std::uint32_t stride =
        ((static_cast<std::uint32_t>(o.width) * static_cast<std::uint32_t>(bits) + 31) / 32) * 4;
    const std::uint32_t tableEntries = bits <= 8 ? (1u << bits) : 0;
    // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes for each
    // table entry: 54 + 1024 = 1078 for 8 bits.
    const std::uint32_t offset = 14 + 40 + tableEntries * 4;
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(o.height);
    std::vector<std::uint8_t> f;
    f.reserve(offset + imageSize);
    f.push_back('B');
    f.push_back('M');
    // This size, the compression and the image size are those of an uncompressed picture; with RLE
    // all three are overwritten at the end.
    AppendLe32(f, offset + imageSize);
    AppendLe32(f, 0);
    AppendLe32(f, offset);
    AppendLe32(f, 40);
    AppendLe32(f, static_cast<std::uint32_t>(o.width));
    // A positive height tells readers that the bottom row comes first, which the row loop below
    // must match.
    AppendLe32(f, static_cast<std::uint32_t>(o.height));
    AppendLe16(f, 1);
    AppendLe16(f, static_cast<std::uint32_t>(bits));
    AppendLe32(f, 0);
    AppendLe32(f, imageSize);
    AppendLe32(f, 2835);
    AppendLe32(f, 2835);
    AppendLe32(f, tableEntries);
    AppendLe32(f, 0);
    // Colour tables: a 6x7x6 colour cube for 8 bits, the text palette for 4.
    static const Rgb kText[16] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                                  {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
                                  {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                  {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
        Rgb c{};
        if (bits == 4) {
            c = kText[i];
        } else {
            // Entry i is red + 6 x green + 42 x blue, in steps of 51, 42 and 51. That makes 252
            // colours; entries 252 to 255 wrap round and repeat the first four.
            c = {static_cast<std::uint8_t>(i % 6 * 51), static_cast<std::uint8_t>(i / 6 % 7 * 42),
                 static_cast<std::uint8_t>(i / 42 % 6 * 51)};
        }
        // BMP tables store blue first and end each entry with a zero byte.
        f.push_back(c.b);
        f.push_back(c.g);
        f.push_back(c.r);
        f.push_back(0);
    }
    // Seeded from the frame number, so a frame's noise does not depend on which frames were made
    // before it.
    std::uint32_t noise = static_cast<std::uint32_t>(t) * 2654435761u;
    std::vector<std::uint8_t> row(stride);
    std::vector<Rgb> colours(static_cast<std::size_t>(o.width));
    for (int y = o.height - 1; y >= 0; --y) {  // bottom-up
        // The 4-bit packing ORs two pixels into a byte, so values left from the previous row would
        // mix in.
        std::fill(row.begin(), row.end(), 0);
        if (o.scene == SceneKind::kText) {
            TextRow(y, o.width, o.height, t, colours);
        } else {
            for (int x = 0; x < o.width; ++x) {
                colours[static_cast<std::size_t>(x)] =
                    Scene(x, y, o.width, o.height, t, o.noise ? &noise : nullptr);
            }
        }
        for (int x = 0; x < o.width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            const Rgb c = colours[ux];
            if (bits == 24) {
                row[ux * 3] = c.b;
                row[ux * 3 + 1] = c.g;
                row[ux * 3 + 2] = c.r;
            } else if (bits == 16) {
                // Five bits a channel, red highest and the top bit clear: yellow (255, 255, 0)
                // becomes 0x7FE0, stored low byte first.
                const auto word =
                    static_cast<unsigned>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
                row[ux * 2] = static_cast<std::uint8_t>(word);
                row[ux * 2 + 1] = static_cast<std::uint8_t>(word >> 8);
            } else if (bits == 8) {
                // Rounds each channel to its nearest cube step, matching the table above: (0, 128,
                // 0) has green step 149 / 42 = 3 and so index 18. The largest index is 5 + 36 +
                // 210 = 251, so the repeated entries are not used.
                row[ux] = static_cast<std::uint8_t>((c.r + 25) / 51 + (c.g + 21) / 42 * 6 +
                                                    (c.b + 25) / 51 * 42);
            } else {
                // Nearest text colour by squared distance.
                int best = 0;
                long bestD = -1;
                for (int i = 0; i < 16; ++i) {
                    const long dr = c.r - kText[i].r;
                    const long dg = c.g - kText[i].g;
                    const long db = c.b - kText[i].b;
                    const long d = dr * dr + dg * dg + db * db;
                    // A negative bestD means nothing has been compared yet. On equal distances the
                    // lower index stays.
                    if (bestD < 0 || d < bestD) {
                        best = i;
                        bestD = d;
                    }
                }
                // The left pixel of each pair belongs in the high half of the byte.
                row[ux / 2] |= static_cast<std::uint8_t>(ux % 2 == 0 ? best << 4 : best);
            }
        }
        if (o.rle) {
            // Encoded runs only, then end of line: valid RLE8 at any content.
            for (std::size_t x = 0; x < static_cast<std::size_t>(o.width);) {
                // A run's length is one byte and 0 is the escape code, so n stays within 1 to 255.
                // 300 equal pixels become runs of 255 and 45. The scan reads one byte a pixel, so
                // it suits 8-bit rows only, and it stops at the width, leaving the padding out.
                std::size_t n = 1;
                while (n < 255 && x + n < static_cast<std::size_t>(o.width) &&
                       row[x + n] == row[x]) {
                    ++n;
                }
                f.push_back(static_cast<std::uint8_t>(n));
                f.push_back(row[x]);
                x += n;
            }
            f.push_back(0);
            f.push_back(0);
        } else {
            f.insert(f.end(), row.begin(), row.end());
        }
    }
    if (o.rle) {
        // The pair 0, 1 marks the end of the bitmap in RLE8.
        f.push_back(0);
        f.push_back(1);
        // Patch the file size, the compression and the image size.
        const auto patch = [&f](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
            }
        };
        // Taken after the end marker is appended, so that both sizes include it. Compression 1 is
        // RLE8, and the image size counts only the bytes after the colour table.
        patch(2, static_cast<std::uint32_t>(f.size()));
        patch(30, 1);
        patch(34, static_cast<std::uint32_t>(f.size() - offset));
    }
    return f;
}

}  // namespace framerun::tools
