// The folder for a DOS PC (a floppy, a hard disk or DOSBox) that `framerun
// dos` writes: FRPLAY.COM, the player; the frame-run file under an 8.3 name
// made from its own; and PLAY.BAT, which runs the player on it with the
// options chosen. Everything is checked before anything is written: the
// file read through (a damaged one is refused), its picture against the
// player's screens, and each name in the folder (a file of the same bytes
// is left as it is, anything else there refused). Each file is written
// under a new name and renamed into place, so no name ever shows part of a
// file.
//
// A header of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framerun/palette.h"

namespace framerun::dos {

// The largest pictures the player shows: 80 x 50 on every adapter (CGA, EGA,
// VGA), 80 x 100 on VGA alone.
inline constexpr std::uint16_t kPlayerMaxWidth = 80;
inline constexpr std::uint16_t kPlayerMaxHeight = 100;
inline constexpr std::uint16_t kPlayerMaxHeightAnyAdapter = 50;
// The rates the player takes (/FPS:n).
inline constexpr int kPlayerMaxFps = 1000;

// The names the folder's own files have.
inline constexpr const char* kPlayerName = "FRPLAY.COM";
inline constexpr const char* kBatchName = "PLAY.BAT";

// How PLAY.BAT runs the player.
struct PlayOptions {
    std::optional<int> fps;  // /FPS:n, 1 to kPlayerMaxFps; nothing: the player's default
    bool loop = false;       // /LOOP
    // Format: the format's colours, set on VGA; Rgbi: the adapter's own (/HW).
    colour::Palette palette = colour::Palette::Format;
};

// A file of the folder and whether this run wrote it.
struct FolderFile {
    std::string name;      // "CLIP.FRN"
    bool written = false;  // false: a file of the same bytes was there already
};

struct FolderWritten {
    std::string clipName;  // the frame-run file's 8.3 name
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint64_t frames = 0;
    // Taller than kPlayerMaxHeightAnyAdapter: shown on VGA alone.
    bool needsVga = false;
    bool folderMade = false;  // the folder did not exist before
    // In the order written: the frame-run file, FRPLAY.COM, PLAY.BAT (last,
    // so that it is there only once what it runs is).
    std::vector<FolderFile> files;
};

// Writes the folder for the frame-run file `file` into `folder`, made (one
// level, mode 0777 less the umask) when it does not exist. Raises
// framerun::Exception, of kind FileRead when the file cannot be read,
// FileRefused when the file is damaged or its picture too large for the
// player, or the folder is no folder or holds something else under one of
// the names, and Output when a file cannot be written; each message names
// the file, the folder or the name. Nothing is written before every check
// has passed.
FolderWritten WriteFolder(const std::string& file, const std::string& folder,
                          const PlayOptions& options);

}  // namespace framerun::dos
