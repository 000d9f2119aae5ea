// The FFmpeg module's reader of one clip (clip/clip_backend.h): demuxed and
// decoded a frame at a time, scaled by the area filter to the frames' size,
// laid on the background, taken by the clip's own clock when asked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/clip/clip_backend.h"
#include "conversion/clip/clip_options.h"

namespace framerun::clip {

class FfmpegClip final : public ClipBackend {
  public:
    FfmpegClip(const std::string& path, const ClipOptions& options);
    FfmpegClip(std::span<const std::uint8_t> bytes, const ClipOptions& options);
    ~FfmpegClip() override;
    FfmpegClip(const FfmpegClip&) = delete;
    FfmpegClip& operator=(const FfmpegClip&) = delete;

    FrameSize Size() const noexcept override { return size_; }
    std::optional<std::int64_t> FramesExpected() const noexcept override { return expected_; }
    std::optional<double> FrameRate() const noexcept override { return rate_; }
    bool Next(std::vector<std::uint8_t>& rgb) override;
    std::int64_t FramesGiven() const noexcept override { return given_; }

  private:
    struct Decoder;
    void Open(const ClipOptions& options);
    // Decodes the next frame of the stream into the decoder's frame; false
    // at its end.
    bool Decode();
    // The decoded frame, scaled and laid on the background, into rgb.
    void Convert(std::vector<std::uint8_t>& rgb);
    // The damage met (damage_), after the frames given so far.
    ClipError Damaged() const;

    std::string name_;
    std::unique_ptr<Decoder> decoder_;
    ClipOptions options_;
    FrameSize size_;
    std::optional<std::int64_t> expected_;
    std::optional<double> rate_;
    std::int64_t given_ = 0;
    // With fps: the frame in hand and the next moment a frame is due.
    std::vector<std::uint8_t> held_;
    bool holding_ = false;
    double heldTime_ = 0;
    std::int64_t nextDue_ = 0;  // frames counted from start
    bool ended_ = false;
    std::string damage_;         // what the library said of the damage met
    bool damagedAhead_ = false;  // with fps: met while decoding ahead
};

// Whether head is a clip the libraries recognise by its content
// (clip/clip_probe.h).
bool ProbeLooksLikeClip(std::span<const std::uint8_t> head);

}  // namespace framerun::clip
