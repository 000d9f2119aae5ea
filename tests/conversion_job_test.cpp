/*
 * Runs ConvertFrames on small numbered BMP files and compares the output byte for byte. The
 * expected bytes follow one layout: the first frame's width and height as 16-bit values, low byte
 * first, then one record per frame. A record starts with a byte W, followed by runs of one index
 * byte and a W-byte count, low byte first. Jobs use names relative to the folder that dir_ holds,
 * and a FakeOutput passed in JobOptions stands in for the file where write or close faults are
 * needed.
 */
#include "conversion/job/conversion_job.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>

#include "bmp_writer.h"
#include "conversion/base/failures.h"
#include "fake_output.h"
#include "frame_dir.h"

namespace framerun {

using namespace job;
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FakeOutput;
using testing::FrameDir;

// Red is the low byte of a Colour and blue the high one, so 0x0000FF is (255, 0, 0).
constexpr Colour kRed = 0x0000FF;        // index 12
constexpr Colour kWhite = 0xFFFFFF;      // index 15
constexpr Colour kNavy = 0x800000;       // index 1
// (240, 5, 5) lies 15^2 + 5^2 + 5^2 = 275 from red in squared distance, far closer than to maroon
// at 112^2 + 5^2 + 5^2.
constexpr Colour kAlmostRed = 0x0505F0;  // nearest: red

Bytes Uniform24(int width, int height, Colour c) {
    const std::vector<Colour> colours(static_cast<std::size_t>(width * height), c);
    return bmptest::Bmp24(width, height, colours);
}

class ConvertFramesTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so every test starts with its own folder.
    FrameDir dir_;
    void Frame(std::int32_t number, const Bytes& bytes) {
        // The number is written without padding, and a negative one keeps its minus sign: -2 names
        // -2.bmp.
        dir_.Write(std::to_string(number) + ".bmp", bytes);
    }
};

TEST_F(ConvertFramesTest, WritesHeaderAndOneRecordPerFrame) {
    Frame(10000, Uniform24(2, 2, kRed));
    Frame(10001, Uniform24(2, 2, kAlmostRed));
    Frame(10002, Uniform24(2, 2, kWhite));
    ConvertFrames(10000, 10002, "anim.frn");
    // The second record equals the first because the near-red frame is reduced to index 12. A run
    // goes on across the end of a row, so a 2 x 2 frame of one colour is a single run of 4.
    EXPECT_EQ(dir_.Read("anim.frn"), (Bytes{2, 0, 2, 0, 1, 12, 4, 1, 12, 4, 1, 15, 4}));
}

TEST_F(ConvertFramesTest, OneFrameJobReadsThatFrame) {
    Frame(7, bmptest::Bmp24(3, 1, std::vector<Colour>{kRed, kNavy, kNavy}));
    ConvertFrames(7, 7, "one.frn");
    // After the header comes W = 1, then red once (12, 1) and navy twice (1, 2).
    EXPECT_EQ(dir_.Read("one.frn"), (Bytes{3, 0, 1, 0, 1, 12, 1, 1, 2}));
}

TEST_F(ConvertFramesTest, LastBeforeFirstWritesTheHeaderAlone) {
    Frame(5, Uniform24(300, 2, kWhite));
    ConvertFrames(5, 4, "h.frn");
    // 300 is 0x012C, stored as 44, 1. The range 5 to 4 is empty, so no record follows, yet frame 5
    // is still read for its size.
    EXPECT_EQ(dir_.Read("h.frn"), (Bytes{44, 1, 2, 0}));
}

TEST_F(ConvertFramesTest, LastBeforeFirstStillNeedsTheFirstFrame) {
    EXPECT_THROW(ConvertFrames(5, 4, "h.frn"), EFOpenError);
    // The first frame is opened before the output is created, so this failure leaves no empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "h.frn"));
}

