// The FFmpeg module's clock (--fps): which picture each frame is. Frame k is
// due at start + k / rate: the last picture stamped at or before then, the
// first before it begins; after the last picture, the last again.
#include "conversion/clip/ffmpeg/picture_clock.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace framerun::clip {
namespace {

// Pictures of one grey each (picture n: n * 9), stamped in timeBase: which
// picture each frame is, by its place and by its bytes.
TEST(PictureClock, EachFrameIsTheLastPictureBegunByItsMoment) {
    const struct {
        const char* name;
        AVRational timeBase;
        std::vector<std::int64_t> stamps;
        FrameClock clock;
        std::vector<std::int64_t> pictures;  // of the frames, in order
    } cases[] = {
        {"4 a second from 10", {1, 10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {4, 0}, {0, 2, 5, 7, 9, 9}},
        {"20 a second from 10, each twice",
         {1, 10},
         {0, 1, 2, 3},
         {20, 0},
         {0, 0, 1, 1, 2, 2, 3, 3}},
        {"from 0.35 s", {1, 10}, {0, 1, 2, 3, 4, 5, 6, 7}, {10, 0.35}, {3, 4, 5, 6, 7, 7}},
        {"from 0.05 s, between the clip's ticks",
         {1, 25},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {10, 0.05},
         {1, 3, 6, 8, 10}},
        {"from 2.01 s, short of it in a double",
         {1, 100},
         {200, 201, 202, 203},
         {100, 2.01},
         {1, 2, 3, 3}},
        {"a clip that begins after the moment", {1, 10}, {10, 11}, {5, 0}, {0, 0, 0, 0, 0, 0, 1}},
        {"7 a second from 25, on the clip's clock of 1/12800",
         {1, 12800},
         {0,    512,  1024, 1536, 2048, 2560, 3072,  3584,  4096,  4608,  5120,  5632,  6144, 6656,
          7168, 7680, 8192, 8704, 9216, 9728, 10240, 10752, 11264, 11776, 12288, 12800, 13312},
         {7, 0},
         {0, 3, 7, 10, 14, 17, 21, 25, 26}},
    };
    for (const auto& c : cases) {
        FramePointer chosen(av_frame_alloc());
        ASSERT_NE(chosen, nullptr);
        std::optional<PictureClock> clock;
        std::size_t sent = 0;
        bool closed = false;
        std::vector<std::int64_t> got;
        while (got.size() < c.pictures.size()) {
            if (clock) {
                const std::int64_t place = clock->Receive(*chosen);
                if (place >= 0) {
                    EXPECT_EQ(chosen->data[0][0], place * 9)
                        << c.name << ": not the picture placed";
                    av_frame_unref(chosen.get());
                    got.push_back(place);
                    continue;
                }
            }
            ASSERT_FALSE(closed) << c.name << ": no frame after the last picture";
            if (sent == c.stamps.size()) {
                clock->Close();
                closed = true;
                continue;
            }
            FramePointer picture(av_frame_alloc());
            ASSERT_NE(picture, nullptr);
            picture->format = AV_PIX_FMT_RGB24;
            picture->width = 2;
            picture->height = 2;
            ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
            picture->data[0][0] = static_cast<std::uint8_t>(sent * 9);
            if (!clock) {
                clock.emplace(*picture, c.timeBase, c.clock);
            }
            picture->pts = c.stamps[sent++];
            clock->Send(*picture);
        }
        EXPECT_EQ(got, c.pictures) << c.name;
    }
}

}  // namespace
}  // namespace framerun::clip
