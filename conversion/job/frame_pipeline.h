// Loads, reduces and encodes the frames of a series on worker threads, and
// hands the frame records to the consumer strictly in frame order, one
// frame at a time, on the worker that made them: a record is written from
// the core whose cache holds it, and no thread waits to pass it on. A frame
// that fails ends the job in its place, so the consumer sees exactly the
// records before the first failure in frame order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "conversion/base/layers.h"
#include "conversion/frame_run/frame_record_bytes.h"

namespace framerun::job {

class FramePipeline {
  public:
    // Appends the record of frame i (0-based) to an empty record; may throw.
    using Producer = std::function<void(std::int64_t i, frame_run::FrameRecordBytes& record)>;
    // Makes the producer of one worker, which it keeps for all its frames.
    using ProducerFactory = std::function<Producer()>;
    // Takes the record of frame i, the next in order. May throw: the job
    // then ends with that failure. Calls never overlap, and each sees what
    // the ones before it did.
    using Consumer = std::function<void(std::int64_t i, const frame_run::FrameRecordBytes& record)>;

    struct Shape {
        int workers = 2;
        // Frames a worker takes on at a time and hands over together: more
        // than one for small frames, so that threads meet less often.
        std::int64_t claim = 1;
        // How far ahead of the next frame to consume the workers may be, in
        // frames; at least claim.
        std::int64_t window = 4;
    };

    // count frames, produced as shape says and handed to consume. When stop
    // is set, the job ends before the next frame in order, whether that
    // frame was made or failed.
    FramePipeline(std::int64_t count, const Shape& shape, const ProducerFactory& makeProducer,
                  Consumer consume, const std::atomic<bool>* stop = nullptr);
    // Ends the job after the frames in hand and waits for the workers.
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Waits until every frame was consumed or the job ended early; raises
    // the failure that ended it. Returns false when a stop ended it.
    bool Finish();

  private:
    void Work(const Producer& produce);

    const std::int64_t count_;
    const std::int64_t claim_;
    const std::int64_t window_;
    const Consumer consume_;
    const std::atomic<bool>* const stop_;
    std::mutex mutex_;
    // The next frame to consume moved on, or the job ended.
    std::condition_variable moved_;
    std::condition_variable workerLeft_;
    std::int64_t nextToClaim_ = 0;
    std::int64_t nextToConsume_ = 0;
    bool ended_ = false;  // a failure, a stop or the destructor ended the job
    bool stopped_ = false;
    std::exception_ptr failure_;
    int working_ = 0;
    std::vector<std::jthread> workers_;
};

}  // namespace framerun::job
