#include <dlfcn.h>

#include <filesystem>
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

// The module, or why it could not be loaded.
struct Loaded {
    const ClipModule* module = nullptr;
    std::string problem;
};

Loaded Load() {
    Loaded loaded;
    std::string& problem = loaded.problem;
    // Beside the program (in the build tree), through the library search
    // path (LD_LIBRARY_PATH), or where the package installs it. Never
    // unloaded.
    void* handle = nullptr;
    if (const std::string beside = BesideProgram(); !beside.empty()) {
        handle = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr) {
        handle = ::dlopen(kClipModuleName, RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr) {
        handle = ::dlopen(FRAMERUN_CLIP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr) {
        const char* why = ::dlerror();
        problem = why != nullptr ? why : kClipModuleName;
        return loaded;
    }
    using Entry = const ClipModule* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kClipModuleEntry));
    if (entry == nullptr) {
        problem = std::string(kClipModuleName) + " has no " + kClipModuleEntry;
        return loaded;
    }
    loaded.module = entry();
    // What goes wrong with a clip is said in the program's own one line.
    loaded.module->quietLibraryMessages();
    return loaded;
}

}  // namespace

const ClipModule& LoadedClipModule() {
    // Loaded once, then only read.
    static const Loaded loaded = Load();
    if (loaded.module == nullptr) {
        throw ClipError("clips cannot be read: the FFmpeg module could not be loaded (" +
                        loaded.problem + ")");
    }
    return *loaded.module;
}

}  // namespace framerun::clip
