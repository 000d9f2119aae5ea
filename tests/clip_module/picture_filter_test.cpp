// The FFmpeg module's filters: whatever the pictures' sizes and pixel
// formats, every frame has the size asked for and the bytes of scaling the
// picture with the scaler's area filter and laying it on the background as
// the module always has (sanitizer builds also catch a write past a
// buffer).
#include "conversion/clip/ffmpeg/picture_filter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace framerun::clip {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Scaler = std::unique_ptr<SwsContext, ScaleFree>;

// A picture of width x height in format, its bytes (and its palette's) a
// pattern that differs from row to row.
Frame Picture(AVPixelFormat format, int width, int height) {
    Frame frame(av_frame_alloc());
    if (frame == nullptr) {
        return nullptr;
    }
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return nullptr;
    }
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane] != nullptr; ++plane) {
        std::uint8_t* bytes = frame->buf[plane]->data;
        for (std::size_t i = 0; i < frame->buf[plane]->size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(plane) * 31);
        }
    }
    return frame;
}

// What the module made of a picture before it had filters: the scaler's
// area filter from the picture's pixel format alone into RGBA rows with
// room for its whole blocks, each pixel then laid on the background by its
// alpha, (p * a + background * (255 - a) + 127) / 255.
Bytes ScaledAndLaid(const AVFrame& source, int width, int height, colour::Colour background) {
    const Scaler scaler(sws_getContext(source.width, source.height,
                                       static_cast<AVPixelFormat>(source.format), width, height,
                                       AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr));
    if (scaler == nullptr) {
        return {};
    }
    constexpr std::size_t kAlign = 64;
    const std::size_t stride = (std::size_t(width) * 4 + kAlign - 1) / kAlign * kAlign;
    Bytes rgba(stride * std::size_t(height) + kAlign);
    std::uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    sws_scale(scaler.get(), source.data, source.linesize, 0, source.height, planes, strides);
    const int bg[3] = {colour::RedOf(background), colour::GreenOf(background),
                       colour::BlueOf(background)};
    Bytes rgb;
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            const std::uint8_t* p = rgba.data() + y * stride + x * 4;
            const int alpha = p[3];
            for (int c = 0; c < 3; ++c) {
                rgb.push_back(
                    static_cast<std::uint8_t>((p[c] * alpha + bg[c] * (255 - alpha) + 127) / 255));
            }
        }
    }
    return rgb;
}

Bytes FrameOf(PictureFilter& filter, AVFrame& picture) {
    Bytes rgb;
    filter.Make(picture, rgb);
    return rgb;
}

// The pixel formats: planar, packed, with alpha or a palette (whose entries
// have alpha of their own), grey, and how pictures are tagged: a tag changes
// nothing (only a JPEG format is full range, and the matrix is BT.601).
struct Kind {
    AVPixelFormat format;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};
