/*
 * Hands out large blocks as anonymous mappings aligned to 2 MiB and small or extremely large ones
 * from the heap, and hints to the kernel that memory may have huge pages. The way is chosen from
 * the size alone and nothing is recorded about a block, so freeing repeats the same test. A block
 * must therefore come back with the size it was asked for.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

constexpr std::size_t kLarge = std::size_t{1} << 20;
constexpr std::size_t kHuge = std::size_t{2} << 20;

// Built with the address sanitizer, every block comes from the heap so that
// the sanitizer sees it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLarge = false;
#else
constexpr bool kMapLarge = true;
#endif

// Rounds up to whole 2 MiB units: 3 MiB becomes 4 MiB. Freeing derives the mapped length again
// through this function.
std::size_t mappedLength(std::size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

}  // namespace

void* allocateLarge(std::size_t bytes) noexcept {
    if (bytes == 0) bytes = 1;
    if (!kMapLarge || bytes < kLarge || bytes > std::size_t{1} << 46) return std::malloc(bytes);
    // Mapped with a huge page's worth to spare, then cut to a huge-page
    // aligned run, so that whole huge pages fit.
    const std::size_t length = mappedLength(bytes);
    void* map = ::mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(map);
    const auto aligned = (start + kHuge - 1) & ~(kHuge - 1);
    if (aligned > start) ::munmap(map, aligned - start);
    const std::uintptr_t tail = aligned + length;
    // Head and tail share the spare 2 MiB: an already aligned start has no head, and the tail is
    // all of it.
    if (start + length + kHuge > tail) ::munmap(reinterpret_cast<void*>(tail), start + length + kHuge - tail);
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(p, length, MADV_HUGEPAGE);
#endif
    return p;
}

void adviseHugePages(void* p, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    if (!kMapLarge || p == nullptr) return;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    // Rounded inward at both ends, so that pages shared with neighbouring memory get no hint.
    const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
    if (bytes < kHuge || start + bytes < start || last <= first) return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void freeLarge(void* p, std::size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes == 0) bytes = 1;
    if (!kMapLarge || bytes < kLarge || bytes > std::size_t{1} << 46) {
        std::free(p);
        return;
    }
    ::munmap(p, mappedLength(bytes));
}

}  // namespace platform
