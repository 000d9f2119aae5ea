// A file made whole before it takes its name: nothing under the name until
// it is complete, nothing left after a failure, and the replaced file's
// permission bits carried over; links replaced or followed as asked.
#include "conversion/base/replacing_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "conversion/base/unnamed_file.h"
#include "support/temp_dir.h"

namespace framerun {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Sets the process's umask for a test's lifetime.
class Umask {
  public:
    // umask returns the mask it replaces, so one call sets the new mask and saves the old one.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    // A copy would restore the mask a second time, possibly after another test had set its own.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t old_;
};

// Follows links, so for a link it gives the target's bits. A failed stat is reported and leaves
// the zeroed struct, which reads as mode 0.
mode_t Mode(const char* path) {
    struct stat status {};
    EXPECT_EQ(::stat(path, &status), 0) << path;
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100600 becomes 0600.
    return status.st_mode & 07777;
}

TEST(ReplacingFile, NothingUnderAnyNameUntilCommitAndNothingLeftWithout) {
    testkit::TempDir dir;
    dir.Write("a.png", Bytes{1});
    // Asks whether this file system can hold a file without a name. Where it cannot, a temporary
    // name may show in the folder during writing, so the listing inside the block is checked only
    // when this is true.
    const bool unnamed = OpenUnnamedFile(AT_FDCWD).Valid();
    {
        // Goes out of scope without a Commit, so the destructor has to drop the new bytes and
        // leave a.png alone.
        ReplacingFile file("a.png");
        ASSERT_EQ(file.Open(), 0);
        ASSERT_EQ(file.Append(Bytes{7, 8, 9}), 0);
        if (unnamed) {
            EXPECT_EQ(testkit::Names("."), std::vector<std::string>{"a.png"});
        }
        EXPECT_EQ(dir.Read("a.png"), Bytes{1});
    }
    EXPECT_EQ(testkit::Names("."), std::vector<std::string>{"a.png"});
    EXPECT_EQ(dir.Read("a.png"), Bytes{1});
    ReplacingFile file("a.png");
    ASSERT_EQ(file.Open(), 0);
    // Written back to front: offsets 1 and 2 first, then the gap at 0, which must give 7, 8, 9.
    ASSERT_EQ(file.WriteAt(1, Bytes{8, 9}), 0);
    ASSERT_EQ(file.WriteAt(0, Bytes{7}), 0);
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(dir.Read("a.png"), (Bytes{7, 8, 9}));
    EXPECT_EQ(testkit::Names("."), std::vector<std::string>{"a.png"});
}

TEST(ReplacingFile, TheReplacedFilesModeStaysAndANewOneFollowsTheUmask) {
    testkit::TempDir dir;
    // Fixes the mask so that the expected modes do not depend on the caller's environment.
    const Umask mask(022);
    dir.Write("private.png", Bytes{1});
    ASSERT_EQ(::chmod("private.png", 0600), 0);
    dir.Write("shared.png", Bytes{1});
    ASSERT_EQ(::chmod("shared.png", 0664), 0);
    for (const char* name : {"private.png", "shared.png", "new.png"}) {
        ReplacingFile file(name);
        ASSERT_EQ(file.Open(), 0) << name;
        ASSERT_EQ(file.Append(Bytes{2}), 0) << name;
        ASSERT_EQ(file.Commit(), 0) << name;
        EXPECT_EQ(dir.Read(name), Bytes{2}) << name;
    }
    EXPECT_EQ(Mode("private.png"), 0600u);
    // The mask 022 would turn 0664 into 0644, so this shows that the old mode is carried over
    // unmasked.
    EXPECT_EQ(Mode("shared.png"), 0664u);
    EXPECT_EQ(Mode("new.png"), 0644u);
}

TEST(ReplacingFile, ALinkIsReplacedOrItsTargetIsAsAsked) {
    const struct {
        const char* name;
        ReplacingFile::Links links;
        bool linkStays;
    } cases[] = {
        {"replace", ReplacingFile::Links::Replace, false},
        {"follow", ReplacingFile::Links::Follow, true},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, because the Replace case turns both links into regular
        // files.
        testkit::TempDir dir;
        fs::create_directory("sub");
        dir.Write("sub/target.png", Bytes{1});
        ASSERT_EQ(::chmod("sub/target.png", 0640), 0);
        ASSERT_EQ(::symlink("sub/target.png", "link.png"), 0);
        // Its target does not exist, so Follow has to create sub/new.png, while Replace must leave
        // sub without it.
        ASSERT_EQ(::symlink("sub/new.png", "dangling.png"), 0);
        for (const char* name : {"link.png", "dangling.png"}) {
            ReplacingFile file(name, c.links);
            ASSERT_EQ(file.Open(), 0) << c.name;
            ASSERT_EQ(file.Append(Bytes{2}), 0) << c.name;
            ASSERT_EQ(file.Commit(), 0) << c.name;
            EXPECT_EQ(fs::is_symlink(name), c.linkStays) << c.name << " " << name;
            EXPECT_EQ(dir.Read(name), Bytes{2}) << c.name << " " << name;
        }
        EXPECT_EQ(dir.Read("sub/target.png"), c.linkStays ? Bytes{2} : Bytes{1}) << c.name;
        EXPECT_EQ(fs::exists("sub/new.png"), c.linkStays) << c.name;
        if (c.linkStays) {
            // The mode comes from the file the link leads to, not from the link.
            EXPECT_EQ(Mode("sub/target.png"), 0640u);
        }
        // Counting names also catches leftover temporary files: target.png and new.png when
        // followed, target.png alone when replaced.
        EXPECT_EQ(testkit::Names("sub").size(), c.linkStays ? 2u : 1u) << c.name;
    }
}

TEST(ReplacingFile, AFolderIsRefused) {
    testkit::TempDir dir;
    fs::create_directory("sub");
    ASSERT_EQ(::symlink("sub", "to-sub"), 0);
    // A link to a folder is refused even under Links::Replace, although a link to a file would be
    // replaced.
    for (const char* name : {"sub", "sub/", "to-sub", "."}) {
        for (const auto links : {ReplacingFile::Links::Replace, ReplacingFile::Links::Follow}) {
            ReplacingFile file(name, links);
            // The refusal comes from Open, as a positive errno value, before a byte is written.
            EXPECT_EQ(file.Open(), EISDIR) << name;
        }
    }
    EXPECT_TRUE(testkit::Names("sub").empty());
}

}  // namespace
}  // namespace framerun
