#pragma once

#include "KivExport.h"
#include "KivPointArray.h"

namespace KIVNS {

// An open or closed outline as its points in order.
class KIV_EXPORT KivContour {
public:
    KivContour();
    KivContour(const KivContour& other);
    KivContour& operator=(const KivContour& other);
    ~KivContour();

    // Replaces the contents of `out` by the contour's points; null is skipped.
    void ToPointArray(KivPointArray* out) const;
    // Rebuilds the contour from the points.
    void FromPointArray(const KivPointArray& points);

private:
    KivPointArray m_points;
};

} // namespace KIVNS

using KIVNS::KivContour;
