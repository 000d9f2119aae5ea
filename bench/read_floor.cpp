// The least time to read a series of frame files: each file FIRST..LAST
// (N.bmp in the current folder, as the converter names them) read whole into
// a buffer reused by its thread, on T threads taking files in turn. Prints the
// wall time in seconds.
//
//   framerun-read-floor [--threads T] [--repeat R] [--write BYTES] FIRST LAST
//   framerun-read-floor --evict FIRST LAST
//
// T defaults to one thread per CPU the process may use (its affinity mask
// and CPU quota: base/usable_cpus.h), as a conversion does; with R above one
// the least time of R passes is printed. --write adds writing BYTES to a new
// file (read-floor.out in the current folder, removed after) in 64 KiB writes,
// on a thread of its own while the frames are read, as a conversion writes its
// records: the floor of a conversion's file work, reading and writing. --evict times nothing: it
// drops the frame files from the page cache (written back first), so that the next read comes from
// the disk.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "conversion/base/usable_cpus.h"

namespace {

int Usage() {
    std::fprintf(
        stderr,
        "usage: framerun-read-floor [--threads T] [--repeat R] [--write BYTES] FIRST LAST\n"
        "       framerun-read-floor --evict FIRST LAST\n");
    return 2;
}

// Reads every file of the series once; false when one cannot be read.
bool ReadAll(long first, long last, int threads) {
    std::atomic<long> next{first};
    std::atomic<bool> ok{true};
    const auto work = [&] {
        std::vector<char> buffer(1 << 20);
        for (long n = next++; n <= last; n = next++) {
            const std::string path = std::to_string(n) + ".bmp";
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ok = false;
                return;
            }
            const off_t size = ::lseek(fd, 0, SEEK_END);
            if (size >= 0 && static_cast<std::size_t>(size) >= buffer.size()) {
                buffer.resize(static_cast<std::size_t>(size) + 1);  // the last read sees the end
            }
            std::size_t done = 0;
            for (;;) {
                const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                            static_cast<off_t>(done));
                if (got < 0) {
                    ok = false;
                    break;
                }
                if (got == 0) {
                    break;
                }
                done += static_cast<std::size_t>(got);
                if (done == buffer.size()) {
                    buffer.resize(buffer.size() * 2);
                }
            }
            ::close(fd);
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) {
        pool.emplace_back(work);
    }
    work();
    for (auto& th : pool) {
        th.join();
    }
    return ok;
}

// Writes bytes zero bytes to a new file and removes it; false on a failure.
bool WriteOut(long long bytes) {
    const char* const name = "read-floor.out";
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> block(64 * 1024);
    bool ok = true;
    for (long long left = bytes; left > 0 && ok;) {
        const auto ask = static_cast<std::size_t>(
            std::min<long long>(left, static_cast<long long>(block.size())));
        const ssize_t put = ::write(fd, block.data(), ask);
        ok = put > 0;
        left -= put > 0 ? put : 0;
    }
    ok = ::close(fd) == 0 && ok;
    ::unlink(name);
    return ok;
}

// Drops every frame file from the page cache; false when one cannot be
// opened.
bool Evict(long first, long last) {
    for (long n = first; n <= last; ++n) {
        const std::string path = std::to_string(n) + ".bmp";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = framerun::UsableCpuCount();
    int repeat = 1;
    long long write = 0;
    bool evict = false;
    std::vector<long> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
        } else if (arg == "--write" && i + 1 < argc) {
            write = std::atoll(argv[++i]);
        } else if (arg == "--evict") {
            evict = true;
        } else {
            char* end = nullptr;
            operands.push_back(std::strtol(arg.c_str(), &end, 10));
            if (end == arg.c_str() || *end != '\0') {
                return Usage();
            }
        }
    }
    if (operands.size() != 2 || threads < 1 || repeat < 1 || write < 0 ||
        operands[0] > operands[1]) {
        return Usage();
    }
    if (evict) {
        if (!Evict(operands[0], operands[1])) {
            std::fprintf(stderr, "framerun-read-floor: cannot open a frame file\n");
            return 1;
        }
        return 0;
    }
    double best = 1e30;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // The output written on a thread of its own while the frames are
        // read, as a conversion writes its records.
        bool wrote = true;
        std::thread writer;
        if (write > 0) {
            writer = std::thread([&wrote, write] { wrote = WriteOut(write); });
        }
        const bool read = ReadAll(operands[0], operands[1], threads);
        if (writer.joinable()) {
            writer.join();
        }
        if (!read) {
            std::fprintf(stderr, "framerun-read-floor: cannot read a frame file\n");
            return 1;
        }
        if (!wrote) {
            std::fprintf(stderr, "framerun-read-floor: cannot write read-floor.out\n");
            return 1;
        }
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    std::printf("%.6f\n", best);
    return 0;
}
