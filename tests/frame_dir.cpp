/*
 * Makes a uniquely named folder, enters it, and on destruction returns to the earlier directory
 * and deletes the folder with its contents. The current directory belongs to the whole process, so
 * nested instances must end in reverse order.
 */
#include "frame_dir.h"

#include <unistd.h>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace framerun::testing {

FrameDir::FrameDir() : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "framerun-test.XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so path_ can be set only after it succeeds.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    std::filesystem::current_path(path_);
}

FrameDir::~FrameDir() {
    // Failures are dropped here because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void FrameDir::Write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + name);
    }
}

std::vector<std::uint8_t> FrameDir::Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + name);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace framerun::testing
