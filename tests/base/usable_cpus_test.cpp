// The CPUs the process may use: the quotas of control groups as their files
// give them, the process's group as /proc/self/cgroup names it, the walk up
// a hierarchy of groups (a folder made to look like one), and the count of
// a process whose affinity mask is cut down.
#include "conversion/base/usable_cpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/pinned_child.h"
#include "support/temp_dir.h"

namespace framerun {
namespace {

TEST(UsableCpus, CpuMaxGivesItsQuotaOverItsPeriodRoundedUp) {
    const struct {
        std::string_view text;
        std::optional<int> cpus;
    } cases[] = {
        {"max 100000", std::nullopt},
        {"max 100000\n", std::nullopt},
        {"200000 100000", 2},
        {"200000 100000\n", 2},
        {"150000 100000", 2},
        {"150000 100000\n", 2},
        {"100000 100000\n", 1},
        {"50000 100000\n", 1},
        {"1000 100000\n", 1},
        {"1500000 100000\n", 15},
        {"25000 10000\n", 3},
        {"9223372036854775807 1\n", INT_MAX},
        // Malformed: no limit read from it.
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"max", std::nullopt},
        {"200000", std::nullopt},
        {"200000\n", std::nullopt},
        {"200000 0\n", std::nullopt},
        {"200000 -100000\n", std::nullopt},
        {"-200000 100000\n", std::nullopt},
        {"2e5 100000\n", std::nullopt},
        {"200000 100000 7\n", std::nullopt},
        {"200000 100000x\n", std::nullopt},
        {"two 100000\n", std::nullopt},
        {"max max\n", std::nullopt},
        {"99999999999999999999 100000\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CpusOfCpuMax(c.text), c.cpus) << "'" << c.text << "'";
    }
}

TEST(UsableCpus, CfsQuotaGivesItsQuotaOverItsPeriodRoundedUp) {
    const struct {
        std::string_view quota;
        std::string_view period;
        std::optional<int> cpus;
    } cases[] = {
        {"-1\n", "100000\n", std::nullopt},
        {"200000\n", "100000\n", 2},
        {"150000\n", "100000\n", 2},
        {"50000\n", "100000\n", 1},
        {"250000", "100000", 3},
        // Malformed or missing (a file that could not be read is empty).
        {"", "100000\n", std::nullopt},
        {"200000\n", "", std::nullopt},
        {"200000\n", "0\n", std::nullopt},
        {"lots\n", "100000\n", std::nullopt},
        {"200000 100000\n", "100000\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CpusOfCfsQuota(c.quota, c.period), c.cpus)
            << "'" << c.quota << "' '" << c.period << "'";
    }
}

TEST(UsableCpus, TheProcessGroupIsTheEntryOfItsHierarchy) {
    // A system with both hierarchies, as /proc/self/cgroup shows it.
    constexpr std::string_view kHybrid =
        "9:name=systemd:/init.scope\n"
        "4:cpuacct:/acct\n"
        "3:cpu,cpuacct:/docker/abc\n"
        "2:cpuset:/set\n"
        "0::/unified/x\n";
    const struct {
        const char* name;
        std::string_view content;
        std::string_view controller;
        std::optional<std::string> path;
    } cases[] = {
        {"v2 alone", "0::/user.slice/session-2.scope\n", "", "/user.slice/session-2.scope"},
        {"v2 alone, no line end", "0::/", "", "/"},
        {"v2 alone, v1 asked", "0::/user.slice\n", "cpu", std::nullopt},
        {"hybrid, v2", kHybrid, "", "/unified/x"},
        {"hybrid, v1 cpu among others", kHybrid, "cpu", "/docker/abc"},
        {"hybrid, v1 cpuset", kHybrid, "cpuset", "/set"},
        {"a controller whose name begins another's", "4:cpuacct:/acct\n", "cpu", std::nullopt},
        {"a named hierarchy", "1:name=systemd:/\n", "cpu", std::nullopt},
        {"colons in the path", "0::/a:b:c\n", "", "/a:b:c"},
        {"v1 cpu alone", "7:cpu:/limited\n", "cpu", "/limited"},
        {"empty", "", "", std::nullopt},
        {"no path", "0::\n", "", std::nullopt},
        {"no colons", "garbage\n", "", std::nullopt},
        {"one colon", "0:/x\n", "", std::nullopt},
        {"a relative path", "0::x\n", "", std::nullopt},
        {"another hierarchy with no controllers", "5::/x\n", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CgroupOf(c.content, c.controller), c.path) << c.name;
    }
}

// A hierarchy of groups laid out in the test's folder as the kernel shows
// one: a folder a group, its limits in files.
class UsableCpusCgroupTree : public ::testing::Test {
  protected:
    testkit::TempDir dir_;
    void Group(const std::string& path, const std::string& file, const std::string& content) {
        std::filesystem::create_directories(dir_.Path() / path);
        dir_.Write(path + "/" + file,
                   {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    }
};

TEST_F(UsableCpusCgroupTree, V2TheLeastLimitFromTheGroupUpToTheRoot) {
    Group("root", "cgroup.controllers", "cpu memory\n");  // the root has no cpu.max
    Group("root/a", "cpu.max", "300000 100000\n");
    Group("root/a/b", "cpu.max", "max 100000\n");
    Group("root/a/b/c", "cpu.max", "150000 100000\n");
    Group("root/a/b/c/d", "cpu.max", "800000 100000\n");
    Group("root/tight", "cpu.max", "100000 100000\n");
    Group("root/tight/loose", "cpu.max", "400000 100000\n");
    Group("root/broken", "cpu.max", "garbage\n");
    Group("root/free", "cpu.max", "max 100000\n");
    const struct {
        std::string_view path;
        std::optional<int> cpus;
    } cases[] = {
        {"/", std::nullopt},
        {"/a", 3},
        {"/a/b", 3},
        {"/a/b/c", 2},
        {"/a/b/c/d", 2},
        {"/a/b/c/", 2},
        {"/a/b/c/not/there", 2},
        {"/tight/loose", 1},
        {"/broken", std::nullopt},
        {"/free", std::nullopt},
        {"/not-there", std::nullopt},
        {"/../a", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CgroupCpuLimit(dir_.Path() / "root", c.path, CgroupVersion::V2), c.cpus)
            << c.path;
    }
}

TEST_F(UsableCpusCgroupTree, V1TheLeastQuotaFromTheGroupUpToTheRoot) {
    Group("cpu", "cpu.cfs_quota_us", "-1\n");
    Group("cpu", "cpu.cfs_period_us", "100000\n");
    Group("cpu/docker", "cpu.cfs_quota_us", "-1\n");
    Group("cpu/docker", "cpu.cfs_period_us", "100000\n");
    Group("cpu/docker/abc", "cpu.cfs_quota_us", "250000\n");
    Group("cpu/docker/abc", "cpu.cfs_period_us", "100000\n");
    Group("cpu/half", "cpu.cfs_quota_us", "50000\n");
    // cpu.max means nothing in a v1 hierarchy.
    Group("cpu/docker/abc/v2-file", "cpu.max", "100000 100000\n");
    const struct {
        std::string_view path;
        std::optional<int> cpus;
    } cases[] = {
        {"/", std::nullopt},         // -1: no limit
        {"/docker", std::nullopt},   // nor here
        {"/docker/abc", 3},          // 250000 / 100000
        {"/docker/abc/v2-file", 3},  // its cpu.max not read
        {"/half", std::nullopt},     // a quota without its period
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CgroupCpuLimit(dir_.Path() / "cpu", c.path, CgroupVersion::V1), c.cpus) << c.path;
    }
}

// A process whose affinity mask holds fewer CPUs than the machine has counts
// those; a quota on the test's own group, if any, holds both to it alike.
TEST(UsableCpus, AProcessPinnedToSomeCpusCountsThose) {
    const int here = UsableCpuCount();
    EXPECT_GE(here, 1);
    EXPECT_LE(here, testkit::CpusOfThisProcess());
    for (const int cpus : {1, 2, 3}) {
        const std::optional<int> counted =
            testkit::RunOnCpus(cpus, [] { return UsableCpuCount(); });
        if (!counted) {
            continue;  // the test itself may not run on that many
        }
        EXPECT_EQ(*counted, std::min(cpus, here)) << cpus << " CPUs";
    }
}

}  // namespace
}  // namespace framerun
