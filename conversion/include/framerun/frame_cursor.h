// A cursor over the frames of a frame-run file for playing them: the frame
// being shown, and steps forward and back. `framerun play` plays through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "framerun/byte_source.h"
#include "framerun/frame_run_reader.h"

namespace framerun::readback {

// The frame being shown and a short history of the frames before it, over a
// forward-only reader, so that a step back is usually free; a step back past
// the history reads the file again from its start. Memory is bounded by the
// history, whatever the number of frames. Each frame holds its own bytes,
// so what is shown never changes with the file.
class FrameCursor {
  public:
    static constexpr std::size_t kHistory = 64;

    // source must outlive the cursor and be readable from its start again.
    explicit FrameCursor(ByteSource& source);

    const frame_run::FrameRunHeader& Header() const noexcept { return reader_.Header(); }
    // The frame being shown; none before the first Forward.
    const frame_run::FrameRecord* Current() const noexcept;

    // To the next frame. False at the end of the file or at a problem
    // (Problem() tells), the frame shown staying as it is.
    bool Forward();
    // To the frame before. False at the first frame.
    bool Back();
    // Back to before the first frame, as at the start.
    void Restart();
    const std::optional<frame_run::ReadProblem>& Problem() const noexcept {
        return reader_.Problem();
    }
    // The most frames seen, and whether that is all the file has.
    std::uint64_t FramesKnown() const noexcept { return framesKnown_; }
    bool EndKnown() const noexcept { return endKnown_; }

  private:
    ByteSource& source_;
    frame_run::FrameRunReader reader_;
    std::deque<frame_run::FrameRecord> history_;
    std::size_t position_ = 0;  // of the frame shown in history_
    std::uint64_t framesKnown_ = 0;
    bool endKnown_ = false;
};

}  // namespace framerun::readback
