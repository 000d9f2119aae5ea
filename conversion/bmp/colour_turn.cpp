// Compiled once for each instruction set of base/vector_targets.h.
#include "conversion/base/highway_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "conversion/bmp/colour_turn.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "conversion/bmp/colour_turn.h"

HWY_BEFORE_NAMESPACE();
namespace framerun::bmp::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void TurnColours(const std::uint8_t* bgr, std::size_t count, std::size_t pixelBytes,
                 std::uint8_t* rgb) {
    std::size_t x = 0;
#if HWY_TARGET != HWY_SCALAR  // one lane: the loop below does as well
    // A vector of each channel, read apart and written back together in
    // the other order.
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    hn::Vec<decltype(d)> blue;
    hn::Vec<decltype(d)> green;
    hn::Vec<decltype(d)> red;
    hn::Vec<decltype(d)> fourth;
    if (pixelBytes == 3) {
        for (; x + lanes <= count; x += lanes) {
            hn::LoadInterleaved3(d, bgr + 3 * x, blue, green, red);
            hn::StoreInterleaved3(red, green, blue, d, rgb + 3 * x);
        }
    } else {
        for (; x + lanes <= count; x += lanes) {
            hn::LoadInterleaved4(d, bgr + 4 * x, blue, green, red, fourth);
            hn::StoreInterleaved3(red, green, blue, d, rgb + 3 * x);
        }
    }
#endif
    for (; x < count; ++x) {
        rgb[3 * x] = bgr[pixelBytes * x + 2];
        rgb[3 * x + 1] = bgr[pixelBytes * x + 1];
        rgb[3 * x + 2] = bgr[pixelBytes * x];
    }
}

}  // namespace framerun::bmp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "conversion/base/highway_dispatch.h"

namespace framerun::bmp {

TurnColoursFunction TurnColoursFor(VectorTarget target) {
    FRAMERUN_TARGET_FUNCTION(TurnColours, target);
}

TurnColoursFunction TurnColours() {
    static const TurnColoursFunction best = TurnColoursFor(RunnableTargets().front());
    return best;
}

}  // namespace framerun::bmp
#endif  // HWY_ONCE
