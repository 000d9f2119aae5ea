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
#include "conversion/clip/clip_options.h"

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

// The module's entry points. Each raises ClipError as ClipReader documents.
struct ClipModule {
    std::unique_ptr<ClipBackend> (*openPath)(const std::string& path, const ClipOptions& options);
    std::unique_ptr<ClipBackend> (*openBytes)(std::span<const std::uint8_t> bytes,
                                              const ClipOptions& options);
    bool (*looksLikeClip)(std::span<const std::uint8_t> head);
    void (*quietLibraryMessages)();
};

// The name of the function the module exports, which gives its ClipModule.
inline constexpr const char* kClipModuleEntry = "framerun_clip_module";
// The module's file name: found beside the program (the build tree), through
// the library search path, else at FRAMERUN_CLIP_MODULE_PATH (installed).
inline constexpr const char* kClipModuleName = "libframerun-clip.so";

// The module, loaded the first time it is asked for. Raises ClipError when it
// cannot be loaded.
const ClipModule& LoadedClipModule();

}  // namespace framerun::clip
