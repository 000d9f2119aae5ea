/*
 * Checks how bytes pass from BlockWrite through a buffer to the system, and which exception each
 * kind of refusal becomes. The first tests hand OutputFile a FakeOutput, which records creates,
 * writes, waits and closes and can be set to fail or fill up at a chosen byte; the
 * OutputFileOnDisk tests use real files, devices and pipes. In both, Close sends what is still
 * buffered, so a failure may surface there and not in BlockWrite. The two tests that could block
 * or must lower a process limit run in a forked child, which reports back by its exit code.
 */
#include "conversion/job/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>

#include "framerun/failures.h"
#include "framerun/unique_fd.h"
#include "support/fake_output.h"
#include "support/temp_dir.h"

namespace framerun {

using job::OutputError;
using job::OutputFile;
using job::OutputStopped;
using job::SystemOutput;

namespace {

using testkit::FakeOutput;

// Each value depends on its index alone, so Sequence(n) equals the first n bytes of a longer
// sequence; the FIFO test relies on that.
std::vector<std::uint8_t> Sequence(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Without i / 256 the pattern would repeat every 256 bytes and a misplaced stretch could
        // go unseen: byte 0 is 0, while byte 256 is 1792 + 1, stored as 1.
        v[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return v;
}

TEST(OutputFile, ReachesTheSystemInFullBlocksPlusOneAtTheEnd) {
    FakeOutput fake;
    const auto data = Sequence(3 * OutputFile::kBufferSize + 1000);
    {
        OutputFile out("x.frn", fake);
        // Pieces of odd sizes, as records arrive.
        std::size_t at = 0;
        // The sizes run 1, 4, 13, 40 and so on up to 29524, then wrap to 18572 (88572 % 70001 +
        // 1). The + 1 keeps a piece from being empty, which would stall the loop.
        for (std::size_t piece = 1; at < data.size(); piece = piece * 3 % 70001 + 1) {
            // The last piece is cut to what is left, as subspan must not reach past the end.
            const std::size_t n = std::min(piece, data.size() - at);
            out.BlockWrite(std::span(data).subspan(at, n));
            at += n;
        }
        out.Close();
    }
    EXPECT_EQ(fake.bytes, data);
    // The sizes of the pieces must not show here: the buffer joins them into whole blocks, and the
    // 1000 bytes left over go out as one write at Close.
    const std::vector<std::size_t> want = {OutputFile::kBufferSize, OutputFile::kBufferSize,
                                           OutputFile::kBufferSize, 1000};
    EXPECT_EQ(fake.writeSizes, want);
    // The inner scope has ended, so the destructor has run too; a count of 1 shows that it does
    // not close again after Close.
    EXPECT_EQ(fake.closes, 1);
}

TEST(OutputFile, CreatesThroughTheFolderDescriptorItIsGiven) {
    const struct {
        const char* name;
        std::optional<int> directory;  // nothing: the constructor without one
        int created;                   // the descriptor the system is given
    } cases[] = {
        {"no folder: the current directory", std::nullopt, AT_FDCWD},
        {"a folder descriptor", 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOutput fake;
        // Held in an optional because the two branches build it with different constructors, yet
        // both objects must outlive the branch.
        std::optional<OutputFile> out;
        if (c.directory) {
            // Descriptor 5 is not opened by this test; only the number handed on to the fake
            // matters. The -1 fills the place of the stop wake-up descriptor.
            out.emplace(*c.directory, "x.frn", fake, -1);
        } else {
            out.emplace("x.frn", fake);
        }
        out->Close();
        EXPECT_EQ(fake.creates, 1);
        EXPECT_EQ(fake.createdDirectory, c.created);
        EXPECT_EQ(fake.createdName, "x.frn");
    }
}

TEST(OutputFile, EmptyFileIsCreatedAndClosedWithoutWrites) {
    FakeOutput fake;
    OutputFile out("x.frn", fake);
    out.Close();
    // Close with an empty buffer must not issue a write of zero bytes.
    EXPECT_TRUE(fake.writeSizes.empty());
    EXPECT_EQ(fake.closes, 1);
}

// A create or a write the system refuses raises what OutputError makes of
// its errno (every errno's code and message: output_system_test.cpp); here
// one errno of each kind.
struct Refusal {
    const char* name;
    int error;
};

// EIO and ENETUNREACH keep their own numbers, 5 and 101, which are also the codes of "File access
// denied" and "Disk full". That is why the tests below compare the message as well as the code.
const Refusal kRefusals[] = {
    {"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EMFILE", EMFILE},
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"ENETUNREACH", ENETUNREACH},
};

class OutputErrno : public ::testing::TestWithParam<Refusal> {};

TEST_P(OutputErrno, CreateFailureReadsAsItsCode) {
    const EInOutError want = OutputError(GetParam().error);
    FakeOutput fake;
    fake.createErrno = GetParam().error;
    try {
        OutputFile out("x.frn", fake);
        FAIL() << "created despite the error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), want.Code());
        EXPECT_STREQ(e.what(), want.what());
    }
    // The create gave no descriptor, so there is nothing to close.
    EXPECT_EQ(fake.closes, 0);
}

TEST_P(OutputErrno, WriteFailureReadsAsItsCodeAndKeepsEarlierBlocks) {
    const EInOutError want = OutputError(GetParam().error);
    FakeOutput fake;
    // The limit lies 10 bytes into the second block, so the first block goes through and the
    // second meets the error.
    fake.failAt = OutputFile::kBufferSize + 10;
    fake.writeErrno = GetParam().error;
    const auto data = Sequence(2 * OutputFile::kBufferSize);
    try {
        OutputFile out("x.frn", fake);
        out.BlockWrite(data);
        out.Close();
        FAIL() << "wrote despite the error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), want.Code());
        EXPECT_STREQ(e.what(), want.what());
    }
    // With an errno set, the refused block leaves nothing behind: the stored bytes end at the
    // block boundary, not at failAt.
    EXPECT_EQ(fake.bytes, std::vector(data.begin(), data.begin() + OutputFile::kBufferSize));
    // The exception destroys the output before the handler runs, so this counts the close made on
    // the way out as well.
    EXPECT_EQ(fake.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Errnos, OutputErrno, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(OutputFile, ShortWriteIsDiskFullAndKeepsWhatWasStored) {
    // The limits lie at the start, inside and just at the end of the first 4-byte piece, and then
    // well into the second one. All are below the 150000 bytes written, so each round has to fail.
    for (const std::uint64_t failAt : {0ull, 1ull, 4ull, 65535ull, 65536ull, 100000ull}) {
        SCOPED_TRACE(failAt);
        FakeOutput fake;
        // No errno is set here, unlike in the test above: the system takes part of a block and
        // gives no reason, which must still read as a full disk.
        fake.failAt = failAt;
        const auto data = Sequence(150000);
        try {
            OutputFile out("x.frn", fake);
            out.BlockWrite(std::span(data).first(4));
            out.BlockWrite(std::span(data).subspan(4));
            out.Close();
            FAIL() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), 101);
            EXPECT_STREQ(e.what(), "Disk full");
        }
        // Exactly failAt bytes remain, even when that is in mid-block. More would mean that the
        // destructor tried the rest again after the failure.
        EXPECT_EQ(fake.bytes, std::vector(data.begin(), data.begin() + static_cast<long>(failAt)));
        EXPECT_EQ(fake.closes, 1);
    }
}

TEST(OutputFile, RefusedCloseIsIoError1WhateverTheSystemSaid) {
    // OutputError would give these three different codes (5, 101 and 9); a refused close does not
    // go through that table and gives 1 for each.
    for (const int error : {EIO, ENOSPC, EBADF}) {
        FakeOutput fake;
        fake.closeErrno = error;
        OutputFile out("x.frn", fake);
        out.BlockWrite(Sequence(10));
        try {
            out.Close();
            FAIL() << "close succeeded";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), 1);
            EXPECT_STREQ(e.what(), "I/O error 1");
        }
        // The buffer is written out before the descriptor is closed, so the data is complete
        // although Close throws.
        EXPECT_EQ(fake.bytes, Sequence(10));
        EXPECT_EQ(fake.closes, 1);
    }
}

TEST(OutputFile, DestroyedWithoutCloseStillStoresWhatWasWritten) {
    FakeOutput fake;
    {
        OutputFile out("x.frn", fake);
        // These bytes are fewer than a block and still sit in the buffer when the scope ends, so
        // it is the destructor that has to write them.
        out.BlockWrite(Sequence(100));
    }
    EXPECT_EQ(fake.bytes, Sequence(100));
    EXPECT_EQ(fake.closes, 1);
}

// A pipe or device that cannot take a block at once: the output waits (with
// the stop wake-up descriptor) and goes on with what is left, or gives up.
TEST(OutputFile, WaitsForAFullPipeAndGivesUpOnlyWhenWoken) {
    constexpr int kWake = 42;
    // The pipe fills up 100 bytes into the second block, so the output has to resume in the middle
    // of a block.
    constexpr std::uint64_t kFull = OutputFile::kBufferSize + 100;
    enum class Want { Whole, Stopped, IoError5 };
    const struct {
        const char* name;
        // What the fake's wait returns: 1 when there is room again, 0 when the stop woke it, or a
        // negated errno when the wait itself failed.
        int waitAnswer;
        std::uint64_t roomPerWait;
        Want want;
    } cases[] = {
        {"room again, a little at a time", 1, 30000, Want::Whole},
        {"woken by the stop", 0, 0, Want::Stopped},
        {"the wait fails", -EIO, 0, Want::IoError5},
    };
    // Past kFull there are 2 * kBufferSize - 90 bytes left, which the first case has to push
    // through as room comes back.
    const auto data = Sequence(3 * OutputFile::kBufferSize + 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOutput fake;
        fake.fullAt = kFull;
        fake.waitAnswer = c.waitAnswer;
        fake.roomPerWait = c.roomPerWait;
        // An optional lets reset() run the destructor at a chosen point, so that the checks after
        // it see what destruction did.
        std::optional<OutputFile> out(std::in_place, "x.frn", fake, kWake);
        try {
            out->BlockWrite(data);
            out->Close();
            EXPECT_EQ(c.want, Want::Whole);
        } catch (const OutputStopped&) {
            EXPECT_EQ(c.want, Want::Stopped);
        } catch (const EInOutError& e) {
            EXPECT_EQ(c.want, Want::IoError5);
            EXPECT_STREQ(e.what(), "I/O error 5");
        }
        // Counted before the second Close and the destructor; the same count after reset() shows
        // that neither wrote again, whether the output finished, was stopped or failed.
        const std::size_t writes = fake.writeSizes.size();
        if (c.want == Want::Stopped) {
            // Nothing more is written after the stop, not even by Close.
            EXPECT_THROW(out->Close(), OutputStopped);
        }
        out.reset();
        EXPECT_EQ(fake.writeSizes.size(), writes);
        EXPECT_EQ(fake.closes, 1);
        EXPECT_GT(fake.waits, 0);
        // Each wait must have been given the wake-up descriptor, or a stop could not end it.
        EXPECT_EQ(fake.wakeFds, std::vector<int>(static_cast<std::size_t>(fake.waits), kWake));
        // In the two cases that give up, the file holds what the pipe took before it was full,
        // including the first 100 bytes of the second block.
        const std::size_t stored = c.want == Want::Whole ? data.size() : kFull;
        EXPECT_EQ(fake.bytes, std::vector(data.begin(), data.begin() + static_cast<long>(stored)));
    }
}

class OutputFileOnDisk : public ::testing::Test {
  protected:
    testkit::TempDir dir_;
};

TEST_F(OutputFileOnDisk, ReplacesAnExistingFile) {
    const auto path = (dir_.Path() / "old.frn").string();
    // The old text is 43 bytes long. Opening without truncation would leave the size at 43, not 5.
    std::ofstream(path) << "previous contents, longer than the new ones";
    OutputFile out(path);
    out.BlockWrite(Sequence(5));
    out.Close();
    EXPECT_EQ(std::filesystem::file_size(path), 5u);
}

TEST_F(OutputFileOnDisk, RelativeNamesAreCreatedInTheGivenFolderAndAbsoluteOnesWhereTheySay) {
    std::filesystem::create_directories(dir_.Path() / "folder" / "sub");
    // An O_PATH descriptor cannot be read, but it can serve as the folder that a relative name
    // starts from; for an absolute name the system ignores it.
    const UniqueFd folder(
        ::open((dir_.Path() / "folder").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.Valid());
    const struct {
        const char* name;
        std::string output;
        std::filesystem::path created;
    } cases[] = {
        {"a relative name", "x.frn", dir_.Path() / "folder" / "x.frn"},
        {"a relative name in a subfolder", "sub/y.frn", dir_.Path() / "folder" / "sub" / "y.frn"},
        {"an absolute name", (dir_.Path() / "z.frn").string(), dir_.Path() / "z.frn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFile out(folder.Get(), c.output, SystemOutput(), -1);
        out.BlockWrite(Sequence(5));
        out.Close();
        // Asserted first because file_size throws when the file is missing.
        ASSERT_TRUE(std::filesystem::exists(c.created));
        EXPECT_EQ(std::filesystem::file_size(c.created), 5u);
    }
}

struct DiskFault {
    const char* name;
    // A function rather than a string, since the temporary folder is known only once the test runs
    // and a case may have to put a file there first.
    std::string (*path)(const std::filesystem::path& dir);
    int code;
    const char* message;
};

TEST_F(OutputFileOnDisk, RealFaultsReadAsTheirCodes) {
    // The system answers ENOENT for the missing folders, EISDIR for the directory and ENOTDIR for
    // the plain file used as a folder; the first and last share code 3.
    const DiskFault faults[] = {
        {"missing folder", [](const auto& d) { return (d / "no" / "such" / "x.frn").string(); }, 3,
         "Invalid filename"},
        {"a directory", [](const auto& d) { return d.string(); }, 5, "File access denied"},
        {"a file as folder",
         [](const auto& d) {
             // The temporary stream is closed at the end of this statement, so the plain file
             // exists before the output is created.
             std::ofstream(d / "plain") << "x";
             return (d / "plain" / "x.frn").string();
         },
         3, "Invalid filename"},
        {"a missing folder with a line break in its name",
         [](const auto& d) { return (d / "new\nfolder" / "out.frn").string(); }, 3,
         "Invalid filename"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        try {
            OutputFile out(fault.path(dir_.Path()));
            out.BlockWrite(Sequence(10));
            out.Close();
            FAIL() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), fault.code);
            EXPECT_STREQ(e.what(), fault.message);
        }
    }
}

TEST_F(OutputFileOnDisk, DevFullIsDiskFull) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    OutputFile out("/dev/full");
    // Outside the try on purpose: /dev/full opens normally and these 10 bytes only reach the
    // buffer. The write that gets ENOSPC happens in Close.
    out.BlockWrite(Sequence(10));
    try {
        out.Close();
        FAIL() << "no failure";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), 101);
        EXPECT_STREQ(e.what(), "Disk full");
    }
}

