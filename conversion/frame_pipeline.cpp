/*
 * Workers claim frame numbers in ascending order, run their producers unlocked and park each
 * outcome in done_, where Take waits for its number. One mutex guards the shared state. Each Take
 * moves the window on, which lets workers claim more.
 */
#include "conversion/frame_pipeline.h"

#include <utility>

namespace framerun {

FramePipeline::FramePipeline(std::int64_t count, int workers, std::int64_t window,
                             const ProducerFactory& makeProducer)
    : count_(count), window_(window) {
    workers_.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        workers_.emplace_back([this, produce = makeProducer()] { Work(produce); });
    }
}

FramePipeline::~FramePipeline() {
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
    // The mutex is free by now, as workers need it to store their last slot and leave.
    workers_.clear();  // joins
}

void FramePipeline::Work(const Producer& produce) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] {
            // With window_ 4 and nextToTake_ 2, frames up to 5 can be claimed; 6 waits.
            return cancelled_ || nextToClaim_ >= count_ || nextToClaim_ < nextToTake_ + window_;
        });
        if (cancelled_ || nextToClaim_ >= count_) {
            return;
        }
        const std::int64_t i = nextToClaim_++;
        Slot slot;
        if (!spare_.empty()) {
            slot.record = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        try {
            // Clearing empties a recycled record but keeps its capacity.
            slot.record.clear();
            produce(i, slot.record);
        } catch (...) {
            // An exception leaving the thread would end the program, so Take rethrows it.
            slot.failure = std::current_exception();
        }
        lock.lock();
        done_.emplace(i, std::move(slot));
        // Take and the workers share changed_, so waking just one could miss the writer.
        changed_.notify_all();
    }
}

std::vector<std::uint8_t> FramePipeline::Take(std::int64_t i) {
    std::unique_lock lock(mutex_);
    nextToTake_ = i;
    changed_.notify_all();
    // A number already taken or not below count_ would wait forever.
    changed_.wait(lock, [&] { return done_.contains(i); });
    auto node = done_.extract(i);
    nextToTake_ = i + 1;
    lock.unlock();
    changed_.notify_all();
    if (node.mapped().failure) {
        std::rethrow_exception(node.mapped().failure);
    }
    return std::move(node.mapped().record);
}

void FramePipeline::Recycle(std::vector<std::uint8_t> record) {
    const std::lock_guard lock(mutex_);
    spare_.push_back(std::move(record));
}

}  // namespace framerun
