// The bytes of frame records while they are built and handed to the writer:
// a buffer that does not clear the bytes it grows by, since a record's space
// is always written before it is read. Large records then cost no second
// pass over fresh memory.
#pragma once

#include "conversion/base/byte_buffer.h"
#include "conversion/base/layers.h"

namespace framerun::frame_run {

using FrameRecordBytes = ByteBuffer;

}  // namespace framerun::frame_run