const Kind kKinds[] = {
    {AV_PIX_FMT_YUV420P},
    {AV_PIX_FMT_YUV422P},
    {AV_PIX_FMT_YUV444P},
    {AV_PIX_FMT_RGB24},
    {AV_PIX_FMT_BGR24},
    {AV_PIX_FMT_RGBA},
    {AV_PIX_FMT_PAL8},
    {AV_PIX_FMT_GRAY8},
    {AV_PIX_FMT_NV12},
    {AV_PIX_FMT_BGRA},
    {AV_PIX_FMT_YUVA420P},
    {AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG},
    {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
    {AV_PIX_FMT_YUV444P, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG},
};

std::string Describe(const Kind& kind, int sw, int sh, int width, int height) {
    return std::string(av_get_pix_fmt_name(kind.format)) + " (" + av_color_space_name(kind.matrix) +
           ", " + av_color_range_name(kind.range) + ") " + std::to_string(sw) + " x " +
           std::to_string(sh) + " to " + std::to_string(width) + " x " + std::to_string(height);
}

// Narrow rows are where the scaler's vector code writes whole blocks past a
// row's end: yuv420p at its own size 15 pixels wide, or scaled to 2, overran
// rows of width * 4 bytes.
TEST(PictureFilter, EveryFrameHasItsSizeAndTheScalersBytes) {
    const struct {
        int sourceWidth, sourceHeight;  // 0: the frame's own size
    } sources[] = {{0, 0}, {16, 142}, {24, 255}, {33, 7}};
    const colour::Colour background = colour::MakeColour(40, 160, 220);
    for (const Kind& kind : kKinds) {
        for (const auto source : sources) {
            for (int width = 1; width <= 40; ++width) {
                for (const int height : {1, 2, 3, 12, 16}) {
                    const int sw = source.sourceWidth > 0 ? source.sourceWidth : width;
                    const int sh = source.sourceHeight > 0 ? source.sourceHeight : height;
                    const std::string what = Describe(kind, sw, sh, width, height);
                    const Frame picture = Picture(kind.format, sw, sh);
                    ASSERT_NE(picture, nullptr) << what;
                    const Bytes want = ScaledAndLaid(*picture, width, height, background);
                    ASSERT_EQ(want.size(), static_cast<std::size_t>(width) *
                                               static_cast<std::size_t>(height) * 3)
                        << what;
                    picture->colorspace = kind.matrix;
                    picture->color_range = kind.range;
                    PictureFilter filter(*picture, {std::uint32_t(width), std::uint32_t(height)},
                                         background);
                    const Bytes rgb = FrameOf(filter, *picture);
                    ASSERT_EQ(rgb.size(), want.size()) << what;
                    ASSERT_EQ(rgb, want) << what;
                }
            }
        }
    }
}

// One filter for pictures whose size and pixel format change from one to the
// next, as a sequence of pictures' may, transparent ones after opaque.
TEST(PictureFilter, PicturesMayChangeSizeAndFormat) {
    const struct {
        AVPixelFormat format;
        int width, height;
    } pictures[] = {{AV_PIX_FMT_YUV420P, 15, 12}, {AV_PIX_FMT_RGBA, 8, 6},
                    {AV_PIX_FMT_PAL8, 40, 30},    {AV_PIX_FMT_RGB24, 2, 16},
                    {AV_PIX_FMT_YUV420P, 64, 48}, {AV_PIX_FMT_GRAY8, 3, 3}};
    const colour::Colour background = colour::MakeColour(255, 0, 128);
    std::optional<PictureFilter> filter;
    for (const auto& p : pictures) {
        const Frame picture = Picture(p.format, p.width, p.height);
        ASSERT_NE(picture, nullptr);
        const Bytes want = ScaledAndLaid(*picture, 11, 7, background);
        if (!filter) {
            filter.emplace(*picture, FrameSize{11, 7}, background);
        }
        EXPECT_EQ(FrameOf(*filter, *picture), want)
            << av_get_pix_fmt_name(p.format) << " " << p.width << " x " << p.height;
    }
}

// RGBA at its own size comes through unchanged, row by row; partly
// transparent pixels are mixed with the background, to the nearest.
TEST(PictureFilter, PixelsComeOutInOrderLaidOnTheBackground) {
    constexpr int kWidth = 3;
    constexpr int kHeight = 2;
    const Frame picture = Picture(AV_PIX_FMT_RGBA, kWidth, kHeight);
    ASSERT_NE(picture, nullptr);
    // (r, g, b, alpha) for each pixel, row by row.
    const std::uint8_t pixels[kHeight][kWidth][4] = {
        {{10, 20, 30, 255}, {200, 100, 50, 0}, {255, 255, 255, 128}},
        {{1, 2, 3, 255}, {0, 0, 0, 64}, {90, 80, 70, 255}},
    };
    for (int y = 0; y < kHeight; ++y) {
        std::copy_n(&pixels[y][0][0], kWidth * 4, picture->data[0] + y * picture->linesize[0]);
    }
    PictureFilter filter(*picture, {kWidth, kHeight}, colour::MakeColour(0, 0, 255));
    const Bytes want = {
        10, 20, 30, 0, 0, 255, 128, 128, 255,  // row 0: opaque, transparent, half
        1,  2,  3,  0, 0, 191, 90,  80,  70,   // row 1: opaque, a quarter, opaque
    };
    EXPECT_EQ(FrameOf(filter, *picture), want);
}

}  // namespace
}  // namespace framerun::clip
