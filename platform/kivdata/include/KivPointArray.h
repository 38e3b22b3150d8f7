#pragma once

#include "KivExport.h"
#include "KivPoint.h"

#include <vector>

namespace KIVNS {

// An ordered list of points indexed from 0.
class KIV_EXPORT KivPointArray {
public:
    KivPointArray();
    KivPointArray(const KivPointArray& other);
    KivPointArray& operator=(const KivPointArray& other);
    ~KivPointArray();

    int Length() const;
    // Throws std::out_of_range for an index outside 0 .. Length() - 1.
    KivPoint& operator[](int index);
    const KivPoint& operator[](int index) const;

    void Append(const KivPoint& point);
    void Append(const KivPointArray& points);
    void Clear();
    // Copies the point at index into out; false (out untouched) when the
    // index is out of range or out is null.
    bool Select(int index, KivPoint* out) const;

private:
    std::vector<KivPoint> m_points;
};

} // namespace KIVNS

using KIVNS::KivPointArray;
