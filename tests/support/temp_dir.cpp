/*
 * Gives a test its own folder: the constructor creates it under the system's temporary folder and
 * makes it the current directory, and the destructor goes back and deletes it. The file helpers
 * build their paths from the stored folder path, so they still work if a test changes directory.
 * As the current directory belongs to the whole process, two of these objects must end in the
 * reverse order of their creation.
 */
#include "support/temp_dir.h"

#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace framerun::testkit {
namespace {

namespace fs = std::filesystem;

// Gives the owner every permission on folder and, below it, on everything
// but symbolic links, so that all of it can be removed.
void MakeRemovable(const fs::path& folder) {
    std::error_code ignored;
    // Comes before the listing, since a folder without read and search permission cannot be
    // walked.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        // Looks at the link itself. Changing permissions through a link would alter its target,
        // which may lie outside the folder.
        const fs::file_status status = fs::symlink_status(entry.path(), ignored);
        if (fs::is_symlink(status)) {
            continue;
        }
        if (fs::is_directory(status)) {
            MakeRemovable(entry.path());
        } else {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

}  // namespace

TempDir::TempDir() : previous_(fs::current_path()) {
    // mkdtemp replaces the six X in place, so the string must be writable and holds the real name
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "framerun-test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    fs::current_path(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    // Must precede remove_all, as entries cannot be deleted from a folder that lacks write
    // permission.
    MakeRemovable(path_);
    fs::remove_all(path_, ignored);
}

std::string TempDir::FilePath(const std::string& name) const {
    return (path_ / name).string();
}

std::string TempDir::Write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    const std::string file = FilePath(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + name);
    }
    return file;
}

std::vector<std::uint8_t> TempDir::Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + name);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TempDir::ReadText(const std::string& name) const {
    const std::vector<std::uint8_t> bytes = Read(name);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so sorting is what makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace framerun::testkit
