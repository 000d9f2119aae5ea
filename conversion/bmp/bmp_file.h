// A frame file opened for reading. Only a regular file is read (symbolic links
// are followed), and only as far as the BMP reader asks: the headers first,
// then the pixel data, so a large file is never read further than its picture
// needs. A small one is read whole at the first look, in one call.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "conversion/base/byte_buffer.h"
#include "conversion/base/layers.h"
#include "framerun/byte_source.h"
#include "framerun/file_identity.h"
#include "framerun/unique_fd.h"

namespace framerun::bmp {

class BmpFile final : public ByteSource {
  public:
    // A missing file, one that cannot be opened for reading, and anything
    // but a regular file (a directory, FIFO or device) raise EFOpenError
    // "Cannot open file " + fileName. Opening never blocks, even on a FIFO.
    explicit BmpFile(const std::string& fileName);
    // The same for a relative fileName looked up in the folder of the
    // descriptor directory (AT_FDCWD: the current directory), as openat
    // does; an absolute one ignores it.
    BmpFile(int directory, const std::string& fileName);
    // The same, keeping the bytes it reads with the headers in head, whose
    // bytes it replaces: a buffer the caller keeps from file to file.
    BmpFile(int directory, const std::string& fileName, ByteBuffer& head);

    // A file that ends early, or shrinks while it is read, just gives fewer
    // bytes. A read error counts as the end of the file, except before the
    // first byte: a file that cannot be read at all raises EFOpenError too.
    std::span<const std::uint8_t> Head(std::uint64_t count) override;
    // A read error ends the bytes given, as the end of the file does.
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    // ReadAt reads with pread alone.
    bool ReadsConcurrently() const override { return true; }
    // Bytes read with the headers: a small file is read whole at the first
    // look, in one call.
    std::optional<std::span<const std::uint8_t>> Held(std::uint64_t offset,
                                                      std::size_t count) override;
    void WillRead(std::uint64_t begin, std::uint64_t end) override;

    // Tells the system that the regular file fileName (looked up as the
    // constructor does) will be read whole soon, so that it is read from the
    // disk ahead, while other frames are worked on. Only advice: nothing
    // happens when the file cannot be opened or is not a regular file.
    static void WillOpen(int directory, const std::string& fileName) noexcept;

    // The file opened, whatever name led to it.
    FileIdentity Identity() const noexcept { return identity_; }

  private:
    // Appends the file's next bytes to buffer until it holds target bytes or
    // the file ends.
    void ReadUpTo(ByteBuffer& buffer, std::uint64_t target);

    std::string fileName_;
    UniqueFd fd_;
    FileIdentity identity_;
    std::uint64_t sizeHint_ = 0;  // the size when opened, to size reads
    std::uint64_t position_ = 0;  // file offset of the next read
    bool ended_ = false;
    ByteBuffer ownHead_;
    ByteBuffer* head_;  // the first bytes of the file, from offset 0
};

}  // namespace framerun::bmp
