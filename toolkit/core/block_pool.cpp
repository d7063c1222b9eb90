#include "toolkit/core/block_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <unordered_map>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

class BlockPool {
public:
    // One pool a thread, so that taking and giving need no lock: a block
    // given back by another thread than the one that took it joins that
    // thread's lists (the large blocks are never handed back to the system).
    static BlockPool& instance()
    {
        // Never destroyed: objects that live to the end of the program give
        // their blocks back after every static object has gone.
        static thread_local BlockPool* pool = new BlockPool;
        return *pool;
    }

    void* take(std::size_t size)
    {
        FreeBlock*& head = list(size);
        if (FreeBlock* block = head) {
            head = block->next;
            return block;
        }
        return carve(size);
    }

    void give(void* block, std::size_t size) noexcept
    {
        try {
            FreeBlock*& head = list(size);
            auto* entry = static_cast<FreeBlock*>(block);
            entry->next = head;
            head = entry;
        } catch (...) {
            // No room for a new list: the block is not used again.
        }
    }

    static std::size_t rounded(std::size_t size) { return size == 0 ? 16 : (size + 15) & ~std::size_t(15); }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr std::size_t kHuge = std::size_t(2) << 20;
    static constexpr std::size_t kBlock = std::size_t(64) << 20;
    static constexpr std::size_t kSmall = 4096;

    // For a rounded size.
    FreeBlock*& list(std::size_t size)
    {
        if (size <= kSmall)
            return small_[size / 16 - 1];
        return large_[size];
    }

    void* carve(std::size_t size)
    {
        if (static_cast<std::size_t>(end_ - next_) < size) {
            // Aligned to the huge page size, so that whole huge pages fit.
            void* map = ::mmap(nullptr, kBlock + kHuge, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (map == MAP_FAILED)
                throw std::bad_alloc();
            auto start = reinterpret_cast<std::uintptr_t>(map);
            auto aligned = (start + kHuge - 1) & ~(kHuge - 1);
            next_ = reinterpret_cast<std::byte*>(aligned);
            end_ = next_ + kBlock;
#ifdef MADV_HUGEPAGE
            ::madvise(next_, kBlock, MADV_HUGEPAGE);
#endif
        }
        void* at = next_;
        next_ += size;
        return at;
    }

    FreeBlock* small_[kSmall / 16] = {};
    std::unordered_map<std::size_t, FreeBlock*> large_;
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
};

} // namespace

void* PoolTake(std::size_t size)
{
    if (!kPooled || size > PoolLimit)
        return ::operator new(size);
    return BlockPool::instance().take(BlockPool::rounded(size));
}

void PoolGive(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    if (!kPooled || size > PoolLimit) {
        ::operator delete(block);
        return;
    }
    BlockPool::instance().give(block, BlockPool::rounded(size));
}
