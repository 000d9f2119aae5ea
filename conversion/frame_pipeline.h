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

namespace framerun {

class FramePipeline {
  public:
    // Appends the record of frame i (0-based) to an empty record; may throw.
    using Producer = std::function<void(std::int64_t i, std::vector<std::uint8_t>& record)>;
    // Makes the producer of one worker, which it keeps for all its frames.
    using ProducerFactory = std::function<Producer()>;

    // count frames, produced by workers threads, at most window frames
    // ahead of the one the writer takes next.
    FramePipeline(std::int64_t count, int workers, std::int64_t window,
                  const ProducerFactory& makeProducer);
    // Stops the workers after the frames in hand and waits for them.
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The record of frame i, the next in order; raises its failure instead.
    std::vector<std::uint8_t> Take(std::int64_t i);

    // Hands back a record taken and written, so that its memory serves a
    // later frame.
    void Recycle(std::vector<std::uint8_t> record);

  private:
    struct Slot {
        std::vector<std::uint8_t> record;
        std::exception_ptr failure;
    };
    void Work(const Producer& produce);

    const std::int64_t count_;
    const std::int64_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::int64_t, Slot> done_;
    std::vector<std::vector<std::uint8_t>> spare_;  // recycled records
    std::int64_t nextToClaim_ = 0;
    std::int64_t nextToTake_ = 0;
    bool cancelled_ = false;
    std::vector<std::jthread> workers_;
};

}  // namespace framerun
