// The options of `framerun play` read from its arguments, and their
// defaults.
#include "cli/play_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace framerun {
namespace {

struct GoodArgumentsCase {
    std::vector<std::string> args;
    int fps;
    bool loop;
    cli::ColourMode colours;
    std::uint64_t from;
    std::string path;
};

TEST(PlayArguments, OptionsAndTheirDefaults) {
    using enum cli::ColourMode;
    const GoodArgumentsCase cases[] = {
        {{"a.frn"}, 25, false, Standard16, 1, "a.frn"},
        {{"--fps", "5", "a.frn"}, 5, false, Standard16, 1, "a.frn"},
        {{"--fps=1000", "a.frn"}, 1000, false, Standard16, 1, "a.frn"},
        {{"a.frn", "--loop", "--truecolor"}, 25, true, TrueColour, 1, "a.frn"},
        {{"--from", "7", "a.frn"}, 25, false, Standard16, 7, "a.frn"},
        {{"--from=12", "--", "-x.frn"}, 25, false, Standard16, 12, "-x.frn"},
        {{"-"}, 25, false, Standard16, 1, "-"},
    };
    for (const GoodArgumentsCase& c : cases) {
        const cli::PlayArguments parsed = cli::ParsePlayArguments(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(parsed.problem, "");
        EXPECT_FALSE(parsed.help);
        EXPECT_EQ(parsed.options.fps, c.fps);
        EXPECT_EQ(parsed.options.loop, c.loop);
        EXPECT_EQ(parsed.options.colours, c.colours);
        EXPECT_EQ(parsed.options.from, c.from);
        EXPECT_EQ(parsed.options.path, c.path);
    }
}

// --palette is play's own option, for files as for clips: it is not one of
// the clip options a frame-run file refuses; with --background it gives the
// background the colour of its index in that palette.
TEST(PlayArguments, ThePaletteIsPlaysOwnOption) {
    const struct {
        std::vector<std::string> args;
        colour::Palette palette;
        bool clipOptionsGiven;
    } cases[] = {
        {{"a.frn"}, colour::Palette::Format, false},
        {{"--palette", "rgbi", "a.frn"}, colour::Palette::Rgbi, false},
        {{"--palette=format", "a.frn"}, colour::Palette::Format, false},
        {{"--palette", "rgbi", "--background", "brown", "clip.mp4"}, colour::Palette::Rgbi, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const cli::PlayArguments parsed = cli::ParsePlayArguments(c.args);
        EXPECT_EQ(parsed.problem, "");
        EXPECT_EQ(parsed.options.palette, c.palette);
        EXPECT_EQ(parsed.options.clipOptionsGiven, c.clipOptionsGiven);
    }
    const cli::PlayArguments brown =
        cli::ParsePlayArguments({"--palette", "rgbi", "--background", "brown", "clip.mp4"});
    EXPECT_EQ(brown.options.clip.background, colour::MakeColour(0xAA, 0x55, 0));
}

// --pixel-aspect is one of the clip options: a clip is sized as import
// would size it, and a frame-run file refuses it (clipOptionsGiven).
TEST(PlayArguments, APixelAspectSizesAClipAsImportWould) {
    const cli::PlayArguments parsed = cli::ParsePlayArguments({"--pixel-aspect", "5:6", "a.mp4"});
    EXPECT_EQ(parsed.problem, "");
    EXPECT_TRUE(parsed.options.clipOptionsGiven);
    EXPECT_EQ(parsed.options.clip.size.pixel, (clip::PixelAspect{5, 6}));
    const cli::PlayArguments square = cli::ParsePlayArguments({"a.mp4"});
    EXPECT_FALSE(square.options.clipOptionsGiven);
    EXPECT_EQ(square.options.clip.size.pixel, (clip::PixelAspect{1, 1}));
    EXPECT_EQ(cli::ParsePlayArguments({"--pixel-aspect", "5", "a.mp4"}).problem,
              "--pixel-aspect is not W:H with whole numbers from 1 to 1000: '5'");
}

}  // namespace
}  // namespace framerun
