/*
 * Builds a run record at the end of a byte vector: one byte with the counter width, then for each
 * run an output byte and its length in that many bytes, lowest first. Add keeps the latest run
 * open, so a run can cross calls. Put appends a closed run, and has Widen rewrite the record first
 * when the length passes the current limit. Finish must come last, as it writes the open run and
 * trims the spare space.
 */
#include "conversion/run_record.h"

#include <algorithm>
#include <cstring>

namespace framerun {
namespace {

// The end of the stretch of value that starts at begin: the first byte that
// differs. Compares eight bytes at a time, since frames are mostly long runs.
const std::uint8_t* StretchEnd(const std::uint8_t* begin, const std::uint8_t* end,
                               std::uint8_t value) {
    // Repeats value in all eight bytes, so 3 gives 0x0303030303030303 and the comparison holds in
    // either byte order.
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    const std::uint8_t* p = begin;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word != pattern) {
            break;
        }
        p += 8;
    }
    // Finds the exact byte inside a word that differed, and covers the last seven bytes or fewer.
    while (p != end && *p == value) {
        ++p;
    }
    return p;
}

// The limits stop one short of what the counter could hold: 254 of 255 and 65534 of 65535.
constexpr std::uint64_t LongestFor(std::uint8_t width) {
    return width == 1 ? 254 : width == 2 ? 65534 : UINT64_MAX;
}

// The most bytes one run record takes.
constexpr std::size_t kMaxRunRecord = 1 + 4;

}  // namespace

// Gives equal colours the lowest index that has them, so that their pixels join into one run. If
// entries 2 and 5 are equal, key[5] becomes 2 and identity turns false.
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

RunRecordBuilder::RunRecordBuilder(std::vector<std::uint8_t>& record,
                                   const std::array<std::uint8_t, 16>& outputByte)
    : record_(record), outputByte_(outputByte), start_(record.size()), end_(start_ + 1) {
    // The record is used up to its capacity while it is built; Finish trims it.
    record_.resize(std::max(record_.capacity(), end_ + 4096));
    record_[start_] = width_;
}

void RunRecordBuilder::Add(std::span<const std::uint8_t> keys) {
    const std::uint8_t* p = keys.data();
    const std::uint8_t* const end = p + keys.size();
    if (p == end) {
        return;
    }
    // Carries on the run left open by the previous call: {3, 3} and then {3, 5} put one run of
    // three 3s and leave a 5 open.
    if (runLength_ != 0 && *p == runKey_) {
        const std::uint8_t* stretch = StretchEnd(p, end, runKey_);
        runLength_ += static_cast<std::uint64_t>(stretch - p);
        p = stretch;
    }
    while (p != end) {
        if (runLength_ != 0) {
            Put(runKey_, runLength_);
        }
        runKey_ = *p;
        const std::uint8_t* stretch = StretchEnd(p + 1, end, runKey_);
        runLength_ = static_cast<std::uint64_t>(stretch - p);
        p = stretch;
    }
}

void RunRecordBuilder::Finish() {
    if (runLength_ != 0) {
        Put(runKey_, runLength_);
        runLength_ = 0;
    }
    record_.resize(end_);
}

void RunRecordBuilder::Put(std::uint8_t key, std::uint64_t length) {
    // Widening comes first because it changes both width_ and end_, which the lines below use.
    if (length > widthLimit_) {
        Widen(CounterWidth(length));
    }
    if (record_.size() - end_ < kMaxRunRecord) {
        record_.resize(std::max(record_.size() * 2, end_ + 4096));
    }
    std::uint8_t* out = record_.data() + end_;
    *out++ = outputByte_[key & 15];
    for (std::uint8_t i = 0; i < width_; ++i) {
        *out++ = static_cast<std::uint8_t>(length >> (8 * i));
    }
    end_ += 1u + width_;
}

void RunRecordBuilder::Widen(std::uint8_t width) {
    const std::size_t oldSize = 1u + width_;
    const std::size_t newSize = 1u + width;
    // With width 1 and six bytes of runs there are 3 runs; at width 2 they take nine.
    const std::size_t runs = (end_ - start_ - 1) / oldSize;
    const std::size_t newEnd = start_ + 1 + runs * newSize;
    if (record_.size() < newEnd + kMaxRunRecord) {
        record_.resize(std::max(record_.size() * 2, newEnd + 4096));
    }
    // From the last run back, each moves to a place at or after its own.
    std::uint8_t* const base = record_.data() + start_ + 1;
    for (std::size_t r = runs; r-- > 0;) {
        const std::uint8_t* from = base + r * oldSize;
        // The whole length is read before anything is stored, since the old and new places can
        // overlap.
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
    widthLimit_ = LongestFor(width);
    record_[start_] = width_;
    end_ = newEnd;
}

}  // namespace framerun
