// The FFmpeg module's clock for --fps: FFmpeg's fps filter alone, which
// tells which decoded picture each frame of a clip taken by its own clock
// is. Frame k, due start + k / rate seconds into the clip, is the last
// picture stamped at or before then (exactly, not in floating point), the
// first picture before that; the pictures themselves go through unchanged,
// to be made into frames once each (picture_filter.h).
#pragma once

#include <cstdint>

#include "conversion/clip/ffmpeg/filter_graph.h"

namespace framerun::clip {

// The clock frames are taken by: rate frames a second, frame k due start +
// k / rate seconds into the clip.
struct FrameClock {
    double rate = 25;
    double start = 0;
};

class PictureClock {
  public:
    // For pictures like first, stamped in timeBase from the clip's start.
    // Raises FilterError.
    PictureClock(const AVFrame& first, AVRational timeBase, const FrameClock& clock);

    // Hands picture over, its pts in the time base given, leaving it empty.
    // Raises FilterError.
    void Send(AVFrame& picture);
    // No more pictures: the last one is then given for every frame asked
    // for, where the clip ends being the caller's to tell.
    void Close();
    // The picture of the next frame into picture (a reference), and its
    // place among the pictures sent (0 for the first); -1 when the clock
    // needs another picture first. Raises FilterError.
    std::int64_t Receive(AVFrame& picture);

  private:
    FilterGraph graph_;
    AVFilterContext* source_ = nullptr;  // the graph's own, as is sink_
    AVFilterContext* sink_ = nullptr;
    // A picture's pts times stampScale_ is its stamp in the graph's time
    // base, finer than the clip's (see the .cpp).
    std::int64_t stampScale_ = 1;
    std::int64_t sent_ = 0;
};

}  // namespace framerun::clip
