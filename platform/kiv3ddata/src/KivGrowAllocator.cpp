/*
 * Passes large blocks to the huge-page functions and turns a null mapping into std::bad_alloc.
 * Freeing takes the byte count as well as the address.
 */
#include "KivGrowAllocator.h"

#include "KivHugePages.h"

#include <new>

namespace KIVNS {

void* allocateLargeBlock(std::size_t bytes)
{
    void* block = mapHugePages(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void freeLargeBlock(void* block, std::size_t bytes) noexcept
{
    unmapHugePages(block, bytes);
}

} // namespace KIVNS
