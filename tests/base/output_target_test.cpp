// What an output name leads to: links followed to where a new file lands,
// numbered names that lead to a given file, and the opening of outputs that
// are written through (FIFOs, devices) for writing only.
#include "framerun/output_target.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "framerun/unique_fd.h"
#include "support/temp_dir.h"

namespace framerun {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(NumberOfName, OnlyTheNumberAsItIsSpelledThenTheSuffix) {
    const struct {
        const char* name;
        std::optional<std::int64_t> number;
    } cases[] = {
        {"10000.bmp", 10000},
        {"-3.bmp", -3},
        {"0.bmp", 0},
        {"007.bmp", {}},
        {"+5.bmp", {}},
        {"-0.bmp", {}},
        {".bmp", {}},
        {"10000.png", {}},
        {"10000.bmp.bmp", {}},
        {"1 .bmp", {}},
        {"99999999999.bmp", 99999999999},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberOfName(c.name, ".bmp"), c.number) << c.name;
    }
}

TEST(NumberedNameOf, FindsTheNameOfTheSeriesThatLeadsToTheFile) {
    testkit::TempDir dir;
    dir.Write("input", Bytes{1, 2, 3});
    dir.Write("10001.bmp", Bytes{1, 2, 3});  // the same bytes, another file
    ASSERT_EQ(::link("input", "10003.bmp"), 0);
    ASSERT_EQ(::symlink("input", "10007.bmp"), 0);
    ASSERT_EQ(::symlink("input", "10002.png"), 0);
    const FileIdentity input = *IdentityAt(AT_FDCWD, "input");
    const struct {
        std::int64_t first;
        std::int64_t last;
        const char* suffix;
        std::optional<std::string> name;
    } cases[] = {
        {10000, 10002, ".bmp", {}},          {10000, 10003, ".bmp", "10003.bmp"},
        {10004, 10010, ".bmp", "10007.bmp"}, {10000, 10010, ".png", "10002.png"},
        {10008, 10010, ".bmp", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberedNameOf(AT_FDCWD, c.first, c.last, c.suffix, input), c.name)
            << c.first << " " << c.last << c.suffix;
    }
}

TEST(WhereItLands, FollowsLinksDanglingOrNot) {
    testkit::TempDir dir;
    fs::create_directory("sub");
    dir.Write("sub/file", {});
    ASSERT_EQ(::symlink("sub/file", "to-file"), 0);
    ASSERT_EQ(::symlink("to-file", "to-link"), 0);
    ASSERT_EQ(::symlink("missing", "sub/dangling"), 0);
    ASSERT_EQ(::symlink("loop", "loop"), 0);
    const struct {
        const char* path;
        std::optional<std::pair<std::string, std::string>> lands;
    } cases[] = {
        {"plain", std::pair{".", "plain"}},
        {"sub/new", std::pair{"sub", "new"}},
        {"to-file", std::pair{"sub", "file"}},
        {"to-link", std::pair{"sub", "file"}},
        {"sub/dangling", std::pair{"sub", "missing"}},
        {"loop", {}},
        {"sub/", {}},
        {"..", {}},
    };
    for (const auto& c : cases) {
        const auto landing = WhereItLands(AT_FDCWD, c.path);
        ASSERT_EQ(landing.has_value(), c.lands.has_value()) << c.path;
        if (landing) {
            EXPECT_EQ(landing->folder.lexically_normal(), fs::path(c.lands->first)) << c.path;
            EXPECT_EQ(landing->name, c.lands->second) << c.path;
        }
    }
}

// A FIFO's writer that has no reader: the open waits for one and gives up
// when woken; once a reader comes it opens for writing only, so that the
// reader's going makes writes fail.
TEST(OpenWrittenThrough, AFifoWaitsForAReaderAndFailsWhenItGoes) {
    testkit::TempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    const UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(wake.Get(), &one, sizeof one), 8);
    });
    EXPECT_EQ(OpenWrittenThrough(AT_FDCWD, "fifo", wake.Get()), -ECANCELED);
    waker.join();

    UniqueFd reader;
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader = UniqueFd(::open("fifo", O_RDONLY | O_CLOEXEC));
    });
    const int fd = OpenWrittenThrough(AT_FDCWD, "fifo", -1);
    opener.join();
    ASSERT_GE(fd, 0);
    const UniqueFd writer(fd);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_WRONLY);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(::write(fd, "ab", 2), 2);
    reader = UniqueFd();
    // The reader is gone: the write fails at once instead of filling the
    // FIFO and waiting.
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    EXPECT_EQ(::write(fd, "cd", 2), -1);
    EXPECT_EQ(errno, EPIPE);
    std::signal(SIGPIPE, old);
}

TEST(OpenWrittenThrough, DevicesOpenAndSocketsDoNot) {
    const int null = OpenWrittenThrough(AT_FDCWD, "/dev/null", -1);
    ASSERT_GE(null, 0);
    ::close(null);
    EXPECT_EQ(OpenWrittenThrough(AT_FDCWD, "/missing/fifo", -1), -ENOENT);
    EXPECT_TRUE(IsWrittenThrough(S_IFIFO));
    EXPECT_TRUE(IsWrittenThrough(S_IFCHR));
    EXPECT_TRUE(IsWrittenThrough(S_IFBLK));
    EXPECT_TRUE(IsWrittenThrough(S_IFSOCK));
    EXPECT_FALSE(IsWrittenThrough(S_IFREG));
    EXPECT_FALSE(IsWrittenThrough(S_IFDIR));
}

}  // namespace
}  // namespace framerun
