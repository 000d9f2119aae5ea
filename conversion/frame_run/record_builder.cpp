#include "conversion/frame_run/record_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace framerun::frame_run {
namespace {

// The low seven bits of every byte of a word.
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// Stores a run record with all four counter bytes, of which the counter
// width keeps the first one, two or four: one store instead of a loop.
void StoreRun(std::uint8_t* out, std::uint8_t byte, std::uint64_t length) {
    const auto counter = static_cast<std::uint32_t>(length);  // at most 2^28
    out[0] = byte;
    out[1] = static_cast<std::uint8_t>(counter);
    out[2] = static_cast<std::uint8_t>(counter >> 8);
    out[3] = static_cast<std::uint8_t>(counter >> 16);
    out[4] = static_cast<std::uint8_t>(counter >> 24);
}

static_assert(std::endian::native == std::endian::little,
              "words of keys are read with the first key in the low byte");

}  // namespace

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

FrameRecordBuilder::FrameRecordBuilder(RecordBytes& record,
                                       const std::array<std::uint8_t, 16>& outputByte)
    : record_(record), outputByte_(outputByte), start_(record.size()), end_(start_ + 1) {
    // The record is longer than what is written while it is built; Finish
    // trims it.
    Grow(end_);
    record_[start_] = width_;
}

void FrameRecordBuilder::Add(std::span<const std::uint8_t> keys) {
    const std::uint8_t* p = keys.data();
    const std::uint8_t* const end = p + keys.size();
    if (p == end) {
        return;
    }
    if (runLength_ == 0) {
        runKey_ = *p;  // the frame's first pixel starts its first run
    }
    // The state lives in locals while runs are written: stores to the record
    // bytes could otherwise touch any member, as far as the compiler knows.
    const std::array<std::uint8_t, 16> outputByte = outputByte_;
    std::uint8_t key = runKey_;
    std::uint64_t carried = runLength_;  // pixels of the run in hand before runStart
    const std::uint8_t* runStart = p;
    std::uint8_t* out = record_.data() + end_;
    std::size_t room = record_.size() - end_;
    std::size_t step = 1u + width_;
    std::uint64_t longest = widthLimit_;
    const auto sync = [&] { end_ = static_cast<std::size_t>(out - record_.data()); };
    const auto reload = [&] {
        out = record_.data() + end_;
        room = record_.size() - end_;
        step = 1u + width_;
        longest = widthLimit_;
    };
    // Room for count more run records, each stored as five bytes.
    const auto reserve = [&](std::size_t count) {
        if (room < count * kMaxRunRecord) {
            sync();
            Grow(end_ + count * kMaxRunRecord);
            reload();
        }
    };
    const auto change = [&](const std::uint8_t* at) {
        const std::uint64_t length = carried + static_cast<std::uint64_t>(at - runStart);
        if (length > longest) {
            sync();
            Widen(CounterWidth(length));
            reload();
        }
        StoreRun(out, outputByte[key & 15], length);
        out += step;
        room -= step;
        carried = 0;
        runStart = at;
        key = *at;
    };
    // Eight keys at a time: each byte of the word compared with the one
    // before it, the changes found as bits, without a branch per key.
    std::uint8_t previous = key;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t diff = word ^ (word << 8 | previous);
        std::uint64_t changes = (((diff & kLow7) + kLow7) | diff) & ~kLow7;
        if (changes != 0) {
            reserve(8);
            do {
                change(p + (std::countr_zero(changes) >> 3));
                changes &= changes - 1;
            } while (changes != 0);
        }
        previous = static_cast<std::uint8_t>(word >> 56);
        p += 8;
    }
    reserve(8);
    for (; p != end; ++p) {
        if (*p != key) {
            change(p);
        }
    }
    sync();
    runKey_ = key;
    runLength_ = carried + static_cast<std::uint64_t>(end - runStart);
}

void FrameRecordBuilder::AddRepeated(std::uint8_t key, std::uint64_t count) {
    if (count == 0) {
        return;
    }
    if (runLength_ != 0 && key == runKey_) {
        runLength_ += count;
        return;
    }
    if (runLength_ != 0) {
        Reserve(1);
        Put(runKey_, runLength_);
    }
    runKey_ = key;
    runLength_ = count;
}

void FrameRecordBuilder::Finish() {
    if (runLength_ != 0) {
        Reserve(1);
        Put(runKey_, runLength_);
        runLength_ = 0;
    }
    record_.resize(end_);
}

void FrameRecordBuilder::Reserve(std::size_t runs) {
    const std::size_t need = end_ + runs * kMaxRunRecord;
    if (record_.size() < need) {
        Grow(need);
    }
}

void FrameRecordBuilder::Put(std::uint8_t key, std::uint64_t length) {
    if (length > widthLimit_) {
        Widen(CounterWidth(length));
    }
    StoreRun(record_.data() + end_, outputByte_[key & 15], length);
    end_ += 1u + width_;
}

void FrameRecordBuilder::Grow(std::size_t need) {
    // Within the capacity the record grows a step at a time, so that only
    // the bytes about to be written are cleared; past it, it doubles.
    std::size_t size = need + kGrowStep;
    if (size > record_.capacity()) {
        size = std::max(size, 2 * record_.capacity());
    }
    record_.resize(size);
}

void FrameRecordBuilder::Widen(std::uint8_t width) {
    const std::size_t oldSize = 1u + width_;
    const std::size_t newSize = 1u + width;
    const std::size_t runs = (end_ - start_ - 1) / oldSize;
    const std::size_t newEnd = start_ + 1 + runs * newSize;
    if (record_.size() < newEnd + 8 * kMaxRunRecord) {
        Grow(newEnd + 8 * kMaxRunRecord);
    }
    // From the last run back, each moves to a place at or after its own.
    std::uint8_t* const base = record_.data() + start_ + 1;
    for (std::size_t r = runs; r-- > 0;) {
        const std::uint8_t* from = base + r * oldSize;
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < width_; ++i) {
            length |= std::uint64_t{from[1 + i]} << (8 * i);
        }
        std::uint8_t* to = base + r * newSize;
        const std::uint8_t byte = from[0];
        to[0] = byte;
        for (std::size_t i = 0; i < width; ++i) {
            to[1 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        }
    }
    width_ = width;
    widthLimit_ = LongestRunFor(width);
    record_[start_] = width_;
    end_ = newEnd;
}

}  // namespace framerun::frame_run