TEST_F(ConvertFramesTest, NegativeNumbersNameTheirFiles) {
    Frame(-2, Uniform24(1, 1, kRed));
    Frame(-1, Uniform24(1, 1, kWhite));
    Frame(0, Uniform24(1, 1, kNavy));
    ConvertFrames(-2, 0, "neg.frn");
    EXPECT_EQ(dir_.Read("neg.frn"), (Bytes{1, 0, 1, 0, 1, 12, 1, 1, 15, 1, 1, 1, 1}));
}

TEST_F(ConvertFramesTest, SeriesEndingAtTheLargestNumberStops) {
    Frame(INT_MAX - 1, Uniform24(1, 1, kRed));
    Frame(INT_MAX, Uniform24(1, 1, kWhite));
    // The last frame is included, and no int comes after INT_MAX. A loop that stepped an int past
    // it would overflow instead of ending.
    ConvertFrames(INT_MAX - 1, INT_MAX, "max.frn");
    EXPECT_EQ(dir_.Read("max.frn"), (Bytes{1, 0, 1, 0, 1, 12, 1, 1, 15, 1}));
    Frame(INT_MIN, Uniform24(1, 1, kNavy));
    // The magnitude of INT_MIN does not fit in an int, so its file name cannot be formed by
    // negating the number first.
    ConvertFrames(INT_MIN, INT_MIN, "min.frn");
    EXPECT_EQ(dir_.Read("min.frn"), (Bytes{1, 0, 1, 0, 1, 1, 1}));
}

TEST_F(ConvertFramesTest, FramesOfOtherSizesAreEncodedWholeUnderTheFirstsHeader) {
    Frame(1, Uniform24(2, 1, kRed));
    Frame(2, Uniform24(20, 20, kWhite));
    ConvertFrames(1, 2, "sizes.frn");
    // The second frame has 400 pixels, 144 + 1 * 256, so its run count needs W = 2. The header
    // still says 2 x 1, which means a reader cannot take the length of later records from it.
    EXPECT_EQ(dir_.Read("sizes.frn"), (Bytes{2, 0, 1, 0, 1, 12, 2, 2, 15, 144, 1}));
}

TEST_F(ConvertFramesTest, HeaderKeepsTheLow16BitsOfAWideFrame) {
    Frame(1, Uniform24(70000, 1, kWhite));
    ConvertFrames(1, 1, "wide.frn");
    // 70000 = 0x11170: header width 0x1170; one run of 70000 needs W = 4.
    EXPECT_EQ(dir_.Read("wide.frn"), (Bytes{0x70, 0x11, 1, 0, 4, 15, 0x70, 0x11, 1, 0}));
}

TEST_F(ConvertFramesTest, EmptyFrameFileIsAnEmptyFrame) {
    Frame(1, {});
    Frame(2, Uniform24(1, 1, kRed));
    ConvertFrames(1, 2, "empty.frn");
    // A file of zero bytes counts as a 0 x 0 picture. Its record is the W byte alone with no runs,
    // and the next record starts right after it.
    EXPECT_EQ(dir_.Read("empty.frn"), (Bytes{0, 0, 0, 0, 1, 1, 12, 1}));
}

TEST_F(ConvertFramesTest, FourBitFrameKeepsItsOwnColours) {
    // Entry 0 is not a palette colour (red component 0x33), entry 1 is lime.
    const std::vector<Colour> table = {0x112233, 0x00FF00};
    const std::vector<std::uint32_t> values = {0, 0, 1, 1};
    Frame(1, bmptest::BmpWithTable(2, 2, 4, table, values));
    ConvertFrames(1, 1, "own.frn");
    // 0x112233 is not in the palette, so its index is its red byte 0x33. Reducing the picture
    // first would have changed that colour.
    EXPECT_EQ(dir_.Read("own.frn"), (Bytes{2, 0, 2, 0, 1, 0x33, 2, 10, 2}));
}

TEST_F(ConvertFramesTest, ExistingOutputIsReplaced) {
    // The old file is much longer than the new output, so any bytes left over from it would show
    // in the comparison.
    dir_.Write("out.frn", Bytes(1000, 0xAA));
    Frame(1, Uniform24(1, 1, kRed));
    ConvertFrames(1, 1, "out.frn");
    EXPECT_EQ(dir_.Read("out.frn"), (Bytes{1, 0, 1, 0, 1, 12, 1}));
}

