/*
 * Runs whole conversion jobs on real frame files and checks the exact output bytes, the failure
 * raised and what is left on disk. A typical test writes numbered BMP files into a temporary
 * folder that is also the current directory, calls ConvertFrames, then reads the output back or
 * catches the exception. Tables of cases are often repeated over two places for the frames and
 * several thread counts, since neither may change the result. Write and close faults are played by
 * a fake output, while permission and CPU limits are tried in child processes so that the test
 * process keeps its own. Cases that share a folder clear or rewrite it first, so the order of the
 * set-up steps matters.
 */
#include "framerun/conversion_job.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "framerun/dither.h"
#include "framerun/failures.h"
#include "support/bmp_writer.h"
#include "support/fake_output.h"
#include "support/pinned_child.h"
#include "support/temp_dir.h"

namespace framerun {

using colour::Colour;
using colour::SystemPalette16;
using job::ConvertFrames;
using job::FrameCount;
using job::JobOptions;
using job::JobResult;
using job::kMaxOutputName;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::FakeOutput;
using testkit::TempDir;

// Colours hold red in the low byte and blue in the third, so 0x0000FF is red and 0x800000 is navy.
// The index is the byte that a run of that colour stores in the output.
constexpr Colour kRed = 0x0000FF;        // index 12
constexpr Colour kWhite = 0xFFFFFF;      // index 15
constexpr Colour kNavy = 0x800000;       // index 1
// Not a palette colour itself: without dithering it comes out as index 12, the same bytes as kRed.
constexpr Colour kAlmostRed = 0x0505F0;  // nearest: red

// A single-colour frame gives one run, because runs continue across row ends: 2 by 2 red pixels
// become index 12 with a count of 4.
Bytes Uniform24(int width, int height, Colour c) {
    const std::vector<Colour> colours(static_cast<std::size_t>(width * height), c);
    return bmptest::Bmp24(width, height, colours);
}

// GoogleTest builds a new fixture for each test, so files never carry over between tests, though
// they do between the cases of a loop inside one test.
class ConvertFramesTest : public ::testing::Test {
  protected:
    TempDir dir_;
    // Writes into the test's own folder. Tests that go through kPlaces need WriteFrame instead,
    // which takes the folder.
    void Frame(std::int32_t number, const Bytes& bytes) {
        dir_.Write(std::to_string(number) + ".bmp", bytes);
    }
};

// Where a job's frames and a relative output are: the current directory, or
// a folder given through JobOptions::directory while the current directory
// stays the folder the test works in, which then holds no frame at all.
struct Place {
    const char* name;
    const char* folder;  // inside the test's folder; empty: the current directory
};

// The order matters: the test of absolute and relative names takes kPlaces[1] as the given folder.
constexpr Place kPlaces[] = {
    {"in the current directory", ""},
    {"in a given folder", "given/frames"},
};

// Empties the test's folder and makes place's folder; returns its path.
std::filesystem::path MakePlace(const TempDir& dir, const Place& place) {
    // Clears the entries but keeps the folder itself, which is the current directory. Without
    // this, a frame or output of the case before could make a missing file look present.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::filesystem::remove_all(entry.path());
    }
    // For an empty place.folder this is the test's folder with a trailing separator, and
    // create_directories then finds it already there.
    const std::filesystem::path folder = dir.Path() / place.folder;
    std::filesystem::create_directories(folder);
    return folder;
}

JobOptions OptionsFor(const Place& place) {
    JobOptions options;
    options.directory = place.folder;
    return options;
}

