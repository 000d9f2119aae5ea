/*
 * Workers claim runs of consecutive frames under one mutex, produce them unlocked, then wait until
 * nextToConsume_ reaches their run's first frame and consume the run themselves. Advancing
 * nextToConsume_ both passes the turn on and opens the window for new claims. A failure or stop
 * takes effect at its frame's turn and sets ended_, on which waiting workers leave; Finish reports
 * the outcome once working_ is 0.
 */
#include "conversion/job/frame_pipeline.h"

#include <algorithm>
#include <utility>

namespace framerun::job {

using frame_run::FrameRecordBytes;

FramePipeline::FramePipeline(std::int64_t count, const Shape& shape,
                             const ProducerFactory& makeProducer, Consumer consume,
                             const std::atomic<bool>* stop)
    : count_(count),
      claim_(std::max<std::int64_t>(1, shape.claim)),
      window_(std::max(claim_, shape.window)),
      consume_(std::move(consume)),
      stop_(stop) {
    workers_.reserve(static_cast<std::size_t>(shape.workers));
    for (int i = 0; i < shape.workers; ++i) {
        {
            // Workers started earlier may already be leaving and lowering working_, so the count
            // needs the lock.
            const std::lock_guard lock(mutex_);
            ++working_;
        }
        workers_.emplace_back([this, produce = makeProducer()] { Work(produce); });
    }
}

FramePipeline::~FramePipeline() {
    {
        const std::lock_guard lock(mutex_);
        // A worker still producing finishes its claim, then drops it unconsumed.
        ended_ = true;
    }
    moved_.notify_all();
    workers_.clear();  // joins
}

bool FramePipeline::Finish() {
    std::unique_lock lock(mutex_);
    workerLeft_.wait(lock, [this] { return working_ == 0; });
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    return !stopped_;
}

void FramePipeline::Work(const Producer& produce) {
    // Kept from claim to claim, so that their memory serves later frames.
    std::vector<FrameRecordBytes> records;
    std::vector<std::exception_ptr> failures;
    std::unique_lock lock(mutex_);
    for (;;) {
        moved_.wait(lock, [this] {
            return ended_ || nextToClaim_ >= count_ || nextToClaim_ < nextToConsume_ + window_;
        });
        if (ended_ || nextToClaim_ >= count_) {
            break;
        }
        const std::int64_t first = nextToClaim_;
        // The window can cut a claim short: with claim_ 4, window_ 6 and nothing consumed, the
        // first worker takes frames 0 to 3 and the second only 4 and 5.
        const std::int64_t n = std::min({claim_, count_ - first, nextToConsume_ + window_ - first});
        nextToClaim_ += n;
        lock.unlock();

        const auto frames = static_cast<std::size_t>(n);
        if (records.size() < frames) {
            records.resize(frames);
        }
        failures.assign(frames, nullptr);
        for (std::size_t k = 0; k < frames; ++k) {
            try {
                records[k].clear();
                produce(first + static_cast<std::int64_t>(k), records[k]);
            } catch (...) {
                // Held until the frame's turn, so that the frames before it are still consumed.
                failures[k] = std::current_exception();
            }
        }

        // The claims are consumed in the order they were made: this one's
        // turn comes when the frames before it are all consumed.
        lock.lock();
        moved_.wait(lock, [&] { return ended_ || nextToConsume_ == first; });
        if (ended_) {
            break;
        }
        // Consuming needs no lock: nextToConsume_ stays at first until this run is done, so no
        // other worker's turn can come.
        lock.unlock();
        std::exception_ptr failure;
        bool stopped = false;
        std::size_t k = 0;
        for (; k < frames; ++k) {
            if (stop_ != nullptr && stop_->load()) {
                stopped = true;
                break;
            }
            if (failures[k]) {
                failure = failures[k];
                break;
            }
            try {
                consume_(first + static_cast<std::int64_t>(k), records[k]);
            } catch (...) {
                failure = std::current_exception();
                break;
            }
        }
        lock.lock();
        nextToConsume_ = first + static_cast<std::int64_t>(k);
        if (failure || stopped) {
            ended_ = true;
            failure_ = failure;
            stopped_ = stopped;
        }
        moved_.notify_all();
    }
    // Both ways out of the loop hold the lock here.
    --working_;
    workerLeft_.notify_all();
}

}  // namespace framerun::job
