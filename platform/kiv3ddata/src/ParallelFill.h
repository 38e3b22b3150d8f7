#pragma once

#include "KivParallel.h"

#include <tbb/blocked_range.h>

#include <cstddef>
#include <new>

namespace KIVNS {

// Constructs items [first, last) as copies of value; large ranges are
// spread over worker threads, which also spreads the first touch of the
// freshly allocated pages.
template <typename T>
void fillSlots(T* items, std::size_t first, std::size_t last, const T& value)
{
    constexpr std::size_t kParallelFrom = 1u << 18;
    auto fill = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            ::new (static_cast<void*>(items + i)) T(value);
    };
    if (last - first < kParallelFrom) {
        fill(first, last);
        return;
    }
    kiv::parallelFor(tbb::blocked_range<std::size_t>(first, last, 1u << 16),
                      [&](const tbb::blocked_range<std::size_t>& r) { fill(r.begin(), r.end()); });
}

} // namespace KIVNS