TEST_F(OutputFileOnDisk, FullFifoGivesUpWhenTheStopWakeIsReadable) {
    // In a child process, which an alarm ends should the write block.
    const auto path = (dir_.Path() / "out.fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on each path, so no destructor of the copied fixture and no
    // test reporting runs twice.
    if (child == 0) {
        ::alarm(20);
        // Opened before the output, because opening a FIFO for writing needs a reader. O_NONBLOCK
        // lets this open return although there is no writer yet.
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        // A count of 1 makes the eventfd readable from the start, so the first wait on the full
        // pipe finds the stop.
        const int wake = ::eventfd(1, 0);
        const long capacity = ::fcntl(reader, F_GETPIPE_SZ);
        if (reader < 0 || wake < 0 || capacity <= 0) {
            ::_exit(10);
        }
        try {
            OutputFile out(path, SystemOutput(), wake);
            // Nobody reads meanwhile, so data longer than the pipe's capacity is certain to fill
            // it.
            out.BlockWrite(
                Sequence(static_cast<std::size_t>(capacity) + 2 * OutputFile::kBufferSize));
            out.Close();
            ::_exit(11);
        } catch (const OutputStopped&) {
        }
        // The pipe kept what it took, from the start of the data.
        std::vector<std::uint8_t> got(static_cast<std::size_t>(capacity) + 1);
        // The buffer has one byte more than the pipe can hold, so a surplus byte would show as a
        // wrong length. A failed read gives an empty result, which also counts as wrong.
        const ssize_t n = ::read(reader, got.data(), got.size());
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        ::_exit(got == Sequence(static_cast<std::size_t>(capacity)) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " (14: blocked)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: set-up failed, 11: not stopped, 12: wrong bytes";
}

TEST_F(OutputFileOnDisk, NoDescriptorLeftIsTooManyOpenFiles) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime opens a pipe to check objects it has not seen;
    // with no descriptor left it reports them as invalid. The ordinary build
    // runs this test.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
    // In a child process, with the limit on open files lowered so that no
    // descriptor is left, creating the output must fail with its own message.
    const auto path = (dir_.Path() / "x.frn").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new descriptor takes the lowest free number; a limit at that
        // number leaves none.
        const int lowestFree = ::open("/dev/null", O_RDONLY);
        ::close(lowestFree);
        // The limit is one above the highest number allowed. If 0 to 2 are open, lowestFree is 3,
        // and a limit of 3 permits only 0 to 2, all taken.
        const rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(10);
        }
        try {
            OutputFile out(path);
            ::_exit(11);
        } catch (const EInOutError& e) {
            ::_exit(e.Code() == 4 && std::string(e.what()) == "Too many open files" ? 0 : 12);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 10 says the limit could not be set, so nothing was tested; that is a skip, not a
    // failure.
    if (WEXITSTATUS(status) == 10) {
        GTEST_SKIP() << "the open-file limit cannot be lowered here (valgrind refuses it)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "11: created, 12: wrong error";
    // The refused create must not leave an empty file behind either.
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace framerun
