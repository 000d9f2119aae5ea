#include "conversion/frame_encoder.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace framerun {
namespace {

// Runs are maximal stretches of equal colour values, not of equal table
// entries: a frame with its own table may hold one colour twice. Each entry
// is mapped to the first entry of the same colour before runs are measured.
struct RunKeys {
    std::array<std::uint8_t, 16> key{};
    std::array<std::uint8_t, 16> outputByte{};
    bool identity = true;
};

RunKeys MakeRunKeys(const std::array<Colour, 16>& table) {
    RunKeys keys;
    for (std::uint8_t i = 0; i < 16; ++i) {
        std::uint8_t first = i;
        for (std::uint8_t j = 0; j < i; ++j) {
            if (table[j] == table[i]) {
                first = j;
                break;
            }
        }
        keys.key[i] = first;
        keys.identity = keys.identity && first == i;
        keys.outputByte[i] = static_cast<std::uint8_t>(ColourToIndex(table[i]));
    }
    return keys;
}

// Calls emit(key, length) for every run of the plane, in order.
template <typename Emit>
void ForEachRun(std::span<const std::uint8_t> plane, Emit&& emit) {
    std::size_t start = 0;
    while (start < plane.size()) {
        const std::uint8_t value = plane[start];
        std::size_t end = start + 1;
        while (end < plane.size() && plane[end] == value) {
            ++end;
        }
        emit(value, end - start);
        start = end;
    }
}

class RecordWriter {
  public:
    explicit RecordWriter(OutputFile& out) : out_(out) {}
    ~RecordWriter() = default;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void Byte(std::uint8_t b) {
        if (used_ == buffer_.size()) {
            Flush();
        }
        buffer_[used_++] = b;
    }
    void Flush() {
        out_.BlockWrite(std::span(buffer_.data(), used_));
        used_ = 0;
    }

  private:
    OutputFile& out_;
    std::array<std::uint8_t, 4096> buffer_{};
    std::size_t used_ = 0;
};

}  // namespace

void EncodeFrame(const FrameImage& frame, OutputFile& out) {
    const RunKeys keys = MakeRunKeys(frame.Table());
    std::span<const std::uint8_t> plane = frame.Indexes();
    std::vector<std::uint8_t> keyed;
    if (!keys.identity) {
        keyed.resize(plane.size());
        std::transform(plane.begin(), plane.end(), keyed.begin(),
                       [&](std::uint8_t v) { return keys.key[v]; });
        plane = keyed;
    }

    std::uint64_t longest = 0;
    ForEachRun(plane,
               [&](std::uint8_t, std::uint64_t length) { longest = std::max(longest, length); });
    const std::uint8_t width = CounterWidth(longest);

    RecordWriter writer(out);
    writer.Byte(width);
    ForEachRun(plane, [&](std::uint8_t key, std::uint64_t length) {
        writer.Byte(keys.outputByte[key]);
        for (std::uint8_t i = 0; i < width; ++i) {
            writer.Byte(static_cast<std::uint8_t>(length >> (8 * i)));
        }
    });
    writer.Flush();
}

}  // namespace framerun