void WriteFrame(const std::filesystem::path& folder, std::int32_t number, const Bytes& bytes) {
    std::ofstream out(folder / (std::to_string(number) + ".bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    // A fatal assertion leaves only this function, which must therefore return void; the calling
    // test goes on.
    ASSERT_TRUE(out.good());
}

// A job whose frames go in and whose exact output bytes come out.
struct BytesJob {
    const char* name;
    // May hold files outside first to last, which the job must not take in: the case writing to
    // 2.bmp has a frame 2 but ends at 1.
    std::vector<std::pair<std::int32_t, Bytes>> frames;
    std::int32_t first;
    std::int32_t last;
    const char* output;
    // Four header bytes, the first frame's width and height with the low byte first, then one
    // record per frame. A record starts with W, the bytes per count, followed by pairs of index
    // and count. So {2, 0, 2, 0, 1, 12, 4} is a 2 by 2 header and one frame with a run of four
    // pixels of index 12.
    Bytes expected;
    // What the output file holds before the job, when it exists already.
    std::optional<Bytes> before = std::nullopt;
};

// Every job runs in both places with one and with two threads, each time from a freshly made
// folder, and all four runs must give the same bytes.
TEST_F(ConvertFramesTest, FramesGoInAndExactBytesComeOut) {
    // 70000 = 0x11170: header width 0x1170; one run of 70000 needs W = 4.
    const Bytes wideWhite = Uniform24(70000, 1, kWhite);
    // Entry 0 is not a palette colour (red component 0x33), entry 1 is lime.
    const Bytes fourBit = bmptest::BmpWithTable(2, 2, 4, {0x112233, 0x00FF00},
                                                std::vector<std::uint32_t>{0, 0, 1, 1});
    // Counts wider than a byte show in three cases: a width of 300 is 0x12C and gives header bytes
    // 44, 1; 20 by 20 pixels are 400 = 0x190, so W is 2 and the count is 144, 1; a run of 70000 is
    // written as 0x70, 0x11, 1, 0. An empty frame leaves its W byte alone, with no pairs.
    const BytesJob jobs[] = {
        {"one record per frame after the header",
         {{10000, Uniform24(2, 2, kRed)},
          {10001, Uniform24(2, 2, kAlmostRed)},
          {10002, Uniform24(2, 2, kWhite)}},
         10000,
         10002,
         "anim.frn",
         {2, 0, 2, 0, 1, 12, 4, 1, 12, 4, 1, 15, 4}},
        {"a one-frame job reads that frame",
         {{7, bmptest::Bmp24(3, 1, std::vector<Colour>{kRed, kNavy, kNavy})}},
         7,
         7,
         "one.frn",
         {3, 0, 1, 0, 1, 12, 1, 1, 2}},
        {"last before first writes the header alone",
         {{5, Uniform24(300, 2, kWhite)}},
         5,
         4,
         "h.frn",
         {44, 1, 2, 0}},
        {"negative numbers name their files",
         {{-2, Uniform24(1, 1, kRed)}, {-1, Uniform24(1, 1, kWhite)}, {0, Uniform24(1, 1, kNavy)}},
         -2,
         0,
         "neg.frn",
         {1, 0, 1, 0, 1, 12, 1, 1, 15, 1, 1, 1, 1}},
        {"a series ending at the largest number stops",
         {{INT_MAX - 1, Uniform24(1, 1, kRed)}, {INT_MAX, Uniform24(1, 1, kWhite)}},
         INT_MAX - 1,
         INT_MAX,
         "max.frn",
         {1, 0, 1, 0, 1, 12, 1, 1, 15, 1}},
        {"the smallest number names its file",
         {{INT_MIN, Uniform24(1, 1, kNavy)},
          {INT_MAX - 1, Uniform24(1, 1, kRed)},
          {INT_MAX, Uniform24(1, 1, kWhite)}},
         INT_MIN,
         INT_MIN,
         "min.frn",
         {1, 0, 1, 0, 1, 1, 1}},
        {"frames of other sizes are encoded whole under the first's header",
         {{1, Uniform24(2, 1, kRed)}, {2, Uniform24(20, 20, kWhite)}},
         1,
         2,
         "sizes.frn",
         {2, 0, 1, 0, 1, 12, 2, 2, 15, 144, 1}},
        {"the header keeps the low 16 bits of a wide frame",
         {{1, wideWhite}},
         1,
         1,
         "wide.frn",
         {0x70, 0x11, 1, 0, 4, 15, 0x70, 0x11, 1, 0}},
        {"an empty frame file is an empty frame",
         {{1, {}}, {2, Uniform24(1, 1, kRed)}},
         1,
         2,
         "empty.frn",
         {0, 0, 0, 0, 1, 1, 12, 1}},
        {"a 4-bit frame keeps its own colours",
         {{1, fourBit}},
         1,
         1,
         "own.frn",
         {2, 0, 2, 0, 1, 0x33, 2, 10, 2}},
        {"an existing output is replaced",
         {{1, Uniform24(1, 1, kRed)}},
         1,
         1,
         "out.frn",
         {1, 0, 1, 0, 1, 12, 1},
         Bytes(1000, 0xAA)},
        {"a frame file outside the series may be the output",
         {{1, Uniform24(1, 1, kRed)}, {2, Uniform24(1, 1, kWhite)}},
         1,
         1,
         "2.bmp",
         {1, 0, 1, 0, 1, 12, 1}},
    };
    for (const auto& job : jobs) {
        for (const Place& place : kPlaces) {
            for (const int threads : {1, 2}) {
                SCOPED_TRACE(::testing::Message()
                             << job.name << ", " << place.name << ", " << threads << " threads");
                const std::filesystem::path folder = MakePlace(dir_, place);
                for (const auto& [number, bytes] : job.frames) {
                    WriteFrame(folder, number, bytes);
                }
                // The old content is 1000 bytes and the new output 7, so an output that was
                // overwritten without being cut to length would show here.
                if (job.before) {
                    dir_.Write((folder / job.output).string(), *job.before);
                }
                JobOptions options = OptionsFor(place);
                options.threads = threads;
                const JobResult result = ConvertFrames(job.first, job.last, job.output, options);
                EXPECT_FALSE(result.stopped);
                // For the series 5 to 4 this is 0: the first frame is read for the header but does
                // not count as written.
                EXPECT_EQ(result.framesWritten, FrameCount(job.first, job.last));
                EXPECT_EQ(dir_.Read((folder / job.output).string()), job.expected);
                // The job has to find its folder without changing the process's current directory,
                // even for a given folder.
                EXPECT_EQ(std::filesystem::current_path(), dir_.Path());
            }
        }
    }
}

// Large dithered frames, whose rows the threads share and which follow one
// another: a gradient that drifts under a still one and noise that changes
// a little, as a clip's frames do, and a file cut short. However many
// threads share the rows, the file is the same.
TEST_F(ConvertFramesTest, DitheredLargeFramesGiveTheSameBytesForAnyThreads) {
    constexpr int kWidth = 720;
    constexpr int kHeight = 400;  // 288000 pixels: rows shared among threads
    for (int frame = 1; frame <= 4; ++frame) {
        std::vector<Colour> colours;
        colours.reserve(std::size_t{kWidth} * kHeight);
        // Restarts with the same seed for each frame, so the noise pattern repeats and the frames
        // differ only by the jitter switch and the drift.
        std::uint32_t noise = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                noise = noise * 1103515245u + 12345u;
                // Adds 0 to 2 on odd frames and nothing on even ones, so that neighbouring frames
                // differ slightly.
                const int jitter = static_cast<int>((noise >> 16) % 3) * (frame % 2);
                // The upper half stands still; the lower half moves 3 pixels per frame, up to 12
                // in frame 4.
                const int drift = y < kHeight / 2 ? 0 : frame * 3;
                // The divisor allows for the largest drift: at x = 719 and drift 12 the red part
                // is 731 * 255 / 732 = 254, which still fits a byte.
                colours.push_back(colour::MakeColour(
                    static_cast<std::uint8_t>((x + drift) * 255 / (kWidth + 12)),
                    static_cast<std::uint8_t>(y * 255 / (kHeight - 1)),
                    static_cast<std::uint8_t>(std::min(255, 90 + jitter + (x ^ y) % 40))));
            }
        }
        Bytes file = bmptest::Bmp24(kWidth, kHeight, colours);
        if (frame == 4) {
            // Cut short in a row of the middle: the rows past the cut have
            // no data, wherever the threads' shares begin.
            file.resize(file.size() / 2 + 1001);
        }
        Frame(frame, file);
    }
    for (const colour::Dither dither : {colour::Dither::Ordered, colour::Dither::Diffusion}) {
        // Holds the output of the one-thread run, which comes first in the list and is the
        // reference for the others. It starts empty for each dither because the two kinds need not
        // agree with each other.
        std::optional<Bytes> single;
        for (const int threads : {1, 2, 4, 7}) {
            SCOPED_TRACE(::testing::Message()
                         << colour::NameOf(dither) << ", " << threads << " threads");
            JobOptions options;
            options.dither = dither;
            options.threads = threads;
            // All four frames count as written, the shortened one included: missing pixel rows do
            // not fail a job, unlike a file that ends within its header.
            ASSERT_EQ(ConvertFrames(1, 4, "out.frn", options).framesWritten, 4);
            const Bytes written = dir_.Read("out.frn");
            if (!single) {
                single = written;
            } else {
                EXPECT_TRUE(written == *single);
            }
        }
    }
}

