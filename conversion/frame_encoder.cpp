#include "conversion/frame_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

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

// The end of the run that starts at begin: the first byte that differs.
// Compares eight bytes at a time, since frames are mostly long runs.
const std::uint8_t* RunEnd(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::uint8_t value = *begin;
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    const std::uint8_t* p = begin + 1;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word != pattern) {
            break;
        }
        p += 8;
    }
    while (p != end && *p == value) {
        ++p;
    }
    return p;
}

// Calls emit(key, length) for every run of the plane, in order.
template <typename Emit>
void ForEachRun(std::span<const std::uint8_t> plane, Emit&& emit) {
    const std::uint8_t* p = plane.data();
    const std::uint8_t* end = p + plane.size();
    while (p != end) {
        const std::uint8_t* runEnd = RunEnd(p, end);
        emit(*p, static_cast<std::uint64_t>(runEnd - p));
        p = runEnd;
    }
}

}  // namespace

void AppendFrameRecord(const FrameImage& frame, std::vector<std::uint8_t>& record) {
    const RunKeys keys = MakeRunKeys(frame.Table());
    std::span<const std::uint8_t> plane = frame.Indexes();
    std::vector<std::uint8_t> keyed;
    if (!keys.identity) {
        keyed.resize(plane.size());
        std::transform(plane.begin(), plane.end(), keyed.begin(),
                       [&](std::uint8_t v) { return keys.key[v]; });
        plane = keyed;
    }

    // The first scan only measures: the counter width depends on the
    // longest run, wherever it lies.
    std::uint64_t longest = 0;
    std::uint64_t runs = 0;
    ForEachRun(plane, [&](std::uint8_t, std::uint64_t length) {
        longest = std::max(longest, length);
        ++runs;
    });
    const std::uint8_t width = CounterWidth(longest);

    const std::size_t start = record.size();
    record.resize(start + 1 + static_cast<std::size_t>(runs) * (1u + width));
    std::uint8_t* out = record.data() + start;
    *out++ = width;
    ForEachRun(plane, [&](std::uint8_t key, std::uint64_t length) {
        *out++ = keys.outputByte[key];
        for (std::uint8_t i = 0; i < width; ++i) {
            *out++ = static_cast<std::uint8_t>(length >> (8 * i));
        }
    });
}

void EncodeFrame(const FrameImage& frame, OutputFile& out) {
    std::vector<std::uint8_t> record;
    AppendFrameRecord(frame, record);
    out.BlockWrite(record);
}

}  // namespace framerun
