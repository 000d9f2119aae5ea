// The stages of a conversion, one at a time, on full-HD animation frames held
// in memory: loading and reducing each kind of frame, dithering a clip's
// frames, encoding, writing.
#include <benchmark/benchmark.h>

#include "conversion/frame_run/frame_encoder.h"
#include "conversion/job/output_file.h"
#include "framerun/dither.h"
#include "reference/tbitmap.h"
#include "reference/whole_frame_encoder.h"
#include "tools/frame_maker.h"

namespace {

using framerun::tools::FrameOptions;

// A single frame is 1920 * 1080 = 2,073,600 pixels, and the benchmarks that count pixels as items
// report pixels per second.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The second argument of MakeFrame is fixed at 17, so benchmarks with the same options ask for the
// same frame and their times can be compared.
std::vector<std::uint8_t> Frame(int bits, bool rle = false, bool noise = true, int width = kWidth,
                                int height = kHeight) {
    FrameOptions o;
    o.bits = bits;
    o.rle = rle;
    o.noise = noise;
    o.width = width;
    o.height = height;
    return framerun::tools::MakeFrame(o, 17);
}

// The file's bytes are made before the loop and are not timed. Each iteration starts from a new
// bitmap, so no iteration profits from pixels an earlier one loaded or reduced. The taken frame
// goes to DoNotOptimize, which keeps the compiler from dropping the work as unused.
void LoadAndReduce(benchmark::State& state, int bits, bool rle) {
    const auto bytes = Frame(bits, rle);
    for (auto _ : state) {
        framerun::reference::TBitmap bitmap;
        bitmap.LoadFromBytes(bytes);
        bitmap.SetPixelFormat(framerun::reference::pf4bit);
        benchmark::DoNotOptimize(bitmap.TakeFrame());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    // Bytes are those of the input file, so depths and run-length coding change this rate even
    // where the pixels per second stay equal.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
// The second argument only names the case ("LoadAndReduce/bits24"); the ones after it are passed
// on as bits and rle.
BENCHMARK_CAPTURE(LoadAndReduce, bits24, 24, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndReduce, bits16, 16, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndReduce, bits8, 8, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndReduce, rle8, 8, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadAndReduce, bits4, 4, false)->Unit(benchmark::kMillisecond);

// Reading the pixels as loaded, before any reduction: the slow path a
// frame takes when its pixels are queried first.
void LoadAsLoaded24(benchmark::State& state) {
    const auto bytes = Frame(24);
    for (auto _ : state) {
        framerun::reference::TBitmap bitmap;
        bitmap.LoadFromBytes(bytes);
        // No SetPixelFormat comes before the query, so it meets the frame in its 24-bit form.
        benchmark::DoNotOptimize(bitmap.Pixels(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(LoadAsLoaded24)->Unit(benchmark::kMillisecond);

// What each worker does per frame: the frame file (here in memory) straight
// to its record, a band of rows at a time.
void EncodeFrameBytes(benchmark::State& state, const std::vector<std::uint8_t>& bytes,
                      std::int64_t pixels) {
    // Encoder and record outlive the iterations, as they would in a worker that encodes frame
    // after frame; setting them up is not timed.
    framerun::frame_run::FrameEncoder encoder;
    framerun::frame_run::FrameRecordBytes record;
    for (auto _ : state) {
        // Emptied each time, so that the size read after the loop is that of one frame's record
        // and not a sum over the iterations.
        record.clear();
        encoder.EncodeBytes(bytes, record);
        benchmark::DoNotOptimize(record.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["record_bytes"] = static_cast<double>(record.size());
}

void EncodeFrameFile(benchmark::State& state, int bits, bool rle, bool noise) {
    // The temporary frame lives until EncodeFrameBytes returns, so the reference stays valid
    // through the timed loop, and making the frame falls outside it.
    EncodeFrameBytes(state, Frame(bits, rle, noise), std::int64_t{kWidth} * kHeight);
}
BENCHMARK_CAPTURE(EncodeFrameFile, bits24, 24, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrameFile, bits24_no_noise, 24, false, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrameFile, bits16, 16, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrameFile, bits8, 8, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrameFile, rle8, 8, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrameFile, bits4, 4, false, true)->Unit(benchmark::kMillisecond);

// The same frame content at other sizes: the cost per pixel should not
// change with the size.
void EncodeFrameFileSized(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    EncodeFrameBytes(state, Frame(24, false, true, width, height), std::int64_t{width} * height);
}
// The three sizes have 64,000, 2,073,600 and 33,177,600 pixels. As items are pixels, equal items
// per second mean an equal cost per pixel.
BENCHMARK(EncodeFrameFileSized)
    ->Args({320, 200})
    ->Args({1920, 1080})
    ->Args({7680, 4320})
    ->Unit(benchmark::kMicrosecond);

// The colours of a 24-bit frame file of MakeFrame (bottom-up rows, each
// padded to 4 bytes), red, green, blue, top row first.
std::vector<std::uint8_t> ColoursOf(const std::vector<std::uint8_t>& bmp, int width, int height) {
    // Reads four bytes as one number, lowest byte first: 54, 0, 0, 0 gives 54.
    const auto at = [&](std::size_t i) {
        return static_cast<std::size_t>(bmp[i] | bmp[i + 1] << 8 | bmp[i + 2] << 16 |
                                        bmp[i + 3] << 24);
    };
    // A BMP file header holds the offset of the pixel data at byte 10.
    const std::size_t pixels = at(10);
    const auto w = static_cast<std::size_t>(width);
    // Rounds a row up to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of (15 + 3) /
    // 4 * 4 = 16, while 1920 pixels take 5760 and need no padding.
    const std::size_t stride = (w * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> rgb(w * static_cast<std::size_t>(height) * 3);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        // Turns the rows over: with 1080 rows, y = 0 reads row 1079 of the file, its last.
        const std::uint8_t* row =
            bmp.data() + pixels + (static_cast<std::size_t>(height) - 1 - y) * stride;
        for (std::size_t x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                // The file stores blue, green, red, so c = 0 (red) comes from byte 2 of the pixel
                // and c = 2 (blue) from byte 0.
                rgb[(y * w + x) * 3 + c] = row[x * 3 + 2 - c];
            }
        }
    }
    return rgb;
}

// 60 full-HD frames of a clip (30 made, twice over) dithered by one reducer
// with range(0) threads, in bands of about 256 KB of rows as a conversion
// takes them; a time an iteration of all 60.
void DiffuseClip(benchmark::State& state) {
    constexpr int kMade = 30;
    // 262,144 / 5760 rounds down to 45 rows, which cuts a frame of 1080 rows into exactly 24
    // bands.
    constexpr std::uint32_t kBandRows = (256 * 1024) / (kWidth * 3);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int t = 0; t < kMade; ++t) {
        FrameOptions o;
        o.width = kWidth;
        o.height = kHeight;
        // Making and unpacking the frames happens before the timed loop; the 30 of them hold
        // 6,220,800 bytes each.
        frames.push_back(ColoursOf(framerun::tools::MakeFrame(o, t), kWidth, kHeight));
    }
    const auto threads = static_cast<unsigned>(state.range(0));
    std::vector<std::uint8_t> indexes(std::size_t{kWidth} * kHeight);
    for (auto _ : state) {
        // Made inside the loop, so building the reducer is part of the time, spread over 60
        // frames.
        framerun::colour::PictureReducer reducer(framerun::colour::Dither::Diffusion,
                                                 framerun::colour::Palette::Format, threads);
        for (int frame = 0; frame < 2 * kMade; ++frame) {
            // Frame 30 is frame 0 again, so the clip jumps back once, halfway.
            const std::vector<std::uint8_t>& rgb = frames[static_cast<std::size_t>(frame % kMade)];
            // Begin opens each frame, and its bands then follow from the top down without a gap.
            reducer.Begin(kWidth, kHeight);
            for (std::uint32_t done = 0; done < kHeight;) {
                // The last band is cut to the rows left. At this size it is a full 45, but another
                // height may leave fewer.
                const std::uint32_t rows = std::min<std::uint32_t>(kBandRows, kHeight - done);
                // Counted in pixels: the colours take three bytes each and the indexes one. After
                // the first band, from is 45 * 1920 = 86,400, which is byte 259,200 of the
                // colours.
                const std::size_t from = std::size_t{done} * kWidth;
                reducer.ReduceRows(std::span(rgb).subspan(from * 3), rows,
                                   std::span(indexes).subspan(from));
                done += rows;
            }
            benchmark::DoNotOptimize(indexes.data());
        }
    }
    // Items are frames here, not pixels.
    state.SetItemsProcessed(state.iterations() * 2 * kMade);
}
// Measured by the wall clock: the processor time of the benchmark's own thread would leave out
// work done on other threads.
BENCHMARK(DiffuseClip)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading and reducing come before the loop, so only the making of the record from a finished
// 4-bit frame is timed.
void Encode(benchmark::State& state) {
    framerun::reference::TBitmap bitmap;
    bitmap.LoadFromBytes(Frame(24));
    bitmap.SetPixelFormat(framerun::reference::pf4bit);
    const framerun::reference::FrameImage frame = bitmap.TakeFrame();
    framerun::frame_run::FrameRecordBytes record;
    for (auto _ : state) {
        record.clear();
        framerun::reference::AppendFrameRecord(frame, record);
        benchmark::DoNotOptimize(record.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.counters["record_bytes"] = static_cast<double>(record.size());
}
BENCHMARK(Encode)->Unit(benchmark::kMillisecond);

// Each iteration opens the file, writes 1000 equal pieces and closes it, all of it timed. The null
// device discards the data, so the speed of a disk does not enter. The sizes run from 3 bytes a
// call to 200,000, which is 200,000,000 bytes an iteration.
void BufferedWriter(benchmark::State& state) {
    const std::vector<std::uint8_t> piece(static_cast<std::size_t>(state.range(0)), 7);
    for (auto _ : state) {
        framerun::job::OutputFile out("/dev/null");
        for (int i = 0; i < 1000; ++i) {
            out.BlockWrite(piece);
        }
        out.Close();
    }
    state.SetBytesProcessed(state.iterations() * 1000 * state.range(0));
}
BENCHMARK(BufferedWriter)->Arg(3)->Arg(5000)->Arg(200000)->Unit(benchmark::kMicrosecond);

}  // namespace

// Expands to the program's main function, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