TEST_F(ConvertFramesTest, MissingFirstFrameLeavesExistingOutputUntouched) {
    dir_.Write("out.frn", Bytes{9, 9, 9});
    try {
        ConvertFrames(10000, 10100, "out.frn");
        FAIL() << "no failure";
    } catch (const EFOpenError& e) {
        EXPECT_STREQ(e.what(), "Cannot open file 10000.bmp");
    }
    // The old content survives because the output is not truncated until the first frame has been
    // opened.
    EXPECT_EQ(dir_.Read("out.frn"), (Bytes{9, 9, 9}));
}

struct MidJobFailure {
    const char* name;
    Bytes badFrame;  // frame 3; nullopt-like empty vector with missing=true
    // Needed because an empty file is a valid empty frame, so an empty badFrame alone could not
    // stand for an absent one.
    bool missing;
    const char* message;
};

TEST_F(ConvertFramesTest, FailureMidJobKeepsTheCompleteRecordsBeforeIt) {
    const MidJobFailure cases[] = {
        {"missing", {}, true, "Cannot open file 3.bmp"},
        {"short", Bytes{'B', 'M', 0, 0}, false, "Stream read error"},
        {"not a bitmap", Bytes(40, 'x'), false, "Bitmap image is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so frame 3 of the case before has to go first; remove does
        // not fail if the file is absent.
        std::filesystem::remove(dir_.Path() / "3.bmp");
        Frame(1, Uniform24(2, 2, kRed));
        Frame(2, Uniform24(2, 2, kWhite));
        if (!c.missing) {
            Frame(3, c.badFrame);
        }
        // Frame 4 is good, so its absence from the output shows that the job ends at the first bad
        // frame and does not skip it.
        Frame(4, Uniform24(2, 2, kNavy));
        try {
            ConvertFrames(1, 4, "part.frn");
            FAIL() << "no failure";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(dir_.Read("part.frn"), (Bytes{2, 0, 2, 0, 1, 12, 4, 1, 15, 4}));
    }
}

TEST_F(ConvertFramesTest, OutputNameIsCheckedBeforeAnyFrameIsRead) {
    // No frames exist: a frame error would say "Cannot open file".
    const std::string longest(kMaxOutputName + 1, 'n');
    // An empty name and one a single character over the limit are both refused; the next test
    // covers the longest name allowed.
    for (const std::string& name : {std::string(), longest}) {
        try {
            ConvertFrames(1, 1, name);
            FAIL() << "no failure for a name of " << name.size();
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), 3);
            EXPECT_STREQ(e.what(), "Invalid filename");
        }
    }
}

TEST_F(ConvertFramesTest, NameOf259CharactersIsAccepted) {
    Frame(1, Uniform24(1, 1, kRed));
    const std::string folder(200, 'd');
    std::filesystem::create_directory(dir_.Path() / folder);
    // Folder, slash and file name add up to the limit, 200 + 1 + 58 for 259. The name is split
    // because common Linux file systems allow at most 255 bytes in one component.
    const std::string name = folder + "/" + std::string(kMaxOutputName - folder.size() - 1, 'f');
    ASSERT_EQ(name.size(), kMaxOutputName);
    ConvertFrames(1, 1, name);
    EXPECT_EQ(dir_.Read(name), (Bytes{1, 0, 1, 0, 1, 12, 1}));
}

