#include "conversion/base/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace framerun {
namespace {

// Where the kernel's control group hierarchies are mounted: the unified
// (v2) one, and the v1 CPU controller's, on systems that still have it.
constexpr const char* kCgroupRoot = "/sys/fs/cgroup";
constexpr const char* kCgroupV1CpuRoot = "/sys/fs/cgroup/cpu";

// The text with the blanks and line ends around it taken off.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A whole decimal number (an optional minus sign, then digits), or nothing.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// A small file's whole content; empty when it cannot be read.
std::string Content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The limit the files of one control group set, if any.
std::optional<int> LimitOfGroup(const std::filesystem::path& group, CgroupVersion version) {
    if (version == CgroupVersion::V2) {
        return CpusOfCpuMax(Content(group / "cpu.max"));
    }
    return CpusOfCfsQuota(Content(group / "cpu.cfs_quota_us"),
                          Content(group / "cpu.cfs_period_us"));
}

struct CpuSetFree {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

// The CPUs of the process's affinity mask. The mask is asked for in a set
// large enough for the machine's CPUs, however many there are.
int AffinityCount() {
    for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 20); cpus *= 2) {
        const std::unique_ptr<cpu_set_t, CpuSetFree> set(CPU_ALLOC(cpus));
        if (set == nullptr) {
            break;
        }
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set.get());
        if (::sched_getaffinity(0, bytes, set.get()) == 0) {
            return std::max(1, CPU_COUNT_S(bytes, set.get()));
        }
        if (errno != EINVAL) {
            break;
        }
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

std::optional<int> CpusOfQuota(std::int64_t quota, std::int64_t period) {
    if (quota < 0 || period <= 0) {
        return std::nullopt;
    }
    const std::int64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<int>(std::clamp<std::int64_t>(cpus, 1, std::numeric_limits<int>::max()));
}

std::optional<int> CpusOfCpuMax(std::string_view text) {
    text = Trimmed(text);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view quota = text.substr(0, space);
    const std::optional<std::int64_t> period = WholeNumber(text.substr(space + 1));
    if (quota == "max" || !period) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> microseconds = WholeNumber(quota);
    if (!microseconds || *microseconds < 0) {
        return std::nullopt;
    }
    return CpusOfQuota(*microseconds, *period);
}

std::optional<int> CpusOfCfsQuota(std::string_view quota, std::string_view period) {
    const std::optional<std::int64_t> microseconds = WholeNumber(Trimmed(quota));
    const std::optional<std::int64_t> every = WholeNumber(Trimmed(period));
    if (!microseconds || !every) {
        return std::nullopt;
    }
    return CpusOfQuota(*microseconds, *every);
}

std::optional<std::string> CgroupOf(std::string_view procSelfCgroup, std::string_view controller) {
    while (!procSelfCgroup.empty()) {
        const std::size_t end = procSelfCgroup.find('\n');
        const std::string_view line = procSelfCgroup.substr(0, end);
        procSelfCgroup.remove_prefix(end == std::string_view::npos ? procSelfCgroup.size()
                                                                   : end + 1);
        // ID:CONTROLLERS:PATH, where the path may hold colons of its own.
        const std::size_t first = line.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        const std::string_view id = line.substr(0, first);
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/') {
            continue;
        }
        if (controller.empty()) {
            if (id == "0" && controllers.empty()) {
                return std::string(path);
            }
            continue;
        }
        while (!controllers.empty()) {
            const std::size_t comma = controllers.find(',');
            if (controllers.substr(0, comma) == controller) {
                return std::string(path);
            }
            controllers.remove_prefix(comma == std::string_view::npos ? controllers.size()
                                                                      : comma + 1);
        }
    }
    return std::nullopt;
}

std::optional<int> CgroupCpuLimit(const std::filesystem::path& root, std::string_view path,
                                  CgroupVersion version) {
    // The groups from the root down to the process's own. A path that climbs
    // out of the root (a group outside the one a namespace shows) leaves the
    // root alone.
    std::vector<std::filesystem::path> groups = {root};
    const std::filesystem::path relative = std::filesystem::path(path).relative_path();
    for (const std::filesystem::path& part : relative) {
        if (part == "..") {
            groups.resize(1);
            break;
        }
        if (!part.empty() && part != ".") {
            groups.push_back(groups.back() / part);
        }
    }
    std::optional<int> least;
    for (const std::filesystem::path& group : groups) {
        if (const std::optional<int> limit = LimitOfGroup(group, version)) {
            least = least ? std::min(*least, *limit) : *limit;
        }
    }
    return least;
}

int UsableCpuCount() {
    int cpus = AffinityCount();
    const std::string groups = Content("/proc/self/cgroup");
    const struct {
        const char* controller;
        const char* root;
        CgroupVersion version;
    } hierarchies[] = {
        {"", kCgroupRoot, CgroupVersion::V2},
        {"cpu", kCgroupV1CpuRoot, CgroupVersion::V1},
    };
    for (const auto& h : hierarchies) {
        if (const std::optional<std::string> path = CgroupOf(groups, h.controller)) {
            if (const std::optional<int> limit = CgroupCpuLimit(h.root, *path, h.version)) {
                cpus = std::min(cpus, *limit);
            }
        }
    }
    return cpus;
}

}  // namespace framerun
