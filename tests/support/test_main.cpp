// The test program's start: the vector targets capped as the programs cap
// them (base/vector_targets.h), so that a run with FRAMERUN_VECTOR_TARGET
// set holds the code of that target to the same results. A run that asks
// for a target this machine lacks would only repeat a lower one's, and is
// skipped instead, with the reason.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framerun/vector_targets.h"

namespace {

class MissingTarget : public ::testing::Environment {
  public:
    explicit MissingTarget(std::string reason) : reason_(std::move(reason)) {}
    void SetUp() override { GTEST_SKIP() << reason_; }

  private:
    std::string reason_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::string problem = framerun::CapVectorTargets(); !problem.empty()) {
        std::cerr << "framerun_tests: " << problem << "\n";
        return 2;
    }
    if (const std::optional<framerun::VectorTarget> cap = framerun::CappedTarget();
        cap && !framerun::MachineRuns(*cap)) {
        // GoogleTest takes the environment over.
        ::testing::AddGlobalTestEnvironment(
            std::make_unique<MissingTarget>("this machine lacks the vector target " +
                                            std::string(framerun::NameOf(*cap)) + " that " +
                                            framerun::kVectorTargetVariable + " asks for")
                .release());
    }
    return RUN_ALL_TESTS();
}
