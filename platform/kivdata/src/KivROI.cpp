/*
 * Describes one region of interest as a kind and its geometry, both kept in a KivShapeRecord. A
 * Gen method overwrites the record with a new shape, and only the Get method of that same shape
 * then succeeds; the others return false without touching their outputs. ROIType() tells a caller
 * which getter to use. Geometry is stored as given, with no range check or reordering here.
 */
#include "KivROI.h"

namespace KIVNS {

// A new ROI has the image kind, which none of the Gen methods sets; to return a used object to it,
// assign a fresh KivROI.
KivROI::KivROI() : m_record(KIV_ROI_IMAGE) {}
KivROI::KivROI(const KivROI& other) = default;
KivROI& KivROI::operator=(const KivROI& other) = default;
KivROI::~KivROI() = default;

KivROIType KivROI::ROIType() const
{
    return static_cast<KivROIType>(m_record.m_kind);
}

void KivROI::GenRect1(const KivPoint& corner1, const KivPoint& corner2)
{
    m_record.store(KIV_ROI_RECT1, corner1, corner2);
}

void KivROI::GenCircle(const KivPoint& centre, double radius)
{
    // The braces select the store() that takes a list of numbers; the radius lands in slot 0,
    // where GetCircle() looks for it.
    m_record.store(KIV_ROI_CIRCLE, centre, {radius});
}

void KivROI::GenTorus(const KivPoint& centre, double radius1, double radius2, double startAngle, double sweepAngle)
{
    // Slots 0 to 3 hold radius1, radius2, startAngle and sweepAngle; changing this order means
    // changing GetTorus() as well.
    m_record.store(KIV_ROI_TORUS, centre, {radius1, radius2, startAngle, sweepAngle});
}

void KivROI::GenPolygon(const KivPointArray& vertices)
{
    m_record.store(KIV_ROI_POLYGON, vertices);
}

void KivROI::GenIrregular(const KivPointArray& points)
{
    m_record.store(KIV_ROI_IRREGULAR, points);
}

void KivROI::GenRect2(const KivPoint& centre, double width, double height, double angle)
{
    m_record.store(KIV_ROI_RECT2, centre, {width, height, angle});
}

void KivROI::GenLine(const KivPoint& start, const KivPoint& end)
{
    m_record.store(KIV_ROI_LINE, start, end);
}

void KivROI::GenEllipse(const KivPoint& centre, double halfAxisA, double halfAxisB, double angle)
{
    m_record.store(KIV_ROI_ELLIPSE, centre, {halfAxisA, halfAxisB, angle});
}

void KivROI::GenArc(const KivPoint& centre, double radius, double startAngle, double span)
{
    m_record.store(KIV_ROI_ARC, centre, {radius, startAngle, span});
}

void KivROI::GenPoint(const KivPoint& point)
{
    // The second point is filler that GetPoint() does not hand out.
    m_record.store(KIV_ROI_POINT, point, KivPoint());
}

void KivROI::GenRegion(const KivRegion& region)
{
    m_record.store(KIV_ROI_REGION, region);
}

bool KivROI::GetRect1(KivPoint* corner1, KivPoint* corner2) const
{
    return m_record.load(KIV_ROI_RECT1, corner1, corner2);
}

bool KivROI::GetCircle(KivPoint* centre, double* radius) const
{
    return m_record.load(KIV_ROI_CIRCLE, centre, {radius});
}

bool KivROI::GetTorus(KivPoint* centre, double* radius1, double* radius2, double* startAngle,
                      double* sweepAngle) const
{
    // A caller wanting only the angles may pass null for both radii: null entries still count as
    // positions, so startAngle is read from slot 2 all the same.
    return m_record.load(KIV_ROI_TORUS, centre, {radius1, radius2, startAngle, sweepAngle});
}

bool KivROI::GetPolygon(KivPointArray* vertices) const
{
    return m_record.load(KIV_ROI_POLYGON, vertices);
}

bool KivROI::GetIrregular(KivPointArray* points) const
{
    return m_record.load(KIV_ROI_IRREGULAR, points);
}

bool KivROI::GetRect2(KivPoint* centre, double* width, double* height, double* angle) const
{
    return m_record.load(KIV_ROI_RECT2, centre, {width, height, angle});
}

bool KivROI::GetLine(KivPoint* start, KivPoint* end) const
{
    return m_record.load(KIV_ROI_LINE, start, end);
}

bool KivROI::GetEllipse(KivPoint* centre, double* halfAxisA, double* halfAxisB, double* angle) const
{
    return m_record.load(KIV_ROI_ELLIPSE, centre, {halfAxisA, halfAxisB, angle});
}

bool KivROI::GetArc(KivPoint* centre, double* radius, double* startAngle, double* span) const
{
    return m_record.load(KIV_ROI_ARC, centre, {radius, startAngle, span});
}

bool KivROI::GetPoint(KivPoint* point) const
{
    return m_record.load(KIV_ROI_POINT, point, nullptr);
}

bool KivROI::GetRegion(KivRegion* region) const
{
    // Copies the stored region into the caller's object, so later changes to either leave the
    // other alone.
    return m_record.load(KIV_ROI_REGION, region);
}

} // namespace KIVNS
