// A temporary folder that a test works in: it becomes the current directory
// for the test's lifetime and is removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace framerun::testing {

class FrameDir {
  public:
    FrameDir();
    ~FrameDir();
    FrameDir(const FrameDir&) = delete;
    FrameDir& operator=(const FrameDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    void Write(const std::string& name, std::span<const std::uint8_t> bytes) const;
    std::vector<std::uint8_t> Read(const std::string& name) const;

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace framerun::testing
