#include "conversion/clip/ffmpeg/picture_filter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <numeric>
#include <string>

namespace framerun::clip {
namespace {

// Stamps beyond this (either way) are held at it, so that no sum the
// filters make of them overflows; no clip lasts that long.
constexpr std::int64_t kFarthestStamp = std::int64_t{1} << 60;
constexpr std::int64_t kMicroseconds = 1000000;

std::string Reason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

void Check(int result) {
    if (result == AVERROR(ENOMEM)) {
        throw std::bad_alloc();
    }
    if (result < 0) {
        throw FilterError(result);
    }
}

AVFilterContext* Add(AVFilterGraph* graph, const char* filter, const char* name) {
    const AVFilter* kind = avfilter_get_by_name(filter);
    if (kind == nullptr) {
        throw FilterError(AVERROR_FILTER_NOT_FOUND);
    }
    AVFilterContext* added = avfilter_graph_alloc_filter(graph, kind, name);
    if (added == nullptr) {
        throw std::bad_alloc();
    }
    return added;
}

void Set(AVFilterContext* filter, const char* option, const std::string& value) {
    Check(av_opt_set(filter, option, value.c_str(), AV_OPT_SEARCH_CHILDREN));
}

// Initialises filter with the options set on it. (Some filters, as scale,
// take the dictionary of options left over, so one is always given.)
void Init(AVFilterContext* filter) {
    AVDictionary* left = nullptr;
    const int initialised = avfilter_init_dict(filter, &left);
    av_dict_free(&left);
    Check(initialised);
}

using Options = std::initializer_list<std::pair<const char*, std::string>>;

// A filter of the graph with options, initialised, its first input linked
// from output 0 of from (if any).
AVFilterContext* Filter(AVFilterGraph* graph, const char* filter, const char* name,
                        AVFilterContext* from, Options options) {
    AVFilterContext* added = Add(graph, filter, name);
    for (const auto& [option, value] : options) {
        Set(added, option, value);
    }
    Init(added);
    if (from != nullptr) {
        Check(avfilter_link(from, 0, added, 0));
    }
    return added;
}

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

// Frame k of the clock: the last picture that began by its moment.
AVFilterContext* AddClock(AVFilterGraph* graph, AVFilterContext* from, const FrameClock& clock) {
    AVFilterContext* fps = Add(graph, "fps", "clock");
    Set(fps, "fps", Number(clock.rate));
    // The filter cuts the start to whole microseconds (2.01 s, 2.00999...
    // in a double, to 2009999 us): half a microsecond more is cut to the
    // nearest.
    const double start =
        (static_cast<double>(std::llround(clock.start * kMicroseconds)) + 0.5) / kMicroseconds;
    Check(av_opt_set_double(fps, "start_time", start, AV_OPT_SEARCH_CHILDREN));
    // A stamp is rounded up to the frames' clock: a picture counts from the
    // first moment at or after it.
    Set(fps, "round", "up");
    Init(fps);
    Check(avfilter_link(from, 0, fps, 0));
    return fps;
}

// The RGBA picture from laid on a picture of the background's colour made
// from it, opaque: one pixel of it (crop), padded with the colour to one
// pixel more than the frame's width (pad), the colour alone taken from that
// (crop). (lutrgb would work out a table of 65536 values a channel for
// every clip; pad fills only the frame.) Opaque pixels are the picture's,
// clear ones the background's, others (picture * alpha + background * (255
// - alpha)) / 255 to the nearest (overlay).
AVFilterContext* AddBackground(AVFilterGraph* graph, AVFilterContext* from, FrameSize size,
                               colour::Colour background) {
    AVFilterContext* split = Filter(graph, "split", "twice", from, {});
    AVFilterContext* pixel = Add(graph, "crop", "pixel");
    for (const char* option : {"w", "h"}) {
        Set(pixel, option, "1");
    }
    Init(pixel);
    Check(avfilter_link(split, 1, pixel, 0));
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%02X%02X%02XFF", colour::RedOf(background),
                  colour::GreenOf(background), colour::BlueOf(background));
    AVFilterContext* padded = Filter(graph, "pad", "padded", pixel,
                                     {{"w", std::to_string(std::int64_t{size.width} + 1)},
                                      {"h", std::to_string(size.height)},
                                      {"x", "0"},
                                      {"y", "0"},
                                      {"color", colour}});
    AVFilterContext* under = Filter(graph, "crop", "background", padded,
                                    {{"w", std::to_string(size.width)},
                                     {"h", std::to_string(size.height)},
                                     {"x", "1"},
                                     {"y", "0"}});
    AVFilterContext* overlay =
        Filter(graph, "overlay", "laid", under, {{"format", "rgb"}, {"eval", "init"}});
    Check(avfilter_link(split, 0, overlay, 1));
    return overlay;
}

// Frees the sink's frame on every way out.
struct Unreferencing {
    AVFrame* frame;
    ~Unreferencing() { av_frame_unref(frame); }
};

}  // namespace

