// The FFmpeg module's filter graph, which makes a clip's frames from its
// decoded pictures: taken by the clip's clock when asked (fps), scaled by
// the area filter to the frames' size (scale), each pixel laid on the
// background by its transparency (overlay on a picture of the background's
// colour), as RGB rows. Every picture a filter writes is in a buffer the
// library allocates, with the room its vector code writes past a row's end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "conversion/clip/clip_options.h"
#include "conversion/colour/palette.h"

extern "C" {
#include <libavutil/rational.h>
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;
}

namespace framerun::clip {

// The clock frames are taken by: rate frames a second, frame k due start +
// k / rate seconds into the clip.
struct FrameClock {
    double rate = 25;
    double start = 0;
};

// The library would not build or run the graph for the pictures given; code
// is its error.
class FilterError : public std::runtime_error {
  public:
    explicit FilterError(int code);
    int Code() const noexcept { return code_; }

  private:
    int code_;
};

class PictureFilter {
  public:
    // For pictures of first's size and pixel format (later ones may change
    // both), stamped in timeBase from the clip's start, into frames of size
    // laid on background. With a clock, frame k is the last picture stamped
    // at or before its moment, the first picture before that; without, each
    // picture gives its frame at once. Raises FilterError.
    PictureFilter(const AVFrame& first, AVRational timeBase, FrameSize size,
                  colour::Colour background, const std::optional<FrameClock>& clock);
    ~PictureFilter();
    PictureFilter(const PictureFilter&) = delete;
    PictureFilter& operator=(const PictureFilter&) = delete;

    // Hands picture over, its pts in the time base given, leaving it empty.
    // Its colours are read as the scaler reads a picture of its pixel format
    // alone (BT.601, full range only for the JPEG formats), whatever it is
    // tagged with. Raises FilterError.
    void Send(AVFrame& picture);
    // No more pictures. With a clock, the last one is then given for every
    // frame asked for: where the clip ends is the caller's to tell.
    void Close();
    // The next frame as width x height red, green, blue bytes, rows top to
    // bottom, into rgb (resized); false when the graph needs another picture
    // first, or after Close has no frame left. Raises FilterError.
    bool Receive(std::vector<std::uint8_t>& rgb);

  private:
    struct GraphFree {
        void operator()(AVFilterGraph* graph) const noexcept;
    };
    struct FrameFree {
        void operator()(AVFrame* frame) const noexcept;
    };
    std::unique_ptr<AVFilterGraph, GraphFree> graph_;
    std::unique_ptr<AVFrame, FrameFree> frame_;  // the frame taken from the graph last
    AVFilterContext* source_ = nullptr;          // the graph's own, as is sink_
    AVFilterContext* sink_ = nullptr;
    FrameSize size_;
    // A picture's pts times stampScale_ is its stamp in the graph's time
    // base (finer than the clip's, with a clock: see the .cpp).
    std::int64_t stampScale_ = 1;
};

}  // namespace framerun::clip
