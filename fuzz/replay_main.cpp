// Runs a fuzz target over stored inputs without libFuzzer: every file named
// on the command line, and every file inside a folder named there. Used by
// the ordinary test run to replay the corpora and the regression inputs.
//
// "--bmpsuite DIR" adds the g/, q/ and b/ folders of the BMP conformance
// corpus, which lives outside the project: FRAMERUN_BMPSUITE_DIR when set,
// else DIR. A missing corpus is skipped with a note, or is a failure when
// FRAMERUN_REQUIRE_BMPSUITE is set (as CI does).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

bool BmpsuiteRequired() {
    const char* value = std::getenv("FRAMERUN_REQUIRE_BMPSUITE");
    return value != nullptr && *value != 0 && std::string(value) != "0";
}

// The corpus folders to replay, or nothing when the corpus is not there.
std::vector<std::filesystem::path> BmpsuiteFolders(std::filesystem::path dir) {
    if (const char* set = std::getenv("FRAMERUN_BMPSUITE_DIR"); set != nullptr && *set != 0) {
        dir = set;
    }
    std::vector<std::filesystem::path> folders;
    for (const char* name : {"g", "q", "b"}) {
        if (std::filesystem::is_directory(dir / name)) {
            folders.push_back(dir / name);
        } else {
            std::fprintf(stderr, "skipped %s: not there (set FRAMERUN_BMPSUITE_DIR)\n",
                         (dir / name).c_str());
        }
    }
    return folders;
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0;
    int inputs = 0;
    std::vector<std::filesystem::path> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--bmpsuite" && i + 1 < argc) {
            const auto folders = BmpsuiteFolders(argv[++i]);
            if (folders.size() < 3 && BmpsuiteRequired()) {
                std::fprintf(stderr, "the BMP conformance corpus is required here\n");
                ++failures;
            }
            args.insert(args.end(), folders.begin(), folders.end());
        } else {
            args.emplace_back(argv[i]);
        }
    }
    for (const std::filesystem::path& arg : args) {
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    failures += RunFile(entry.path());
                    ++inputs;
                }
            }
        } else {
            failures += RunFile(arg);
            ++inputs;
        }
    }
    std::printf("replayed %d inputs\n", inputs);
    if (inputs == 0) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
