// A file the viewers read (a frame-run file for info, decode, sheet and
// play): read where it is asked, a piece at a time, so that memory stays
// bounded however large the file and whatever it is. A regular file is read
// at any offset; anything else (a pipe, FIFO, terminal or device) is read
// once, front to back, and, when it is to be read more than once, copied as
// it goes into an unnamed temporary file that later reads come from.
//
// Part of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framerun/byte_source.h"
#include "framerun/file_identity.h"
#include "framerun/unique_fd.h"

namespace framerun {

class InputFile final : public ByteSource {
  public:
    enum class Passes {
        One,      // read front to back once
        Several,  // read from the start again, any number of times
    };

    // Opens path for reading. Raises FileReadError ("cannot read a.frn: No
    // such file or directory") when it cannot be opened, is a directory, or
    // (Passes::Several, not a regular file) no temporary file can be made.
    // A FIFO is opened as the system opens it: once a writer comes.
    InputFile(const std::string& path, Passes passes);

    const std::string& Path() const noexcept { return path_; }
    FileIdentity Identity() const noexcept { return identity_; }
    bool Regular() const noexcept { return regular_; }
    // A regular file's size when it was opened; nothing for the others.
    std::optional<std::uint64_t> Size() const override { return size_; }
    // Whether a regular file's size or time of change is no longer what it
    // was when opened: it was written to meanwhile.
    bool Changed() const;

    // As many bytes from offset as into holds, fewer only at the end of the
    // file (a regular file that shrank ends sooner). A file read once gives
    // nothing before the furthest byte read so far. A read error raises
    // FileReadError.
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::span<const std::uint8_t> Head(std::uint64_t count) override;
    std::optional<std::span<const std::uint8_t>> Held(std::uint64_t, std::size_t) override {
        return std::nullopt;
    }

  private:
    // Reads what the stream gives next, up to into.size() bytes, copying
    // it to the spool when there is one; 0 at its end.
    std::size_t ReadStream(std::span<std::uint8_t> into);
    std::size_t ReadSpool(std::uint64_t offset, std::span<std::uint8_t> into);
    [[noreturn]] void Fail(int error) const;

    std::string path_;
    UniqueFd fd_;
    UniqueFd spool_;  // the stream's bytes read so far, when read again
    FileIdentity identity_;
    bool regular_ = false;
    std::optional<std::uint64_t> size_;
    std::int64_t changedAt_ = 0;  // nanoseconds, of a regular file
    std::uint64_t streamed_ = 0;  // bytes the stream gave so far
    bool streamEnded_ = false;
    std::vector<std::uint8_t> head_;
};

}  // namespace framerun