// The first frame written of another size than the first frame is told, in
// frame order whatever the threads, and only among the frames written.
TEST_F(ConvertFramesTest, TheFirstFrameOfAnotherSizeIsTold) {
    Frame(1, Uniform24(2, 2, kRed));
    Frame(2, Uniform24(2, 2, kWhite));
    Frame(3, Uniform24(3, 1, kRed));
    Frame(4, Uniform24(5, 5, kRed));
    Frame(5, Uniform24(2, 2, kRed));
    for (const int threads : {1, 2, 4}) {
        JobOptions options;
        options.threads = threads;
        const JobResult all = ConvertFrames(1, 5, "out.frn", options);
        ASSERT_TRUE(all.otherSize.has_value()) << threads;
        // Frame 4 differs as well, but the earlier one is the one reported, even if another thread
        // finishes frame 4 sooner.
        EXPECT_EQ(all.otherSize->frame, 3);
        EXPECT_EQ(all.otherSize->size.width, 3);
        EXPECT_EQ(all.otherSize->size.height, 1);
        EXPECT_EQ(all.otherSize->first.width, 2);
        EXPECT_EQ(all.otherSize->first.height, 2);
        EXPECT_FALSE(ConvertFrames(1, 2, "out.frn", options).otherSize.has_value()) << threads;
        // Stopped after frame 2: frame 3, though read meanwhile, is not told.
        std::atomic<bool> stop = false;
        // Set only after the two jobs above, which have to run to their end.
        options.stop = &stop;
        // Asks for the stop as soon as two frames are done, so frame 3 is never written.
        options.progress = [&](std::int64_t done, std::int64_t) { stop = done == 2; };
        const JobResult stopped = ConvertFrames(1, 5, "out.frn", options);
        EXPECT_EQ(stopped.framesWritten, 2) << threads;
        EXPECT_FALSE(stopped.otherSize.has_value()) << threads;
    }
}

// The header takes its size from the first frame, so even a job without records has to open 5.bmp,
// and it does so before creating the output.
TEST_F(ConvertFramesTest, LastBeforeFirstStillNeedsTheFirstFrame) {
    EXPECT_THROW(ConvertFrames(5, 4, "h.frn"), EFOpenError);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "h.frn"));
}

// The first frame is opened before the output is created or emptied, so a wrong start number costs
// the user no earlier file.
TEST_F(ConvertFramesTest, MissingFirstFrameLeavesExistingOutputUntouched) {
    dir_.Write("out.frn", Bytes{9, 9, 9});
    try {
        ConvertFrames(10000, 10100, "out.frn");
        // FAIL() returns from the test, so a job that raises nothing is reported here and the
        // checks below are not reached.
        FAIL() << "no failure";
    } catch (const EFOpenError& e) {
        EXPECT_STREQ(e.what(), "Cannot open file 10000.bmp");
    }
    EXPECT_EQ(dir_.Read("out.frn"), (Bytes{9, 9, 9}));
}

