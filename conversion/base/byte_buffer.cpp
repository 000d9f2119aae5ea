/*
 * Allocates and frees raw buffer memory by one of two routes, chosen by size alone.
 */
#include "conversion/base/byte_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace framerun {
namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

bool IsLarge(std::size_t bytes) {
    return bytes >= 2 * kHugePage;
}

}  // namespace

void* AllocateBufferMemory(std::size_t bytes) {
    if (!IsLarge(bytes)) {
        return ::operator new(bytes);
    }
    // aligned_alloc is given a whole multiple of the alignment: 5 MiB becomes 6 MiB.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    // Only advice: without huge pages the memory works the same.
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
}

// bytes must be the count given at allocation, as it alone decides which allocator gets the block
// back.
void FreeBufferMemory(void* memory, std::size_t bytes) noexcept {
    if (!IsLarge(bytes)) {
        ::operator delete(memory);
    } else {
        std::free(memory);
    }
}

}  // namespace framerun
