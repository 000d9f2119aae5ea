// Loads arbitrary bytes as a frame file. Every input must end as one of the
// reader's failures or as a picture whose reduced frame is consistent: the
// direct reduction and the reduction after reading the pixels as loaded must
// agree pixel for pixel, and encoding the file a band of rows at a time must
// give the record of the whole frame, or the same failure.
#include <cstdint>
#include <cstdlib>
#include <span>

#include <string>

#include "conversion/frame_run/frame_encoder.h"
#include "framerun/failures.h"
#include "framerun/palette.h"
#include "reference/tbitmap.h"
#include "reference/whole_frame_encoder.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Reading every pixel as loaded costs four bytes a pixel; larger pictures
// take the direct path only.
constexpr std::int64_t kCompareLimit = 1 << 20;

// A few header bytes can claim up to 2^28 pixels, which are decoded: the
// cost is one fill of the plane, linear in the claimed size (tests time it
// in the release build). Under the fuzzer's instrumentation that fill alone
// can pass the time limit, so such claims stop after the header checks.
constexpr std::int64_t kDecodeLimit = 1 << 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace framerun;
    using namespace framerun::reference;
    const std::span<const std::uint8_t> bytes(data, size);

    framerun::frame_run::FrameRecordBytes streamed;
    const auto stream = [&]() -> std::string {
        try {
            framerun::frame_run::FrameEncoder().EncodeBytes(bytes, streamed);
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    };

    TBitmap direct;
    try {
        direct.LoadFromBytes(bytes);
    } catch (const Exception& e) {
        Check(stream() == e.what());
        return 0;
    }
    const int width = direct.Width();
    const int height = direct.Height();
    Check(width >= 0 && height >= 0);
    const std::int64_t pixels = std::int64_t{width} * height;
    Check(pixels <= (std::int64_t{1} << 28));
    Check(size != 0 || pixels == 0);
    if (pixels > kDecodeLimit) {
        return 0;
    }

    direct.SetPixelFormat(pf4bit);
    Check(direct.Width() == width && direct.Height() == height);
    const FrameImage frame = direct.TakeFrame();
    Check(frame.Width() == width && frame.Height() == height);
    framerun::frame_run::FrameRecordBytes whole;
    AppendFrameRecord(frame, whole);
    Check(stream().empty() && whole == streamed);
    Check(frame.Indexes().size() == static_cast<std::size_t>(pixels));
    // Every index of a picture that the comparison below covers; a sample
    // of a larger one, whose full check would cost the fuzzer its time limit.
    const auto indexes = frame.Indexes();
    const std::size_t step = pixels > kCompareLimit ? 61 : 1;
    for (std::size_t i = 0; i < indexes.size(); i += step) {
        Check(indexes[i] < 16);
    }

    if (pixels > kCompareLimit) {
        return 0;
    }
    TBitmap loaded;
    loaded.LoadFromBytes(bytes);  // the same bytes cannot fail the second time
    std::vector<framerun::colour::Colour> asLoaded(static_cast<std::size_t>(pixels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            asLoaded[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] = loaded.Pixels(x, y);
        }
    }
    loaded.SetPixelFormat(pf4bit);
    const bool ownTable = frame.Table() != framerun::colour::SystemPalette16;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const framerun::colour::Colour before =
                asLoaded[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)];
            const framerun::colour::Colour after = loaded.Pixels(x, y);
            Check(after == frame.Pixels(x, y));
            // A reduced picture holds the nearest palette colour; a 4-bit
            // picture with its own table keeps its colours.
            Check(ownTable
                      ? after == before
                      : after ==
                            framerun::colour::SystemPalette16[framerun::colour::NearestPaletteIndex(
                                before)]);
        }
    }
    return 0;
}
