#pragma once
// Large tables in memory that the kernel may back with huge pages.  On a
// machine where every first touch of a 4 KiB page is a costly fault, a table
// of many megabytes is mostly the cost of touching it; in 2 MiB pages it is
// touched in a few hundred faults instead of thousands.
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace platform {

// Memory of at least `bytes`: blocks of 1 MiB and more are mapped apart and
// offered to the kernel for huge pages, smaller ones come from the heap.
// Null when none can be had.  Give it back with freeLarge and the same size.
void* allocateLarge(std::size_t bytes) noexcept;
void freeLarge(void* p, std::size_t bytes) noexcept;

// Offers the kernel huge pages for the whole 2 MiB pages that lie within
// [p, p + bytes), memory from the heap not yet touched (a long buffer about
// to be filled), so that filling it costs a few faults instead of thousands.
// A hint only: nothing changes for the memory's owner.
void adviseHugePages(void* p, std::size_t bytes) noexcept;

// A standard allocator over allocateLarge, for vectors that grow large.
template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        void* p = allocateLarge(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept { freeLarge(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

// A standard allocator whose vectors leave the elements that resize adds
// unset: a buffer that is filled before it is read then touches only the
// pages it fills, not the whole of its capacity up front.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A vector whose storage may be backed by huge pages.
template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace platform
