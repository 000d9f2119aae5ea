#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "conversion/clip/clip_backend.h"

namespace framerun::clip {
namespace {

// The module's path in the folder of the running program, when it is there.
std::string BesideProgram() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "";
    }
    const std::filesystem::path module = program.parent_path() / kClipModuleName;
    return std::filesystem::is_regular_file(module, error) ? module.string() : "";
}

// The file to load: the one the variable names, else the one beside the
// program, else the installed one. Always a path with a slash in it, which
// dlopen takes as it is, never looking it up in the library search path.
std::string ModulePath() {
    if (const char* named = std::getenv(kClipModuleVariable); named != nullptr && *named != '\0') {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(named, error);
        return error ? (std::filesystem::path(".") / named).string() : absolute.string();
    }
    if (std::string beside = BesideProgram(); !beside.empty()) {
        return beside;
    }
    return FRAMERUN_CLIP_MODULE_PATH;
}

// Loads the libraries the module's list names (kClipModuleLoadOrderSuffix),
// each on its own and never unloaded, so that each looks up its symbols in
// the libraries it needs alone, not in the module's hundred-odd (see
// clip/ffmpeg/load-order). Each is a library name, looked for where the
// module's own would be; one that cannot be loaded so is left to the
// module's loading, which says what is wrong.
//
// Not under AddressSanitizer, whose leak check then crashes at the exit of
// some runs: its tracking of the threads' blocks of dynamic TLS (the
// intercepted __tls_get_addr) misreads one of the blocks the libraries get
// when loaded one by one.
void LoadLibrariesFirst([[maybe_unused]] const std::string& modulePath) {
#if !defined(__SANITIZE_ADDRESS__)
    std::ifstream list(modulePath + kClipModuleLoadOrderSuffix);
    for (std::string name; std::getline(list, name);) {
        if (name.empty() || name.find('/') != std::string::npos) {
            continue;
        }
        if (::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
            ::dlerror();
        }
    }
#endif
}

// The module, or why it could not be loaded.
struct Loaded {
    const ClipModule* module = nullptr;
    std::string problem;
};

// Loads the module, never unloaded, and checks it is one of this program's
// version before anything of it is called but its entry point.
Loaded Load() {
    Loaded loaded;
    const std::string path = ModulePath();
    LoadLibrariesFirst(path);
    void* const handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        loaded.problem = "the FFmpeg module could not be loaded (" +
                         std::string(why != nullptr ? why : path) + ")";
        return loaded;
    }
    using Entry = const ClipModule* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kClipModuleEntry));
    if (entry == nullptr) {
        loaded.problem = path + " is not the FFmpeg module (it has no " + kClipModuleEntry + ")";
        return loaded;
    }
    const ClipModule* const module = entry();
    if (module == nullptr) {
        loaded.problem = "the FFmpeg module " + path + " gives no table of its entry points";
        return loaded;
    }
    if (module->version != kClipModuleVersion) {
        loaded.problem = "the FFmpeg module " + path + " is of another version (" +
                         std::to_string(module->version) + ", this program needs " +
                         std::to_string(kClipModuleVersion) + ")";
        return loaded;
    }
    loaded.module = module;
    // What goes wrong with a clip is said in the program's own one line.
    loaded.module->quietLibraryMessages();
    return loaded;
}

}  // namespace

const ClipModule& LoadedClipModule() {
    // Loaded once, then only read.
    static const Loaded loaded = Load();
    if (loaded.module == nullptr) {
        throw ClipError("clips cannot be read: " + loaded.problem);
    }
    return *loaded.module;
}

}  // namespace framerun::clip
