// Which FFmpeg module the program loads, and what it says of one it refuses:
// the module named by FRAMERUN_CLIP_MODULE, else the one beside the program,
// else the installed one, never one in the library search path; a library
// that is no module, or a module of another version, gives one line and exit
// status 1. Run through the built `framerun` (a process loads its module
// once), or a copy of it in the test's folder, with no module beside it;
// and the order in which this process loaded the module's libraries.
#include "conversion/clip/clip_backend.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bmp_writer.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace framerun::clip {
namespace {

namespace fs = std::filesystem;

using Outcome = testkit::CommandOutcome;

// Runs program with args in the test's folder with the variables of
// environment (NAME=VALUE, quoted for the shell where they need it) set and
// FRAMERUN_CLIP_MODULE unset unless they set it.
Outcome RunProgram(const testkit::TempDir& dir, const std::string& program, const std::string& args,
                   const std::string& environment = "") {
    return testkit::RunInShell(dir, "env -u " + std::string(kClipModuleVariable) + " " +
                                        environment + " '" + program + "' " + args);
}

// A picture FFmpeg's libraries read as a clip of one frame.
void WriteClip(const testkit::TempDir& dir) {
    dir.Write("clip.bmp", bmptest::Bmp24(4, 2, std::vector<colour::Colour>(8, 0x0000FF)));
}

// A copy of the program in a folder of its own, with no module beside it.
std::string LoneProgram(const testkit::TempDir& dir) {
    fs::create_directory(dir.Path() / "bin");
    const fs::path copy = dir.Path() / "bin" / "framerun";
    fs::copy_file(FRAMERUN_CLI_PATH, copy);
    return copy.string();
}

constexpr const char* kRefused = "framerun: clips cannot be read: ";

TEST(ClipModuleLoading, TheVariableNamesTheModuleLoaded) {
    testkit::TempDir dir;
    WriteClip(dir);
    fs::create_directory(dir.Path() / "elsewhere");
    fs::copy_file(FRAMERUN_TEST_CLIP_MODULE, dir.Path() / "elsewhere" / "module.so");
    const std::string lone = LoneProgram(dir);
    const struct {
        const char* name;
        std::string program;
        std::string environment;
    } cases[] = {
        {"the program with its module beside it", FRAMERUN_CLI_PATH, ""},
        {"a program with none beside it, the module named", lone,
         std::string(kClipModuleVariable) + "='" + dir.FilePath("elsewhere/module.so") + "'"},
        {"a relative name, from the current directory", lone,
         std::string(kClipModuleVariable) + "=elsewhere/module.so"},
        {"the program with its own beside it, another named", FRAMERUN_CLI_PATH,
         std::string(kClipModuleVariable) + "='" + dir.FilePath("elsewhere/module.so") + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.Path() / "out.frn");
        const Outcome r = RunProgram(dir, c.program, "import clip.bmp out.frn", c.environment);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "framerun: wrote out.frn: 1 frame of 4 x 2\n");
        EXPECT_TRUE(fs::exists(dir.Path() / "out.frn"));
    }
}

