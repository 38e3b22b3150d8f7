#pragma once

#include "KivExport.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace KIVNS {

// Blocks of at least kLargeBlockBytes come straight from the system, in
// whole 2 MiB units with huge pages asked for: a freshly loaded cloud of
// millions of points then costs a few hundred page faults instead of tens
// of thousands, which matters most on virtual machines where every fault
// is a trip to the host.
constexpr std::size_t kLargeBlockBytes = std::size_t(8) << 20;
KIV_EXPORT void* allocateLargeBlock(std::size_t bytes);
KIV_EXPORT void freeLargeBlock(void* block, std::size_t bytes) noexcept;

// Allocator whose value-less construct does nothing, so that growing a
// vector leaves the new slots for the owner to fill (in parallel, for
// arrays of millions of points) instead of writing them once on one thread.
// Only for types that are trivially destructible; the owner constructs
// every new slot right after growing.
template <typename T>
class KivGrowAllocator : public std::allocator<T> {
    static_assert(std::is_trivially_destructible_v<T>, "slots are filled by their owner");

public:
    template <typename U>
    struct rebind {
        using other = KivGrowAllocator<U>;
    };

    KivGrowAllocator() noexcept = default;
    template <typename U>
    KivGrowAllocator(const KivGrowAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        if (n * sizeof(T) < kLargeBlockBytes)
            return std::allocator<T>::allocate(n);
        return static_cast<T*>(allocateLargeBlock(n * sizeof(T)));
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kLargeBlockBytes)
            std::allocator<T>::deallocate(p, n);
        else
            freeLargeBlock(p, n * sizeof(T));
    }

    template <typename U>
    void construct(U*) noexcept {}

    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <typename T, typename U>
bool operator==(const KivGrowAllocator<T>&, const KivGrowAllocator<U>&) noexcept
{
    return true;
}

template <typename T, typename U>
bool operator!=(const KivGrowAllocator<T>&, const KivGrowAllocator<U>&) noexcept
{
    return false;
}

} // namespace KIVNS
