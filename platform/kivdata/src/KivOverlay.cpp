#include "KivOverlay.h"

#include "KivOptionalOut.h"

namespace KIVNS {

KivOverlay::KivOverlay() = default;
KivOverlay::KivOverlay(const KivOverlay& other) = default;
KivOverlay& KivOverlay::operator=(const KivOverlay& other) = default;
KivOverlay::~KivOverlay() = default;

KivOverlayType KivOverlay::OverlayType() const
{
    return m_type;
}

void KivOverlay::reset(KivOverlayType type)
{
    *this = KivOverlay();
    m_type = type;
}

void KivOverlay::GenPoint(const KivPoint& point)
{
    reset(KIV_OVERLAY_POINT);
    m_p1 = point;
}

void KivOverlay::GenArrowLine(const KivPoint& start, const KivPoint& end)
{
    reset(KIV_OVERLAY_ARROW_LINE);
    m_p1 = start;
    m_p2 = end;
}

void KivOverlay::GenLine(const KivPoint& start, const KivPoint& end)
{
    reset(KIV_OVERLAY_LINE);
    m_p1 = start;
    m_p2 = end;
}

void KivOverlay::GenRect1(const KivPoint& corner1, const KivPoint& corner2)
{
    reset(KIV_OVERLAY_RECT1);
    m_p1 = corner1;
    m_p2 = corner2;
}

void KivOverlay::GenCircle(const KivPoint& centre, double radius)
{
    reset(KIV_OVERLAY_CIRCLE);
    m_p1 = centre;
    m_values[0] = radius;
}

void KivOverlay::GenEllipse(const KivPoint& centre, double halfAxisA, double halfAxisB, double angle)
{
    reset(KIV_OVERLAY_ELLIPSE);
    m_p1 = centre;
    m_values[0] = halfAxisA;
    m_values[1] = halfAxisB;
    m_values[2] = angle;
}

void KivOverlay::GenPolygon(const KivPointArray& vertices)
{
    reset(KIV_OVERLAY_POLYGON);
    m_points = vertices;
}

void KivOverlay::GenPolyLine(const KivPointArray& vertices)
{
    reset(KIV_OVERLAY_POLYLINE);
    m_points = vertices;
}

void KivOverlay::GenRect2(const KivPoint& centre, double width, double height, double angle)
{
    reset(KIV_OVERLAY_RECT2);
    m_p1 = centre;
    m_values[0] = width;
    m_values[1] = height;
    m_values[2] = angle;
}

void KivOverlay::GenTorus(const KivPoint& centre, double radius1, double radius2, double startAngle,
                          double sweepAngle)
{
    reset(KIV_OVERLAY_TORUS);
    m_p1 = centre;
    m_values[0] = radius1;
    m_values[1] = radius2;
    m_values[2] = startAngle;
    m_values[3] = sweepAngle;
}

void KivOverlay::GenArc(const KivPoint& centre, double radius, double startAngle, double span)
{
    reset(KIV_OVERLAY_ARC);
    m_p1 = centre;
    m_values[0] = radius;
    m_values[1] = startAngle;
    m_values[2] = span;
}

void KivOverlay::GenIrregular(const KivPointArray& points)
{
    reset(KIV_OVERLAY_IRREGULAR);
    m_points = points;
}

void KivOverlay::GenText(const KivPoint& position, const char* text, const KivFont& font)
{
    reset(KIV_OVERLAY_TEXT);
    m_p1 = position;
    m_text = KivVar(text);
    m_font = font;
}

void KivOverlay::GenRegion(const KivRegion& region)
{
    reset(KIV_OVERLAY_REGION);
    m_region = region;
}

bool KivOverlay::getTwoPoints(KivOverlayType type, KivPoint* first, KivPoint* second) const
{
    if (m_type != type)
        return false;
    putIfGiven(first, m_p1);
    putIfGiven(second, m_p2);
    return true;
}

bool KivOverlay::getPoints(KivOverlayType type, KivPointArray* points) const
{
    if (m_type != type)
        return false;
    putIfGiven(points, m_points);
    return true;
}

bool KivOverlay::GetPoint(KivPoint* point) const
{
    return getTwoPoints(KIV_OVERLAY_POINT, point, nullptr);
}

bool KivOverlay::GetArrowLine(KivPoint* start, KivPoint* end) const
{
    return getTwoPoints(KIV_OVERLAY_ARROW_LINE, start, end);
}

bool KivOverlay::GetLine(KivPoint* start, KivPoint* end) const
{
    return getTwoPoints(KIV_OVERLAY_LINE, start, end);
}

bool KivOverlay::GetRect1(KivPoint* corner1, KivPoint* corner2) const
{
    return getTwoPoints(KIV_OVERLAY_RECT1, corner1, corner2);
}

bool KivOverlay::GetCircle(KivPoint* centre, double* radius) const
{
    if (m_type != KIV_OVERLAY_CIRCLE)
        return false;
    putIfGiven(centre, m_p1);
    putIfGiven(radius, m_values[0]);
    return true;
}

bool KivOverlay::GetEllipse(KivPoint* centre, double* halfAxisA, double* halfAxisB, double* angle) const
{
    if (m_type != KIV_OVERLAY_ELLIPSE)
        return false;
    putIfGiven(centre, m_p1);
    putIfGiven(halfAxisA, m_values[0]);
    putIfGiven(halfAxisB, m_values[1]);
    putIfGiven(angle, m_values[2]);
    return true;
}

bool KivOverlay::GetPolygon(KivPointArray* vertices) const
{
    return getPoints(KIV_OVERLAY_POLYGON, vertices);
}

bool KivOverlay::GetPolyLine(KivPointArray* vertices) const
{
    return getPoints(KIV_OVERLAY_POLYLINE, vertices);
}

bool KivOverlay::GetRect2(KivPoint* centre, double* width, double* height, double* angle) const
{
    if (m_type != KIV_OVERLAY_RECT2)
        return false;
    putIfGiven(centre, m_p1);
    putIfGiven(width, m_values[0]);
    putIfGiven(height, m_values[1]);
    putIfGiven(angle, m_values[2]);
    return true;
}

bool KivOverlay::GetTorus(KivPoint* centre, double* radius1, double* radius2, double* startAngle,
                          double* sweepAngle) const
{
    if (m_type != KIV_OVERLAY_TORUS)
        return false;
    putIfGiven(centre, m_p1);
    putIfGiven(radius1, m_values[0]);
    putIfGiven(radius2, m_values[1]);
    putIfGiven(startAngle, m_values[2]);
    putIfGiven(sweepAngle, m_values[3]);
    return true;
}

bool KivOverlay::GetArc(KivPoint* centre, double* radius, double* startAngle, double* span) const
{
    if (m_type != KIV_OVERLAY_ARC)
        return false;
    putIfGiven(centre, m_p1);
    putIfGiven(radius, m_values[0]);
    putIfGiven(startAngle, m_values[1]);
    putIfGiven(span, m_values[2]);
    return true;
}

bool KivOverlay::GetIrregular(KivPointArray* points) const
{
    return getPoints(KIV_OVERLAY_IRREGULAR, points);
}

bool KivOverlay::GetText(KivPoint* position, KivVar* text, KivFont* font) const
{
    if (m_type != KIV_OVERLAY_TEXT)
        return false;
    putIfGiven(position, m_p1);
    putIfGiven(text, m_text);
    putIfGiven(font, m_font);
    return true;
}

bool KivOverlay::GetRegion(KivRegion* region) const
{
    if (m_type != KIV_OVERLAY_REGION)
        return false;
    putIfGiven(region, m_region);
    return true;
}

} // namespace KIVNS
