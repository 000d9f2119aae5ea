// `--palette format|rgbi` through the commands: the colours convert and
// import reduce to (the index written the same position either way), and
// the colours sheet and decode give the indexes in the pictures they write;
// without the option, today's colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "framerun/palette.h"
#include "support/bmp_writer.h"
#include "support/clips.h"
#include "support/command_outcome.h"
#include "support/frame_run_bytes.h"
#include "support/png_palette_reader.h"
#include "support/temp_dir.h"

namespace framerun {
namespace {

using Bytes = std::vector<std::uint8_t>;
using colour::Colour;
using colour::MakeColour;
using colour::Palette;
using colour::PaletteColours;
using testkit::CommandOutcome;
using testkit::RunCommand;

// Colours with the index each palette gives them: olive-ish and brown-ish
// are 6 in both; red, grey 128 and grey 60 are nearer another index among
// the RGBI colours (dark red, light grey, dark grey).
struct Case {
    Colour colour;
    std::uint8_t format;
    std::uint8_t rgbi;
};
constexpr std::array<Case, 5> kCases = {{
    {MakeColour(128, 128, 0), 6, 6},
    {MakeColour(170, 85, 0), 6, 6},
    {MakeColour(255, 0, 0), 12, 4},
    {MakeColour(128, 128, 128), 8, 7},
    {MakeColour(60, 60, 60), 0, 8},
}};

// The pixels of a file of one frame of counter width 1, an index each.
Bytes IndexesOf(const Bytes& file) {
    Bytes indexes;
    for (std::size_t at = 5; at + 1 < file.size(); at += 2) {
        indexes.insert(indexes.end(), file[at + 1], file[at]);
    }
    return indexes;
}

std::vector<Colour> ColoursOf(Palette palette) {
    return {PaletteColours(palette).begin(), PaletteColours(palette).end()};
}

// The colour table of a BMP with a 40-byte header, blue, green, red, 0.
std::vector<Colour> BmpTable(const Bytes& bmp, std::size_t entries) {
    std::vector<Colour> table;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = 14 + 40 + i * 4;
        table.push_back(MakeColour(bmp.at(at + 2), bmp.at(at + 1), bmp.at(at)));
    }
    return table;
}

// A frame of the cases side by side, as 1.bmp, converted as the options say.
Bytes Converted(const testkit::TempDir& dir, const std::vector<std::string>& options) {
    std::vector<Colour> colours;
    for (const Case& c : kCases) {
        colours.push_back(c.colour);
    }
    dir.Write("1.bmp", bmptest::Bmp24(static_cast<int>(colours.size()), 1, colours));
    std::vector<std::string> args{"convert", "-q"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"1", "1", "out.frn"});
    const CommandOutcome r = RunCommand(args);
    EXPECT_EQ(r.code, cli::kExitOk) << r.err;
    return dir.Read("out.frn");
}

TEST(PaletteOption, ConvertMatchesTheColoursOfThePaletteChosen) {
    const testkit::TempDir dir;
    Bytes format;
    Bytes rgbi;
    for (const Case& c : kCases) {
        format.push_back(c.format);
        rgbi.push_back(c.rgbi);
    }
    const Bytes byDefault = Converted(dir, {});
    EXPECT_EQ(IndexesOf(byDefault), format);
    EXPECT_EQ(Converted(dir, {"--palette", "format"}), byDefault);
    EXPECT_EQ(IndexesOf(Converted(dir, {"--palette", "rgbi"})), rgbi);
    for (const char* dither : {"ordered", "diffusion"}) {
        // Dithering a lone pixel of each still lands on an index the palette
        // gives a colour near it: never olive's 6 for grey 60 under RGBI.
        const Bytes dithered = IndexesOf(Converted(dir, {"--palette", "rgbi", "--dither", dither}));
        ASSERT_EQ(dithered.size(), kCases.size()) << dither;
        EXPECT_NE(dithered[4], 6) << dither;
    }
}

TEST(PaletteOption, AnUnknownPaletteIsAUsageError) {
    const testkit::TempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"convert", "--palette", "cga", "1", "1", "out.frn"},
             {"import", "--palette", "RGBI", "clip.mp4", "out.frn"},
             {"sheet", "--palette", "", "in.frn", "out.png"},
             {"decode", "--palette", "vga", "in.frn", "out"},
             {"play", "--palette", "ega", "in.frn"},
         }) {
        const CommandOutcome r = RunCommand(args);
        EXPECT_EQ(r.code, cli::kExitUsage) << args[0];
        EXPECT_NE(r.err.find("--palette is format or rgbi, not '" + args[2] + "'"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(testkit::Names(dir.Path()).empty());
}

TEST(PaletteOption, ImportMatchesTheColoursOfThePaletteChosen) {
    FRAMERUN_NEED_FFMPEG();
    const testkit::TempDir dir;
    // One flat picture of each case: f0001.png ...
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04zu.png", i + 1);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", colour::RedOf(kCases[i].colour),
                      colour::GreenOf(kCases[i].colour), colour::BlueOf(kCases[i].colour));
        ASSERT_TRUE(testkit::Ffmpeg(std::string("-f lavfi -i color=c=0x") + hex +
                                    ":size=8x4 -frames:v 1 -pix_fmt rgb24 " + name));
    }
    for (const Palette palette : {Palette::Format, Palette::Rgbi}) {
        const std::string name(colour::NameOf(palette));
        const CommandOutcome r =
            RunCommand({"import", "-q", "--palette", name, "f%04d.png", name + ".frn"});
        ASSERT_EQ(r.code, cli::kExitOk) << r.err;
        // Each frame is one run of 32 pixels of the case's index.
        const Bytes file = dir.Read(name + ".frn");
        ASSERT_EQ(file.size(), 4 + kCases.size() * 3) << name;
        for (std::size_t i = 0; i < kCases.size(); ++i) {
            const std::uint8_t want = palette == Palette::Rgbi ? kCases[i].rgbi : kCases[i].format;
            EXPECT_EQ(file[4 + i * 3], 1) << name << ", frame " << i + 1;
            EXPECT_EQ(file[4 + i * 3 + 1], want) << name << ", frame " << i + 1;
            EXPECT_EQ(file[4 + i * 3 + 2], 32) << name << ", frame " << i + 1;
        }
    }
}