struct MidJobFailure {
    const char* name;
    // Not used when missing is true; the file is then simply not written.
    Bytes badFrame;  // frame 3; nullopt-like empty vector with missing=true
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
        // Removes what the case before left as frame 3. When there is no such file, remove returns
        // false and does not throw, as in the first round.
        std::filesystem::remove(dir_.Path() / "3.bmp");
        Frame(1, Uniform24(2, 2, kRed));
        Frame(2, Uniform24(2, 2, kWhite));
        if (!c.missing) {
            Frame(3, c.badFrame);
        }
        // A good frame after the bad one: its navy run must not appear in the output, because the
        // job ends at frame 3.
        Frame(4, Uniform24(2, 2, kNavy));
        try {
            ConvertFrames(1, 4, "part.frn");
            FAIL() << "no failure";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The header and the records of frames 1 and 2, whole, with nothing of frame 3. The output
        // is kept, not deleted, when a later frame fails.
        EXPECT_EQ(dir_.Read("part.frn"), (Bytes{2, 0, 2, 0, 1, 12, 4, 1, 15, 4}));
    }
}

TEST_F(ConvertFramesTest, OutputNameIsCheckedBeforeAnyFrameIsRead) {
    // No frames exist: a frame error would say "Cannot open file".
    const std::string longest(kMaxOutputName + 1, 'n');
    // Both ends of the allowed length: an empty name and one a single character past the limit.
    for (const std::string& name : {std::string(), longest}) {
        try {
            ConvertFrames(1, 1, name);
            FAIL() << "no failure for a name of " << name.size();
        } catch (const EInOutError& e) {
            // Both names give the same failure, code 3, whichever end of the range they miss.
            EXPECT_EQ(e.Code(), 3);
            EXPECT_STREQ(e.what(), "Invalid filename");
        }
    }
}

TEST_F(ConvertFramesTest, NameOf259CharactersIsAccepted) {
    Frame(1, Uniform24(1, 1, kRed));
    const std::string folder(200, 'd');
    std::filesystem::create_directory(dir_.Path() / folder);
    // Split over a folder and a file because a single name on the usual Linux file systems ends at
    // 255 bytes. With a limit of 259, the folder takes 200, the slash 1 and the file name the
    // remaining 58.
    const std::string name = folder + "/" + std::string(kMaxOutputName - folder.size() - 1, 'f');
    // Guards the arithmetic above: a shorter name would pass without testing the limit.
    ASSERT_EQ(name.size(), kMaxOutputName);
    ConvertFrames(1, 1, name);
    EXPECT_EQ(dir_.Read(name), (Bytes{1, 0, 1, 0, 1, 12, 1}));
}

TEST_F(ConvertFramesTest, OutputFaultsOnDiskReadAsTheirMessages) {
    Frame(1, Uniform24(1, 1, kRed));
    std::filesystem::create_directory(dir_.Path() / "adir");
    // The first name is a Linux device that refuses every write for lack of space, the second has
    // no parent folder, and the third is a folder, which cannot be opened for writing.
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
    // Places the fault at each of the ten byte positions in turn, so header, width byte, index and
    // count are all hit.
    for (std::uint64_t at = 0; at < whole.size(); ++at) {
        for (const std::optional<int> error : {std::optional<int>(), std::optional<int>(EIO)}) {
            SCOPED_TRACE(::testing::Message() << "byte " << at << (error ? " EIO" : " short"));
            // New for each round, so that bytes and closes start from nothing.
            FakeOutput fake;
            fake.failAt = at;
            // Without an errno the write is a short one and reads as "Disk full"; with EIO, which
            // is 5 on Linux, it reads as "I/O error 5".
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
            // With the fault at byte 6, a short write leaves {2, 0, 2, 0, 1, 12} and an EIO leaves
            // nothing, since all ten bytes go out in one block.
            EXPECT_EQ(fake.bytes, want);
            // The output is closed exactly once even though the write failed.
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
        // A refused close has a code of its own, 1, and does not pass on the errno, which would
        // read as 5.
        EXPECT_EQ(e.Code(), 1);
        EXPECT_STREQ(e.what(), "I/O error 1");
    }
    // All the bytes were stored before the close, so a failure at this point does not mean a
    // damaged file.
    EXPECT_EQ(fake.bytes, (Bytes{1, 0, 1, 0, 1, 12, 1}));
    EXPECT_EQ(fake.closes, 1);
}

TEST_F(ConvertFramesTest, StopRequestEndsAfterTheFrameInHandWithWholeRecords) {
    // A stop asked for before frame 3 ends the job there even when frame 3
    // cannot be read: the stop comes first.
    for (const bool thirdMissing : {false, true}) {
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(::testing::Message()
                         << (thirdMissing ? "frame 3 missing, " : "") << threads << " threads");
            // Writes all five again in each round, then takes frame 3 away where the case asks for
            // it.
            for (int i = 1; i <= 5; ++i) {
                Frame(i, Uniform24(1, 1, kRed));
            }
            if (thirdMissing) {
                std::filesystem::remove(dir_.Path() / "3.bmp");
            }
            std::atomic<bool> stop = false;
            std::vector<std::int64_t> seen;
            JobOptions options;
            options.threads = threads;
            options.stop = &stop;
            options.progress = [&](std::int64_t done, std::int64_t total) {
                // seen has no lock, so the test relies on progress calls coming one at a time.
                seen.push_back(done);
                EXPECT_EQ(total, 5);
                if (done == 2) {
                    stop = true;
                }
            };
            const JobResult result = ConvertFrames(1, 5, "stop.frn", options);
            EXPECT_TRUE(result.stopped);
            EXPECT_EQ(result.framesWritten, 2);
            // No progress call follows the one that set the stop, with two threads as with one,
            // although a frame further on may have been read by then.
            EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
            EXPECT_EQ(dir_.Read("stop.frn"), (Bytes{1, 0, 1, 0, 1, 12, 1, 1, 12, 1}));
        }
    }
}