TEST_F(ConvertFramesTest, OutputFaultsOnDiskReadAsTheirMessages) {
    Frame(1, Uniform24(1, 1, kRed));
    std::filesystem::create_directory(dir_.Path() / "adir");
    // Three stages at which an output can fail: /dev/full opens but refuses the data, the missing
    // folder stops the creation, and a directory cannot be opened for writing.
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"/dev/full", "Disk full"},
        {"no/such/folder.frn", "Invalid filename"},
        {"adir", "File access denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ConvertFrames(1, 1, c.name);
            FAIL() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(ConvertFramesTest, WriteFaultAtAnyByteKeepsExactlyTheBytesBefore) {
    Frame(1, Uniform24(2, 2, kRed));
    Frame(2, Uniform24(2, 2, kWhite));
    const Bytes whole = {2, 0, 2, 0, 1, 12, 4, 1, 15, 4};
    // Positions 0 to 9 put the fault in the header (0 to 3), the first record (4 to 6) and the
    // second (7 to 9). A fault at 10 would never be reached.
    for (std::uint64_t at = 0; at < whole.size(); ++at) {
        // An empty optional makes the fake write short, which reads as a full disk; EIO makes the
        // write itself fail. EIO is 5 on Linux, hence the 5 in the message.
        for (const std::optional<int> error : {std::optional<int>(), std::optional<int>(EIO)}) {
            SCOPED_TRACE(::testing::Message() << "byte " << at << (error ? " EIO" : " short"));
            FakeOutput fake;
            fake.failAt = at;
            fake.writeErrno = error;
            JobOptions options;
            options.output = &fake;
            try {
                ConvertFrames(1, 2, "x.frn", options);
                FAIL() << "no failure";
            } catch (const EInOutError& e) {
                EXPECT_STREQ(e.what(), error ? "I/O error 5" : "Disk full");
            }
            // A failed write stores nothing of its block; a short one stores
            // exactly the bytes before the fault.
            const Bytes want =
                error ? Bytes{} : Bytes(whole.begin(), whole.begin() + static_cast<long>(at));
            // With EIO nothing is stored even when the fault is at byte 9, so an output this small
            // must reach the fake as one block.
            EXPECT_EQ(fake.bytes, want);
            // The output is closed once even though the write failed, neither left open nor closed
            // twice.
            EXPECT_EQ(fake.closes, 1);
        }
    }
}

TEST_F(ConvertFramesTest, RefusedCloseReadsIoError1AndKeepsTheFile) {
    Frame(1, Uniform24(1, 1, kRed));
    FakeOutput fake;
    fake.closeErrno = EIO;
    JobOptions options;
    options.output = &fake;
    try {
        ConvertFrames(1, 1, "x.frn", options);
        FAIL() << "no failure";
    } catch (const EInOutError& e) {
        // A refused close has its own code 1; the errno given by the fake, 5, does not show
        // through.
        EXPECT_EQ(e.Code(), 1);
        EXPECT_STREQ(e.what(), "I/O error 1");
    }
    EXPECT_EQ(fake.bytes, (Bytes{1, 0, 1, 0, 1, 12, 1}));
    EXPECT_EQ(fake.closes, 1);
}

TEST_F(ConvertFramesTest, StopRequestEndsAfterTheFrameInHandWithWholeRecords) {
    for (int i = 1; i <= 5; ++i) {
        Frame(i, Uniform24(1, 1, kRed));
    }
    // The options keep the address of this flag, so it has to outlive the call. It is atomic so
    // that it can be set while the job is reading it.
    std::atomic<bool> stop = false;
    std::vector<std::int64_t> seen;
    JobOptions options;
    options.stop = &stop;
    options.progress = [&](std::int64_t done, std::int64_t total) {
        seen.push_back(done);
        EXPECT_EQ(total, 5);
        // The stop is raised while frame 2 is being reported. No third report and no third record
        // may follow, although the total stays at the 5 frames asked for.
        if (done == 2) {
            stop = true;
        }
    };
    const JobResult result = ConvertFrames(1, 5, "stop.frn", options);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.framesWritten, 2);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(dir_.Read("stop.frn"), (Bytes{1, 0, 1, 0, 1, 12, 1, 1, 12, 1}));
}

