#pragma once
// Where a document's many small blocks come from: object trees, nodes,
// cross-reference entries, page records.  They are carved from large blocks
// that the system may back with huge pages, so that a document of many
// megabytes is touched in a few hundred faults instead of one per 4 KiB
// page; a block given back waits in a list of its size for the next one
// asked for.  Blocks above PoolLimit, and every block in a build with the
// address sanitizer (so that it sees each one), come from the heap.
#include <cstddef>
#include <limits>
#include <new>

constexpr std::size_t PoolLimit = std::size_t(1) << 20;

// At least `size` bytes, 16-byte aligned; throws std::bad_alloc.
void* PoolTake(std::size_t size);
// Gives back a block from PoolTake with the size it was asked for.
void PoolGive(void* block, std::size_t size) noexcept;

// For classes whose objects are many: plain new and delete go to the pool.
// Placement new is declared too, since a class operator new hides it.
struct Pooled {
    static void* operator new(std::size_t size) { return PoolTake(size); }
    static void operator delete(void* block, std::size_t size) noexcept { PoolGive(block, size); }
    static void* operator new(std::size_t, void* at) noexcept { return at; }
    static void operator delete(void*, void*) noexcept {}
};

// A standard allocator over the pool, for containers of many small pieces.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(PoolTake(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { PoolGive(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept { return true; }
};
