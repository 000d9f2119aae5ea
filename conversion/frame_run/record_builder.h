// Builds a frame record from the pixels of a frame as they come, a row or a
// whole plane at a time: runs continue across the pieces, and the counter
// width grows as longer runs turn up, so the longest run need not be known
// ahead.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "conversion/base/layers.h"
#include "conversion/bmp/key_changes.h"
#include "conversion/frame_run/format.h"
#include "conversion/frame_run/frame_record_bytes.h"
#include "conversion/frame_run/run_store.h"
#include "framerun/palette.h"

namespace framerun::frame_run {

// Runs are maximal stretches of equal colour values, not of equal table
// entries: a frame with its own table may hold one colour twice. key maps
// each entry to the first entry of the same colour; outputByte is the byte
// written for an entry: the index of its colour in the palette the frames are
// reduced to (ColourToIndex).
struct RunKeys {
    std::array<std::uint8_t, 16> key{};
    std::array<std::uint8_t, 16> outputByte{};
    bool identity = true;  // every entry is its own key
};

RunKeys MakeRunKeys(const std::array<colour::Colour, 16>& table,
                    colour::Palette palette = colour::Palette::Format);

class FrameRecordBuilder {
  public:
    // Appends one frame record to record. outputByte: the byte written for
    // each key.
    FrameRecordBuilder(FrameRecordBytes& record, const std::array<std::uint8_t, 16>& outputByte);
    FrameRecordBuilder(const FrameRecordBuilder&) = delete;
    FrameRecordBuilder& operator=(const FrameRecordBuilder&) = delete;

    // The next pixels of the frame in row order, as keys (below 16).
    void Add(std::span<const std::uint8_t> keys);
    // The next row of the frame, told by where its key changes.
    void AddChanges(const bmp::KeyChangesView& row);
    void AddChanges(const bmp::KeyChanges& row) { AddChanges(row.View()); }
    // count more pixels of key.
    void AddRepeated(std::uint8_t key, std::uint64_t count);
    // The next pixels as a piece of record that another builder made of
    // them, finished: the same bytes as adding those pixels here. Both
    // builders write every key as itself. The piece's runs are copied as
    // they were written where its counters are as wide as these (start the
    // other builder with WidenTo(Width())), and rewritten where they are
    // narrower; its first run continues the run in hand where it has its
    // colour. Lets threads build the pieces of one frame's record at once.
    void AddPiece(std::span<const std::uint8_t> piece);
    // The width of the counters written so far, and counters of at least
    // width (1, 2 or 4) from here on.
    std::uint8_t Width() const noexcept { return width_; }
    void WidenTo(std::uint8_t width) {
        if (width > width_) {
            Widen(width);
        }
    }

    // Writes the run in hand and trims the record to its size. A frame
    // without pixels gets the counter width byte 1 and no run record.
    void Finish();

    // The most bytes one run record takes.
    static constexpr std::size_t kMaxRunRecord = 1 + 4;

  private:
    static constexpr std::size_t kGrowStep = 64 * 1024;

    // Writes run records: the one place that makes room for them and widens
    // the counters when a run is too long for them.
    class RunWriter;

    // Writes the run in hand.
    void PutRunInHand();
    // Makes the record at least need bytes long.
    void Grow(std::size_t need);
    // Rewrites the runs written so far with counters of width bytes.
    void Widen(std::uint8_t width);

    FrameRecordBytes& record_;
    const std::array<std::uint8_t, 16> outputByte_;
    const bool keysAreBytes_;  // every key is written as itself
    const StoreRunsFunction storeRuns_;
    std::size_t start_;  // where this frame's record begins
    std::size_t end_;    // where the next run record goes
    std::uint8_t width_ = 1;
    std::uint64_t widthLimit_ = LongestRunFor(1);  // the longest run width_ can take
    std::uint8_t runKey_ = 0;
    std::uint64_t runLength_ = 0;  // 0 before the first pixel
};

}  // namespace framerun::frame_run
