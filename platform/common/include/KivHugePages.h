#pragma once

#include "KivExport.h"

#include <sys/mman.h>

#include <cstddef>
#include <limits>

namespace KIVNS {

constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// The length a block of this many bytes is mapped with: whole huge pages.
constexpr std::size_t hugePageLength(std::size_t bytes)
{
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// Anonymous memory straight from the kernel, advised onto huge pages (only
// advice: where they are off, small pages serve). Null when the kernel
// refuses it or the length does not fit.
inline void* mapHugePages(std::size_t bytes)
{
    if (bytes > std::numeric_limits<std::size_t>::max() - kHugePageBytes)
        return nullptr;
    const std::size_t length = hugePageLength(bytes);
    void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    ::madvise(block, length, MADV_HUGEPAGE);
    return block;
}

// Gives back a block of mapHugePages with the byte count it was asked for.
inline void unmapHugePages(void* block, std::size_t bytes) noexcept
{
    if (block != nullptr)
        ::munmap(block, hugePageLength(bytes));
}

} // namespace KIVNS
