#pragma once

#include "KivExport.h"
#include "KivPoint.h"
#include "KivPointArray.h"
#include "KivRegion.h"
#include "KivShapeRecord.h"

// Kind of a region of interest. Angles are degrees, counter-clockwise as
// the image is displayed.
enum KivROIType : int {
    KIV_ROI_RECT1 = 0,     // axis-parallel rectangle: two opposite corners
    KIV_ROI_CIRCLE = 1,    // centre, radius
    KIV_ROI_TORUS = 2,     // annulus sector: centre, two radii, start angle, sweep angle
    KIV_ROI_IMAGE = 3,     // the whole image
    KIV_ROI_POLYGON = 4,   // vertices
    KIV_ROI_IRREGULAR = 5, // points of a free outline
    KIV_ROI_RECT2 = 6,     // rotated rectangle: centre, width, height, angle
    KIV_ROI_LINE = 7,      // start point, end point
    KIV_ROI_ELLIPSE = 8,   // centre, two half-axes, angle
    KIV_ROI_ARC = 9,       // centre, radius, start angle, span
    KIV_ROI_POINT = 10,    // the point
    KIV_ROI_REGION = 11,   // pixel region, processed through a mask
};

namespace KIVNS {

// A region of interest: one kind and its geometry. A default region is
// the whole image. Each Gen call replaces the contents with one geometry of
// its kind; each Get call copies the geometry out when the region is of
// its kind (true) and otherwise returns false with the outputs untouched.
// Null outputs are skipped.
class KIV_EXPORT KivROI {
public:
    KivROI();
    KivROI(const KivROI& other);
    KivROI& operator=(const KivROI& other);
    ~KivROI();

    KivROIType ROIType() const;

    void GenRect1(const KivPoint& corner1, const KivPoint& corner2);
    void GenCircle(const KivPoint& centre, double radius);
    void GenTorus(const KivPoint& centre, double radius1, double radius2, double startAngle, double sweepAngle);
    void GenPolygon(const KivPointArray& vertices);
    void GenIrregular(const KivPointArray& points);
    void GenRect2(const KivPoint& centre, double width, double height, double angle);
    void GenLine(const KivPoint& start, const KivPoint& end);
    void GenEllipse(const KivPoint& centre, double halfAxisA, double halfAxisB, double angle);
    void GenArc(const KivPoint& centre, double radius, double startAngle, double span);
    void GenPoint(const KivPoint& point);
    void GenRegion(const KivRegion& region);

    bool GetRect1(KivPoint* corner1, KivPoint* corner2) const;
    bool GetCircle(KivPoint* centre, double* radius) const;
    bool GetTorus(KivPoint* centre, double* radius1, double* radius2, double* startAngle, double* sweepAngle) const;
    bool GetPolygon(KivPointArray* vertices) const;
    bool GetIrregular(KivPointArray* points) const;
    bool GetRect2(KivPoint* centre, double* width, double* height, double* angle) const;
    bool GetLine(KivPoint* start, KivPoint* end) const;
    bool GetEllipse(KivPoint* centre, double* halfAxisA, double* halfAxisB, double* angle) const;
    bool GetArc(KivPoint* centre, double* radius, double* startAngle, double* span) const;
    bool GetPoint(KivPoint* point) const;
    bool GetRegion(KivRegion* region) const;

private:
    KivShapeRecord m_record;
};

} // namespace KIVNS

using KIVNS::KivROI;
