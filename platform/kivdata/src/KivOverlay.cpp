/*
 * Holds one drawable shape at a time in a KivShapeRecord: a kind tag plus the points, numbers,
 * region or text that belong to it. Each Gen method replaces the whole record, so nothing of the
 * earlier shape survives, and the Get method of the same shape copies it out again. A Get for
 * another kind returns false and leaves its outputs as they were; on a match, null outputs are
 * skipped. Numbers are kept by position, so a Gen and its Get must list them in the same order.
 */
#include "KivOverlay.h"

namespace KIVNS {

// Starts with no shape, so the getters below fail until a Gen method has run.
KivOverlay::KivOverlay() : m_record(KIV_OVERLAY_NONE) {}
KivOverlay::KivOverlay(const KivOverlay& other) = default;
KivOverlay& KivOverlay::operator=(const KivOverlay& other) = default;
KivOverlay::~KivOverlay() = default;

KivOverlayType KivOverlay::OverlayType() const
{
    // The record takes its kind as a plain int because KivROI stores kinds of its own in the same
    // type, hence the cast.
    return static_cast<KivOverlayType>(m_record.m_kind);
}

void KivOverlay::GenPoint(const KivPoint& point)
{
    // A point needs one position; the default second one is there to select the two-point store().
    m_record.store(KIV_OVERLAY_POINT, point, KivPoint());
}

void KivOverlay::GenArrowLine(const KivPoint& start, const KivPoint& end)
{
    // Stores the same two points as GenLine(); only the kind keeps GetLine() from reading an
    // arrow.
    m_record.store(KIV_OVERLAY_ARROW_LINE, start, end);
}

void KivOverlay::GenLine(const KivPoint& start, const KivPoint& end)
{
    m_record.store(KIV_OVERLAY_LINE, start, end);
}

void KivOverlay::GenRect1(const KivPoint& corner1, const KivPoint& corner2)
{
    m_record.store(KIV_OVERLAY_RECT1, corner1, corner2);
}

void KivOverlay::GenCircle(const KivPoint& centre, double radius)
{
    m_record.store(KIV_OVERLAY_CIRCLE, centre, {radius});
}

void KivOverlay::GenEllipse(const KivPoint& centre, double halfAxisA, double halfAxisB, double angle)
{
    m_record.store(KIV_OVERLAY_ELLIPSE, centre, {halfAxisA, halfAxisB, angle});
}

void KivOverlay::GenPolygon(const KivPointArray& vertices)
{
    m_record.store(KIV_OVERLAY_POLYGON, vertices);
}

void KivOverlay::GenPolyLine(const KivPointArray& vertices)
{
    m_record.store(KIV_OVERLAY_POLYLINE, vertices);
}

void KivOverlay::GenRect2(const KivPoint& centre, double width, double height, double angle)
{
    m_record.store(KIV_OVERLAY_RECT2, centre, {width, height, angle});
}

void KivOverlay::GenTorus(const KivPoint& centre, double radius1, double radius2, double startAngle,
                          double sweepAngle)
{
    // Fills four value slots, the most used by a shape in this class; a shape with more must still
    // fit the record's kValueCount.
    m_record.store(KIV_OVERLAY_TORUS, centre, {radius1, radius2, startAngle, sweepAngle});
}

void KivOverlay::GenArc(const KivPoint& centre, double radius, double startAngle, double span)
{
    m_record.store(KIV_OVERLAY_ARC, centre, {radius, startAngle, span});
}

void KivOverlay::GenIrregular(const KivPointArray& points)
{
    m_record.store(KIV_OVERLAY_IRREGULAR, points);
}

void KivOverlay::GenText(const KivPoint& position, const char* text, const KivFont& font)
{
    // KivVar copies the characters, so the caller may free its buffer after the call.
    m_record.store(KIV_OVERLAY_TEXT, position, KivVar(text), font);
}

void KivOverlay::GenRegion(const KivRegion& region)
{
    m_record.store(KIV_OVERLAY_REGION, region);
}

bool KivOverlay::GetPoint(KivPoint* point) const
{
    // The null second pointer selects the two-point load(), which skips it.
    return m_record.load(KIV_OVERLAY_POINT, point, nullptr);
}

bool KivOverlay::GetArrowLine(KivPoint* start, KivPoint* end) const
{
    return m_record.load(KIV_OVERLAY_ARROW_LINE, start, end);
}

bool KivOverlay::GetLine(KivPoint* start, KivPoint* end) const
{
    return m_record.load(KIV_OVERLAY_LINE, start, end);
}

bool KivOverlay::GetRect1(KivPoint* corner1, KivPoint* corner2) const
{
    return m_record.load(KIV_OVERLAY_RECT1, corner1, corner2);
}

bool KivOverlay::GetCircle(KivPoint* centre, double* radius) const
{
    return m_record.load(KIV_OVERLAY_CIRCLE, centre, {radius});
}

bool KivOverlay::GetEllipse(KivPoint* centre, double* halfAxisA, double* halfAxisB, double* angle) const
{
    return m_record.load(KIV_OVERLAY_ELLIPSE, centre, {halfAxisA, halfAxisB, angle});
}

bool KivOverlay::GetPolygon(KivPointArray* vertices) const
{
    // Polygons, polylines and irregular shapes share one point array in the record, so after
    // GenPolyLine() this returns false although points are stored.
    return m_record.load(KIV_OVERLAY_POLYGON, vertices);
}

bool KivOverlay::GetPolyLine(KivPointArray* vertices) const
{
    return m_record.load(KIV_OVERLAY_POLYLINE, vertices);
}

bool KivOverlay::GetRect2(KivPoint* centre, double* width, double* height, double* angle) const
{
    return m_record.load(KIV_OVERLAY_RECT2, centre, {width, height, angle});
}

bool KivOverlay::GetTorus(KivPoint* centre, double* radius1, double* radius2, double* startAngle,
                          double* sweepAngle) const
{
    return m_record.load(KIV_OVERLAY_TORUS, centre, {radius1, radius2, startAngle, sweepAngle});
}

bool KivOverlay::GetArc(KivPoint* centre, double* radius, double* startAngle, double* span) const
{
    return m_record.load(KIV_OVERLAY_ARC, centre, {radius, startAngle, span});
}

bool KivOverlay::GetIrregular(KivPointArray* points) const
{
    return m_record.load(KIV_OVERLAY_IRREGULAR, points);
}

bool KivOverlay::GetText(KivPoint* position, KivVar* text, KivFont* font) const
{
    return m_record.load(KIV_OVERLAY_TEXT, position, text, font);
}

bool KivOverlay::GetRegion(KivRegion* region) const
{
    return m_record.load(KIV_OVERLAY_REGION, region);
}

} // namespace KIVNS
