#include "framerun/dos_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "conversion/dos/dos_name.h"
#include "conversion/dos/named_file.h"
#include "conversion/dos/play_batch.h"
#include "conversion/dos/player_program.h"
#include "framerun/failures.h"
#include "framerun/frame_run_reader.h"
#include "framerun/input_file.h"
#include "framerun/unique_fd.h"

namespace framerun::dos {
namespace {

using frame_run::FrameRunReader;

[[noreturn]] void Refuse(const std::string& message) {
    throw Exception(FailureKind::FileRefused, message);
}

std::string SizeText(std::uint16_t width, std::uint16_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

struct CheckedClip {
    frame_run::FrameRunHeader header;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
};

// Reads the file through: a damaged one, or one whose picture the player
// cannot show, is refused.
CheckedClip CheckClip(InputFile& input, const std::string& path) {
    FrameRunReader reader(input);
    // The first frame before the size: a file that is no frame-run file (a
    // picture's header read as a size) is refused as the reader finds it.
    const bool any = reader.Next().has_value();
    if (reader.Problem()) {
        Refuse(path + ": " + reader.Problem()->Message());
    }
    const frame_run::FrameRunHeader header = reader.Header();
    if (header.width > kPlayerMaxWidth || header.height > kPlayerMaxHeight) {
        Refuse(path + ": a picture of " + SizeText(header.width, header.height) +
               " is too large for FRPLAY (at most " +
               SizeText(kPlayerMaxWidth, kPlayerMaxHeightAnyAdapter) + ", or " +
               SizeText(kPlayerMaxWidth, kPlayerMaxHeight) + " on VGA)");
    }
    while (any && reader.Next()) {
    }
    if (reader.Problem()) {
        Refuse(path + ": " + reader.Problem()->Message());
    }
    return {header, reader.FramesRead(), reader.BytesRead()};
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return text;
}

// A name of the folder other than name that DOS takes for name (it knows
// no lower case): "play.bat" for PLAY.BAT. Empty when there is none. On a
// file system that knows no case either (a DOS floppy), that name is the
// file name leads to, which is no other file.
std::string OtherSpelling(int folder, const std::string& name, const std::string& folderPath) {
    struct stat named {};
    const bool exists = ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    const auto sameFile = [&](const std::string& other) {
        struct stat status {};
        return exists && ::fstatat(folder, other.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
               status.st_dev == named.st_dev && status.st_ino == named.st_ino;
    };
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(listing < 0 ? nullptr : ::fdopendir(listing),
                                                      ::closedir);
    if (!entries) {
        const int error = errno;
        if (listing >= 0) {
            ::close(listing);
        }
        throw FileReadError("cannot read " + folderPath + ": " + std::strerror(error));
    }
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string entryName = entry->d_name;
        if (entryName != name && Upper(entryName) == name && !sameFile(entryName)) {
            return entryName;
        }
    }
    return "";
}

// Each file's name in the folder: refused when it holds anything but the
// same bytes, or DOS would take another of the folder's names for it;
// written marks those to write.
void CheckNames(const std::string& folderPath, std::vector<FolderFile>& files,
                const std::vector<FileBytes>& contents) {
    const UniqueFd folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) {
        throw FileReadError("cannot read " + folderPath + ": " + std::strerror(errno));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i].name;
        const std::string path = (std::filesystem::path(folderPath) / name).string();
        switch (WhatNameHolds(folder.Get(), name, path, contents[i])) {
            case NameHolds::Nothing:
                files[i].written = true;
                break;
            case NameHolds::SameBytes:
                files[i].written = false;
                break;
            case NameHolds::OtherBytes:
                Refuse(path + " is there already with other bytes: nothing was written");
            case NameHolds::Link:
                Refuse(path + " is a symbolic link: nothing was written");
            case NameHolds::Other:
                Refuse(path + " is not a regular file: nothing was written");
        }
        const std::string other = OtherSpelling(folder.Get(), name, folderPath);
        if (!other.empty()) {
            Refuse((std::filesystem::path(folderPath) / other).string() +
                   " would be taken by DOS for " + name + ": nothing was written");
        }
    }
}

// Makes the folder when it is not there; whether it made it.
bool MakeFolder(const std::string& folderPath) {
    struct stat status {};
    if (::stat(folderPath.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            Refuse(folderPath + " is not a directory");
        }
        return false;
    }
    if (errno != ENOENT || ::mkdir(folderPath.c_str(), 0777) != 0) {
        throw Exception(FailureKind::Output,
                        "cannot create directory " + folderPath + ": " + std::strerror(errno));
    }
    return true;
}

}  // namespace

FolderWritten WriteFolder(const std::string& file, const std::string& folder,
                          const PlayOptions& options) {
    InputFile input(file, InputFile::Passes::Several);
    const CheckedClip clip = CheckClip(input, file);
    FolderWritten result;
    result.clipName = DosName(std::filesystem::path(file).filename().string());
    result.width = clip.header.width;
    result.height = clip.header.height;
    result.frames = clip.frames;
    result.needsVga = clip.header.height > kPlayerMaxHeightAnyAdapter;

    const std::string batch = PlayBatch(result.clipName, options);
    SpanSource player(PlayerProgram());
    SpanSource batchBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(batch.data()), batch.size()));
    const std::vector<FileBytes> contents = {
        {input, clip.bytes, file},
        {player, PlayerProgram().size(), kPlayerName},
        {batchBytes, batch.size(), kBatchName},
    };
    result.files = {{result.clipName, true}, {kPlayerName, true}, {kBatchName, true}};

    // A folder that was there is left as it was unless every name passes.
    result.folderMade = MakeFolder(folder);
    if (!result.folderMade) {
        CheckNames(folder, result.files, contents);
    }
    const auto unchanged = [&] {
        if (input.Changed()) {
            Refuse(file + ": it changed while it was read");
        }
    };
    for (std::size_t i = 0; i < result.files.size(); ++i) {
        if (result.files[i].written) {
            WriteNamed((std::filesystem::path(folder) / result.files[i].name).string(), contents[i],
                       i == 0 ? std::function<void()>(unchanged) : nullptr);
        }
    }
    return result;
}

}  // namespace framerun::dos
