// Writing every frame of a frame-run file back out as a picture named by its
// number: a BMP file that `framerun convert` turns back into the frame, or a
// palette PNG whose pixels are the frame's colour bytes. `framerun decode`
// runs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framerun/byte_source.h"
#include "framerun/file_identity.h"
#include "framerun/frame_run_reader.h"
#include "framerun/palette.h"

namespace framerun::readback {

// The kind of picture each frame is written as.
enum class PictureFormat {
    Bmp,  // N.bmp, which convert turns back into the frame (FramePicture)
    Png,  // N.png, each pixel's palette entry its colour byte (WriteFramePng)
};

// "10000.bmp" or "10000.png".
std::string PictureFileName(std::int32_t number, PictureFormat format);

// The frames written that `framerun convert` would not give back byte for
// byte (see RoundTripLoss in conversion/frame_run/frame_picture.h).
struct LossyFrames {
    // The most frame numbers kept in firstNumbers.
    static constexpr std::size_t kListed = 5;

    std::uint64_t count = 0;
    std::uint64_t overSixteenColours = 0;  // written as 8-bit pictures
    std::uint64_t counterWidth = 0;        // a counter width convert would not choose
    std::vector<std::int32_t> firstNumbers;
};

struct DecodeResult {
    std::uint64_t framesWritten = 0;
    // The stop flag was seen: the frames written are whole, the frame in
    // hand was abandoned.
    bool stopped = false;
    // The problem the frames written end at; nothing when the file was read
    // to its end.
    std::optional<frame_run::ReadProblem> problem;
    LossyFrames lossy;
};

// Writes the frames of a frame-run file into folder, the first as
// first.bmp and so on. A frame is a 4-bit picture with a table of its own,
// whose colours the converter turns back into the frame's colour bytes, two
// neighbouring runs of one byte getting two colours of that byte; a frame
// that needs more than 16 such colours becomes an 8-bit picture whose table
// holds the palette, then (entry, 0, 0) for the entries 16 to 255. A frame
// without pixels becomes a file of 0 bytes, which reads back as an empty
// frame. Each file is written under a new name and then renamed over the
// frame's name (see WriteIndexedBmp).
//
// With PictureFormat::Png each frame is a PNG instead (WriteFramePng), a
// frame without pixels again a file of 0 bytes; nothing is noted in lossy.
//
// The indexes are given the colours of palette, in the BMP tables and the PNG
// palettes alike: the BMPs of Palette::Rgbi convert back into the frames when
// the converter reduces to that palette too.
//
// The frames are counted first (the source is read twice). Every frame
// before a problem is written, the problem is returned; frames of more than
// kMaxPicturePixels are a problem at the header. When stop becomes true,
// the frame in hand is abandoned and the frames before it are kept. Raises
// framerun::Exception, before writing anything, when a frame number would
// pass 2147483647 or when input (the file being read) is one of the
// pictures' names in folder, and BmpWriteError or PngWriteError when a
// picture cannot be written.
DecodeResult DecodeFrames(ByteSource& source, const std::filesystem::path& folder,
                          std::int32_t first, const std::atomic<bool>* stop = nullptr,
                          PictureFormat format = PictureFormat::Bmp,
                          std::optional<FileIdentity> input = std::nullopt,
                          colour::Palette palette = colour::Palette::Format);
DecodeResult DecodeFrames(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                          std::int32_t first, const std::atomic<bool>* stop = nullptr,
                          PictureFormat format = PictureFormat::Bmp,
                          std::optional<FileIdentity> input = std::nullopt,
                          colour::Palette palette = colour::Palette::Format);

}  // namespace framerun::readback
