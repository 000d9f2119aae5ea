// How DOSBox is started on a folder: the arguments that mount it and run
// PLAY.BAT, and the folders entered first because DOSBox's own shell would
// misread their names.
#include "framerun/dosbox_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace framerun::dos {
namespace {

namespace fs = std::filesystem;

TEST(DosBoxStart, GivesPlayBatByItsAbsolutePathOrEntersTheFolderFirst) {
    const testkit::TempDir dir;
    const std::string here = fs::current_path().string();
    const std::string longName(450, 'a');
    const struct {
        std::string folder;
        std::string first;    // DOSBox's first argument
        std::string working;  // the folder it starts in; empty: the caller's
    } cases[] = {
        {"out", here + "/out/PLAY.BAT", ""},
        {"out/", here + "/out/PLAY.BAT", ""},
        {"./a/../out", here + "/out/PLAY.BAT", ""},
        {"with spaces", here + "/with spaces/PLAY.BAT", ""},
        {"-x", here + "/-x/PLAY.BAT", ""},
        {"/tmp/out.1_2-3+4~5,6@7#8", "/tmp/out.1_2-3+4~5,6@7#8/PLAY.BAT", ""},
        {"q\"uote", "./PLAY.BAT", here + "/q\"uote"},
        {"50%", "./PLAY.BAT", here + "/50%"},
        {"%PATH%", "./PLAY.BAT", here + "/%PATH%"},
        {"a>b", "./PLAY.BAT", here + "/a>b"},
        {"a|b", "./PLAY.BAT", here + "/a|b"},
        {"a&b", "./PLAY.BAT", here + "/a&b"},
        {"$(echo x)", "./PLAY.BAT", here + "/$(echo x)"},
        {"tr\xc3\xa8s", "./PLAY.BAT", here + "/tr\xc3\xa8s"},
        {longName, "./PLAY.BAT", here + "/" + longName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const DosBoxStart start = DosBoxStartFor(c.folder);
        EXPECT_EQ(start.arguments, (std::vector<std::string>{c.first, "-exit"}));
        EXPECT_EQ(start.workingFolder, c.working);
    }
}

}  // namespace
}  // namespace framerun::dos
