/*
 * Runs a group of threads through repeated rounds and checks how a round shares out its parts,
 * waits for them and passes on a failure. The lambdas record what happened in atomics owned by the
 * test, and the checks read them once Run has come back.
 */
#include "conversion/base/worker_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace framerun {
namespace {

TEST(WorkerGroup, EveryPartRunsOnceARoundAndTheRoundEndsWithAllOfThem) {
    for (const unsigned size : {0u, 1u, 2u, 5u}) {
        WorkerGroup group(size);
        // A group asked for 0 threads still has one part, so the expected count is 1 for sizes 0
        // and 1 alike.
        const unsigned parts = size == 0 ? 1 : size;
        ASSERT_EQ(group.Size(), parts);
        for (int round = 0; round < 200; ++round) {
            std::vector<std::atomic<int>> calls(parts);
            std::atomic<unsigned> seenParts{0};
            const auto caller = std::this_thread::get_id();
            std::atomic<bool> zeroOnCaller{false};
            group.Run([&](unsigned part, unsigned total) {
                calls.at(part).fetch_add(1);
                seenParts.store(total);
                if (part == 0) {
                    // Part 0 is expected on the thread that called Run, which is why the id is
                    // taken outside the lambda.
                    zeroOnCaller.store(std::this_thread::get_id() == caller);
                }
            });
            for (unsigned k = 0; k < parts; ++k) {
                ASSERT_EQ(calls[k].load(), 1) << "size " << size << " part " << k;
            }
            ASSERT_EQ(seenParts.load(), parts);
            ASSERT_TRUE(zeroOnCaller.load());
        }
    }
}

TEST(WorkerGroup, PartsRunAtOnce) {
    // Each part waits for all the others: this ends only when they run at
    // the same time.
    WorkerGroup group(4);
    std::atomic<unsigned> arrived{0};
    group.Run([&](unsigned, unsigned parts) {
        arrived.fetch_add(1);
        while (arrived.load() < parts) {
            std::this_thread::yield();
        }
    });
    EXPECT_EQ(arrived.load(), 4u);
}

TEST(WorkerGroup, AFailureIsRaisedAfterEveryPartAndTheGroupGoesOn) {
    WorkerGroup group(3);
    // Part 0 fails on the calling thread, then part 2, the last one; the same group serves both
    // rounds.
    for (const unsigned failing : {0u, 2u}) {
        std::atomic<int> done{0};
        EXPECT_THROW(group.Run([&](unsigned part, unsigned) {
            if (part == failing) {
                throw std::runtime_error("part failed");
            }
            done.fetch_add(1);
        }),
                     std::runtime_error);
        // With one of three parts throwing, the other 2 must have finished before Run raised the
        // error.
        EXPECT_EQ(done.load(), 2);
    }
    std::atomic<int> after{0};
    group.Run([&](unsigned, unsigned) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 3);
}

}  // namespace
}  // namespace framerun
