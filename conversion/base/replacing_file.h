// A file written under a new name beside its path and renamed over the path
// once complete: whatever had the name (a file, a link, a pipe) is replaced,
// never written through, and no part of the file is ever seen under the
// name. Unless Commit() succeeded, the destructor removes the new file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace framerun {

class ReplacingFile {
  public:
    explicit ReplacingFile(std::string path) : path_(std::move(path)) {}
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    const std::string& Path() const noexcept { return path_; }

    // Each returns 0, or the errno of the failure.
    // Creates the new file (".framerun-" and 16 random hexadecimal digits in
    // the path's folder); never opens an existing one.
    int Open() noexcept;
    // Writes bytes at offset, or after what was appended so far.
    int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) noexcept;
    int Append(std::span<const std::uint8_t> bytes) noexcept;
    // Closes the new file and gives it the path's name.
    int Commit() noexcept;

  private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace framerun
