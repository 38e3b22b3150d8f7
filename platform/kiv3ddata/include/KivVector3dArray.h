#pragma once

#include "KivExport.h"
#include "KivVector3d.h"

#include <cstddef>
#include <vector>

#include "KivGrowAllocator.h"

namespace KIVNS {

// An array of 3D points or directions, stored as consecutive float triples.
// Copies are deep. After SetSize, elements may be written through
// operator[] from many threads at once: indexing never reallocates.
class KIV_EXPORT KivVector3dArray {
public:
    KivVector3dArray() = default;

    int Length() const { return static_cast<int>(m_items.size()); }
    void Clear();
    void Append(const KivVector3d& item);
    // Resizes to n elements, keeping the first ones. Elements beyond the old
    // length start as missing points (all coordinates NaN), so a slot that
    // is never written reads as invalid. A negative n changes nothing and
    // returns false.
    bool SetSize(int n);
    // Resizes like SetSize but leaves elements beyond the old length unset,
    // for a caller that writes every one of them before anything reads
    // them (a reader converting a whole file body).
    bool SetSizeForOverwrite(int n);

    // Unchecked, like a plain array: index in [0, Length()).
    KivVector3d& operator[](int index) { return m_items[static_cast<std::size_t>(index)]; }
    const KivVector3d& operator[](int index) const { return m_items[static_cast<std::size_t>(index)]; }

    // The coordinates as 3 * Length() consecutive floats; null when empty.
    float* Data();
    const float* Data() const;

private:
    std::vector<KivVector3d, KivGrowAllocator<KivVector3d>> m_items;
};

} // namespace KIVNS

using KIVNS::KivVector3dArray;
