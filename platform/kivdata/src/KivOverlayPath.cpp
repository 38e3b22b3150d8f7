/*
 * Adds shapes to a path in one call: each method builds a temporary KivOverlay, fills it through
 * the matching Gen method and hands it to Append().
 */
#include "KivOverlayPath.h"

namespace KIVNS {

void KivOverlayPath::AddRect2(const KivPoint& centre, double width, double height, double angle)
{
    KivOverlay overlay;
    overlay.GenRect2(centre, width, height, angle);
    Append(overlay);
}

void KivOverlayPath::AddTorus(const KivPoint& centre, double radius1, double radius2, double startAngle,
                              double sweepAngle)
{
    KivOverlay overlay;
    overlay.GenTorus(centre, radius1, radius2, startAngle, sweepAngle);
    Append(overlay);
}

} // namespace KIVNS
