// The `framerun` command line: parses the arguments, runs the job and turns
// its outcome into output and an exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace framerun::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// A stop by SIGINT or SIGTERM, and one by SIGHUP (the terminal gone): 128
// and the number of SIGINT, and of SIGHUP.
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitHangUp = 129;

// args excludes the program name. Returns the exit code.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progressToTerminal);

// An output stream buffer over a descriptor that keeps the errno of the
// first write that fails; from then on it drops what it is given. A
// descriptor in non-blocking mode is waited for, not given up on.
class DescriptorBuffer : public std::streambuf {
  public:
    explicit DescriptorBuffer(int fd);
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    // 0 while every write has succeeded.
    int Error() const noexcept { return error_; }

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    void Drain();

    int fd_;
    int error_ = 0;
    char buffer_[4096];
};

// The program: Run with standard output and standard error, then the check
// that all of standard output was written. A failed write there makes the
// run a failure (exit code 1 unless it failed already) with one line on
// stderr.
int Main(const std::vector<std::string>& args);

}  // namespace framerun::cli
