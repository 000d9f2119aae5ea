// Clips read through FFmpeg's libraries: any video, an animated GIF, WebP or
// APNG, an image sequence ("frames/%04d.png") or a single picture, decoded a
// frame at a time, scaled by averaging the source pixels (the area filter)
// and laid on a background where they are transparent, so that memory stays
// the same however long the clip is.
//
// Part of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/base/failures.h"
#include "conversion/base/layers.h"
#include "conversion/colour/palette.h"

namespace framerun::clip {

// The size of the frames made from a source of sourceWidth x sourceHeight.
struct SizeRule {
    // Both 0: the source's size, made smaller to fit inside the box, its
    // aspect kept. One of them: that side, the other keeping the aspect.
    // Both: that size.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t boxWidth = 80;  // the text screen of 80 x 25 cells, two pixels a cell
    std::uint32_t boxHeight = 50;
};

// The frames' size for a source of that size (each side at least 1).
struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};
FrameSize SizeFor(const SizeRule& rule, std::uint32_t sourceWidth, std::uint32_t sourceHeight);

struct ClipOptions {
    SizeRule size;
    // Frames a second taken by the clip's own clock, repeating or dropping
    // frames; none: every decoded frame once.
    std::optional<double> fps;
    double start = 0;                // seconds into the clip
    std::optional<double> duration;  // seconds; none: to the end
    colour::Colour background = 0;   // under transparent pixels
    // Larger source pictures are refused before they are decoded: what a
    // picture may cost in memory, whatever its file claims.
    std::int64_t maxSourcePixels = std::int64_t{1} << 28;
};

// A clip that cannot be opened or read: "cannot open a.mp4: Invalid data
// found when processing input".
class ClipError : public Exception {
  public:
    using Exception::Exception;
};

class ClipReader {
  public:
    // Opens the clip at path. Raises ClipError.
    ClipReader(const std::string& path, const ClipOptions& options);
    // The same for a clip held in memory (bytes must outlive the reader).
    ClipReader(std::span<const std::uint8_t> bytes, const ClipOptions& options);
    ~ClipReader();
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    FrameSize Size() const noexcept { return size_; }
    // The frames the clip should give, when its length tells; for progress.
    std::optional<std::int64_t> FramesExpected() const noexcept { return expected_; }

    // The next frame as red, green, blue bytes, rows top to bottom, into
    // rgb (resized). False at the end of the clip or of the part asked for.
    // Raises ClipError at damage that ends the clip: the frames before it
    // were given.
    bool Next(std::vector<std::uint8_t>& rgb);

    // The clip's own frames a second, when it tells.
    std::optional<double> FrameRate() const noexcept { return rate_; }

    // Frames given so far.
    std::int64_t FramesGiven() const noexcept { return given_; }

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

// Keeps FFmpeg's libraries from writing their own messages to stderr; the
// program says what went wrong in its own one line. For a program's start.
void QuietLibraryMessages();

}  // namespace framerun::clip
