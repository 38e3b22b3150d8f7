#pragma once

#include "KivExport.h"
#include "KivOverlay.h"
#include "KivValueList.h"

namespace KIVNS {

// An ordered list of overlays indexed from 0.
class KIV_EXPORT KivOverlayPath : public KivValueList<KivOverlay> {
public:
    // Appends one rotated rectangle (centre, width, height, angle).
    void AddRect2(const KivPoint& centre, double width, double height, double angle);
    // Appends one annulus sector (centre, two radii, start angle, sweep angle).
    void AddTorus(const KivPoint& centre, double radius1, double radius2, double startAngle, double sweepAngle);
};

} // namespace KIVNS

using KIVNS::KivOverlayPath;
