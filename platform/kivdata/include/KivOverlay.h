#pragma once

#include "KivExport.h"
#include "KivFont.h"
#include "KivPoint.h"
#include "KivPointArray.h"
#include "KivRegion.h"
#include "KivShapeRecord.h"
#include "KivVar.h"

// Kind of an overlay. Codes 5, 11, 13, 17 and 18 are not assigned. Angles
// are degrees, counter-clockwise as the image is displayed.
enum KivOverlayType : int {
    KIV_OVERLAY_NONE = 0,        // nothing drawn; what a default overlay holds
    KIV_OVERLAY_POINT = 1,       // the point
    KIV_OVERLAY_ARROW_LINE = 2,  // start point, end point (arrow head at the end)
    KIV_OVERLAY_LINE = 3,        // start point, end point
    KIV_OVERLAY_RECT1 = 4,       // axis-parallel rectangle: two opposite corners
    KIV_OVERLAY_CIRCLE = 6,      // centre, radius
    KIV_OVERLAY_ELLIPSE = 7,     // centre, two half-axes, angle
    KIV_OVERLAY_POLYGON = 8,     // vertices of a closed polygon
    KIV_OVERLAY_POLYLINE = 9,    // vertices of an open polyline
    KIV_OVERLAY_RECT2 = 10,      // rotated rectangle: centre, width, height, angle
    KIV_OVERLAY_TORUS = 12,      // annulus sector: centre, two radii, start angle, sweep angle
    KIV_OVERLAY_ARC = 14,        // centre, radius, start angle, span
    KIV_OVERLAY_IRREGULAR = 15,  // points of a free line
    KIV_OVERLAY_TEXT = 16,       // anchor position, narrow text, font
    KIV_OVERLAY_REGION = 19,     // pixel region
};

namespace KIVNS {

// One drawn overlay: a kind and its geometry. Each Gen call replaces the
// contents with one geometry of its kind; each Get call copies the geometry
// out when the overlay is of its kind (true) and otherwise returns false
// with the outputs untouched. Null outputs are skipped.
class KIV_EXPORT KivOverlay {
public:
    KivOverlay();
    KivOverlay(const KivOverlay& other);
    KivOverlay& operator=(const KivOverlay& other);
    ~KivOverlay();

    KivOverlayType OverlayType() const;

    void GenPoint(const KivPoint& point);
    void GenArrowLine(const KivPoint& start, const KivPoint& end);
    void GenLine(const KivPoint& start, const KivPoint& end);
    void GenRect1(const KivPoint& corner1, const KivPoint& corner2);
    void GenCircle(const KivPoint& centre, double radius);
    void GenEllipse(const KivPoint& centre, double halfAxisA, double halfAxisB, double angle);
    void GenPolygon(const KivPointArray& vertices);
    void GenPolyLine(const KivPointArray& vertices);
    void GenRect2(const KivPoint& centre, double width, double height, double angle);
    void GenTorus(const KivPoint& centre, double radius1, double radius2, double startAngle, double sweepAngle);
    void GenArc(const KivPoint& centre, double radius, double startAngle, double span);
    void GenIrregular(const KivPointArray& points);
    // A null text counts as an empty text.
    void GenText(const KivPoint& position, const char* text, const KivFont& font);
    void GenRegion(const KivRegion& region);

    bool GetPoint(KivPoint* point) const;
    bool GetArrowLine(KivPoint* start, KivPoint* end) const;
    bool GetLine(KivPoint* start, KivPoint* end) const;
    bool GetRect1(KivPoint* corner1, KivPoint* corner2) const;
    bool GetCircle(KivPoint* centre, double* radius) const;
    bool GetEllipse(KivPoint* centre, double* halfAxisA, double* halfAxisB, double* angle) const;
    bool GetPolygon(KivPointArray* vertices) const;
    bool GetPolyLine(KivPointArray* vertices) const;
    bool GetRect2(KivPoint* centre, double* width, double* height, double* angle) const;
    bool GetTorus(KivPoint* centre, double* radius1, double* radius2, double* startAngle, double* sweepAngle) const;
    bool GetArc(KivPoint* centre, double* radius, double* startAngle, double* span) const;
    bool GetIrregular(KivPointArray* points) const;
    // The text comes back as a narrow text.
    bool GetText(KivPoint* position, KivVar* text, KivFont* font) const;
    bool GetRegion(KivRegion* region) const;

private:
    KivShapeRecord m_record;
};

} // namespace KIVNS

using KIVNS::KivOverlay;