TEST_F(ConvertFramesTest, OutputThatIsOneOfTheFramesIsRefusedBeforeWriting) {
    // Kept to compare with the file afterwards: a refusal that came after the output was opened
    // would leave 2.bmp emptied.
    const Bytes frame2 = Uniform24(2, 2, kWhite);
    const struct {
        const char* name;
        std::int32_t first, last;
        const char* output;
        // Null when the case needs nothing beyond the three frames.
        void (*prepare)(const std::filesystem::path& dir);
        // The message names the frame by its plain file name, however the output was spelled or
        // linked.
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
    for (const Place& place : kPlaces) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << place.name);
            const std::filesystem::path folder = MakePlace(dir_, place);
            WriteFrame(folder, 1, Uniform24(2, 2, kRed));
            WriteFrame(folder, 2, frame2);
            WriteFrame(folder, 3, Uniform24(2, 2, kNavy));
            // Runs after the frames are written, because a hard link can be made only to a file
            // that exists.
            if (c.prepare) {
                c.prepare(folder);
            }
            try {
                ConvertFrames(c.first, c.last, c.output, OptionsFor(place));
                FAIL() << "no failure";
            } catch (const OutputIsAFrame& e) {
                EXPECT_EQ(e.Code(), 5);
                EXPECT_EQ(e.what(), std::string("Output file is one of the frames: ") + c.frame);
            }
            EXPECT_EQ(dir_.Read((folder / "2.bmp").string()), frame2);
        }
    }
}

// With no 3.bmp on disk there is no file to compare the output with, so the refusal has to come
// from where the name leads, through ".." and links.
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
             // Two hops, the second with a "./" in its target: a.frn leads to b.frn and that to
             // 3.bmp. Following just one link would end at b.frn, which is no frame name.
             std::filesystem::create_symlink("b.frn", d / "a.frn");
             std::filesystem::create_symlink("./3.bmp", d / "b.frn");
         }},
    };
    for (const Place& place : kPlaces) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << place.name);
            const std::filesystem::path folder = MakePlace(dir_, place);
            WriteFrame(folder, 1, Uniform24(2, 2, kRed));
            WriteFrame(folder, 2, Uniform24(2, 2, kWhite));
            if (c.prepare) {
                c.prepare(folder);
            }
            try {
                ConvertFrames(1, 3, c.output, OptionsFor(place));
                FAIL() << "no failure";
            } catch (const OutputIsAFrame& e) {
                EXPECT_EQ(e.Code(), 5);
                EXPECT_STREQ(e.what(), "Output file is one of the frames: 3.bmp");
            }
            // The refusal must come before the output is created, since creating it through a link
            // would also make 3.bmp.
            EXPECT_FALSE(std::filesystem::exists(folder / "3.bmp"));
        }
    }
}

TEST_F(ConvertFramesTest, AFrameThatLinksToTheNewOutputIsNeverReadAsAFrame) {
    // 3.bmp leads to the output only once the job has created it.
    for (const Place& place : kPlaces) {
        const std::filesystem::path folder = MakePlace(dir_, place);
        WriteFrame(folder, 1, Uniform24(1, 1, kRed));
        WriteFrame(folder, 2, Uniform24(1, 1, kWhite));
        // The link dangles at the start, so the check before writing finds no clash; it begins to
        // lead somewhere once out.frn exists.
        std::filesystem::create_symlink("out.frn", folder / "3.bmp");
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << place.name << ", " << threads << " threads");
            // Makes the link dangle again after the round with one thread.
            std::filesystem::remove(folder / "out.frn");
            JobOptions options = OptionsFor(place);
            options.threads = threads;
            try {
                ConvertFrames(1, 3, "out.frn", options);
                FAIL() << "no failure";
            } catch (const OutputIsAFrame& e) {
                EXPECT_EQ(e.Code(), 5);
                EXPECT_STREQ(e.what(), "Output file is one of the frames: 3.bmp");
            }
            // This refusal comes in mid-job, when frame 3 is reached, so the records of frames 1
            // and 2 are already there and stay.
            EXPECT_EQ(dir_.Read((folder / "out.frn").string()),
                      (Bytes{1, 0, 1, 0, 1, 12, 1, 1, 15, 1}));
        }
    }
}

