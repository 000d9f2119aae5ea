/*
 * Steps back and forth through the frames of a run over a reader that is only asked for the next
 * frame. The latest records stay in history_, with position_ marking the current one, and a step
 * back past them rereads from the start.
 */
#include "framerun/frame_cursor.h"

#include <algorithm>

namespace framerun::readback {

using frame_run::FrameRecord;
using frame_run::FrameRunReader;

FrameCursor::FrameCursor(ByteSource& source) : source_(source), reader_(source) {}

const FrameRecord* FrameCursor::Current() const noexcept {
    return history_.empty() ? nullptr : &history_[position_];
}

bool FrameCursor::Forward() {
    if (position_ + 1 < history_.size()) {
        ++position_;
        return true;
    }
    std::optional<FrameRecord> next = reader_.Next();
    if (!next) {
        // Stays true once set, also across Restart. A read that failed with a problem does not
        // count as the end.
        endKnown_ = endKnown_ || !reader_.Problem();
        return false;
    }
    framesKnown_ = std::max(framesKnown_, next->Number());
    history_.push_back(*next);
    if (history_.size() > kHistory) {
        history_.pop_front();
    }
    position_ = history_.size() - 1;
    return true;
}

bool FrameCursor::Back() {
    if (position_ > 0) {
        --position_;
        return true;
    }
    if (history_.empty() || history_.front().Number() <= 1) {
        return false;
    }
    // Past the history: read again from the start up to the frame before.
    const std::uint64_t wanted = history_.front().Number() - 1;
    // If the oldest record kept is frame 41, frames 1 to 40 are read again and 40 becomes current.
    Restart();
    while (Forward() && history_.back().Number() < wanted) {
    }
    return true;
}

void FrameCursor::Restart() {
    reader_ = FrameRunReader(source_);
    history_.clear();
    position_ = 0;
}

}  // namespace framerun::readback
