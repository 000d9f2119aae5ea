// One file of the folder by its name: what the name holds now, against the
// bytes that are to be written there, and those bytes written under a new
// name and renamed into place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "conversion/base/layers.h"
#include "framerun/byte_source.h"

namespace framerun::dos {

// The bytes meant for a name: size of them from source, from offset 0, and
// the file they are read from, for the message when it changed meanwhile.
struct FileBytes {
    ByteSource& source;
    std::uint64_t size = 0;
    std::string from;
};

enum class NameHolds {
    Nothing,     // no entry of that name
    SameBytes,   // a regular file of exactly those bytes
    OtherBytes,  // a regular file of other bytes
    Link,        // a symbolic link, wherever it leads
    Other,       // a folder, a FIFO, a device, a socket
};

// What the name holds in the folder of the descriptor folder. A regular file
// that cannot be read raises FileReadError naming path (the name in the
// folder, for the message); a read error of bytes passes through.
NameHolds WhatNameHolds(int folder, const std::string& name, const std::string& path,
                        const FileBytes& bytes);

// Writes bytes to path through a new file in its folder, and gives it the
// name once complete; beforeNaming runs just before (it may raise, and
// nothing then takes the name). A failure of the system raises Exception of
// kind Output: "cannot write clipdos/CLIP.FRN: No space left on device".
void WriteNamed(const std::string& path, const FileBytes& bytes,
                const std::function<void()>& beforeNaming);

}  // namespace framerun::dos