TEST_F(ConvertFramesTest, OutputThatIsOneOfTheFramesIsRefusedBeforeWriting) {
    const Bytes frame2 = Uniform24(2, 2, kWhite);
    const struct {
        const char* name;
        std::int32_t first, last;
        const char* output;
        // A plain function pointer is enough because the lambdas capture nothing; nullptr means
        // that the case needs no setup.
        void (*prepare)(const std::filesystem::path& dir);
        const char* frame;
    } cases[] = {
        {"the frame itself", 1, 3, "2.bmp", nullptr, "2.bmp"},
        {"another spelling", 1, 3, "./sub/../2.bmp",
         [](const auto& d) { std::filesystem::create_directory(d / "sub"); }, "2.bmp"},
        {"a symbolic link to it", 1, 3, "link.frn",
         [](const auto& d) { std::filesystem::create_symlink("2.bmp", d / "link.frn"); }, "2.bmp"},
        {"a hard link to it", 1, 3, "hard.frn",
         [](const auto& d) { std::filesystem::create_hard_link(d / "2.bmp", d / "hard.frn"); },
         "2.bmp"},
        {"the header frame of a header-only job", 2, 1, "2.bmp", nullptr, "2.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one folder, and links or subfolders from one case would change what the
        // next one tests.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            std::filesystem::remove_all(entry.path());
        }
        Frame(1, Uniform24(2, 2, kRed));
        Frame(2, frame2);
        Frame(3, Uniform24(2, 2, kNavy));
        // This has to follow the writing of the frames, since a hard link can only be made to a
        // file that exists.
        if (c.prepare) {
            c.prepare(dir_.Path());
        }
        try {
            ConvertFrames(c.first, c.last, c.output);
            FAIL() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), 5);
            EXPECT_EQ(e.what(), std::string("Output file is one of the frames: ") + c.frame);
        }
        // Opening the output would have emptied this picture, through the links as well, so intact
        // bytes show that the refusal came first. A hard link has a name of its own, so comparing
        // paths would not find it.
        EXPECT_EQ(dir_.Read("2.bmp"), frame2);
    }
}

TEST_F(ConvertFramesTest, OutputUnderAFrameNameOfTheSeriesIsRefusedEvenBeforeItExists) {
    // Only frames 1 and 2 exist: an output created as 3.bmp, directly or
    // through a link, would be read back as frame 3.
    const struct {
        const char* name;
        const char* output;
        void (*prepare)(const std::filesystem::path& dir);
    } cases[] = {
        {"the missing frame's own name", "3.bmp", nullptr},
        {"another spelling of it", "sub/../3.bmp",
         [](const auto& d) { std::filesystem::create_directory(d / "sub"); }},
        {"a dangling link to it", "link.frn",
         [](const auto& d) { std::filesystem::create_symlink("3.bmp", d / "link.frn"); }},
        {"a link to a link to it", "a.frn",
         [](const auto& d) {
             // A relative link target is looked up from the link's own folder, so a.frn leads to
             // b.frn and on to 3.bmp. Following a single link would stop too early.
             std::filesystem::create_symlink("b.frn", d / "a.frn");
             std::filesystem::create_symlink("./3.bmp", d / "b.frn");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            std::filesystem::remove_all(entry.path());
        }
        Frame(1, Uniform24(2, 2, kRed));
        Frame(2, Uniform24(2, 2, kWhite));
        if (c.prepare) {
            c.prepare(dir_.Path());
        }
        try {
            // The target does not exist yet, so there is no file identity to compare. The refusal
            // has to come from where the output name leads.
            ConvertFrames(1, 3, c.output);
            FAIL() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), 5);
            EXPECT_STREQ(e.what(), "Output file is one of the frames: 3.bmp");
        }
        // The refusal also has to come before the output is created, or 3.bmp would now exist.
        EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "3.bmp"));
    }
}

