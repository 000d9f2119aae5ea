// The scaler's output: whatever the sizes and pixel formats, the scaler
// writes nothing past the room ScaledPicture gives it, and the RGB frame
// is the picture's own pixels, transparent ones laid on the background.
#include "conversion/clip/ffmpeg/scaled_picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace framerun::clip {
namespace {

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Scaler = std::unique_ptr<SwsContext, ScaleFree>;

// A picture of width x height in format, its bytes a pattern that differs
// from row to row.
Frame Picture(AVPixelFormat format, int width, int height) {
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (frame == nullptr || av_frame_get_buffer(frame.get(), 0) < 0) {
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

Scaler ScalerFor(const AVFrame& source, int width, int height) {
    return Scaler(sws_getContext(source.width, source.height,
                                 static_cast<AVPixelFormat>(source.format), width, height,
                                 AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr));
}

// The scaler's vector code writes whole blocks of pixels: a destination
// with rows of width * 4 bytes and nothing after them is overrun, for
// instance, by yuv420p at its own size 15 pixels wide, or scaled to 2.
TEST(ScaledPicture, TheScalerWritesNothingPastTheRoomGiven) {
    constexpr std::size_t kGuard = 512;
    constexpr std::uint8_t kUntouched = 0xA5;
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                     AV_PIX_FMT_RGB24,   AV_PIX_FMT_BGR24,   AV_PIX_FMT_RGBA,
                                     AV_PIX_FMT_PAL8,    AV_PIX_FMT_GRAY8,   AV_PIX_FMT_NV12};
    const struct {
        int sourceWidth, sourceHeight;  // 0: the frame's own size
    } sources[] = {{0, 0}, {16, 142}, {24, 255}, {33, 7}};
    for (const AVPixelFormat format : formats) {
        for (const auto source : sources) {
            for (int width = 1; width <= 40; ++width) {
                for (const int height : {1, 2, 3, 12, 16}) {
                    const int sw = source.sourceWidth > 0 ? source.sourceWidth : width;
                    const int sh = source.sourceHeight > 0 ? source.sourceHeight : height;
                    const Frame picture = Picture(format, sw, sh);
                    ASSERT_NE(picture, nullptr);
                    const Scaler scaler = ScalerFor(*picture, width, height);
                    ASSERT_NE(scaler, nullptr);
                    const auto w = static_cast<std::uint32_t>(width);
                    const auto h = static_cast<std::uint32_t>(height);
                    const std::size_t room = ScaledPicture::BytesFor(w, h);
                    std::vector<std::uint8_t> bytes(room + kGuard, kUntouched);
                    ScaledPicture::Scale(scaler.get(), *picture, w, h,
                                         std::span(bytes).first(room));
                    const auto written =
                        std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(room), bytes.end(),
                                     [](std::uint8_t b) { return b != kUntouched; });
                    ASSERT_EQ(written, bytes.end())
                        << av_get_pix_fmt_name(format) << " " << sw << " x " << sh << " to "
                        << width << " x " << height << ": byte "
                        << (written - bytes.begin() - static_cast<std::ptrdiff_t>(room))
                        << " past the room written";
                }
            }
        }
    }
}

// RGBA at its own size comes through unchanged, row by row, whatever room
// each row has; partly transparent pixels are mixed with the background.
TEST(ScaledPicture, PixelsComeOutInOrderLaidOnTheBackground) {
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
    const Scaler scaler = ScalerFor(*picture, kWidth, kHeight);
    ASSERT_NE(scaler, nullptr);
    ScaledPicture scaled;
    scaled.ScaleFrom(scaler.get(), *picture, kWidth, kHeight);
    std::vector<std::uint8_t> rgb;
    scaled.LayOn(colour::MakeColour(0, 0, 255), rgb);
    const std::vector<std::uint8_t> want = {
        10, 20, 30, 0, 0, 255, 128, 128, 255,  // row 0: opaque, transparent, half
        1,  2,  3,  0, 0, 191, 90,  80,  70,   // row 1: opaque, a quarter, opaque
    };
    EXPECT_EQ(rgb, want);
}

}  // namespace
}  // namespace framerun::clip
