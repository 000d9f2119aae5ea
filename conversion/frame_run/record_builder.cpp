#include "conversion/frame_run/record_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "conversion/base/little_endian.h"

namespace framerun::frame_run {

using colour::Colour;
using colour::ColourToIndex;
namespace {

// The low seven bits of every byte of a word.
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// Stores a run record with all four counter bytes, of which the counter
// width keeps the first one, two or four: one store instead of a loop.
void StoreRun(std::uint8_t* out, std::uint8_t byte, std::uint64_t length) {
    out[0] = byte;
    StoreLe32(out + 1, static_cast<std::uint32_t>(length));  // at most 2^28
}

static_assert(std::endian::native == std::endian::little,
              "words of keys are read with the first key in the low byte");

}  // namespace

RunKeys MakeRunKeys(const std::array<Colour, 16>& table, colour::Palette palette) {
    const std::array<Colour, 16>& colours = colour::PaletteColours(palette);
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
        keys.outputByte[i] = static_cast<std::uint8_t>(ColourToIndex(table[i], colours));
    }
    return keys;
}

// Writes run records with the builder's state held in locals: stores to the
// record bytes could otherwise touch any member, as far as the compiler
// knows. The builder sees the runs written once Close is called; a
// destructor doing it would have the compiler keep the fields where an
// exception could reach them, out of registers. outputByte is the caller's
// copy of the builder's table, kept apart from the writer for the same
// reason: a table indexed at run time would take the writer to memory.
class FrameRecordBuilder::RunWriter {
  public:
    RunWriter(FrameRecordBuilder& builder, const std::array<std::uint8_t, 16>& outputByte)
        : builder_(builder), outputByte_(outputByte) {
        Load();
    }
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    // Makes room for runs more run records, each stored as five bytes.
    void Reserve(std::size_t runs) {
        if (room_ < runs * kMaxRunRecord) {
            Store();
            builder_.Grow(builder_.end_ + runs * kMaxRunRecord);
            Load();
        }
    }

    // Writes one run record, in room made by Reserve; first widens the
    // counters of the frame when length needs more bytes than they have.
    void Put(std::uint8_t key, std::uint64_t length) {
        if (length > longest_) {
            Store();
            builder_.Widen(CounterWidth(length));
            Load();
        }
        StoreRun(out_, outputByte_[key & 15], length);
        out_ += step_;
        room_ -= step_;
    }

    // Writes the records of runs r = 0, 1, ... of runs, many at a time, in
    // room made by Reserve for runs + kManySlack: byte bytes[r], length
    // at[r + 1] - at[r]; stops before the first that needs wider counters.
    // Returns how many it wrote.
    std::size_t PutMany(const std::uint32_t* at, const std::uint8_t* bytes, std::size_t runs) {
        const std::size_t written =
            builder_.storeRuns_(at, bytes, runs, static_cast<std::uint8_t>(step_ - 1), out_);
        out_ += written * step_;
        room_ -= written * step_;
        return written;
    }
    // Room PutMany may write over, in run records.
    static constexpr std::size_t kManySlack = (kStoreRunsSlack + kMaxRunRecord - 1) / kMaxRunRecord;

    // Hands the runs written back to the builder.
    void Close() { Store(); }

  private:
    void Load() {
        out_ = builder_.record_.data() + builder_.end_;
        room_ = builder_.record_.size() - builder_.end_;
        step_ = 1u + builder_.width_;
        longest_ = builder_.widthLimit_;
    }
    void Store() { builder_.end_ = static_cast<std::size_t>(out_ - builder_.record_.data()); }

    FrameRecordBuilder& builder_;
    const std::array<std::uint8_t, 16>& outputByte_;
    std::uint8_t* out_ = nullptr;  // where the next run record goes
    std::size_t room_ = 0;         // bytes of the record from out_ on
    std::size_t step_ = 0;         // bytes of a run record
    std::uint64_t longest_ = 0;    // the longest run the counters take
};

FrameRecordBuilder::FrameRecordBuilder(FrameRecordBytes& record,
                                       const std::array<std::uint8_t, 16>& outputByte)
    : record_(record),
      outputByte_(outputByte),
      keysAreBytes_([&outputByte] {
          for (std::size_t k = 0; k < outputByte.size(); ++k) {
              if (outputByte[k] != k) {
                  return false;
              }
          }
          return true;
      }()),
      storeRuns_(StoreRuns()),
      start_(record.size()),
      end_(start_ + 1) {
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
    // The run in hand lives in locals too while runs are written.
    const std::array<std::uint8_t, 16> outputByte = outputByte_;
    RunWriter writer(*this, outputByte);
    std::uint8_t key = runKey_;
    std::uint64_t carried = runLength_;  // pixels of the run in hand before runStart
    const std::uint8_t* runStart = p;
    // The run in hand ends before at, where one of another key starts.
    const auto change = [&](const std::uint8_t* at) {
        writer.Put(key, carried + static_cast<std::uint64_t>(at - runStart));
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
            writer.Reserve(8);
            do {
                change(p + (std::countr_zero(changes) >> 3));
                changes &= changes - 1;
            } while (changes != 0);
        }
        previous = static_cast<std::uint8_t>(word >> 56);
        p += 8;
    }
    writer.Reserve(8);
    for (; p != end; ++p) {
        if (*p != key) {
            change(p);
        }
    }
    writer.Close();
    runKey_ = key;
    runLength_ = carried + static_cast<std::uint64_t>(end - runStart);
}

