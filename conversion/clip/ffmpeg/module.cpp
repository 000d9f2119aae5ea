// The entry point of the FFmpeg module: the table the program finds by name
// once it has loaded the module (clip/clip_backend.h).
#include "conversion/clip/ffmpeg/ffmpeg_clip.h"
#include "conversion/clip/ffmpeg/library_messages.h"

namespace framerun::clip {
namespace {

std::unique_ptr<ClipBackend> OpenPath(const std::string& path, const ClipOptions& options) {
    return std::make_unique<FfmpegClip>(path, options);
}

std::unique_ptr<ClipBackend> OpenBytes(std::span<const std::uint8_t> bytes,
                                       const ClipOptions& options) {
    return std::make_unique<FfmpegClip>(bytes, options);
}

void QuietLibraryMessages() {
    InstallLibraryMessages();
}

}  // namespace
}  // namespace framerun::clip

extern "C" __attribute__((visibility("default"))) const framerun::clip::ClipModule*
framerun_clip_module() {
    static const framerun::clip::ClipModule module{
        framerun::clip::kClipModuleVersion, &framerun::clip::OpenPath, &framerun::clip::OpenBytes,
        &framerun::clip::ProbeLooksLikeClip, &framerun::clip::QuietLibraryMessages};
    return &module;
}
