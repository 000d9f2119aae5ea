// Clips read through FFmpeg's libraries (loaded the first time a clip is
// opened: clip/clip_backend.h): any video, an animated GIF, WebP or
// APNG, an image sequence ("frames/%04d.png") or a single picture, decoded a
// frame at a time, scaled by averaging the source pixels (the area filter)
// and laid on a background where they are transparent, so that memory stays
// the same however long the clip is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/base/layers.h"
#include "conversion/clip/clip_backend.h"
#include "framerun/clip_options.h"

namespace framerun::clip {

class ClipReader {
  public:
    // Opens the clip at path. Raises ClipError.
    ClipReader(const std::string& path, const ClipOptions& options);
    // The same for a clip held in memory (bytes must outlive the reader).
    ClipReader(std::span<const std::uint8_t> bytes, const ClipOptions& options);
    ~ClipReader() = default;
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    FrameSize Size() const noexcept { return backend_->Size(); }
    // The frames the clip should give, when its length tells; for progress.
    std::optional<std::int64_t> FramesExpected() const noexcept {
        return backend_->FramesExpected();
    }

    // The next frame as red, green, blue bytes, rows top to bottom, into
    // rgb (resized). False at the end of the clip or of the part asked for.
    // Raises ClipError at damage that ends the clip: the frames before it
    // were given.
    bool Next(std::vector<std::uint8_t>& rgb) { return backend_->Next(rgb); }

    // The clip's own frames a second, when it tells.
    std::optional<double> FrameRate() const noexcept { return backend_->FrameRate(); }

    // Frames given so far.
    std::int64_t FramesGiven() const noexcept { return backend_->FramesGiven(); }

  private:
    std::unique_ptr<ClipBackend> backend_;
};

}  // namespace framerun::clip