void FrameRecordBuilder::AddChanges(const bmp::KeyChangesView& row) {
    if (row.width == 0) {
        return;
    }
    const std::array<std::uint8_t, 16> outputByte = outputByte_;
    RunWriter writer(*this, outputByte);
    std::uint8_t key = runKey_;
    std::uint64_t carried = runLength_;  // pixels of the run in hand before start
    if (carried == 0) {
        key = row.first;  // the frame's first pixel starts its first run
    } else if (row.first != key) {
        writer.Reserve(1);
        writer.Put(key, carried);
        carried = 0;
        key = row.first;
    }
    // The row's arrays in locals: the stores of records could otherwise
    // change them, as far as the compiler knows.
    const std::uint32_t* const at = row.at;
    const std::uint8_t* const keys = row.key;
    const std::size_t count = row.count;
    if (count == 0) {
        writer.Close();
        runKey_ = key;
        runLength_ = carried + row.width;
        return;
    }
    // The run in hand ends where the first change is; each change's run
    // ends where the next one is: run k is keys[k] from at[k] to at[k + 1].
    writer.Reserve(1);
    writer.Put(key, carried + at[0]);
    const std::size_t runs = count - 1;
    if (keysAreBytes_) {
        // Many at a time; a run too long for the counters one by one, as it
        // widens them.
        for (std::size_t k = 0; k < runs;) {
            writer.Reserve(runs - k + RunWriter::kManySlack);
            k += writer.PutMany(at + k, keys + k, runs - k);
            if (k < runs) {
                writer.Put(keys[k], at[k + 1] - at[k]);
                ++k;
            }
        }
    } else {
        for (std::size_t k = 0; k < runs;) {
            writer.Reserve(8);  // Put keeps room for eight when it widens
            const std::size_t end = std::min(runs, k + 8);
            for (; k < end; ++k) {
                writer.Put(keys[k], at[k + 1] - at[k]);
            }
        }
    }
    writer.Close();
    runKey_ = keys[runs];
    runLength_ = row.width - at[runs];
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
        PutRunInHand();
    }
    runKey_ = key;
    runLength_ = count;
}

void FrameRecordBuilder::AddPiece(std::span<const std::uint8_t> piece) {
    if (!keysAreBytes_ || piece.empty() || (piece[0] != 1 && piece[0] != 2 && piece[0] != 4)) {
        throw std::logic_error("FrameRecordBuilder: a piece of another kind of record");
    }
    const std::uint8_t width = piece[0];
    const std::size_t step = 1u + width;
    const std::size_t runs = (piece.size() - 1) / step;
    if (runs == 0) {
        return;
    }
    const auto lengthAt = [&](std::size_t r) {
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < width; ++i) {
            length |= std::uint64_t{piece[1 + r * step + 1 + i]} << (8 * i);
        }
        return length;
    };
    const auto byteAt = [&](std::size_t r) { return piece[1 + r * step]; };
    WidenTo(width);
    AddRepeated(byteAt(0), lengthAt(0));
    if (runs == 1) {
        return;
    }
    // The piece's second run has another colour than its first: the run in
    // hand ends, which may widen the counters past the piece's.
    PutRunInHand();
    const std::size_t middle = runs - 2;
    const std::size_t need = end_ + middle * (1u + width_) + kMaxRunRecord;
    if (record_.size() < need) {
        Grow(need);
    }
    if (width_ == width) {
        std::memcpy(record_.data() + end_, piece.data() + 1 + step, middle * step);
        end_ += middle * step;
    } else {
        for (std::size_t r = 1; r <= middle; ++r) {
            StoreRun(record_.data() + end_, byteAt(r), lengthAt(r));
            end_ += 1u + width_;
        }
    }
    runKey_ = byteAt(runs - 1);
    runLength_ = lengthAt(runs - 1);
}

void FrameRecordBuilder::Finish() {
    if (runLength_ != 0) {
        PutRunInHand();
        runLength_ = 0;
    }
    record_.resize(end_);
}

void FrameRecordBuilder::PutRunInHand() {
    const std::array<std::uint8_t, 16> outputByte = outputByte_;
    RunWriter writer(*this, outputByte);
    writer.Reserve(1);
    writer.Put(runKey_, runLength_);
    writer.Close();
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