TEST_F(ConvertFramesTest, AGivenFolderResolvesRelativeNamesOnlyAndKeepsAbsoluteOnes) {
    // Frames 1 and 2 are in the job's folder; the folder the test works in,
    // the current directory, has a 2.bmp of its own that is no frame of the
    // job.
    const Bytes frame2 = Uniform24(1, 1, kWhite);
    // The output of every case that is not refused: a 1 by 1 header, one red pixel and one white
    // pixel.
    const Bytes records = {1, 0, 1, 0, 1, 12, 1, 1, 15, 1};
    using Path = std::filesystem::path;
    const struct {
        const char* name;
        // The output name, given the job's folder and the current directory.
        std::string (*output)(const Path& folder, const Path& current);
        const char* refused;  // the frame named in the refusal; nullptr: written
    } cases[] = {
        {"an absolute output elsewhere",
         [](const Path&, const Path& current) { return (current / "out" / "x.frn").string(); },
         nullptr},
        {"a relative output in a subfolder of the folder",
         [](const Path&, const Path&) { return std::string("sub/x.frn"); }, nullptr},
        {"the absolute name of a frame of the current directory, not of the job",
         [](const Path&, const Path& current) { return (current / "2.bmp").string(); }, nullptr},
        {"the absolute name of a frame of the folder",
         [](const Path& folder, const Path&) { return (folder / "2.bmp").string(); }, "2.bmp"},
        {"an absolute link to a frame of the folder",
         [](const Path& folder, const Path& current) {
             // The link lies outside the job's folder and has an absolute target, so the clash
             // cannot be seen from the output's own folder.
             std::filesystem::create_symlink(folder / "1.bmp", current / "out" / "link.frn");
             return (current / "out" / "link.frn").string();
         },
         "1.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = MakePlace(dir_, kPlaces[1]);
        std::filesystem::create_directory(folder / "sub");
        std::filesystem::create_directory(dir_.Path() / "out");
        WriteFrame(folder, 1, Uniform24(1, 1, kRed));
        WriteFrame(folder, 2, frame2);
        // Two bytes that are no bitmap: a job that read its frames from the current directory
        // would fail on them. One case also names this file as its output, and it is then
        // replaced.
        WriteFrame(dir_.Path(), 2, Bytes{9, 9});
        // Called after the folders and frames are made, because the link case creates its link
        // inside "out".
        const std::string output = c.output(folder, dir_.Path());
        JobOptions options;
        options.directory = folder;  // absolute, this time
        try {
            ConvertFrames(1, 2, output, options);
            EXPECT_EQ(c.refused, nullptr) << "not refused";
            // The rule under test: an absolute name is used as it stands, a relative one is taken
            // from the job's folder and not from the current directory.
            const Path written = Path(output).is_absolute() ? Path(output) : folder / output;
            EXPECT_EQ(dir_.Read(written.string()), records);
        } catch (const OutputIsAFrame& e) {
            // Has to be fatal: the check below appends c.refused to a string, which a null pointer
            // does not allow.
            ASSERT_NE(c.refused, nullptr) << e.what();
            EXPECT_EQ(e.Code(), 5);
            EXPECT_EQ(e.what(), std::string("Output file is one of the frames: ") + c.refused);
        }
        EXPECT_EQ(dir_.Read((folder / "2.bmp").string()), frame2);
        EXPECT_EQ(std::filesystem::current_path(), dir_.Path());
    }
}

TEST_F(ConvertFramesTest, AJobInAGivenFolderLeavesTheCurrentDirectoryAlone) {
    // However the job ends: written, failed on a frame, refused by the
    // guard, stopped, or with a folder that cannot be opened.
    const struct {
        const char* name;
        const char* directory;
        const char* output;
        std::int32_t last;
        bool stop;
        bool fails;
    } cases[] = {
        {"written", "given", "out.frn", 2, false, false},
        {"a missing frame", "given", "out.frn", 3, false, true},
        {"refused by the guard", "given", "2.bmp", 2, false, true},
        {"stopped", "given", "out.frn", 2, true, false},
        {"a folder that cannot be opened", "no-such-folder", "out.frn", 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = MakePlace(dir_, Place{"", "given"});
        WriteFrame(folder, 1, Uniform24(1, 1, kRed));
        WriteFrame(folder, 2, Uniform24(1, 1, kWhite));
        // Already true when the job starts in the "stopped" case. Such a job returns normally with
        // stopped set; it does not throw.
        const std::atomic<bool> stop = c.stop;
        JobOptions options;
        options.directory = c.directory;
        options.stop = &stop;
        bool failed = false;
        try {
            const JobResult result = ConvertFrames(1, c.last, c.output, options);
            EXPECT_EQ(result.stopped, c.stop);
        } catch (const Exception&) {
            // A missing frame, a refused output and a folder that cannot be opened all arrive as
            // framerun::Exception.
            failed = true;
        }
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(std::filesystem::current_path(), dir_.Path());
    }
}

TEST_F(ConvertFramesTest, AFolderThatCannotBeOpenedFailsFirstWithTheErrnoOfChangingToIt) {
    // The failure comes before the output name is checked and before any
    // frame is read.
    dir_.Write("plain", Bytes{1});
    std::filesystem::create_directory(dir_.Path() / "frames");
    dir_.Write("frames/1.bmp", Uniform24(1, 1, kRed));
    std::filesystem::create_symlink("missing", dir_.Path() / "dangling");
    const struct {
        const char* name;
        const char* directory;
        int errnoValue;
        const char* message;
    } cases[] = {
        {"missing", "no-such", ENOENT, "Cannot open directory no-such: No such file or directory"},
        {"a file", "plain", ENOTDIR, "Cannot open directory plain: Not a directory"},
        {"through a file", "plain/sub", ENOTDIR,
         "Cannot open directory plain/sub: Not a directory"},
        {"a dangling link", "dangling", ENOENT,
         "Cannot open directory dangling: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobOptions options;
        options.directory = c.directory;
        try {
            // The empty output name would raise "Invalid filename" by itself, so getting a
            // DirectoryError shows that the folder is dealt with first.
            ConvertFrames(1, 1, "", options);
            FAIL() << "no failure";
        } catch (const job::DirectoryError& e) {
            EXPECT_EQ(e.Errno(), c.errnoValue);
            // The path is reported as the caller gave it, not made absolute.
            EXPECT_EQ(e.Path(), c.directory);
            EXPECT_STREQ(e.what(), c.message);
        }
        // Asks the system directly, so the errno in the table is checked against a real chdir. The
        // call has to fail, as a success would move the current directory for the rounds after it.
        EXPECT_EQ(::chdir(c.directory), -1);
        EXPECT_EQ(errno, c.errnoValue);
    }
}

// Runs job in a child process and returns its exit status; as root (whom
// permissions do not stop) the child becomes an ordinary user first, and
// exits with 90 when it cannot.
int RunAsAnOrdinaryUser(const std::function<int()>& job) {
    // The job answers through its return value because a GoogleTest failure recorded in the child
    // would stay in the child's memory. An exit status keeps 8 bits, so answers must lie between 0
    // and 255.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the process has given up root it may no longer change its
        // group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(90);
        }
        ::_exit(job());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives 128 plus its number, for example 139 for signal 11, which
    // differs from 0 and from the statuses 90 and 91 used for failed set-up.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs job as an ordinary user in a child process that may search folder
// and every folder from the test's folder dir down to it, but may not list
// folder. Returns the child's exit status.
int RunWhereTheFolderCannotBeListed(const std::filesystem::path& dir,
                                    const std::filesystem::path& folder,
                                    const std::function<int()>& job) {
    using std::filesystem::perms;
    std::vector<std::filesystem::path> chain = {folder};
    // Climbs to dir, or stops at the root, whose parent is itself, so the loop ends even if dir is
    // not above folder. For an empty place, folder ends in a separator and so is unequal to dir;
    // its parent is dir, and the same directory is then in the list twice.
    while (chain.back() != dir && chain.back().has_relative_path()) {
        chain.push_back(chain.back().parent_path());
    }
    for (const auto& f : chain) {
        // Others may pass through a folder and open files by name, but without the read bit they
        // cannot list it.
        std::filesystem::permissions(f, perms::owner_all | perms::group_exec | perms::others_exec);
    }
    // Asked before the fork, because inside the job the child has already given up root.
    const bool root = ::geteuid() == 0;
    const int status = RunAsAnOrdinaryUser([&] {
        if (root) {
            // Listing must fail for the check to be meaningful.
            if (DIR* d = ::opendir(folder.c_str()); d != nullptr) {
                ::closedir(d);
                // Differs from the job's own answers, so a set-up that did not take effect cannot
                // pass for a result.
                return 91;
            }
        } else {
            // Here the child still owns the folder and the owner's bits apply to it, so the
            // owner's read permission has to go as well.
            std::filesystem::permissions(folder, perms::owner_exec | perms::owner_write);
        }
        return job();
    });
    for (const auto& f : chain) {
        // Undoes the change from the parent, the child's included, so that the folder can be
        // listed and cleared again.
        std::filesystem::permissions(f, perms::owner_all);
    }
    return status;
}

TEST_F(ConvertFramesTest, AFolderThatMayNotBeSearchedFailsAsChangingToItDoes) {
    using std::filesystem::perms;
    // Readable but not searchable, by its owner and by anyone else.
    std::filesystem::create_directory(dir_.Path() / "closed");
    dir_.Write("closed/1.bmp", Uniform24(1, 1, kRed));
    std::filesystem::permissions(dir_.Path() / "closed",
                                 perms::owner_read | perms::owner_write | perms::others_read);
    // Lets the ordinary user pass through the test's folder, so that the refusal comes from
    // "closed" and not from the folder above it.
    std::filesystem::permissions(dir_.Path(), perms::owner_all | perms::others_exec);
    // 0: both refused with EACCES; 1: the job was not; 2: the change was not.
    const int status = RunAsAnOrdinaryUser([] {
        JobOptions options;
        options.directory = "closed";
        // Stays 0 when the job succeeds or fails in another way, and both then return 1 below.
        int jobErrno = 0;
        try {
            ConvertFrames(1, 1, "out.frn", options);
        } catch (const job::DirectoryError& e) {
            jobErrno = e.Errno();
        } catch (...) {
        }
        if (jobErrno != EACCES) {
            return 1;
        }
        return ::chdir("closed") != 0 && errno == EACCES ? 0 : 2;
    });
    // Restored before the checks, so that the look into "closed" works and the folder can be
    // removed later.
    std::filesystem::permissions(dir_.Path() / "closed", perms::owner_all);
    std::filesystem::permissions(dir_.Path(), perms::owner_all);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "closed" / "out.frn"));
}

TEST_F(ConvertFramesTest, OutputThatIsAFrameIsRefusedWhereTheFolderCannotBeListed) {
    const Bytes frame2 = Uniform24(2, 2, kWhite);
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        const std::filesystem::path folder = MakePlace(dir_, place);
        WriteFrame(folder, 1, Uniform24(2, 2, kRed));
        WriteFrame(folder, 2, frame2);
        WriteFrame(folder, 3, Uniform24(2, 2, kNavy));
        // A hard link shares no name with the frame, so the clash shows only in the identity of
        // the file. The job has to find it by asking for the frames by name, as listing the folder
        // is not allowed.
        std::filesystem::create_hard_link(folder / "2.bmp", folder / "hard.frn");
        for (const char* name : {"1.bmp", "2.bmp", "3.bmp"}) {
            // Opens the files to the other user. Otherwise the job could fail on a file's
            // permissions before the refusal is reached.
            std::filesystem::permissions(folder / name, std::filesystem::perms::all);
        }
        // 0: refused as frame 2; 1: another failure; 2: no failure at all.
        const auto job = [&place] {
            try {
                ConvertFrames(1, 3, "hard.frn", OptionsFor(place));
                return 2;
            } catch (const OutputIsAFrame& e) {
                return e.Code() == 5 &&
                               std::string(e.what()) == "Output file is one of the frames: 2.bmp"
                           ? 0
                           : 1;
            } catch (...) {
                return 1;
            }
        };
        // 90 and 91 also fail here and point to the set-up rather than to the job.
        EXPECT_EQ(RunWhereTheFolderCannotBeListed(dir_.Path(), folder, job), 0);
        EXPECT_EQ(dir_.Read((folder / "2.bmp").string()), frame2);
    }
}

