#pragma once

#include "KivContour.h"
#include "KivExport.h"

#include <vector>

namespace KIVNS {

// An ordered list of contours indexed from 0.
class KIV_EXPORT KivContourArray {
public:
    KivContourArray();
    KivContourArray(const KivContourArray& other);
    KivContourArray& operator=(const KivContourArray& other);
    ~KivContourArray();

    int Length() const;
    // Throws std::out_of_range for an index outside 0 .. Length() - 1.
    KivContour& operator[](int index);
    const KivContour& operator[](int index) const;
    void Append(const KivContour& contour);
    void Clear();

private:
    std::vector<KivContour> m_contours;
};

} // namespace KIVNS

using KIVNS::KivContourArray;
