// A clip seen as the frame-run file that importing it would write, made as
// it is read: `framerun play` plays a clip through it. The bytes made so far
// are kept in an unnamed temporary file, so that they can be read again
// from the start (a step back, a loop) while memory stays flat.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "framerun/byte_source.h"
#include "framerun/clip_options.h"
#include "framerun/dither.h"

namespace framerun::job {

class ImportedFrames final : public ByteSource {
  public:
    // Opens the clip (raising clip::ClipError) and the temporary file
    // (raising FileReadError).
    // Frames are reduced with dither to the colours of palette.
    ImportedFrames(const std::string& path, const clip::ClipOptions& options, colour::Dither dither,
                   colour::Palette palette = colour::Palette::Format);
    ~ImportedFrames() override;
    ImportedFrames(const ImportedFrames&) = delete;
    ImportedFrames& operator=(const ImportedFrames&) = delete;

    clip::FrameSize PictureSize() const noexcept;
    // Frames a second: those asked for, else the clip's own when it tells.
    std::optional<double> FrameRate() const noexcept;
    // Damage that ended the clip early, once met: its message ("PATH: the
    // file changed while it played" when the clip's file changed).
    const std::optional<std::string>& Damage() const noexcept;

    // Bytes of the frame-run file from offset: the header, then the records
    // of the frames imported so far, more imported as needed. Fewer only at
    // the end of the clip (or at damage, which Damage() then tells).
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::span<const std::uint8_t> Head(std::uint64_t count) override;
    std::optional<std::span<const std::uint8_t>> Held(std::uint64_t, std::size_t) override {
        return std::nullopt;
    }

  private:
    // The clip's reader, the reducer, the temporary file and what is made
    // so far (imported_frames.cpp).
    struct State;

    // Imports the next frame and keeps its record; false at the end.
    bool ImportNext();

    std::unique_ptr<State> state_;
};

}  // namespace framerun::job
