// A clip seen as the frame-run file that importing it would write, made as
// it is read: `framerun play` plays a clip through it. The bytes made so far
// are kept in an unnamed temporary file, so that they can be read again
// from the start (a step back, a loop) while memory stays flat.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/base/layers.h"
#include "conversion/clip/clip_reader.h"
#include "conversion/frame_run/frame_record_bytes.h"
#include "framerun/byte_source.h"
#include "framerun/dither.h"
#include "framerun/unique_fd.h"

namespace framerun::job {

class ImportedFrames final : public ByteSource {
  public:
    // Opens the clip (raising clip::ClipError) and the temporary file
    // (raising FileReadError).
    ImportedFrames(const std::string& path, const clip::ClipOptions& options,
                   colour::Dither dither);

    clip::FrameSize PictureSize() const noexcept { return reader_.Size(); }
    // Frames a second: those asked for, else the clip's own when it tells.
    std::optional<double> FrameRate() const noexcept { return fps_ ? fps_ : reader_.FrameRate(); }
    // Damage that ended the clip early, once met: its message ("PATH: the
    // file changed while it played" when the clip's file changed).
    const std::optional<std::string>& Damage() const noexcept { return damage_; }

    // Bytes of the frame-run file from offset: the header, then the records
    // of the frames imported so far, more imported as needed. Fewer only at
    // the end of the clip (or at damage, which Damage() then tells).
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::span<const std::uint8_t> Head(std::uint64_t count) override;
    std::optional<std::span<const std::uint8_t>> Held(std::uint64_t, std::size_t) override {
        return std::nullopt;
    }

  private:
    // Imports the next frame and keeps its record; false at the end.
    bool ImportNext();

    std::string path_;
    clip::ClipReader reader_;
    std::optional<double> fps_;
    colour::PictureReducer reducer_;
    UniqueFd spool_;
    std::uint64_t made_ = 0;  // bytes in the spool
    bool ended_ = false;
    std::optional<std::string> damage_;
    std::vector<std::uint8_t> rgb_;
    std::vector<std::uint8_t> indexes_;
    frame_run::FrameRecordBytes record_;
    std::vector<std::uint8_t> head_;
};

}  // namespace framerun::job
