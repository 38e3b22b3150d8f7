#pragma once

#include "KivExport.h"
#include "KivOverlay.h"

#include <vector>

namespace KIVNS {

// An ordered list of overlays indexed from 0.
class KIV_EXPORT KivOverlayPath {
public:
    KivOverlayPath();
    KivOverlayPath(const KivOverlayPath& other);
    KivOverlayPath& operator=(const KivOverlayPath& other);
    ~KivOverlayPath();

    int Length() const;
    // Throws std::out_of_range for an index outside 0 .. Length() - 1.
    KivOverlay& operator[](int index);
    const KivOverlay& operator[](int index) const;
    void Append(const KivOverlay& overlay);
    // Appends one rotated rectangle (centre, width, height, angle).
    void AddRect2(const KivPoint& centre, double width, double height, double angle);
    // Appends one annulus sector (centre, two radii, start angle, sweep angle).
    void AddTorus(const KivPoint& centre, double radius1, double radius2, double startAngle, double sweepAngle);
    void Clear();

private:
    std::vector<KivOverlay> m_overlays;
};

} // namespace KIVNS

using KIVNS::KivOverlayPath;
