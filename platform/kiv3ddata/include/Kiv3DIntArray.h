#pragma once

#include "KivExport.h"

#include <cstddef>
#include <vector>

#include "KivGrowAllocator.h"

namespace KIVNS {

// A flat array of integers, such as the vertex indices of a triangle mesh
// (three per triangle). Copies are deep. After SetSize, elements may be
// written through operator[] from many threads at once.
class KIV_EXPORT Kiv3DIntArray {
public:
    Kiv3DIntArray() = default;

    int Length() const { return static_cast<int>(m_items.size()); }
    void Clear();
    void Append(int value);
    // Resizes to n elements; new elements are 0. A negative n changes
    // nothing and returns false.
    bool SetSize(int n);
    // Resizes like SetSize but leaves elements beyond the old length unset,
    // for a caller that writes every one of them before anything reads them.
    bool SetSizeForOverwrite(int n);

    // Unchecked, like a plain array: index in [0, Length()).
    int& operator[](int index) { return m_items[static_cast<std::size_t>(index)]; }
    int operator[](int index) const { return m_items[static_cast<std::size_t>(index)]; }

    // The elements as Length() consecutive ints; null when empty.
    int* Data();
    const int* Data() const;

private:
    std::vector<int, KivGrowAllocator<int>> m_items;
};

} // namespace KIVNS

using KIVNS::Kiv3DIntArray;
