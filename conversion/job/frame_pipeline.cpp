#include "conversion/job/frame_pipeline.h"

#include <algorithm>
#include <utility>

namespace framerun::job {

FramePipeline::FramePipeline(std::int64_t count, const Shape& shape,
                             const ProducerFactory& makeProducer)
    : count_(count),
      claim_(std::max<std::int64_t>(1, shape.claim)),
      window_(std::max(claim_, shape.window)) {
    workers_.reserve(static_cast<std::size_t>(shape.workers));
    for (int i = 0; i < shape.workers; ++i) {
        workers_.emplace_back([this, produce = makeProducer()] { Work(produce); });
    }
}

FramePipeline::~FramePipeline() {
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    room_.notify_all();
    workers_.clear();  // joins
}

void FramePipeline::Work(const Producer& produce) {
    std::vector<Slot> slots;
    std::unique_lock lock(mutex_);
    for (;;) {
        room_.wait(lock, [this] {
            return cancelled_ || nextToClaim_ >= count_ || nextToClaim_ < nextToTake_ + window_;
        });
        if (cancelled_ || nextToClaim_ >= count_) {
            return;
        }
        const std::int64_t first = nextToClaim_;
        const std::int64_t n = std::min({claim_, count_ - first, nextToTake_ + window_ - first});
        nextToClaim_ += n;
        slots.resize(static_cast<std::size_t>(n));
        for (Slot& slot : slots) {
            if (!spare_.empty()) {
                slot.record = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        lock.unlock();
        for (std::int64_t k = 0; k < n; ++k) {
            Slot& slot = slots[static_cast<std::size_t>(k)];
            try {
                slot.record.clear();
                produce(first + k, slot.record);
            } catch (...) {
                slot.failure = std::current_exception();
            }
        }
        lock.lock();
        for (std::int64_t k = 0; k < n; ++k) {
            done_.emplace(first + k, std::move(slots[static_cast<std::size_t>(k)]));
        }
        slots.clear();
        ready_.notify_one();  // only the writer waits for frames
    }
}

FrameRecordBytes FramePipeline::Take(std::int64_t i) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return done_.contains(i); });
    auto node = done_.extract(i);
    nextToTake_ = i + 1;
    lock.unlock();
    room_.notify_all();
    if (node.mapped().failure) {
        std::rethrow_exception(node.mapped().failure);
    }
    return std::move(node.mapped().record);
}

void FramePipeline::Recycle(FrameRecordBytes record) {
    const std::lock_guard lock(mutex_);
    spare_.push_back(std::move(record));
}

}  // namespace framerun::job
