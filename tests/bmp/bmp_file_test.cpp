// Frame files on disk: what cannot be opened and how the message names it,
// links, and that a file loads exactly as its bytes do; reads at offsets.
#include "conversion/bmp/bmp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp/bmp_cases.h"
#include "reference/tbitmap.h"
#include "support/temp_dir.h"

namespace framerun {

using bmp::BmpFile;
using colour::Colour;

using namespace reference;
namespace {

using namespace bmptest;

TEST(BmpFile, NonRegularFilesCannotBeOpened) {
    testkit::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.FilePath("fifo.bmp").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.FilePath("dir.bmp"));
    std::filesystem::create_symlink(dir.FilePath("missing.bmp"), dir.FilePath("dangling.bmp"));
    // The FIFO has no writer: a blocking open would hang here.
    for (const std::string& name :
         {dir.FilePath("missing.bmp"), dir.FilePath("dir.bmp"), dir.FilePath("fifo.bmp"),
          dir.FilePath("dangling.bmp"), std::string("/dev/null"), std::string("")}) {
        EXPECT_EQ(OutcomeOfFile(name), "EFOpenError: Cannot open file " + name);
    }
}

TEST(BmpFile, ReadAheadAdviceNeverBlocksNorKeepsAFileOpen) {
    testkit::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.FilePath("fifo.bmp").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.FilePath("dir.bmp"));
    const auto bytes = Bmp24(2, 1, std::vector<Colour>{0x112233, 0x445566});
    dir.Write("1.bmp", bytes);
    // The FIFO has no writer: a blocking open would hang here.
    for (const std::string& name :
         {std::string("missing.bmp"), std::string("dir.bmp"), std::string("fifo.bmp"),
          std::string("1.bmp"), std::string("/dev/null"), std::string("")}) {
        const int directory = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(directory, 0);
        bmp::BmpFile::WillOpen(directory, name);
        ::close(directory);
    }
    // No reader was left on the FIFO: a writer that does not wait finds none.
    const int writer = ::open(dir.FilePath("fifo.bmp").c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(errno, ENXIO);
    if (writer >= 0) {
        ::close(writer);
    }
    // The frame read ahead is as it was and reads as before.
    EXPECT_EQ(dir.Read("1.bmp"), bytes);
    EXPECT_EQ(OutcomeOfFile(dir.FilePath("1.bmp")), OutcomeOfBytes(bytes));
}

TEST(BmpFile, MessageNamesTheFileAsGiven) {
    const testkit::TempDir dir;  // the current directory: no 10000.bmp there
    EXPECT_EQ(OutcomeOfFile("10000.bmp"), "EFOpenError: Cannot open file 10000.bmp");
}

TEST(BmpFile, UnreadableFileCannotBeOpened) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: mode 000 does not stop reading";
    }
    testkit::TempDir dir;
    const std::string file = dir.Write("locked.bmp", WriteBmp(Valid8()));
    std::filesystem::permissions(file, std::filesystem::perms::none);
    EXPECT_EQ(OutcomeOfFile(file), "EFOpenError: Cannot open file " + file);
}

TEST(BmpFile, SymlinkToARegularFileIsRead) {
    testkit::TempDir dir;
    const Bytes bytes = bmptest::Bmp24(2, 1, std::vector<Colour>{0x123456, 0xABCDEF});
    dir.Write("real.bmp", bytes);
    std::filesystem::create_symlink(dir.FilePath("real.bmp"), dir.FilePath("link.bmp"));
    TBitmap bitmap;
    bitmap.LoadFromFile(dir.FilePath("link.bmp"));
    EXPECT_EQ(LoadedColours(bitmap), (std::vector<Colour>{0x123456, 0xABCDEF}));
}

TEST(BmpFile, EmptyFileIsAnEmptyPicture) {
    testkit::TempDir dir;
    EXPECT_EQ(OutcomeOfFile(dir.Write("empty.bmp", {})), Loaded(0, 0));
}

// A file must load exactly as its bytes do, however it is cut or broken.
TEST(BmpFile, LoadsAsItsBytesDo) {
    testkit::TempDir dir;
    std::vector<Bytes> files;
    for (const Variant& v : UncompressedVariants()) {
        files.push_back(v.file);
    }
    for (const Variant& v : RleVariants()) {
        files.push_back(v.file);
    }
    for (const OutcomeCase& c : OutcomeCases()) {
        files.push_back(c.file);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = dir.Write("frame.bmp", files[i]);
        const std::string fromFile = OutcomeOfFile(path);
        ASSERT_EQ(fromFile, OutcomeOfBytes(files[i])) << "file " << i;
        if (fromFile.rfind("loaded", 0) == 0 && files[i].size() < 100000) {
            TBitmap a;
            TBitmap b;
            a.LoadFromFile(path);
            b.LoadFromBytes(files[i]);
            if (static_cast<std::uint64_t>(a.Width()) * static_cast<std::uint64_t>(a.Height()) <
                100000) {
                EXPECT_EQ(LoadedColours(a), LoadedColours(b)) << "file " << i;
            }
        }
    }
}

TEST(BmpFile, ReadAtSkipsAGapAndStopsAtTheRangeEnd) {
    testkit::TempDir dir;
    BmpFields f = Valid8();
    f.pixelOffset = 4000;  // a gap the reader skips
    Bytes bytes = WriteBmp(f);
    bytes.resize(bytes.size() + 100000, 0xAB);  // trailing bytes it never needs
    BmpFile file(dir.Write("gap.bmp", bytes));
    EXPECT_EQ(file.Head(30).size(), 30u);
    Bytes pixels(8);
    EXPECT_EQ(file.ReadAt(4000, pixels), 8u);
    EXPECT_EQ(pixels, Bytes(bytes.begin() + 4000, bytes.begin() + 4008));
}

TEST(BmpFile, ReadAtStopsAtTheEndOfTheFile) {
    testkit::TempDir dir;
    const Bytes bytes = WriteBmp(Valid8());
    BmpFile file(dir.Write("short.bmp", bytes));
    EXPECT_EQ(file.Head(1000).size(), bytes.size());
    Bytes rest(bytes.size() + 1000, 0xEE);
    const std::size_t got = file.ReadAt(60, rest);
    rest.resize(got);
    EXPECT_EQ(rest, Bytes(bytes.begin() + 60, bytes.end()));
}

}  // namespace
}  // namespace framerun