TEST(ClipModuleLoading, ALibraryThatIsNoModuleOfThisVersionIsRefusedInOneLine) {
    testkit::TempDir dir;
    WriteClip(dir);
    dir.Write("not-a-library.so", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string notALibrary = dir.FilePath("not-a-library.so");
    const std::string nothing = dir.FilePath("nothing-here.so");
    const struct {
        const char* name;
        std::string module;
        std::string line;  // the whole line, or its start up to the loader's own words
        bool whole;
    } cases[] = {
        {"a library without the entry point", FRAMERUN_TEST_FOREIGN_LIBRARY,
         std::string(kRefused) + FRAMERUN_TEST_FOREIGN_LIBRARY +
             " is not the FFmpeg module (it has no framerun_clip_module)\n",
         true},
        {"a module of another version", FRAMERUN_TEST_OTHER_VERSION_MODULE,
         std::string(kRefused) + "the FFmpeg module " + FRAMERUN_TEST_OTHER_VERSION_MODULE +
             " is of another version (" + std::to_string(kClipModuleVersion + 1) +
             ", this program needs " + std::to_string(kClipModuleVersion) + ")\n",
         true},
        {"a file that is no library", notALibrary,
         std::string(kRefused) + "the FFmpeg module could not be loaded (" + notALibrary, false},
        {"no file", nothing,
         std::string(kRefused) + "the FFmpeg module could not be loaded (" + nothing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = RunProgram(dir, FRAMERUN_CLI_PATH, "import clip.bmp out.frn",
                                     std::string(kClipModuleVariable) + "='" + c.module + "'");
        EXPECT_EQ(r.code, 1);
        if (c.whole) {
            EXPECT_EQ(r.err, c.line);
        } else {
            EXPECT_EQ(r.err.substr(0, c.line.size()), c.line);
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
        EXPECT_FALSE(fs::exists(dir.Path() / "out.frn"));
    }
}

// A library of the module's name in a folder of LD_LIBRARY_PATH stands for
// nothing: the program loads the module beside it, or else the installed one
// (which this machine may or may not have), and names no other.
TEST(ClipModuleLoading, TheLibrarySearchPathIsNeverLookedIn) {
    testkit::TempDir dir;
    WriteClip(dir);
    const std::string lone = LoneProgram(dir);
    const std::string installed = FRAMERUN_TEST_INSTALLED_CLIP_MODULE;
    const bool haveInstalled = fs::exists(installed);
    const struct {
        const char* name;
        const char* library;  // copied into the search path under the module's name
    } cases[] = {
        {"a library without the entry point", FRAMERUN_TEST_FOREIGN_LIBRARY},
        {"a module of another version", FRAMERUN_TEST_OTHER_VERSION_MODULE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.Path() / "search-path");
        fs::create_directory(dir.Path() / "search-path");
        fs::copy_file(c.library, dir.Path() / "search-path" / kClipModuleName);
        const std::string environment = "LD_LIBRARY_PATH='" + dir.FilePath("search-path") + "'";

        const Outcome beside =
            RunProgram(dir, FRAMERUN_CLI_PATH, "import clip.bmp beside.frn", environment);
        EXPECT_EQ(beside.code, 0) << beside.err;

        const Outcome alone = RunProgram(dir, lone, "import clip.bmp alone.frn", environment);
        EXPECT_EQ(alone.err.find(dir.FilePath("search-path")), std::string::npos) << alone.err;
        if (haveInstalled) {
            EXPECT_TRUE(alone.code == 0 || alone.err.find(installed) != std::string::npos)
                << alone.err;
        } else {
            EXPECT_EQ(alone.code, 1);
            EXPECT_EQ(alone.err, std::string(kRefused) + "the FFmpeg module could not be loaded (" +
                                     installed +
                                     ": cannot open shared object file: No such file or "
                                     "directory)\n");
        }
        // Nor a relative name in the variable: it is a file in the current
        // directory, where there is none.
        const Outcome relative =
            RunProgram(dir, lone, "import clip.bmp relative.frn",
                       environment + " " + kClipModuleVariable + "=" + kClipModuleName);
        EXPECT_EQ(relative.code, 1);
        EXPECT_EQ(relative.err.substr(0, std::string(kRefused).size()), kRefused);
        EXPECT_NE(relative.err.find(dir.FilePath(kClipModuleName)), std::string::npos)
            << relative.err;
        EXPECT_EQ(relative.err.find(dir.FilePath("search-path")), std::string::npos)
            << relative.err;
    }
}

// The objects this process has loaded, in the order they were loaded.
std::vector<std::string> LoadedObjects() {
    std::vector<std::string> objects;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &objects);
    return objects;
}

// Where in objects the library of that name is (it must be loaded).
std::ptrdiff_t PositionOfLibrary(const std::vector<std::string>& objects, const std::string& name) {
    void* const handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        ADD_FAILURE() << name << " is not loaded";
        return -1;
    }
    link_map* map = nullptr;
    EXPECT_EQ(::dlinfo(handle, RTLD_DI_LINKMAP, &map), 0) << name;
    const std::string file = map != nullptr ? map->l_name : "";
    ::dlclose(handle);
    return std::find(objects.begin(), objects.end(), file) - objects.begin();
}

// The libraries the module's list names (the build writes it beside the
// module, and beside each copy) are loaded ahead of the module, each on its
// own, FFmpeg's among them; a list missing, unread or naming a library that
// cannot be loaded fails here.
TEST(ClipModuleLoading, TheLibrariesOfTheModulesListAreLoadedBeforeIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer the module's libraries are loaded with it "
                    "(clip/clip_module.cpp)";
#endif
    const ClipModule& module = LoadedClipModule();
    Dl_info info{};
    ASSERT_NE(::dladdr(&module, &info), 0);
    const std::string path = info.dli_fname;
    std::ifstream list(path + kClipModuleLoadOrderSuffix);
    ASSERT_TRUE(list) << "no list beside " << path;
    std::vector<std::string> names;
    for (std::string name; std::getline(list, name);) {
        names.push_back(name);
    }
    for (const char* library : {"libavutil.so", "libavcodec.so", "libavfilter.so"}) {
        EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                [&](const std::string& name) { return name.starts_with(library); }))
            << library << " is not in the list";
    }
    const std::vector<std::string> objects = LoadedObjects();
    const auto modulePosition = std::find(objects.begin(), objects.end(), path) - objects.begin();
    ASSERT_LT(static_cast<std::size_t>(modulePosition), objects.size()) << path;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_LT(PositionOfLibrary(objects, name), modulePosition);
    }
}

}  // namespace
}  // namespace framerun::clip
