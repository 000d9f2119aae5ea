// `framerun decode FILE OUTDIR [--first N]`: writes every frame of a
// frame-run file as a BMP file named by its number, so that `framerun
// convert` over them gives the file back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "conversion/frn_reader.h"

namespace framerun::cli {

inline constexpr std::int32_t kDefaultFirstFrame = 10000;

struct DecodeResult {
    std::uint64_t framesWritten = 0;
    // The problem the frames written end at; nothing when the file was read
    // to its end.
    std::optional<ReadProblem> problem;
};

// Writes the frames of a frame-run file's bytes into folder, the first as
// first.bmp and so on. Frames whose colour bytes are all palette indexes
// become 4-bit pictures with the palette as their table; a frame with a
// colour byte above 15 becomes an 8-bit picture whose table holds the
// palette, then (entry, 0, 0) for the entries 16 to 255. A frame without
// pixels becomes a file of 0 bytes, which reads back as an empty frame.
// Every frame before a problem is written, the problem is returned. Raises
// framerun::Exception when a picture cannot be written or a frame number
// would pass 2147483647.
DecodeResult DecodeFrames(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                          std::int32_t first);

// Runs `decode` with args after the word "decode". Usage problems go to
// usageError, which prints them and gives the exit code.
int RunDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::function<int(const std::string&)>& usageError);

}  // namespace framerun::cli
