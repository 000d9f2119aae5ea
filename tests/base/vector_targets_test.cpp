// The vector targets the program uses: names, the machine's targets and the
// cap FRAMERUN_VECTOR_TARGET puts on them. The test program applies the cap
// as the programs do, so in the runs of tests/CMakeLists.txt that set the
// variable these hold for each target in turn.
#include "framerun/vector_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace framerun {
namespace {

constexpr std::array<VectorTarget, 5> kAll = {VectorTarget::Avx3Dl, VectorTarget::Avx3,
                                              VectorTarget::Avx2, VectorTarget::Sse4,
                                              VectorTarget::Portable};

TEST(VectorTargets, NamesAreTakenInAnyCaseAndNothingElse) {
    struct Case {
        std::string_view name;
        std::optional<VectorTarget> target;
    };
    const Case cases[] = {
        {"avx3_dl", VectorTarget::Avx3Dl},
        {"AVX3_DL", VectorTarget::Avx3Dl},
        {"avx3", VectorTarget::Avx3},
        {"Avx2", VectorTarget::Avx2},
        {"sse4", VectorTarget::Sse4},
        {"portable", VectorTarget::Portable},
        {"PORTABLE", VectorTarget::Portable},
        {"", std::nullopt},
        {"avx", std::nullopt},
        {"avx2 ", std::nullopt},
        {"avx3dl", std::nullopt},
        {"avx512", std::nullopt},
        {"sse2", std::nullopt},
        {"scalar", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VectorTargetNamed(c.name), c.target) << "'" << c.name << "'";
    }
    for (const VectorTarget target : kAll) {
        EXPECT_EQ(VectorTargetNamed(NameOf(target)), target) << NameOf(target);
    }
}

// Best first, each one the machine runs, Portable last, none better than
// the cap, and the first the best the machine has within it.
TEST(VectorTargets, RunnableTargetsAreTheMachinesWithinTheCap) {
    const auto& runnable = RunnableTargets();
    ASSERT_FALSE(runnable.empty());
    EXPECT_EQ(runnable.back(), VectorTarget::Portable);
    for (std::size_t i = 1; i < runnable.size(); ++i) {
        EXPECT_LT(runnable[i - 1], runnable[i]);
    }
    const std::optional<VectorTarget> cap = CappedTarget();
    std::optional<VectorTarget> best;
    for (const VectorTarget target : kAll) {
        const bool within = !cap || target >= *cap;
        const bool listed = std::find(runnable.begin(), runnable.end(), target) != runnable.end();
        EXPECT_EQ(listed, within && MachineRuns(target)) << NameOf(target);
        if (!best && within && MachineRuns(target)) {
            best = target;
        }
    }
    EXPECT_EQ(runnable.front(), best);
    EXPECT_TRUE(MachineRuns(VectorTarget::Portable));
}

}  // namespace
}  // namespace framerun
