// Encodes arbitrary small frames and checks each record against a plain
// second encoder written from the format's rules: the counter width rule,
// the index bytes, and run lengths that add up to width x height.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "conversion/frame_run/format.h"
#include "conversion/job/output_file.h"
#include "reference/frame_image.h"
#include "reference/whole_frame_encoder.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

class MemoryOutput : public framerun::job::OutputSystem {
  public:
    std::vector<std::uint8_t> bytes;
    int Create(int, const std::string&, int) override { return 3; }
    long Write(int, std::span<const std::uint8_t> data) override {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return static_cast<long>(data.size());
    }
    int Close(int) override { return 0; }
};

// Straight from the rules: scan the colour values in row order twice.
std::vector<std::uint8_t> PlainRecord(const framerun::reference::FrameImage& f) {
    using framerun::colour::Colour;
    std::vector<Colour> seq;
    for (int y = 0; y < f.Height(); ++y) {
        for (int x = 0; x < f.Width(); ++x) {
            seq.push_back(f.Pixels(x, y));
        }
    }
    std::vector<std::pair<Colour, std::uint64_t>> runs;
    for (const Colour c : seq) {
        if (!runs.empty() && runs.back().first == c) {
            ++runs.back().second;
        } else {
            runs.push_back({c, 1});
        }
    }
    std::uint64_t longest = 0;
    for (const auto& r : runs) {
        longest = std::max(longest, r.second);
    }
    // The thresholds are the format's (and tested on their own); the runs
    // and the bytes are worked out here without the library.
    const int w = framerun::frame_run::CounterWidth(longest);
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(w)};
    for (const auto& [colour, length] : runs) {
        out.push_back(static_cast<std::uint8_t>(framerun::colour::ColourToIndex(colour)));
        for (int i = 0; i < w; ++i) {
            out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace framerun;
    using namespace framerun::reference;
    if (size < 4) {
        return 0;
    }
    // Layout: width, height (two bytes), a table flag, then for an own table
    // 16 entries picked from a few colours (so that some repeat), then
    // (value, run length) pairs spread over the plane.
    const int width = 1 + data[0] % 200;
    const int height = (data[1] | (data[2] << 8)) % 700;
    std::size_t at = 3;
    std::array<framerun::colour::Colour, 16> table = framerun::colour::SystemPalette16;
    if (data[at++] & 1) {
        const framerun::colour::Colour choices[] = {0x000000, 0x0000FF, 0xFFFFFF,
                                                    0x123456, 0x0000AB, 0x808080};
        for (auto& entry : table) {
            entry = at < size ? choices[data[at++] % std::size(choices)] : 0;
        }
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> plane;
    plane.reserve(pixels);
    while (plane.size() < pixels) {
        const std::uint8_t value = at < size ? data[at] % 16 : 0;
        const std::size_t length =
            at + 1 < size ? std::size_t{data[at + 1]} * std::size_t{data[at + 1]} + 1 : pixels;
        at += 2;
        plane.insert(plane.end(), std::min(length, pixels - plane.size()), value);
    }
    const FrameImage frame(width, height, table, std::move(plane));

    MemoryOutput memory;
    {
        framerun::job::OutputFile out("fuzz", memory);
        EncodeFrame(frame, out);
        out.Close();
    }
    if (pixels == 0) {
        Check(memory.bytes == std::vector<std::uint8_t>{1});
        return 0;
    }
    Check(memory.bytes == PlainRecord(frame));
    return 0;
}