TEST(PaletteOption, SheetAndDecodeGiveTheIndexesThePalettesColours) {
    const testkit::TempDir dir;
    // Two frames of 4 x 2 using every index (runs of 1: width 1 counters).
    std::vector<frame_run::ColourRun> first;
    std::vector<frame_run::ColourRun> second;
    for (std::uint8_t i = 0; i < 8; ++i) {
        first.push_back({i, 1});
        second.push_back({static_cast<std::uint8_t>(8 + i), 1});
    }
    dir.Write(
        "in.frn",
        testkit::File(4, 2, {testkit::RecordOfRuns(1, first), testkit::RecordOfRuns(1, second)}));
    for (const Palette palette : {Palette::Format, Palette::Rgbi}) {
        const std::string name(colour::NameOf(palette));
        std::vector<std::string> choice;
        if (palette == Palette::Rgbi) {
            choice = {"--palette", name};
        }
        const auto run = [&](std::vector<std::string> args, const std::string& operands) {
            args.insert(args.end(), choice.begin(), choice.end());
            args.insert(args.end(), {"in.frn", operands});
            const CommandOutcome r = RunCommand(args);
            EXPECT_EQ(r.code, cli::kExitOk) << r.err;
        };
        run({"sheet"}, name + ".png");
        const auto sheet = testkit::ReadIndexedPng(dir.Read(name + ".png"));
        ASSERT_GE(sheet.palette.size(), 16u);
        EXPECT_EQ(std::vector<Colour>(sheet.palette.begin(), sheet.palette.begin() + 16),
                  ColoursOf(palette))
            << name;
        run({"decode", "--png"}, name + "-png");
        const auto frame = testkit::ReadIndexedPng(dir.Read(name + "-png/10001.png"));
        EXPECT_EQ(frame.palette, ColoursOf(palette)) << name;
        EXPECT_EQ(frame.At(0, 0), 8) << name;
        run({"decode"}, name + "-bmp");
        const Bytes bmp = dir.Read(name + "-bmp/10000.bmp");
        EXPECT_EQ(BmpTable(bmp, 16), ColoursOf(palette)) << name;
    }
}

// decode --palette rgbi, then convert --palette rgbi, gives the file back
// byte for byte, frames with two neighbouring runs of one byte and bytes
// above 15 included; the format's BMPs do not convert back under RGBI.
TEST(PaletteOption, RgbiPicturesConvertBackUnderRgbi) {
    const testkit::TempDir dir;
    const Bytes file =
        testkit::File(4, 2,
                      {testkit::Record(1, {{6, 3}, {6, 1}, {0xAA, 2}, {4, 2}}),
                       testkit::Record(1, {{7, 4}, {8, 4}}), testkit::Record(1, {{0, 8}})});
    dir.Write("in.frn", file);
    for (const bool rgbi : {false, true}) {
        const std::string folder = rgbi ? "rgbi" : "format";
        std::vector<std::string> decode{"decode"};
        if (rgbi) {
            decode.insert(decode.end(), {"--palette", "rgbi"});
        }
        decode.insert(decode.end(), {"in.frn", folder});
        ASSERT_EQ(RunCommand(decode).code, cli::kExitOk);
        const CommandOutcome r = RunCommand(
            {"convert", "-q", "-C", folder, "--palette", "rgbi", "10000", "10002", "back.frn"});
        ASSERT_EQ(r.code, cli::kExitOk) << r.err;
        if (rgbi) {
            EXPECT_EQ(dir.Read(folder + "/back.frn"), file);
        } else {
            EXPECT_NE(dir.Read(folder + "/back.frn"), file);
        }
    }
}

// Transparent pixels are laid on the colour the palette chosen gives the
// background's index, so they keep that index: the format's grey (128) or
// blue (0, 0, 255) would be light grey's 7 and blue 0000AA's 1 under RGBI.
TEST(PaletteOption, TheBackgroundIsTheColourOfItsIndexInThePalette) {
    FRAMERUN_NEED_FFMPEG();
    const testkit::TempDir dir;
    ASSERT_TRUE(testkit::Ffmpeg(
        "-f lavfi -i color=c=black@0.0:size=8x4,format=rgba -frames:v 1 clear.png"));
    const struct {
        const char* background;
        std::uint8_t index;
    } cases[] = {{"brown", 6}, {"olive", 6}, {"gray", 8},       {"dark-grey", 8},
                 {"blue", 9},  {"12", 12},   {"light-cyan", 11}};
    for (const auto& c : cases) {
        for (const char* palette : {"format", "rgbi"}) {
            const CommandOutcome r =
                RunCommand({"import", "-q", "--palette", palette, "--background", c.background,
                            "clear.png", "out.frn"});
            ASSERT_EQ(r.code, cli::kExitOk) << r.err;
            // One frame, one run of 32 pixels.
            EXPECT_EQ(dir.Read("out.frn"),
                      testkit::File(8, 4, {testkit::Record(1, {{c.index, 32}})}))
                << c.background << ", " << palette;
        }
    }
}

}  // namespace
}  // namespace framerun
