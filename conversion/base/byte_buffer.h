// Bytes read or built in a buffer that is always written before it is read:
// a vector that does not clear the bytes it grows by, so that large buffers
// cost no second pass over fresh memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace framerun {

// Large blocks of memory: aligned to, and advised to be backed by, huge
// pages, so that a new buffer of many megabytes takes a few page faults
// instead of thousands. Small blocks come from operator new.
void* AllocateBufferMemory(std::size_t bytes);
void FreeBufferMemory(void* memory, std::size_t bytes) noexcept;

// Allocates as above; elements made without a value are default-initialised
// (for bytes: left as they are) instead of zeroed.
template <typename T>
class DefaultInitAllocator {
  public:
    using value_type = T;

    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(AllocateBufferMemory(n * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t n) noexcept { FreeBufferMemory(memory, n * sizeof(T)); }

    template <typename U>
    bool operator==(const DefaultInitAllocator<U>&) const noexcept {
        return true;
    }

    template <typename U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

using ByteBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace framerun
