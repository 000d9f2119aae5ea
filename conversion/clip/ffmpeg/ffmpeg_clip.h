// The FFmpeg module's reader of one clip (clip/clip_backend.h): demuxed and
// decoded a frame at a time, each picture checked for damage, then through
// FFmpeg's filters: taken by the clip's own clock when asked
// (picture_clock.h), scaled by the area filter to the frames' size and laid
// on the background (picture_filter.h).
//
// A clip is a local file, opened as a file whatever its name (never a URL
// or a protocol), or the pictures of one image sequence; nothing inside a
// clip can make the libraries open another file or address. Damage is found
// the same way whatever the number of decoder threads: a picture of an
// intra-only stream that never comes back from the decoder, a picture the
// decoder marks corrupt, a clip that ends well short of what its container
// states, the demuxer's reports of an early end, a timestamp far past the
// one before, and a file that changed while it was read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/clip/clip_backend.h"
#include "framerun/clip_options.h"

extern "C" {
struct AVFrame;
struct AVInputFormat;
struct AVStream;
}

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
    // Finds the demuxer of the clip held in the decoder's I/O context
    // (url: its name, for the name's extension), refusing one that opens
    // other files.
    void Probe(const char* url, const AVInputFormat** format);
    void Open(const ClipOptions& options);
    // What the container states of the stream, for the checks at its end,
    // and the frames expected of the part asked for.
    void TakeStatedLength(const AVStream& stream, const ClipOptions& options);
    // Decodes the next frame of the stream into the decoder's frame; false
    // at its end.
    bool Decode();
    // Next without fps: every decoded picture of the part asked for, once.
    bool NextPicture(std::vector<std::uint8_t>& rgb);
    // Next with fps: the frame due next by the clip's clock.
    bool NextByClock(std::vector<std::uint8_t>& rgb);
    // With fps: decodes the next picture and hands it to the clock; at the
    // end of the stream, or at damage, closes the clock instead.
    void TakeAhead();
    // With fps: the clip is over, and the damage met ahead, if any, raised.
    bool EndByClock();
    // Whether the decoded picture is one frames can be made from; if not,
    // its damage is noted (damage_).
    bool PictureFits();
    // The frame of picture into rgb (the filter made for the first
    // picture), leaving picture empty.
    void Make(AVFrame& picture, std::vector<std::uint8_t>& rgb);
    // With fps: hands the decoded picture to the clock (made for the first
    // one).
    void SendToClock();
    // With fps: the clock's picture of the next frame into the decoder's
    // chosen frame, and its place among the pictures; -1 when the clock
    // needs another picture first.
    std::int64_t Chosen();
    // Raises that the pictures cannot be made into frames.
    [[noreturn]] void RaiseUnconvertible() const;
    // Raises the damage met (damage_), after the frames given so far.
    [[noreturn]] void RaiseDamage() const;
    // Raises why the clip could not be opened, as the library's error says
    // or as the opening rules found.
    [[noreturn]] void RaiseOpenFailure(int error) const;
    // At the end of the stream: damage when the clip ended short of what its
    // container states, its demuxer reported an early end, or its file
    // changed.
    void CheckTheEnd();
    // Damage in a picture just decoded: one the decoder marked corrupt, an
    // earlier picture that never came back, a time far past the last.
    void CheckPicture();

    std::string name_;
    std::unique_ptr<Decoder> decoder_;
    ClipOptions options_;
    FrameSize size_;
    std::optional<std::int64_t> expected_;
    std::optional<double> rate_;
    std::int64_t given_ = 0;
    // With fps: the frame of the picture in hand; the next frame due,
    // counted from start; whether the clock was given its last picture, and
    // the moment from which no frame is given then (the last picture's time
    // plus a frame of the clip's own, or the time of a damaged picture).
    std::vector<std::uint8_t> held_;
    std::int64_t nextDue_ = 0;
    bool closed_ = false;
    double closedFrom_ = 0;
    bool ended_ = false;
    std::string damage_;         // what the library said of the damage met
    bool damagedAhead_ = false;  // with fps: met while decoding ahead
    bool changed_ = false;       // the damage is a change of the clip's file
};

// Whether head is a clip the libraries recognise by its content
// (clip/clip_probe.h).
bool ProbeLooksLikeClip(std::span<const std::uint8_t> head);

}  // namespace framerun::clip
