// Encodes frame files straight into frame records, without holding a whole
// picture: the pixel data is read a band of rows at a time, in the order the
// record needs the rows, and each row is decoded and measured for runs while
// it is still in the cache. The result is exactly the record of the frame
// that LoadFrame gives; so are the failures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/base/byte_source.h"
#include "conversion/base/file_identity.h"
#include "conversion/base/layers.h"
#include "conversion/frame_run/record_bytes.h"

namespace framerun::frame_run {

// Keeps its buffers from frame to frame: one per thread.
class FrameEncoder {
  public:
    // Appends the frame record of the frame file fileName to record; fails
    // as LoadFrame does (errors.h), leaving record as it was. A frame file
    // that is the file output leads to raises EInOutError 5 "Output file is
    // one of the frames: " + fileName instead of being read.
    void EncodeFile(const std::string& fileName, RecordBytes& record,
                    const std::optional<FileIdentity>& output = std::nullopt);

    // The same for a frame file that holds bytes.
    void EncodeBytes(std::span<const std::uint8_t> bytes, RecordBytes& record);

  private:
    void Encode(ByteSource& source, RecordBytes& record);

    std::vector<std::uint8_t> band_;   // stored rows as read
    std::vector<std::uint8_t> keys_;   // one row, or a piece of one, decoded
    std::vector<std::uint8_t> data_;   // compressed pixel data
    std::vector<std::uint8_t> plane_;  // a compressed picture, decoded
};

}  // namespace framerun::frame_run
