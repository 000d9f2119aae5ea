// The pure parts of `framerun play`: colours, fitting and scaling, the cell
// grid, the painter that redraws changed cells only, and the keys.
#include "cli/terminal_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/frame_run_bytes.h"

namespace framerun {
namespace {

using cli::Cell;
using cli::CellGrid;
using cli::CellPainter;
using cli::ColourMode;
using cli::Key;
using cli::PictureSize;
using Bytes = std::vector<std::uint8_t>;

// Counts places where part stands in text without overlapping, since each search starts past the
// end of the match before: "aa" is counted twice in "aaaa", not three times. The part must not be
// empty, as the search would then never move on.
std::size_t CountOf(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Colours.

struct PaletteColourCase {
    // The strings below are the bare parameters of a colour sequence, without the Esc [ before
    // them and the m after them.
    std::uint8_t colourByte;
    const char* foreground;
    const char* background;
    // The exact background has no field of its own, because the tests derive it from this string.
    const char* exactForeground;
};

// Bytes above 15 show where the nearest palette red changes. 0x20 is 32 away from black and 96
// from maroon's 128, so it is black; 100 is 28 from maroon; 200 is 72 from maroon but 55 from full
// red, so it turns to bright red.
TEST(PlayColours, PaletteIndexesTakeTheTerminalsColourOfTheSameName) {
    const PaletteColourCase cases[] = {
        {0, "30", "40", "38;2;0;0;0"},         // black
        {1, "34", "44", "38;2;0;0;128"},       // navy: blue
        {2, "32", "42", "38;2;0;128;0"},       // green
        {3, "36", "46", "38;2;0;128;128"},     // teal: cyan
        {4, "31", "41", "38;2;128;0;0"},       // maroon: red
        {5, "35", "45", "38;2;128;0;128"},     // purple: magenta
        {6, "33", "43", "38;2;128;128;0"},     // olive: yellow
        {7, "37", "47", "38;2;192;192;192"},   // silver: white
        {8, "90", "100", "38;2;128;128;128"},  // grey: bright black
        {9, "94", "104", "38;2;0;0;255"},
        {10, "92", "102", "38;2;0;255;0"},
        {11, "96", "106", "38;2;0;255;255"},
        {12, "91", "101", "38;2;255;0;0"},
        {13, "95", "105", "38;2;255;0;255"},
        {14, "93", "103", "38;2;255;255;0"},
        {15, "97", "107", "38;2;255;255;255"},
        // Above 15: the colour (byte, 0, 0), nearest palette colour or exact.
        {0x20, "30", "40", "38;2;32;0;0"},
        {100, "31", "41", "38;2;100;0;0"},
        {200, "91", "101", "38;2;200;0;0"},
        {255, "91", "101", "38;2;255;0;0"},
    };
    for (const PaletteColourCase& c : cases) {
        // The byte is widened to int so that a failure prints it as a number and not as a
        // character.
        SCOPED_TRACE(int{c.colourByte});
        EXPECT_EQ(cli::ForegroundParameters(c.colourByte, ColourMode::Standard16), c.foreground);
        EXPECT_EQ(cli::BackgroundParameters(c.colourByte, ColourMode::Standard16), c.background);
        EXPECT_EQ(cli::ForegroundParameters(c.colourByte, ColourMode::TrueColour),
                  c.exactForeground);
        std::string exactBackground = c.exactForeground;
        // Exact foreground and background differ in their first digit alone: 38;2;128;0;0 becomes
        // 48;2;128;0;0.
        exactBackground[0] = '4';
        EXPECT_EQ(cli::BackgroundParameters(c.colourByte, ColourMode::TrueColour), exactBackground);
    }
}

// With --palette rgbi the exact colours are the RGBI ones (brown at 6), while
// the terminal's 16 colours stand for the same indexes; a byte above 15 gets
// the terminal colour of the nearest RGBI colour, which for a strong red is
// dark red AA0000, not light red.
TEST(PlayColours, RgbiIndexesTakeTheRgbiColours) {
    // For 255 the distance to AA0000 is 85 in red alone, while FF5555 is 85 off in both green and
    // blue, so the nearer one is dark red, 31. In the format's own palette the same byte gives 91.
    const PaletteColourCase cases[] = {
        {0, "30", "40", "38;2;0;0;0"},         {1, "34", "44", "38;2;0;0;170"},
        {2, "32", "42", "38;2;0;170;0"},       {3, "36", "46", "38;2;0;170;170"},
        {4, "31", "41", "38;2;170;0;0"},       {5, "35", "45", "38;2;170;0;170"},
        {6, "33", "43", "38;2;170;85;0"},  // brown
        {7, "37", "47", "38;2;170;170;170"},   {8, "90", "100", "38;2;85;85;85"},
        {9, "94", "104", "38;2;85;85;255"},    {10, "92", "102", "38;2;85;255;85"},
        {11, "96", "106", "38;2;85;255;255"},  {12, "91", "101", "38;2;255;85;85"},
        {13, "95", "105", "38;2;255;85;255"},  {14, "93", "103", "38;2;255;255;85"},
        {15, "97", "107", "38;2;255;255;255"}, {0x20, "30", "40", "38;2;32;0;0"},
        {100, "31", "41", "38;2;100;0;0"},     {200, "31", "41", "38;2;200;0;0"},
        {255, "31", "41", "38;2;255;0;0"},
    };
    const colour::Palette rgbi = colour::Palette::Rgbi;
    for (const PaletteColourCase& c : cases) {
        SCOPED_TRACE(int{c.colourByte});
        EXPECT_EQ(cli::ForegroundParameters(c.colourByte, ColourMode::Standard16, rgbi),
                  c.foreground);
        EXPECT_EQ(cli::BackgroundParameters(c.colourByte, ColourMode::Standard16, rgbi),
                  c.background);
        EXPECT_EQ(cli::ForegroundParameters(c.colourByte, ColourMode::TrueColour, rgbi),
                  c.exactForeground);
        std::string exactBackground = c.exactForeground;
        exactBackground[0] = '4';
        EXPECT_EQ(cli::BackgroundParameters(c.colourByte, ColourMode::TrueColour, rgbi),
                  exactBackground);
    }
    // The painter draws in the palette it is given.
    CellPainter painter(ColourMode::TrueColour, rgbi);
    const Bytes pixels = {6, 8};  // 1 x 2: one cell
    // The upper pixel, 6, gives the foreground 170;85;0 and the lower one, 8, the background
    // 85;85;85, both in one sequence. The text is searched and not compared whole, because a first
    // paint also clears the screen and places the cursor.
    EXPECT_NE(painter.Paint(CellGrid::FromPicture(pixels, {1, 2}), 1, 1)
                  .find("\x1B[38;2;170;85;0;48;2;85;85;85m"),
              std::string::npos);
}

// Parameter 49 is the terminal's own default background, so the missing half of a last odd row
// blends with the screen around the picture. It is the same in both modes, since there is no
// colour to make exact.
TEST(PlayColours, AHalfWithoutAPixelTakesTheDefaultBackground) {
    EXPECT_EQ(cli::BackgroundParameters(std::nullopt, ColourMode::Standard16), "49");
    EXPECT_EQ(cli::BackgroundParameters(std::nullopt, ColourMode::TrueColour), "49");
}

// ---------------------------------------------------------------------------
// Fitting and scaling.

struct FitCase {
    const char* name;
    // The picture is measured in pixels but the room in cells, and a cell is one pixel wide and
    // two high: 80 columns by 23 rows hold 80 x 46 pixels.
    int width, height, columns, cellRows;
    PictureSize want;
};

// The side that does not limit the picture is rounded down but never below one pixel. 81 x 10 in
// 80 columns gives 10 * 80 / 81 = 9.88, so 9; 65535 x 1 would give a height of 0 and is held at 1.
// A picture without pixels, or a room without columns, gives 0 x 0.
TEST(PlayFit, APictureThatFitsIsShownAsItIsAndOthersShrinkKeepingTheirAspect) {
    const FitCase cases[] = {
        {"fits", 10, 8, 80, 23, {10, 8}},
        {"fits exactly", 80, 46, 80, 23, {80, 46}},
        {"odd height fits", 7, 5, 80, 23, {7, 5}},
        {"1 x 1", 1, 1, 80, 23, {1, 1}},
        {"wider than the room", 160, 20, 80, 23, {80, 10}},
        {"one column too wide", 81, 10, 80, 23, {80, 9}},
        {"taller than the room", 20, 200, 80, 23, {4, 46}},
        {"one pixel too tall", 10, 47, 80, 23, {9, 46}},
        {"huge square", 65535, 65535, 120, 39, {78, 78}},
        {"huge and thin", 65535, 1, 80, 23, {80, 1}},
        {"huge and narrow", 1, 65535, 80, 23, {1, 46}},
        {"same aspect as the room", 160, 92, 80, 23, {80, 46}},
        {"no pixels", 0, 5, 80, 23, {0, 0}},
        {"no room", 5, 5, 0, 23, {0, 0}},
        {"one cell", 3, 3, 1, 1, {1, 1}},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(cli::FitPicture(c.width, c.height, c.columns, c.cellRows), c.want) << c.name;
    }
}

TEST(PlayFit, SamplingIsTheIdentityAt1To1AndStaysInsideTheSource) {
    for (int n : {1, 2, 5, 64}) {
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(cli::SourceIndex(i, n, n), i);
        }
    }
    // Each pair has a target no larger than its source. The strict increase checked below depends
    // on that, because enlarging would have to take some source pixels twice.
    const std::pair<int, int> sizes[] = {{1, 65535}, {2, 4}, {3, 7}, {80, 65535}, {46, 47}};
    for (const auto& [target, source] : sizes) {
        // Starting at -1 makes the first comparison also check that the first index is not
        // negative.
        int previous = -1;
        for (int i = 0; i < target; ++i) {
            const int s = cli::SourceIndex(i, target, source);
            EXPECT_GT(s, previous) << target << " of " << source;
            EXPECT_LT(s, source) << target << " of " << source;
            previous = s;
        }
    }
    // Halving takes the second pixel of each pair (the one the centre
    // falls on).
    EXPECT_EQ(cli::SourceIndex(0, 2, 4), 1);
    // The centre of target pixel 1 is 1.5, which doubled is 3.0 in the source, so pixel 3 is
    // taken.
    EXPECT_EQ(cli::SourceIndex(1, 2, 4), 3);
}

// The first frame of a file's bytes scaled to size.
Bytes ScaleFirstFrame(const Bytes& file, PictureSize size) {
    frame_run::FrameRunReader reader(file);
    const auto frame = reader.Next();
    // An EXPECT and not an ASSERT, since an ASSERT cannot be used in a function that returns a
    // value. The test goes on after a failure, so the return below must cope with a missing frame.
    EXPECT_TRUE(frame.has_value());
    return frame ? cli::ScaleFrame(*frame, reader.Header(), size) : Bytes{};
}

// The runs unfold to the rows 1 1 2 2, 3 3 3 3, 4 5 5 5 and 6 6 7 7. At 2 x 2 the columns and rows
// 1 and 3 are taken, which gives 3 3 and 6 7; at 1 x 1 it is column 2 of row 2, a 5; at 4 x 1 the
// whole of row 2.
TEST(PlayScale, FrameIsKeptAt1To1AndSampledNearestWhenSmaller) {
    // 4 x 4: each row different.
    const Bytes file = testkit::OneFrameFile(
        4, 4, testkit::Record(1, {{1, 2}, {2, 2}, {3, 4}, {4, 1}, {5, 3}, {6, 2}, {7, 2}}));
    EXPECT_EQ(ScaleFirstFrame(file, {4, 4}),
              (Bytes{1, 1, 2, 2, 3, 3, 3, 3, 4, 5, 5, 5, 6, 6, 7, 7}));
    EXPECT_EQ(ScaleFirstFrame(file, {2, 2}), (Bytes{3, 3, 6, 7}));
    EXPECT_EQ(ScaleFirstFrame(file, {1, 1}), (Bytes{5}));
    EXPECT_EQ(ScaleFirstFrame(file, {4, 1}), (Bytes{4, 5, 5, 5}));
}

// A width of 0 with a height of 3 is still a frame that can be read, from a record without runs;
// scaling it must give an empty picture and not fail.
TEST(PlayScale, AFrameWithoutPixelsGivesNone) {
    const Bytes file = testkit::OneFrameFile(0, 3, testkit::Record(1, {}));
    EXPECT_TRUE(ScaleFirstFrame(file, {0, 0}).empty());
}

TEST(PlayCells, TwoRowsMakeACellAndAnOddLastRowHasNoLowerPixel) {
    const Bytes pixels = {1, 2, 3, 4, 5, 6};
    const CellGrid grid = CellGrid::FromPicture(pixels, {2, 3});
    ASSERT_EQ(grid.columns, 2);
    // Three pixel rows need two cell rows, the half being rounded up. The sizes are asserted
    // first, so that the lookups below are not made in a grid of another shape.
    ASSERT_EQ(grid.rows, 2);
    EXPECT_EQ(grid.At(0, 0), (Cell{1, 3}));
    // The column comes first and the row second: column 1 of cell row 0 joins pixel 2 with pixel 4
    // below it.
    EXPECT_EQ(grid.At(1, 0), (Cell{2, 4}));
    EXPECT_EQ(grid.At(0, 1), (Cell{5, std::nullopt}));
    EXPECT_EQ(grid.At(1, 1), (Cell{6, std::nullopt}));
}

// ---------------------------------------------------------------------------
// Painting.

const std::string kBlock(cli::kUpperHalfBlock);

// Cursor positions are row first, so column 5, row 2 is written as 2;5. The colours are set once
// for three equal cells: 4 over 1 is 31;44, and the last row, 12 with nothing below, is 91;49. The
// reset comes before the clear, so that the screen is not cleared in a colour left over from
// earlier output.
TEST(PlayPainter, TheFirstPaintClearsAndDrawsEveryCell) {
    CellPainter painter(ColourMode::Standard16);
    const Bytes pixels = {4, 4, 4, 1, 1, 1, 12, 12, 12};  // 3 x 3
    const std::string out = painter.Paint(CellGrid::FromPicture(pixels, {3, 3}), 5, 2);
    EXPECT_EQ(out, "\x1B[0m\x1B[2J\x1B[2;5H\x1B[31;44m" + kBlock + kBlock + kBlock +
                       "\x1B[3;5H\x1B[91;49m" + kBlock + kBlock + kBlock + "\x1B[0m");
}

TEST(PlayPainter, AnUnchangedFrameDrawsNothing) {
    CellPainter painter(ColourMode::TrueColour);
    const CellGrid grid = CellGrid::FromPicture(Bytes(12, 9), {4, 3});
    // This paint only gives the painter a picture to compare with; its output is not looked at.
    // The next one must be wholly empty, without even a closing reset.
    painter.Paint(grid, 1, 1);
    EXPECT_EQ(painter.Paint(grid, 1, 1), "");
}

struct ChangeCase {
    const char* name;
    std::vector<std::pair<int, std::uint8_t>> changes;  // pixel index, new colour byte
    std::string want;
};

// A pixel index is row * 4 + column. Index 15 is row 3, column 3, the lower half of cell column 3,
// cell row 1; drawn from column 3, row 2, that is the cursor position 3;6. Neighbouring cells
// share one cursor move, since drawing a block moves the cursor on, and colours already set are
// not sent again, even after a move.
TEST(PlayPainter, OnlyTheCellsThatChangedAreRedrawn) {
    // 4 x 5 pixels of black: 4 x 3 cells, the last without lower pixels,
    // drawn at column 3, row 2.
    const ChangeCase cases[] = {
        {"one upper pixel", {{0, 12}}, "\x1B[2;3H\x1B[91;40m" + kBlock + "\x1B[0m"},
        {"one lower pixel", {{5, 1}}, "\x1B[2;4H\x1B[30;44m" + kBlock + "\x1B[0m"},
        {"last column", {{15, 2}}, "\x1B[3;6H\x1B[30;42m" + kBlock + "\x1B[0m"},
        {"odd last row", {{17, 15}}, "\x1B[4;4H\x1B[97;49m" + kBlock + "\x1B[0m"},
        {"two neighbours of one colour",
         {{1, 4}, {2, 4}},
         "\x1B[2;4H\x1B[31;40m" + kBlock + kBlock + "\x1B[0m"},
        {"two neighbours of two colours",
         {{1, 4}, {2, 6}},
         "\x1B[2;4H\x1B[31;40m" + kBlock + "\x1B[33;40m" + kBlock + "\x1B[0m"},
        {"two cells apart",
         {{4, 7}, {12, 7}},
         "\x1B[2;3H\x1B[30;47m" + kBlock + "\x1B[3;3H" + kBlock + "\x1B[0m"},
        {"changed back to the same", {{3, 0}}, ""},
    };
    for (const ChangeCase& c : cases) {
        // A new painter for each case, so that every change is measured against the same black
        // picture and not against what the case before left.
        CellPainter painter(ColourMode::Standard16);
        Bytes pixels(20, 0);
        painter.Paint(CellGrid::FromPicture(pixels, {4, 5}), 3, 2);
        for (const auto& [index, colourByte] : c.changes) {
            pixels[static_cast<std::size_t>(index)] = colourByte;
        }
        const std::string out = painter.Paint(CellGrid::FromPicture(pixels, {4, 5}), 3, 2);
        EXPECT_EQ(out, c.want) << c.name;
    }
}

TEST(PlayPainter, OnePixelChangedInALargeFrameRedrawsExactlyOneCell) {
    CellPainter painter(ColourMode::TrueColour);
    Bytes pixels(120 * 78, 3);
    painter.Paint(CellGrid::FromPicture(pixels, {120, 78}), 1, 1);
    // Row 50, column 77. The row is even, so this is the upper half of cell row 25, and counted
    // from 1 the cursor goes to 26;78. 0xEF is 239, hence the foreground 239;0;0, while the lower
    // pixel keeps colour 3 as 0;128;128.
    pixels[50 * 120 + 77] = 0xEF;
    const std::string out = painter.Paint(CellGrid::FromPicture(pixels, {120, 78}), 1, 1);
    EXPECT_EQ(CountOf(out, kBlock), 1u);
    EXPECT_EQ(out, "\x1B[26;78H\x1B[38;2;239;0;0;48;2;0;128;128m" + kBlock + "\x1B[0m");
}

struct RedrawCase {
    const char* name;
    // Size and column of the second paint; the first is always 6 x 4 at column 1, row 1.
    PictureSize secondSize;
    int column;
    bool invalidate;
};

TEST(PlayPainter, ANewSizeOrPlaceOrInvalidateRedrawsEverything) {
    const RedrawCase cases[] = {
        {"invalidated", {6, 4}, 1, true},
        {"other size", {5, 4}, 1, false},
        {"other place", {6, 4}, 2, false},
    };
    for (const RedrawCase& c : cases) {
        CellPainter painter(ColourMode::Standard16);
        // Both paints use colour 2 throughout, so no cell differs in colour and a redraw can come
        // only from the new size, the new place or the call to Invalidate.
        painter.Paint(CellGrid::FromPicture(Bytes(24, 2), {6, 4}), 1, 1);
        if (c.invalidate) {
            painter.Invalidate();
        }
        const Bytes pixels(static_cast<std::size_t>(c.secondSize.width * c.secondSize.height), 2);
        const std::string out =
            painter.Paint(CellGrid::FromPicture(pixels, c.secondSize), c.column, 1);
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // output begins with the reset and the clear.
        EXPECT_EQ(out.rfind("\x1B[0m\x1B[2J", 0), 0u) << c.name;
        // The heights are even here, so halving loses no row: 6 x 4 pixels make 12 cells and 5 x 4
        // make 10.
        EXPECT_EQ(CountOf(out, kBlock),
                  static_cast<std::size_t>(c.secondSize.width * (c.secondSize.height / 2)))
            << c.name;
    }
}

// ---------------------------------------------------------------------------
// Keys.

// One read of the bytes typed; afterWait: the decoder's wait has passed
// without a byte since the read before.
struct KeyRead {
    std::string bytes;
    bool afterWait = false;
};

struct KeyCase {
    const char* name;
    std::vector<KeyRead> reads;
    std::vector<Key> keys;  // everything decoded, once the wait after the last read has passed
};

// Feeds the reads as the player does: reads that follow one another closely
// continue what is held; when the wait passes with no byte, the held bytes
// stand as they are.
std::vector<Key> Decode(const std::vector<KeyRead>& reads) {
    cli::KeyDecoder decoder;
    std::vector<Key> keys;
    const auto append = [&](const std::vector<Key>& more) {
        keys.insert(keys.end(), more.begin(), more.end());
    };
    // An arbitrary start, as only the differences between times matter here.
    std::int64_t now = 1'000'000'000;
    for (const KeyRead& read : reads) {
        // Half the wait keeps a held sequence open, while exactly the whole wait is enough to end
        // it.
        now += read.afterWait ? cli::KeyDecoder::kEscapeWait : cli::KeyDecoder::kEscapeWait / 2;
        // Expire comes before Feed so that bytes whose wait has run out are settled before new
        // ones can join them. In the other order, Esc and a late [C could be taken for an arrow
        // key.
        append(decoder.Expire(now));
        append(decoder.Feed(read.bytes, now));
    }
    append(decoder.Expire(now + cli::KeyDecoder::kEscapeWait));
    // With the wait over, nothing may still be held, whatever the reads were.
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    return keys;
}

// A complete sequence counts as one key, even an unknown one: F5 is a single Other, not one for
// each byte. Parameters such as 1;5 do not change an arrow. Esc followed by a byte that cannot
// continue it is Quit, and that byte is then read by itself; a sequence already begun with [ and
// then broken off is Other, not Quit.
TEST(PlayKeys, KeysAndArrowSequencesAreRecognisedInOneRead) {
    const KeyCase cases[] = {
        {"q", {{"q"}}, {Key::Quit}},
        {"Q", {{"Q"}}, {Key::Quit}},
        {"Esc", {{"\x1B"}}, {Key::Quit}},
        {"space", {{" "}}, {Key::Pause}},
        {"CSI left", {{"\x1B[D"}}, {Key::Left}},
        {"CSI right", {{"\x1B[C"}}, {Key::Right}},
        {"SS3 left", {{"\x1BOD"}}, {Key::Left}},
        {"SS3 right", {{"\x1BOC"}}, {Key::Right}},
        {"shift right", {{"\x1B[1;2C"}}, {Key::Right}},
        {"ctrl right", {{"\x1B[1;5C"}}, {Key::Right}},
        {"up", {{"\x1B[A"}}, {Key::Other}},
        {"F5", {{"\x1B[15~"}}, {Key::Other}},
        {"x", {{"x"}}, {Key::Other}},
        {"several", {{"\x1B[D\x1B[D q"}}, {Key::Left, Key::Left, Key::Pause, Key::Quit}},
        {"Esc then x", {{"\x1Bx"}}, {Key::Quit, Key::Other}},
        {"Esc Esc", {{"\x1B\x1B"}}, {Key::Quit, Key::Quit}},
        {"Esc broken off by Esc", {{"\x1B[1\x1B[C"}}, {Key::Other, Key::Right}},
        {"sequence cut short", {{"\x1B["}}, {Key::Other}},
        {"nothing", {{""}}, {}},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(Decode(c.reads), c.keys) << c.name;
    }
}

// How the bytes are divided among reads must not matter while the wait lasts. Once it has passed,
// a held Esc is Quit and a later [C is two ordinary keys, whereas a held Esc [ is one Other.
TEST(PlayKeys, AKeySplitAcrossReadsIsOneKey) {
    const KeyCase cases[] = {
        {"Esc | [C", {{"\x1B"}, {"[C"}}, {Key::Right}},
        {"Esc[ | C", {{"\x1B["}, {"C"}}, {Key::Right}},
        {"Esc | O | D", {{"\x1B"}, {"O"}, {"D"}}, {Key::Left}},
        {"Esc[1; | 5C", {{"\x1B[1;"}, {"5C"}}, {Key::Right}},
        {"byte by byte", {{"\x1B"}, {"["}, {"1"}, {";"}, {"5"}, {"C"}}, {Key::Right}},
        {"q Esc | [D q", {{"q\x1B"}, {"[Dq"}}, {Key::Quit, Key::Left, Key::Quit}},
        {"Esc | Esc", {{"\x1B"}, {"\x1B"}}, {Key::Quit, Key::Quit}},
        {"Esc | x", {{"\x1B"}, {"x"}}, {Key::Quit, Key::Other}},
        // The wait passes between the reads: the bytes count as they came.
        {"Esc, wait, [C", {{"\x1B"}, {"[C", true}}, {Key::Quit, Key::Other, Key::Other}},
        {"Esc[, wait, C", {{"\x1B["}, {"C", true}}, {Key::Other, Key::Other}},
        {"Esc, wait, Esc", {{"\x1B"}, {"\x1B", true}}, {Key::Quit, Key::Quit}},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(Decode(c.reads), c.keys) << c.name;
    }
}

TEST(PlayKeys, HeldBytesWaitFromTheLastRead) {
    constexpr std::int64_t kWait = cli::KeyDecoder::kEscapeWait;
    cli::KeyDecoder decoder;
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    // A lone Esc gives no key yet, since it may be the start of an arrow key.
    EXPECT_EQ(decoder.Feed("\x1B", 1000), std::vector<Key>{});
    EXPECT_EQ(decoder.Deadline(), 1000 + kWait);
    // One unit before the deadline nothing is released; the deadline itself already counts as
    // passed, as the later call at exactly that time shows.
    EXPECT_EQ(decoder.Expire(1000 + kWait - 1), std::vector<Key>{});
    // A byte that continues the sequence moves the deadline on.
    EXPECT_EQ(decoder.Feed("[", 1000 + kWait - 1), std::vector<Key>{});
    // The second byte came at 1000 + kWait - 1, and a full wait is counted from there.
    EXPECT_EQ(decoder.Deadline(), 1000 + 2 * kWait - 1);
    // This time is past the first deadline but not the new one, so the sequence is still held.
    EXPECT_EQ(decoder.Expire(1000 + kWait), std::vector<Key>{});
    EXPECT_EQ(decoder.Expire(1000 + 2 * kWait - 1), std::vector<Key>{Key::Other});
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    // Nothing held: nothing to wait for.
    EXPECT_EQ(decoder.Feed("q", 5000), std::vector<Key>{Key::Quit});
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    // Calling Expire with nothing held is allowed and gives no keys.
    EXPECT_EQ(decoder.Expire(5000 + kWait), std::vector<Key>{});
}

}  // namespace
}  // namespace framerun