struct ThreadingJob {
    const char* name;
    int frames;
    // Frames replaced: number -> bytes, or nothing for a missing frame.
    std::vector<std::pair<int, std::optional<Bytes>>> replaced;
};

TEST(ConvertFramesThreads, ThreadedAndSingleThreadedRunsAgreeOnBytesAndFailures) {
    // In the third job two neighbouring frames are bad. A second thread may meet the missing frame
    // 10 first, yet the failure reported must be that of frame 9, as with one thread.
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
        TempDir dir;
        for (int i = 0; i < job.frames; ++i) {
            // Frames of changing sizes and content, so records differ.
            const int w = 3 + i % 5;
            const int h = 2 + i % 3;
            std::vector<Colour> colours(static_cast<std::size_t>(w * h));
            for (std::size_t p = 0; p < colours.size(); ++p) {
                // The frame number sets both run length and starting colour. Frame 7 is 5 by 3
                // pixels with runs of 4 that start at palette entry 7: four each of 7, 8 and 9,
                // then three of 10.
                colours[p] = SystemPalette16[(p / static_cast<std::size_t>(1 + i % 4) +
                                              static_cast<std::size_t>(i)) %
                                             16];
            }
            dir.Write(std::to_string(i) + ".bmp", bmptest::Bmp24(w, h, colours));
        }
        bool fails = false;
        for (const auto& [number, bytes] : job.replaced) {
            const std::string name = std::to_string(number) + ".bmp";
            if (bytes) {
                dir.Write(name, *bytes);
                // An empty file is an empty frame and no failure; the other replacements in the
                // table are all broken files.
                fails = fails || !bytes->empty();
            } else {
                std::filesystem::remove(dir.Path() / name);
                fails = true;
            }
        }
        std::vector<std::pair<Bytes, std::string>> outcomes;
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
            // Joins message and count so that one comparison covers both: "/40" is a job of 40
            // frames that succeeded, while a failed one has its message before "/0", since written
            // is never assigned.
            outcomes.emplace_back(dir.Read("out.frn"), failure + "/" + std::to_string(written));
        }
        // The first outcome, from one thread, is the reference for two and for four threads.
        EXPECT_EQ(outcomes[0], outcomes[1]);
        EXPECT_EQ(outcomes[0], outcomes[2]);
        if (fails) {
            EXPECT_NE(outcomes[0].second, "/0") << "a failure was expected";
        } else {
            EXPECT_EQ(outcomes[0].second, "/" + std::to_string(job.frames));
        }
    }
}

