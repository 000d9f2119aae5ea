// What reads a clip, as the FFmpeg module (clip/ffmpeg/) provides it: the
// program loads that module only when it meets a clip, so that FFmpeg's
// libraries, and the hundred-odd libraries they need, cost nothing to a run
// that converts BMP frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/base/layers.h"
#include "framerun/clip_options.h"

namespace framerun::clip {

class ClipBackend {
  public:
    virtual ~ClipBackend() = default;
    virtual FrameSize Size() const noexcept = 0;
    virtual std::optional<std::int64_t> FramesExpected() const noexcept = 0;
    virtual std::optional<double> FrameRate() const noexcept = 0;
    virtual bool Next(std::vector<std::uint8_t>& rgb) = 0;
    virtual std::int64_t FramesGiven() const noexcept = 0;
};

// The version of what the program and the module share: the ClipModule
// table and the types it passes (ClipOptions and what it holds, ClipBackend,
// ClipError). They are C++ types, laid out by how each side was compiled, so
// both sides must be built from the same ones: raise the version whenever
// any of them changes, and a program then refuses a module of another
// version instead of misreading its table.
inline constexpr std::uint32_t kClipModuleVersion = 3;

// The module's entry points. Each raises ClipError as ClipReader documents.
struct ClipModule {
    // The kClipModuleVersion the module was built with. First, and of a
    // fixed type, so that it is read alike whatever else a version changes.
    std::uint32_t version;
    std::unique_ptr<ClipBackend> (*openPath)(const std::string& path, const ClipOptions& options);
    std::unique_ptr<ClipBackend> (*openBytes)(std::span<const std::uint8_t> bytes,
                                              const ClipOptions& options);
    bool (*looksLikeClip)(std::span<const std::uint8_t> head);
    void (*quietLibraryMessages)();
};

// The name of the function the module exports, which gives its ClipModule:
// the same in every version (the table says which).
inline constexpr const char* kClipModuleEntry = "framerun_clip_module";
// The module's file name. The module loaded is the one the environment
// variable kClipModuleVariable names, when it is set and not empty; else the
// one beside the program (the build tree's copy), else the installed one at
// FRAMERUN_CLIP_MODULE_PATH. Never one found through the library search path
// (LD_LIBRARY_PATH): a folder put there for another reason must not replace
// the module of the program.
inline constexpr const char* kClipModuleName = "libframerun-clip.so";
// The path of a module to load instead of the program's own (a module built
// elsewhere); a relative path is taken from the current directory.
inline constexpr const char* kClipModuleVariable = "FRAMERUN_CLIP_MODULE";
// What the name of the module's file is followed by in the name of the list
// beside it of the libraries it needs, in the order the program loads them
// before it (written when the module is built: clip/ffmpeg/load-order). A
// module without one is loaded all the same, its libraries with it.
inline constexpr const char* kClipModuleLoadOrderSuffix = ".load-order";

// The module, loaded the first time it is asked for. Raises ClipError, whose
// one line names the module's file, when it cannot be loaded, has no entry
// point or is of another version.
const ClipModule& LoadedClipModule();

}  // namespace framerun::clip
