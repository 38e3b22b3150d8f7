#include "KivROI.h"

#include "KivOptionalOut.h"

namespace KIVNS {

KivROI::KivROI() = default;
KivROI::KivROI(const KivROI& other) = default;
KivROI& KivROI::operator=(const KivROI& other) = default;
KivROI::~KivROI() = default;

KivROIType KivROI::ROIType() const
{
    return m_type;
}

void KivROI::reset(KivROIType type)
{
    *this = KivROI();
    m_type = type;
}

void KivROI::GenRect1(const KivPoint& corner1, const KivPoint& corner2)
{
    reset(KIV_ROI_RECT1);
    m_p1 = corner1;
    m_p2 = corner2;
}

void KivROI::GenCircle(const KivPoint& centre, double radius)
{
    reset(KIV_ROI_CIRCLE);
    m_p1 = centre;
    m_values[0] = radius;
}

void KivROI::GenTorus(const KivPoint& centre, double radius1, double radius2, double startAngle, double sweepAngle)
{
    reset(KIV_ROI_TORUS);
    m_p1 = centre;
    m_values[0] = radius1;
    m_values[1] = radius2;
    m_values[2] = startAngle;
    m_values[3] = sweepAngle;
}

void KivROI::GenPolygon(const KivPointArray& vertices)
{
    reset(KIV_ROI_POLYGON);
    m_points = vertices;
}

void KivROI::GenIrregular(const KivPointArray& points)
{
    reset(KIV_ROI_IRREGULAR);
    m_points = points;
}

void KivROI::GenRect2(const KivPoint& centre, double width, double height, double angle)
{
    reset(KIV_ROI_RECT2);
    m_p1 = centre;
    m_values[0] = width;
    m_values[1] = height;
    m_values[2] = angle;
}

void KivROI::GenLine(const KivPoint& start, const KivPoint& end)
{
    reset(KIV_ROI_LINE);
    m_p1 = start;
    m_p2 = end;
}

void KivROI::GenEllipse(const KivPoint& centre, double halfAxisA, double halfAxisB, double angle)
{
    reset(KIV_ROI_ELLIPSE);
    m_p1 = centre;
    m_values[0] = halfAxisA;
    m_values[1] = halfAxisB;
    m_values[2] = angle;
}

void KivROI::GenArc(const KivPoint& centre, double radius, double startAngle, double span)
{
    reset(KIV_ROI_ARC);
    m_p1 = centre;
    m_values[0] = radius;
    m_values[1] = startAngle;
    m_values[2] = span;
}

void KivROI::GenPoint(const KivPoint& point)
{
    reset(KIV_ROI_POINT);
    m_p1 = point;
}

void KivROI::GenRegion(const KivRegion& region)
{
    reset(KIV_ROI_REGION);
    m_region = region;
}

bool KivROI::GetRect1(KivPoint* corner1, KivPoint* corner2) const
{
    if (m_type != KIV_ROI_RECT1)
        return false;
    putIfGiven(corner1, m_p1);
    putIfGiven(corner2, m_p2);
    return true;
}

bool KivROI::GetCircle(KivPoint* centre, double* radius) const
{
    if (m_type != KIV_ROI_CIRCLE)
        return false;
    putIfGiven(centre, m_p1);
    putIfGiven(radius, m_values[0]);
    return true;
}

bool KivROI::GetTorus(KivPoint* centre, double* radius1, double* radius2, double* startAngle,
                      double* sweepAngle) const
{
    if (m_type != KIV_ROI_TORUS)
        return false;
    putIfGiven(centre, m_p1);
    putIfGiven(radius1, m_values[0]);
    putIfGiven(radius2, m_values[1]);
    putIfGiven(startAngle, m_values[2]);
    putIfGiven(sweepAngle, m_values[3]);
    return true;
}

bool KivROI::GetPolygon(KivPointArray* vertices) const
{
    if (m_type != KIV_ROI_POLYGON)
        return false;
    putIfGiven(vertices, m_points);
    return true;
}

bool KivROI::GetIrregular(KivPointArray* points) const
{
    if (m_type != KIV_ROI_IRREGULAR)
        return false;
    putIfGiven(points, m_points);
    return true;
}

bool KivROI::GetRect2(KivPoint* centre, double* width, double* height, double* angle) const
{
    if (m_type != KIV_ROI_RECT2)
        return false;
    putIfGiven(centre, m_p1);
    putIfGiven(width, m_values[0]);
    putIfGiven(height, m_values[1]);
    putIfGiven(angle, m_values[2]);
    return true;
}

bool KivROI::GetLine(KivPoint* start, KivPoint* end) const
{
    if (m_type != KIV_ROI_LINE)
        return false;
    putIfGiven(start, m_p1);
    putIfGiven(end, m_p2);
    return true;
}

bool KivROI::GetEllipse(KivPoint* centre, double* halfAxisA, double* halfAxisB, double* angle) const
{
    if (m_type != KIV_ROI_ELLIPSE)
        return false;
    putIfGiven(centre, m_p1);
    putIfGiven(halfAxisA, m_values[0]);
    putIfGiven(halfAxisB, m_values[1]);
    putIfGiven(angle, m_values[2]);
    return true;
}

bool KivROI::GetArc(KivPoint* centre, double* radius, double* startAngle, double* span) const
{
    if (m_type != KIV_ROI_ARC)
        return false;
    putIfGiven(centre, m_p1);
    putIfGiven(radius, m_values[0]);
    putIfGiven(startAngle, m_values[1]);
    putIfGiven(span, m_values[2]);
    return true;
}

bool KivROI::GetPoint(KivPoint* point) const
{
    if (m_type != KIV_ROI_POINT)
        return false;
    putIfGiven(point, m_p1);
    return true;
}

bool KivROI::GetRegion(KivRegion* region) const
{
    if (m_type != KIV_ROI_REGION)
        return false;
    putIfGiven(region, m_region);
    return true;
}

} // namespace KIVNS
