#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace KIVNS {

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

    template <typename U>
    void construct(U*) noexcept {}

    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

} // namespace KIVNS
