// A temporary folder that a test works in: it becomes the current directory
// for the test's lifetime and is removed afterwards, whatever permissions the
// test left on it and on what it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace framerun::testkit {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The full path of name in the folder.
    std::string FilePath(const std::string& name) const;

    // Writes bytes to name, replacing what was there; returns its full path.
    std::string Write(const std::string& name, std::span<const std::uint8_t> bytes) const;
    std::vector<std::uint8_t> Read(const std::string& name) const;
    std::string ReadText(const std::string& name) const;

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// The names in a folder, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder);

}  // namespace framerun::testkit