TEST_F(ConvertFramesTest, AFrameThatLinksToTheNewOutputIsNeverReadAsAFrame) {
    // 3.bmp leads to the output only once the job has created it.
    Frame(1, Uniform24(1, 1, kRed));
    Frame(2, Uniform24(1, 1, kWhite));
    // The link dangles when the job starts, so a check made before the output exists cannot match
    // the two as the same file.
    std::filesystem::create_symlink("out.frn", dir_.Path() / "3.bmp");
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        // The first pass leaves out.frn behind; without this the link would already lead to a file
        // in the second pass.
        std::filesystem::remove(dir_.Path() / "out.frn");
        JobOptions options;
        options.threads = threads;
        try {
            ConvertFrames(1, 3, "out.frn", options);
            FAIL() << "no failure";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), 5);
            EXPECT_STREQ(e.what(), "Output file is one of the frames: 3.bmp");
        }
        // Frames 1 and 2 are complete before frame 3 is reached, so their records stay, as with
        // other failures in mid-job.
        EXPECT_EQ(dir_.Read("out.frn"), (Bytes{1, 0, 1, 0, 1, 12, 1, 1, 15, 1}));
    }
}

// Runs job in a child process that may search dir but not list it: as root
// (whom permissions do not stop) the child becomes an ordinary user first.
// Returns the child's exit status.
int RunWhereTheFolderCannotBeListed(const std::filesystem::path& dir, int (*job)()) {
    const bool root = ::geteuid() == 0;
    // Others may pass through the folder but not read its list of names. The permission to read is
    // what listing needs; opening a file by its known name needs only the permission to search.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
                                          std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_exec);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first, because after setuid the process would no longer have the
        // right to do it. The codes 90 and 91 lie outside the 0 to 2 that the job returns, so a
        // failed setup can be told from its result.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(90);
        }
        if (root) {
            // Listing must fail for the check to be meaningful.
            if (DIR* d = ::opendir("."); d != nullptr) {
                ::closedir(d);
                ::_exit(91);
            }
        } else {
            // An ordinary user owns the folder, so the owner's bits decide and reading has to be
            // taken away there. Writing stays allowed, so that creating an output would not fail
            // for that reason.
            std::filesystem::permissions(
                dir, std::filesystem::perms::owner_exec | std::filesystem::perms::owner_write);
        }
        ::_exit(job());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The mode belongs to the folder, not to the child, so the parent has to restore it before it
    // can list the folder again. That waits for the child to end, or the job could run with
    // listing allowed.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    // A child killed by a signal gives 128 plus the signal number, as shells do, which cannot be
    // taken for a result of the job.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ConvertFramesTest, OutputThatIsAFrameIsRefusedWhereTheFolderCannotBeListed) {
    const Bytes frame2 = Uniform24(2, 2, kWhite);
    Frame(1, Uniform24(2, 2, kRed));
    Frame(2, frame2);
    Frame(3, Uniform24(2, 2, kNavy));
    std::filesystem::create_hard_link(dir_.Path() / "2.bmp", dir_.Path() / "hard.frn");
    for (const char* name : {"1.bmp", "2.bmp", "3.bmp"}) {
        // The child may run as another user, who must be able to read the frames and write to the
        // output. Otherwise a permission error could come in place of the refusal. hard.frn shares
        // its mode with 2.bmp.
        std::filesystem::permissions(dir_.Path() / name, std::filesystem::perms::all);
    }
    // 0: refused as frame 2; 1: another failure; 2: no failure at all.
    const auto job = [] {
        // This runs in the forked child, where a failed EXPECT would not reach the parent's test
        // result, so the outcome travels as the exit status.
        try {
            ConvertFrames(1, 3, "hard.frn");
            return 2;
        } catch (const EInOutError& e) {
            return e.Code() == 5 &&
                           std::string(e.what()) == "Output file is one of the frames: 2.bmp"
                       ? 0
                       : 1;
        } catch (...) {
            return 1;
        }
    };
    EXPECT_EQ(RunWhereTheFolderCannotBeListed(dir_.Path(), job), 0);
    EXPECT_EQ(dir_.Read("2.bmp"), frame2);
}

TEST_F(ConvertFramesTest, FrameFileOutsideTheSeriesMayBeTheOutput) {
    Frame(1, Uniform24(1, 1, kRed));
    Frame(2, Uniform24(1, 1, kWhite));
    // Only frames the job will read are protected. The series ends at 1, so the picture in 2.bmp
    // is simply replaced.
    ConvertFrames(1, 1, "2.bmp");
    EXPECT_EQ(dir_.Read("2.bmp"), (Bytes{1, 0, 1, 0, 1, 12, 1}));
}

