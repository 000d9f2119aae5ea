/*
 * Turns a host file name into a DOS name by text work alone. DosName splits at the last dot, has
 * Kept filter and cut both parts, and fills in a default for a part left empty. Clashes then tests
 * the finished name, and a numbered tail replaces the end of the stem while it clashes.
 */
#include "conversion/dos/dos_name.h"

#include <algorithm>
#include <array>

#include "framerun/dos_folder.h"

namespace framerun::dos {
namespace {

constexpr std::size_t kStemLength = 8;
constexpr std::size_t kExtensionLength = 3;

// Besides letters and digits, the characters a DOS name may hold.
constexpr std::string_view kMarks = "!#$%&'()-@^_`{}~";

// Names DOS keeps for its devices, whatever extension follows them.
constexpr std::array<std::string_view, 23> kDevices = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",  "COM8",
    "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CLOCK$"};

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kMarks.find(c) != kMarks.npos;
}

// part in upper case, without what DOS does not allow, cut to most.
std::string Kept(std::string_view part, std::size_t most) {
    std::string kept;
    for (const char c : part) {
        const char upper = Upper(c);
        // The limit counts kept characters only, so dropped ones use up no room.
        if (Allowed(upper) && kept.size() < most) {
            kept += upper;
        }
    }
    return kept;
}

// A device clashes by its stem alone, the folder's own files only by the whole name.
bool Clashes(const std::string& stem, const std::string& extension) {
    const std::string name = stem + "." + extension;
    return std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end() ||
           name == kPlayerName || name == kBatchName;
}

}  // namespace

std::string DosName(std::string_view baseName) {
    const std::size_t dot = baseName.rfind('.');
    // Without a dot, dot is npos and the whole name is the stem.
    std::string stem = Kept(baseName.substr(0, dot), kStemLength);
    std::string extension =
        dot == std::string_view::npos ? "" : Kept(baseName.substr(dot + 1), kExtensionLength);
    if (stem.empty()) {
        stem = "CLIP";
    }
    if (extension.empty()) {
        extension = "FRN";
    }
    const std::string plain = stem;
    for (int number = 1; Clashes(stem, extension); ++number) {
        std::string tail = std::to_string(number);
        tail.insert(tail.begin(), '~');
        // Cut from plain, not from the last try, so tails never pile up: CLOCK$ becomes CLOCK$~1.
        stem = plain.substr(0, std::min(plain.size(), kStemLength - tail.size()));
        stem += tail;
    }
    return stem + "." + extension;
}

}  // namespace framerun::dos
