// How many CPUs the process can keep busy at once, which is what a pool of
// worker threads is sized by: not the machine's cores, of which a process
// pinned to a few (taskset, a cpuset) or held to a CPU quota (a container's
// CPU limit, a CI slot) may use only some. More threads than that only wait
// for each other's turns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/base/layers.h"

namespace framerun {

// The CPUs the process may run on at once, at least 1: those of its
// affinity mask, fewer where the CPU quota of its control group, or of one
// above it, gives it the time of fewer (the quota over its period, rounded
// up). Read anew at each call: a few small files.
int UsableCpuCount();

// The pieces of it, each on its own.

// The CPUs that quota microseconds of CPU time in every period of period
// microseconds keep busy: quota / period rounded up, at least 1. Nothing
// when quota is negative (no limit) or period is not above 0.
std::optional<int> CpusOfQuota(std::int64_t quota, std::int64_t period);

// The CPUs a cgroup v2 cpu.max file allows, from its content ("QUOTA
// PERIOD", or "max PERIOD" for no limit): nothing for no limit or for
// content that is not that.
std::optional<int> CpusOfCpuMax(std::string_view text);

// The CPUs a cgroup v1 CPU controller allows, from the contents of its
// cpu.cfs_quota_us ("-1" for no limit) and cpu.cfs_period_us files.
std::optional<int> CpusOfCfsQuota(std::string_view quota, std::string_view period);

// The process's control group in the content of /proc/self/cgroup, as a path
// from the root of its hierarchy: the cgroup v2 entry ("0::/PATH") when
// controller is empty, else the v1 entry whose controllers include
// controller ("4:cpu,cpuacct:/PATH"). Nothing when there is no such entry.
std::optional<std::string> CgroupOf(std::string_view procSelfCgroup, std::string_view controller);

enum class CgroupVersion : std::uint8_t { V1, V2 };

// The least number of CPUs that the control group at path (as CgroupOf
// gives it) and every group above it allow, in the hierarchy mounted at
// root: their cpu.max files (V2) or cpu.cfs_quota_us and cpu.cfs_period_us
// (V1). A folder or file that is not there sets no limit: a container may
// see its own group as the root of the hierarchy, where the path leads
// nowhere. Nothing when none sets one.
std::optional<int> CgroupCpuLimit(const std::filesystem::path& root, std::string_view path,
                                  CgroupVersion version);

}  // namespace framerun
