// Loads, reduces and encodes the frames of a series ahead of the writer, on
// worker threads, and hands the frame records over strictly in frame order.
// A frame that fails hands over its failure in its place, so the writer sees
// exactly the records before the first failure in frame order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "conversion/base/layers.h"
#include "conversion/frame_run/frame_record_bytes.h"

namespace framerun::job {

class FramePipeline {
  public:
    // Appends the record of frame i (0-based) to an empty record; may throw.
    using Producer = std::function<void(std::int64_t i, FrameRecordBytes& record)>;
    // Makes the producer of one worker, which it keeps for all its frames.
    using ProducerFactory = std::function<Producer()>;

    struct Shape {
        int workers = 2;
        // Frames a worker takes on at a time and hands over together: more
        // than one for small frames, so that threads meet less often.
        std::int64_t claim = 1;
        // How far ahead of the frame the writer takes next the workers may
        // be, in frames; at least claim.
        std::int64_t window = 4;
    };

    // count frames, produced as shape says.
    FramePipeline(std::int64_t count, const Shape& shape, const ProducerFactory& makeProducer);
    // Stops the workers after the frames in hand and waits for them.
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The record of frame i, the next in order; raises its failure instead.
    FrameRecordBytes Take(std::int64_t i);

    // Hands back a record taken and written, so that its memory serves a
    // later frame.
    void Recycle(FrameRecordBytes record);

  private:
    struct Slot {
        FrameRecordBytes record;
        std::exception_ptr failure;
    };
    void Work(const Producer& produce);

    const std::int64_t count_;
    const std::int64_t claim_;
    const std::int64_t window_;
    std::mutex mutex_;
    std::condition_variable ready_;  // a frame was handed over
    std::condition_variable room_;   // the writer moved on, or the job ends
    std::map<std::int64_t, Slot> done_;
    std::vector<FrameRecordBytes> spare_;  // recycled records
    std::int64_t nextToClaim_ = 0;
    std::int64_t nextToTake_ = 0;
    bool cancelled_ = false;
    std::vector<std::jthread> workers_;
};

}  // namespace framerun::job