FilterError::FilterError(int code) : std::runtime_error("filters: " + Reason(code)), code_(code) {}

void PictureFilter::GraphFree::operator()(AVFilterGraph* graph) const noexcept {
    avfilter_graph_free(&graph);
}

void PictureFilter::FrameFree::operator()(AVFrame* frame) const noexcept {
    av_frame_free(&frame);
}

PictureFilter::PictureFilter(const AVFrame& first, AVRational timeBase, FrameSize size,
                             colour::Colour background, const std::optional<FrameClock>& clock)
    : graph_(avfilter_graph_alloc()), frame_(av_frame_alloc()), size_(size) {
    if (graph_ == nullptr || frame_ == nullptr) {
        throw std::bad_alloc();
    }
    AVFilterGraph* graph = graph_.get();
    // One thread: the decoder has the CPUs, and the frames are small.
    graph->nb_threads = 1;
    // Every conversion is the graph's own: one the library put in by itself
    // would scale by a filter of its choosing.
    avfilter_graph_set_auto_convert(graph, AVFILTER_AUTO_CONVERT_NONE);

    source_ = Add(graph, "buffer", "pictures");
    const std::unique_ptr<AVBufferSrcParameters, decltype(&av_free)> parameters(
        av_buffersrc_parameters_alloc(), &av_free);
    if (parameters == nullptr) {
        throw std::bad_alloc();
    }
    parameters->format = first.format;
    parameters->width = first.width;
    parameters->height = first.height;
    parameters->time_base = clock ? ClockTimeBase(timeBase, stampScale_) : timeBase;
    parameters->sample_aspect_ratio = first.sample_aspect_ratio;
    Check(av_buffersrc_parameters_set(source_, parameters.get()));
    Init(source_);
    AVFilterContext* timed = clock ? AddClock(graph, source_, *clock) : source_;
    // The scaler's own reading of YCbCr, not the matrix a clip is tagged
    // with (in_color_matrix): the colours stay those of the pictures' pixel
    // format alone.
    AVFilterContext* scaled = Filter(graph, "scale", "size", timed,
                                     {{"w", std::to_string(size.width)},
                                      {"h", std::to_string(size.height)},
                                      {"flags", "area"},
                                      {"in_color_matrix", "bt601"}});
    AVFilterContext* rgba = Filter(graph, "format", "rgba", scaled, {{"pix_fmts", "rgba"}});
    AVFilterContext* laid = AddBackground(graph, rgba, size, background);

    sink_ = Add(graph, "buffersink", "frames");
    const AVPixelFormat formats[] = {AV_PIX_FMT_RGBA, AV_PIX_FMT_NONE};
    Check(av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN));
    Init(sink_);
    Check(avfilter_link(laid, 0, sink_, 0));
    Check(avfilter_graph_config(graph, nullptr));
}

PictureFilter::~PictureFilter() = default;

void PictureFilter::Send(AVFrame& picture) {
    // Left to the pixel format: a JPEG format is full range, any other
    // limited, as the scaler takes them untagged.
    picture.color_range = AVCOL_RANGE_UNSPECIFIED;
    picture.pts = Stamp(picture.pts, stampScale_);
    Check(av_buffersrc_add_frame_flags(source_, &picture, 0));
}

void PictureFilter::Close() {
    // At the farthest time: the fps filter would otherwise end the last
    // picture by its own rounding of the end.
    Check(av_buffersrc_close(source_, INT64_MAX, 0));
}

bool PictureFilter::Receive(std::vector<std::uint8_t>& rgb) {
    AVFrame* frame = frame_.get();
    const int got = av_buffersink_get_frame(sink_, frame);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
        return false;
    }
    Check(got);
    const Unreferencing unreferencing{frame};
    const std::size_t width = size_.width;
    const std::size_t height = size_.height;
    if (frame->format != AV_PIX_FMT_RGBA || frame->width != static_cast<int>(width) ||
        frame->height != static_cast<int>(height) || frame->linesize[0] < 0) {
        throw FilterError(AVERROR_BUG);
    }
    rgb.resize(width * height * 3);
    std::uint8_t* out = rgb.data();
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = frame->data[0] + y * static_cast<std::size_t>(frame->linesize[0]);
        for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    return true;
}

}  // namespace framerun::clip