struct ThreadingJob {
    const char* name;
    // Frames are numbered from 0, so a job of 40 runs from 0 to 39.
    int frames;
    // Frames replaced: number -> bytes, or nothing for a missing frame.
    std::vector<std::pair<int, std::optional<Bytes>>> replaced;
};

TEST(ConvertFramesThreads, ThreadedAndSingleThreadedRunsAgreeOnBytesAndFailures) {
    // Where frame 9 is broken and frame 10 missing, a second thread may meet frame 10 first. The
    // failure reported must still be that of the lower number.
    const ThreadingJob jobs[] = {
        {"all good", 40, {}},
        {"missing in the middle", 40, {{17, std::nullopt}}},
        {"broken header then missing", 40, {{9, Bytes{'B', 'M', 1}}, {10, std::nullopt}}},
        {"last frame invalid", 12, {{11, Bytes(60, 'z')}}},
        {"second frame missing", 12, {{1, std::nullopt}}},
        {"empty frames between", 12, {{3, Bytes()}, {4, Bytes()}}},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        FrameDir dir;
        for (int i = 0; i < job.frames; ++i) {
            // Frames of changing sizes and content, so records differ.
            const int w = 3 + i % 5;
            const int h = 2 + i % 3;
            std::vector<Colour> colours(static_cast<std::size_t>(w * h));
            for (std::size_t p = 0; p < colours.size(); ++p) {
                // For i = 5 the frame is 3 x 4 and each colour lasts 1 + 5 % 4 = 2 pixels,
                // starting at index 5: 5, 5, 6, 6 and so on up to 10, 10.
                colours[p] = SystemPalette16[(p / static_cast<std::size_t>(1 + i % 4) + i) % 16];
            }
            dir.Write(std::to_string(i) + ".bmp", bmptest::Bmp24(w, h, colours));
        }
        bool fails = false;
        for (const auto& [number, bytes] : job.replaced) {
            const std::string name = std::to_string(number) + ".bmp";
            if (bytes) {
                dir.Write(name, *bytes);
                // An empty replacement is a valid empty frame and does not make the job fail;
                // other replacement bytes here do.
                fails = fails || !bytes->empty();
            } else {
                std::filesystem::remove(dir.Path() / name);
                fails = true;
            }
        }
        std::vector<std::pair<Bytes, std::string>> outcomes;
        // One thread comes first, so outcomes[0] is the reference for the other two.
        for (const int threads : {1, 2, 4}) {
            JobOptions options;
            options.threads = threads;
            std::string failure;
            std::int64_t written = 0;
            try {
                written = ConvertFrames(0, job.frames - 1, "out.frn", options).framesWritten;
            } catch (const Exception& e) {
                failure = e.what();
            }
            // A success of 40 frames reads "/40". On a failure written is still 0, as the
            // exception skips the assignment, so the text is the message and "/0". The file is
            // compared in both cases, so partial outputs must agree too.
            outcomes.emplace_back(dir.Read("out.frn"), failure + "/" + std::to_string(written));
        }
        EXPECT_EQ(outcomes[0], outcomes[1]);
        EXPECT_EQ(outcomes[0], outcomes[2]);
        if (fails) {
            EXPECT_NE(outcomes[0].second, "/0") << "a failure was expected";
        } else {
            EXPECT_EQ(outcomes[0].second, "/" + std::to_string(job.frames));
        }
    }
}

TEST(FrameCount, CountsWithoutOverflow) {
    EXPECT_EQ(FrameCount(10000, 10100), 101);
    EXPECT_EQ(FrameCount(5, 4), 0);
    // The full range holds 2^32 frames, so both the subtraction and the result need 64 bits. Both
    // ends count, hence 101 for 10000 to 10100, and a last number just below the first gives 0.
    EXPECT_EQ(FrameCount(INT_MIN, INT_MAX), 4294967296LL);
}

}  // namespace
}  // namespace framerun