// The threads of this process, the caller's included.
int ThreadsOfThisProcess() {
    // Linux keeps one entry here for each live thread, so a process with a single thread counts 1.
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// Without a count of its own, a job starts a worker for each CPU the process
// may run on, not for each the machine has: pinned to some of them, as taskset
// pins a process, it starts that many (and on one, none: the caller does it
// all).
TEST(ConvertFramesThreads, WorkersAreOnePerCpuTheProcessMayRunOn) {
    TempDir dir;
    constexpr int kFrames = 24;
    for (int i = 0; i < kFrames; ++i) {
        dir.Write(std::to_string(i) + ".bmp",
                  Uniform24(4, 3, SystemPalette16[static_cast<std::size_t>(i % 16)]));
    }
    int tried = 0;
    for (const int cpus : {1, 2, 3}) {
        // The most threads seen while records were written.
        const std::optional<int> most = testkit::RunOnCpus(cpus, [] {
            int seen = 0;
            JobOptions options;
            options.progress = [&seen](std::int64_t, std::int64_t) {
                // Counts from inside the progress call, while the job is still running; after
                // ConvertFrames returns there would be no workers left to see.
                seen = std::max(seen, ThreadsOfThisProcess());
            };
            try {
                ConvertFrames(0, kFrames - 1, "out.frn", options);
            } catch (const Exception&) {
                // Above the largest allowed count, 4 for three CPUs, so a failed job cannot pass
                // as a thread count.
                return 99;
            }
            return seen;
        });
        if (!most) {
            continue;  // the test itself may not run on that many
        }
        ++tried;
        if (cpus == 1) {
            EXPECT_EQ(*most, 1) << "threads on 1 CPU";
        } else {
            // The caller plus at least one worker, and no more than the caller plus one per CPU: 2
            // to 4 for three CPUs. It is a range because the count is a sample taken while workers
            // may already have ended.
            EXPECT_GE(*most, 2) << "threads on " << cpus << " CPUs";
            EXPECT_LE(*most, 1 + cpus) << "threads on " << cpus << " CPUs";
        }
    }
    // Without this the test would pass with nothing checked if every CPU count had been skipped.
    EXPECT_GE(tried, 1);
}

TEST(FrameCount, CountsWithoutOverflow) {
    // Both ends count: 10100 - 10000 + 1 = 101. A series that ends before it starts has 0 frames,
    // not a negative number.
    EXPECT_EQ(FrameCount(10000, 10100), 101);
    EXPECT_EQ(FrameCount(5, 4), 0);
    // The full range has 2^32 numbers, one more than 32 bits can hold, so the subtraction and the
    // result both need 64 bits.
    EXPECT_EQ(FrameCount(INT_MIN, INT_MAX), 4294967296LL);
}

}  // namespace
}  // namespace framerun
