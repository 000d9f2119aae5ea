// The bmpsuite conformance corpus: every good file decodes to the colours of
// its reference picture; questionable files decode (and match, where this
// reader takes the variant the way the reference shows it) or fail cleanly;
// bad files fail cleanly or decode, and never crash. Encoding each file a
// band of rows at a time gives the record of the whole frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/frame_run/frame_encoder.h"
#include "framerun/failures.h"
#include "framerun/palette.h"
#include "reference/tbitmap.h"
#include "reference/whole_frame_encoder.h"
#include "support/png_reader.h"

namespace framerun {

using colour::Colour;
using colour::NearestPaletteIndex;
using colour::SystemPalette16;
using frame_run::FrameEncoder;
using frame_run::FrameRecordBytes;

using namespace reference;
namespace {

namespace fs = std::filesystem;

// The corpus folder: FRAMERUN_BMPSUITE_DIR from the environment, else the one
// the build names.
fs::path CorpusDir() {
    if (const char* dir = std::getenv("FRAMERUN_BMPSUITE_DIR"); dir != nullptr && *dir != 0) {
        return dir;
    }
    return FRAMERUN_BMPSUITE_DIR;
}

std::string MissingCorpusMessage() {
    return "the bmpsuite corpus is missing: no REFERENCE_MAP.tsv in " + CorpusDir().string() +
           " (set FRAMERUN_BMPSUITE_DIR to its folder; FRAMERUN_REQUIRE_BMPSUITE=1 makes this "
           "a failure instead of a skip)";
}

bool CorpusPresent() {
    return fs::is_regular_file(CorpusDir() / "REFERENCE_MAP.tsv");
}

// Where the corpus must be there (CI), a missing one fails the tests
// instead of skipping them.
bool CorpusRequired() {
    const char* value = std::getenv("FRAMERUN_REQUIRE_BMPSUITE");
    return value != nullptr && *value != 0 && std::string(value) != "0";
}

// Ends the test: skipped when the corpus is missing, failed when it is also
// required.
#define SKIP_OR_FAIL_WITHOUT_CORPUS()               \
    do {                                            \
        if (!CorpusPresent()) {                     \
            if (CorpusRequired()) {                 \
                FAIL() << MissingCorpusMessage();   \
            }                                       \
            GTEST_SKIP() << MissingCorpusMessage(); \
        }                                           \
    } while (false)

// Files in q/ that load, but where this reader's fixed rules and the
// reference picture part ways on purpose. Their reduction is still checked
// against their loaded colours; only the reference comparison is left out.
const std::map<std::string, std::string> kDiffersFromReference = {
    // A core header's table always has 2^bits entries: this one's 256
    // entries run past bfOffBits, so the pixels are read after them.
    {"q/pal8os2sp.bmp", "core-header table of 256 entries runs past bfOffBits"},
    // 11-bit channels widen by rounding: 1690 * 255 / 2047 = 210.53 gives
    // 211, where the reference has 210.
    {"q/rgb32-111110.bmp", "11-bit channels widen by rounding"},
    // Alpha is ignored: its transparent pixels keep their stored white, where
    // the reference (without alpha) shows them mixed with the page behind.
    {"q/rgba16-5551.bmp", "alpha is ignored, the reference shows it"},
};

struct CorpusFile {
    std::string name;  // relative to the corpus folder, e.g. "g/pal8.bmp"
    std::string reference;
    std::vector<std::string> alternatives;
};

// The rows of REFERENCE_MAP.tsv; empty when the corpus is missing.
std::vector<CorpusFile> ReadReferenceMap() {
    std::vector<CorpusFile> files;
    std::ifstream in(CorpusDir() / "REFERENCE_MAP.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        CorpusFile file;
        std::string alternatives;
        std::getline(fields, file.name, '\t');
        std::getline(fields, file.reference, '\t');
        std::getline(fields, alternatives, '\t');
        std::istringstream list(alternatives);
        for (std::string alternative; std::getline(list, alternative, ',');) {
            if (alternative != "-") {
                file.alternatives.push_back(alternative);
            }
        }
        if (!file.name.empty()) {
            files.push_back(file);
        }
    }
    return files;
}

// The reference to compare with: for RLE files with skipped pixels the one
// that fills them with entry 0, as this reader does; else the first of the
// same size as the picture. Empty when there is none.
std::string PickReference(const CorpusFile& file, int width, int height) {
    for (const std::string& alternative : file.alternatives) {
        if (alternative.ends_with("-0.png")) {
            return alternative;
        }
    }
    std::vector<std::string> candidates;
    if (file.reference.ends_with(".png")) {
        candidates.push_back(file.reference);
    }
    candidates.insert(candidates.end(), file.alternatives.begin(), file.alternatives.end());
    for (const std::string& candidate : candidates) {
        const fs::path path = CorpusDir() / "reference" / candidate;
        if (fs::is_regular_file(path)) {
            const pngtest::PngImage png = pngtest::ReadPng(path.string());
            if (png.width == width && png.height == height) {
                return candidate;
            }
        }
    }
    return {};
}

std::string RowName(const std::string& file) {
    std::string name = file;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// One row per file of a folder, or one row that reports the missing corpus
// (the test then skips or fails).
std::vector<CorpusFile> FilesIn(const std::string& folder) {
    std::vector<CorpusFile> rows;
    const fs::path dir = CorpusDir() / folder;
    if (!CorpusPresent() || !fs::is_directory(dir)) {
        return {CorpusFile{"missing/" + folder, "", {}}};
    }
    std::map<std::string, CorpusFile> known;
    for (const CorpusFile& file : ReadReferenceMap()) {
        known[file.name] = file;
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".bmp") {
            names.insert(folder + "/" + entry.path().filename().string());
        }
    }
    for (const std::string& name : names) {
        const auto found = known.find(name);
        rows.push_back(found != known.end() ? found->second : CorpusFile{name, "", {}});
    }
    return rows;
}

void PrintTo(const CorpusFile& file, std::ostream* os) {
    *os << file.name;
}

// What loading a corpus file gave.
struct Decoded {
    bool loaded = false;
    std::string failure;  // the exception's message when not loaded
    int width = 0;
    int height = 0;
    std::vector<Colour> colours;  // as loaded, rows top to bottom
};

Decoded Decode(const CorpusFile& file) {
    Decoded decoded;
    try {
        TBitmap bitmap;
        bitmap.LoadFromFile((CorpusDir() / file.name).string());
        decoded.width = bitmap.Width();
        decoded.height = bitmap.Height();
        for (int y = 0; y < decoded.height; ++y) {
            for (int x = 0; x < decoded.width; ++x) {
                decoded.colours.push_back(bitmap.Pixels(x, y));
            }
        }
        decoded.loaded = true;
    } catch (const Exception& e) {
        decoded.failure = e.what();
    }
    return decoded;
}

// The picture reduced to the palette, pixel by pixel, must be the nearest
// palette colour of each loaded colour (or that colour, for a 4-bit picture
// that keeps its table).
void ExpectReducedConsistently(const CorpusFile& file, const Decoded& decoded) {
    TBitmap bitmap;
    bitmap.LoadFromFile((CorpusDir() / file.name).string());
    bitmap.SetPixelFormat(pf4bit);
    ASSERT_EQ(bitmap.Width(), decoded.width);
    ASSERT_EQ(bitmap.Height(), decoded.height);
    const FrameImage frame = bitmap.TakeFrame();
    const bool ownTable = frame.Table() != SystemPalette16;
    std::size_t wrong = 0;
    for (int y = 0; y < decoded.height; ++y) {
        for (int x = 0; x < decoded.width; ++x) {
            const Colour loaded =
                decoded
                    .colours[static_cast<std::size_t>(y) * static_cast<std::size_t>(decoded.width) +
                             static_cast<std::size_t>(x)];
            const Colour want = ownTable ? loaded : SystemPalette16[NearestPaletteIndex(loaded)];
            if (frame.Pixels(x, y) != want && ++wrong <= 3) {
                ADD_FAILURE() << "reduced pixel " << x << "," << y << " is " << std::hex
                              << frame.Pixels(x, y) << ", want " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

void ExpectMatchesReference(const CorpusFile& file, const Decoded& decoded) {
    const std::string reference = PickReference(file, decoded.width, decoded.height);
    ASSERT_FALSE(reference.empty())
        << "no reference of size " << decoded.width << "x" << decoded.height;
    const pngtest::PngImage png =
        pngtest::ReadPng((CorpusDir() / "reference" / reference).string());
    std::size_t wrong = 0;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            // Alpha is ignored here, so only opaque reference pixels show the
            // colour stored; the others are mixed with the page behind.
            if (png.AlphaAt(x, y) != 255) {
                continue;
            }
            const Colour got =
                decoded
                    .colours[static_cast<std::size_t>(y) * static_cast<std::size_t>(decoded.width) +
                             static_cast<std::size_t>(x)];
            if (got != png.At(x, y) && ++wrong <= 3) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got << ", "
                              << reference << " has " << png.At(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "pixels differing from " << reference;
}

// Encoding the file a band of rows at a time gives the record of the whole
// frame, or the same failure.
void ExpectStreamedAsWhole(const CorpusFile& file) {
    const std::string path = (CorpusDir() / file.name).string();
    FrameRecordBytes whole;
    std::string wholeFailure;
    try {
        TBitmap bitmap;
        bitmap.LoadFromFile(path);
        bitmap.SetPixelFormat(pf4bit);
        AppendFrameRecord(bitmap.TakeFrame(), whole);
    } catch (const Exception& e) {
        wholeFailure = e.what();
    }
    FrameRecordBytes streamed;
    std::string streamedFailure;
    try {
        FrameEncoder().EncodeFile(path, streamed);
    } catch (const Exception& e) {
        streamedFailure = e.what();
    }
    EXPECT_EQ(streamedFailure, wholeFailure);
    EXPECT_TRUE(streamed == whole)
        << "records differ: " << streamed.size() << " bytes streamed, " << whole.size() << " whole";
}

class GoodFiles : public ::testing::TestWithParam<CorpusFile> {};
class QuestionableFiles : public ::testing::TestWithParam<CorpusFile> {};
class BadFiles : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(GoodFiles, DecodeToTheirReferenceColours) {
    const CorpusFile& file = GetParam();
    SKIP_OR_FAIL_WITHOUT_CORPUS();
    const Decoded decoded = Decode(file);
    ASSERT_TRUE(decoded.loaded) << "failed: " << decoded.failure;
    ExpectMatchesReference(file, decoded);
    ExpectReducedConsistently(file, decoded);
    ExpectStreamedAsWhole(file);
}

TEST_P(QuestionableFiles, DecodeOrFailCleanly) {
    const CorpusFile& file = GetParam();
    SKIP_OR_FAIL_WITHOUT_CORPUS();
    ExpectStreamedAsWhole(file);
    const Decoded decoded = Decode(file);
    if (!decoded.loaded) {
        RecordProperty("outcome", decoded.failure);
        return;  // refused with one of the core's messages
    }
    ExpectReducedConsistently(file, decoded);
    if (kDiffersFromReference.count(file.name) == 0 &&
        !PickReference(file, decoded.width, decoded.height).empty()) {
        ExpectMatchesReference(file, decoded);
    }
}

TEST_P(BadFiles, FailCleanlyOrDecode) {
    const CorpusFile& file = GetParam();
    SKIP_OR_FAIL_WITHOUT_CORPUS();
    ExpectStreamedAsWhole(file);
    const Decoded decoded = Decode(file);
    if (decoded.loaded) {
        ExpectReducedConsistently(file, decoded);
    }
}

const auto kRowName = [](const auto& row) { return RowName(row.param.name); };

INSTANTIATE_TEST_SUITE_P(Bmpsuite, GoodFiles, ::testing::ValuesIn(FilesIn("g")), kRowName);
INSTANTIATE_TEST_SUITE_P(Bmpsuite, QuestionableFiles, ::testing::ValuesIn(FilesIn("q")), kRowName);
INSTANTIATE_TEST_SUITE_P(Bmpsuite, BadFiles, ::testing::ValuesIn(FilesIn("b")), kRowName);

// Which q/ files this reader refuses, and that the refusals are the ones
// expected of it: bit counts, compressions and header sizes it does not take.
TEST(Bmpsuite, QuestionableFilesRefusedAreTheUnsupportedVariants) {
    SKIP_OR_FAIL_WITHOUT_CORPUS();
    const std::map<std::string, std::string> refused = {
        {"q/pal1huffmsb.bmp", "Bitmap image is not valid"},   // 1 bit with compression 3
        {"q/pal8os2v2-16.bmp", "Bitmap image is not valid"},  // 16-byte header
        {"q/rgb24jpeg.bmp", "Bitmap image is not valid"},     // embedded JPEG
        {"q/rgb24png.bmp", "Bitmap image is not valid"},      // embedded PNG
        {"q/rgb24rle24.bmp", "Bitmap image is not valid"},    // compression 4
        {"q/rgba64.bmp", "Bitmap image is not valid"},        // 64 bits
    };
    for (const CorpusFile& file : FilesIn("q")) {
        const Decoded decoded = Decode(file);
        const auto found = refused.find(file.name);
        if (found == refused.end()) {
            EXPECT_TRUE(decoded.loaded) << file.name << " failed: " << decoded.failure;
        } else {
            EXPECT_EQ(decoded.failure, found->second) << file.name;
        }
    }
}

TEST(Bmpsuite, EveryMappedFileIsThere) {
    SKIP_OR_FAIL_WITHOUT_CORPUS();
    const auto files = ReadReferenceMap();
    ASSERT_FALSE(files.empty());
    for (const CorpusFile& file : files) {
        EXPECT_TRUE(fs::is_regular_file(CorpusDir() / file.name)) << file.name;
    }
}

}  // namespace
}  // namespace framerun
