#include "conversion/clip/ffmpeg/picture_filter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace framerun::clip {
namespace {

// Whether pictures of format can have pixels that are not opaque: an alpha
// channel, or a palette (whose entries have alpha of their own).
bool MayBeTransparent(int format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return descriptor != nullptr &&
           (descriptor->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
}

// The RGBA picture from laid on a picture of the background's colour made
// from it, RGB without alpha: one pixel of it (crop, and scale to RGB),
// padded with the colour to one pixel more than the frame's width (pad),
// the colour alone taken from that (crop). (lutrgb would work out a table
// of 65536 values a channel for every graph; pad fills only the frame. On
// a background with alpha, overlay would divide by it at every pixel.)
// Opaque pixels are the picture's, clear ones the background's, others
// (picture * alpha + background * (255 - alpha)) / 255 to the nearest
// (overlay); RGB out.
AVFilterContext* AddBackground(AVFilterGraph* graph, AVFilterContext* from, FrameSize size,
                               colour::Colour background) {
    AVFilterContext* split = AddFilter(graph, "split", "twice", from, {});
    AVFilterContext* pixel = AddFilter(graph, "crop", "pixel", nullptr, {{"w", "1"}, {"h", "1"}});
    CheckFilterResult(avfilter_link(split, 1, pixel, 0));
    AVFilterContext* unscaled =
        AddFilter(graph, "scale", "pixel-rgb", pixel, {{"w", "1"}, {"h", "1"}, {"flags", "area"}});
    AVFilterContext* rgb = AddFilter(graph, "format", "rgb", unscaled, {{"pix_fmts", "rgb24"}});
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%02X%02X%02XFF", colour::RedOf(background),
                  colour::GreenOf(background), colour::BlueOf(background));
    AVFilterContext* padded = AddFilter(graph, "pad", "padded", rgb,
                                        {{"w", std::to_string(std::int64_t{size.width} + 1)},
                                         {"h", std::to_string(size.height)},
                                         {"x", "0"},
                                         {"y", "0"},
                                         {"color", colour}});
    AVFilterContext* under = AddFilter(graph, "crop", "background", padded,
                                       {{"w", std::to_string(size.width)},
                                        {"h", std::to_string(size.height)},
                                        {"x", "1"},
                                        {"y", "0"}});
    AVFilterContext* overlay =
        AddFilter(graph, "overlay", "laid", under, {{"format", "rgb"}, {"eval", "init"}});
    CheckFilterResult(avfilter_link(split, 0, overlay, 1));
    return overlay;
}

// Frees the sink's frame on every way out.
struct Unreferencing {
    AVFrame* frame;
    ~Unreferencing() { av_frame_unref(frame); }
};

}  // namespace

PictureFilter::PictureFilter(const AVFrame& first, FrameSize size, colour::Colour background)
    : size_(size), background_(background), frame_(av_frame_alloc()) {
    if (frame_ == nullptr) {
        throw std::bad_alloc();
    }
    Build(first);
}

void PictureFilter::Build(const AVFrame& picture) {
    // Built whole before it replaces the graph in use, which stays whole
    // if this one cannot be built.
    const bool laid = MayBeTransparent(picture.format);
    FilterGraph graph = NewFilterGraph();
    // Stamped by their order alone: each picture gives its frame at once.
    AVFilterContext* source = AddPictureSource(graph.get(), picture, AVRational{1, 1});
    // The scaler's own reading of YCbCr, not the matrix a clip is tagged
    // with (in_color_matrix): the colours stay those of the pictures' pixel
    // format alone.
    AVFilterContext* scaled = AddFilter(graph.get(), "scale", "size", source,
                                        {{"w", std::to_string(size_.width)},
                                         {"h", std::to_string(size_.height)},
                                         {"flags", "area"},
                                         {"in_color_matrix", "bt601"}});
    AVFilterContext* rgba =
        AddFilter(graph.get(), "format", "rgba", scaled, {{"pix_fmts", "rgba"}});
    // Opaque pictures are the scaler's bytes as they are, RGBA.
    AVFilterContext* last = laid ? AddBackground(graph.get(), rgba, size_, background_) : rgba;
    AVFilterContext* sink = AddPictureSink(graph.get(), last, true);
    source_ = source;
    sink_ = sink;
    graph_ = std::move(graph);
    laid_ = laid;
}

void PictureFilter::Make(AVFrame& picture, std::vector<std::uint8_t>& rgb) {
    if (!laid_ && MayBeTransparent(picture.format)) {
        Build(picture);
    }
    // Left to the pixel format: a JPEG format is full range, any other
    // limited, as the scaler takes them untagged.
    picture.color_range = AVCOL_RANGE_UNSPECIFIED;
    picture.pts = made_++;
    CheckFilterResult(av_buffersrc_add_frame_flags(source_, &picture, 0));
    AVFrame* frame = frame_.get();
    const int got = av_buffersink_get_frame(sink_, frame);
    CheckFilterResult(got == AVERROR_EOF ? AVERROR(EAGAIN) : got);
    const Unreferencing unreferencing{frame};
    const std::size_t width = size_.width;
    const std::size_t height = size_.height;
    const bool alpha = frame->format == AV_PIX_FMT_RGBA;
    if ((!alpha && frame->format != AV_PIX_FMT_RGB24) || frame->width != static_cast<int>(width) ||
        frame->height != static_cast<int>(height) || frame->linesize[0] < 0) {
        throw FilterError(AVERROR_BUG);
    }
    rgb.resize(width * height * 3);
    std::uint8_t* out = rgb.data();
    for (std::size_t y = 0; y < height; ++y, out += width * 3) {
        const std::uint8_t* in = frame->data[0] + y * static_cast<std::size_t>(frame->linesize[0]);
        if (!alpha) {
            std::memcpy(out, in, width * 3);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            out[x * 3] = in[x * 4];
            out[x * 3 + 1] = in[x * 4 + 1];
            out[x * 3 + 2] = in[x * 4 + 2];
        }
    }
}

}  // namespace framerun::clip
