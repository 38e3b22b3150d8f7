#include "KivGrowAllocator.h"

#include <sys/mman.h>

namespace KIVNS {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t wholeHugePages(std::size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

} // namespace

void* allocateLargeBlock(std::size_t bytes)
{
    if (bytes > std::size_t(-1) - kHugePage)
        throw std::bad_alloc();
    const std::size_t length = wholeHugePages(bytes);
    void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    // Only advice: where huge pages are off the block works with small ones.
    ::madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void freeLargeBlock(void* block, std::size_t bytes) noexcept
{
    if (block != nullptr)
        ::munmap(block, wholeHugePages(bytes));
}

} // namespace KIVNS
