// The pipeline of worker threads: records reach the consumer once each, in
// frame order, whatever the shape; a failure ends the job at its frame with
// exactly the records before it; a stop ends it before the next frame; and
// no worker runs further ahead of the consumer than the window.
#include "conversion/job/frame_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace framerun::job {
namespace {

using frame_run::FrameRecordBytes;

// What the consumer saw, and how far ahead of it the workers ran.
struct Seen {
    std::mutex mutex;
    std::vector<std::int64_t> frames;
    std::atomic<std::int64_t> consumed = 0;
    std::atomic<std::int64_t> furthestAhead = 0;
};

// A producer whose record of frame i is its number, and that fails at
// failAt.
FramePipeline::ProducerFactory Producers(Seen& seen, std::int64_t failAt = -1) {
    return [&seen, failAt] {
        return [&seen, failAt](std::int64_t i, FrameRecordBytes& record) {
            const std::int64_t ahead = i - seen.consumed.load();
            std::int64_t furthest = seen.furthestAhead.load();
            while (ahead > furthest && !seen.furthestAhead.compare_exchange_weak(furthest, ahead)) {
            }
            if (i == failAt) {
                throw std::runtime_error("frame " + std::to_string(i));
            }
            record.resize(sizeof i);
            std::copy_n(reinterpret_cast<const std::uint8_t*>(&i), sizeof i, record.begin());
        };
    };
}

FramePipeline::Consumer Consumer(Seen& seen) {
    return [&seen](std::int64_t i, const FrameRecordBytes& record) {
        std::int64_t held = 0;
        std::copy_n(record.begin(), sizeof held, reinterpret_cast<std::uint8_t*>(&held));
        EXPECT_EQ(held, i);
        const std::lock_guard lock(seen.mutex);
        seen.frames.push_back(i);
        seen.consumed = i + 1;
    };
}

std::vector<std::int64_t> Upto(std::int64_t count) {
    std::vector<std::int64_t> frames(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        frames[static_cast<std::size_t>(i)] = i;
    }
    return frames;
}

const FramePipeline::Shape kShapes[] = {
    {1, 1, 1}, {2, 1, 2}, {2, 3, 12}, {4, 1, 4}, {4, 5, 40}, {3, 16, 16},
};

TEST(FramePipeline, EveryRecordOnceInFrameOrderWhateverTheShape) {
    for (const FramePipeline::Shape& shape : kShapes) {
        for (const std::int64_t count : {0, 1, 7, 200}) {
            SCOPED_TRACE(::testing::Message() << shape.workers << " workers, claim " << shape.claim
                                              << ", window " << shape.window << ": " << count);
            Seen seen;
            const FramePipeline::Consumer consume = Consumer(seen);
            // The first frame is taken slowly, so that the workers go as far
            // ahead as they may meanwhile.
            FramePipeline pipeline(
                count, shape, Producers(seen), [&](std::int64_t i, const FrameRecordBytes& record) {
                    if (i == 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    consume(i, record);
                });
            EXPECT_TRUE(pipeline.Finish());
            EXPECT_EQ(seen.frames, Upto(count));
            // A worker claims only frames within the window of the next
            // one to be consumed.
            EXPECT_LT(seen.furthestAhead.load(), std::max(shape.window, shape.claim));
        }
    }
}

TEST(FramePipeline, AFailureEndsTheJobAtItsFrameWithTheRecordsBefore) {
    for (const FramePipeline::Shape& shape : kShapes) {
        for (const std::int64_t failAt : {0, 1, 5, 99}) {
            SCOPED_TRACE(::testing::Message() << shape.workers << " workers, claim " << shape.claim
                                              << ": fails at " << failAt);
            Seen seen;
            FramePipeline pipeline(100, shape, Producers(seen, failAt), Consumer(seen));
            try {
                pipeline.Finish();
                ADD_FAILURE() << "no failure";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "frame " + std::to_string(failAt));
            }
            EXPECT_EQ(seen.frames, Upto(failAt));
        }
    }
}

TEST(FramePipeline, AConsumerThatFailsEndsTheJob) {
    for (const FramePipeline::Shape& shape : kShapes) {
        Seen seen;
        const FramePipeline::Consumer consume = Consumer(seen);
        FramePipeline pipeline(50, shape, Producers(seen),
                               [&](std::int64_t i, const FrameRecordBytes& record) {
                                   if (i == 20) {
                                       throw std::runtime_error("disk full");
                                   }
                                   consume(i, record);
                               });
        EXPECT_THROW(pipeline.Finish(), std::runtime_error);
        EXPECT_EQ(seen.frames, Upto(20));
    }
}

TEST(FramePipeline, AStopEndsTheJobBeforeTheNextFrame) {
    for (const FramePipeline::Shape& shape : kShapes) {
        Seen seen;
        std::atomic<bool> stop = false;
        const FramePipeline::Consumer consume = Consumer(seen);
        FramePipeline pipeline(
            100, shape, Producers(seen),
            [&](std::int64_t i, const FrameRecordBytes& record) {
                consume(i, record);
                if (i == 9) {
                    stop = true;
                }
            },
            &stop);
        EXPECT_FALSE(pipeline.Finish());
        EXPECT_EQ(seen.frames, Upto(10));
    }
}

}  // namespace
}  // namespace framerun::job
