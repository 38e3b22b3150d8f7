#pragma once

#include "KivExport.h"
#include "KivRegion.h"

#include <vector>

namespace KIVNS {

// An ordered list of regions indexed from 0.
class KIV_EXPORT KivRegionArray {
public:
    KivRegionArray();
    KivRegionArray(const KivRegionArray& other);
    KivRegionArray& operator=(const KivRegionArray& other);
    ~KivRegionArray();

    int Length() const;
    // Throws std::out_of_range for an index outside 0 .. Length() - 1.
    KivRegion& operator[](int index);
    const KivRegion& operator[](int index) const;
    void Append(const KivRegion& region);
    void Clear();

private:
    std::vector<KivRegion> m_regions;
};

} // namespace KIVNS

using KIVNS::KivRegionArray;
