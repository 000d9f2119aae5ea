#include "conversion/clip/ffmpeg/picture_clock.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

namespace framerun::clip {
namespace {

// Stamps beyond this (either way) are held at it, so that no sum the
// filter makes of them overflows; no clip lasts that long.
constexpr std::int64_t kFarthestStamp = std::int64_t{1} << 60;
constexpr std::int64_t kMicroseconds = 1000000;

// The fps filter takes its start in microseconds and rounds it to the time
// base of its input: on the clip's own (1/25 for a sequence of pictures), a
// start of 0.05 s would become 0.08 s and move which picture each frame is.
// The graph's input is stamped in a time base that both the clip's and a
// microsecond are whole multiples of (1/lcm of their denominators), when
// its denominator fits; scale: how many of its ticks one of the clip's is.
AVRational ClockTimeBase(AVRational clip, std::int64_t& scale) {
    int num = 0;
    int den = 0;
    av_reduce(&num, &den, clip.num, clip.den, INT_MAX);
    if (num <= 0 || den <= 0) {
        scale = 1;
        return clip;
    }
    const std::int64_t lcm = std::lcm(std::int64_t{den}, kMicroseconds);
    if (lcm > INT_MAX) {
        scale = 1;
        return clip;
    }
    scale = num * (lcm / den);
    return AVRational{1, static_cast<int>(lcm)};
}

std::int64_t Stamp(std::int64_t pts, std::int64_t scale) {
    std::int64_t stamp = 0;
    if (__builtin_mul_overflow(pts, scale, &stamp)) {
        return pts < 0 ? -kFarthestStamp : kFarthestStamp;
    }
    return std::clamp(stamp, -kFarthestStamp, kFarthestStamp);
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The picture's place among those sent, carried in its opaque field, which
// the filter copies to every frame it makes of it.
void* PlaceTag(std::int64_t place) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(place));
}
std::int64_t PlaceOf(const AVFrame& frame) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(frame.opaque));
}

}  // namespace

PictureClock::PictureClock(const AVFrame& first, AVRational timeBase, const FrameClock& clock)
    : graph_(NewFilterGraph()) {
    AVFilterGraph* graph = graph_.get();
    source_ = AddPictureSource(graph, first, ClockTimeBase(timeBase, stampScale_));
    // The filter cuts the start to whole microseconds (2.01 s, 2.00999...
    // in a double, to 2009999 us): half a microsecond more is cut to the
    // nearest.
    const double start =
        (static_cast<double>(std::llround(clock.start * kMicroseconds)) + 0.5) / kMicroseconds;
    // A stamp is rounded up to the frames' clock: a picture counts from the
    // first moment at or after it.
    AVFilterContext* fps =
        AddFilter(graph, "fps", "clock", source_,
                  {{"fps", Number(clock.rate)}, {"start_time", Number(start)}, {"round", "up"}});
    sink_ = AddPictureSink(graph, fps, false);
}

void PictureClock::Send(AVFrame& picture) {
    picture.pts = Stamp(picture.pts, stampScale_);
    picture.opaque = PlaceTag(sent_);
    CheckFilterResult(av_buffersrc_add_frame_flags(source_, &picture, 0));
    ++sent_;
}

void PictureClock::Close() {
    // At the farthest time: the filter would otherwise end the last picture
    // by its own rounding of the end.
    CheckFilterResult(av_buffersrc_close(source_, INT64_MAX, 0));
}

std::int64_t PictureClock::Receive(AVFrame& picture) {
    const int got = av_buffersink_get_frame(sink_, &picture);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
        return -1;
    }
    CheckFilterResult(got);
    return PlaceOf(picture);
}

}  // namespace framerun::clip
