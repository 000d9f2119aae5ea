// `framerun convert --background`: the colours it takes, and a picture with
// alpha converted from a 32-bit BMP with an alpha mask as import imports
// the same picture from a PNG.
#include "cli/convert_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/bmp_writer.h"
#include "support/clips.h"
#include "support/command_outcome.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace framerun::cli {
namespace {

using testkit::RunCommand;

// A picture with alpha, as a PNG imported and as a 32-bit BMP with an alpha
// mask converted, on the same background and with the same dithering, gives
// the same file byte for byte: convert lays pixels as import's filters do.
TEST(ConvertCommand, ABmpWithAnAlphaMaskConvertsAsItsPngImports) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    // Clear, opaque and half-clear columns over colours that vary, then
    // alpha rising along the rest.
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i color=c=black:s=48x20,format=rgba -vf "
                        "\"geq=r='X*5':g='Y*12':b='255-X*5':"
                        "a='if(lt(X,8),0,if(lt(X,16),255,if(lt(X,24),128,(X-24)*11)))'\" "
                        "-frames:v 1 picture.png"));
    const pngtest::PngImage png = pngtest::ReadPng("picture.png");
    ASSERT_EQ(png.width, 48);
    ASSERT_EQ(png.height, 20);
    ASSERT_EQ(png.AlphaAt(0, 0), 0);
    ASSERT_EQ(png.AlphaAt(8, 0), 255);
    ASSERT_EQ(png.AlphaAt(16, 0), 128);
    std::vector<std::uint32_t> argb;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            argb.push_back(bmptest::Raw24(png.At(x, y)) | std::uint32_t{png.AlphaAt(x, y)} << 24);
        }
    }
    bmptest::BmpFields fields;
    fields.header = bmptest::HeaderKind::V5;
    fields.width = png.width;
    fields.height = png.height;
    fields.bitCount = 32;
    fields.compression = bmptest::kBitFields;
    fields.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    fields.pixels = bmptest::PackRows(argb, png.width, png.height, 32);
    dir.Write("1.bmp", bmptest::WriteBmp(fields));

    for (const char* background : {"black", "navy", "fuchsia", "15"}) {
        for (const char* dither : {"none", "ordered", "diffusion"}) {
            SCOPED_TRACE(std::string(background) + ", " + dither);
            const testkit::CommandOutcome imported =
                RunCommand({"import", "-q", "--background", background, "--dither", dither,
                            "picture.png", "imported.frn"});
            ASSERT_EQ(imported.code, kExitOk) << imported.err;
            const testkit::CommandOutcome converted =
                RunCommand({"convert", "-q", "--background", background, "--dither", dither, "1",
                            "1", "converted.frn"});
            ASSERT_EQ(converted.code, kExitOk) << converted.err;
            EXPECT_EQ(dir.Read("converted.frn"), dir.Read("imported.frn"));
        }
    }
    // Without --background convert ignores alpha: the colours under the
    // clear pixels show, which import never shows.
    ASSERT_EQ(RunCommand({"convert", "-q", "1", "1", "ignored.frn"}).code, kExitOk);
    ASSERT_EQ(RunCommand({"import", "-q", "picture.png", "black.frn"}).code, kExitOk);
    EXPECT_NE(dir.Read("ignored.frn"), dir.Read("black.frn"));
}

// convert takes import's colours for --background, with its message for
// anything else.
TEST(ConvertCommand, BackgroundTakesImportsColours) {
    testkit::TempDir dir;
    const struct {
        const char* value;
        const char* line;
    } cases[] = {
        {"pink", "framerun: --background is not a palette index 0 to 15 or a colour name: 'pink'"},
        {"16", "framerun: --background is not a palette index 0 to 15 or a colour name: '16'"},
        {"", "framerun: --background is not a palette index 0 to 15 or a colour name: ''"},
    };
    for (const auto& c : cases) {
        const testkit::CommandOutcome r =
            RunCommand({"convert", "--background", c.value, "1", "1", "a.frn"});
        EXPECT_EQ(r.code, kExitUsage) << c.value;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.line);
    }
    const testkit::CommandOutcome missing =
        RunCommand({"convert", "1", "1", "a.frn", "--background"});
    EXPECT_EQ(missing.code, kExitUsage);
    EXPECT_NE(missing.err.find("--background"), std::string::npos) << missing.err;
    EXPECT_TRUE(testkit::Names(dir.Path()).empty());
}

}  // namespace
}  // namespace framerun::cli
