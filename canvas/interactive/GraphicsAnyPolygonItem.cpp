/*
 * Edits and draws a free polygon made of straight and arc segments. startAt opens the working
 * lists, addPoint and setCursorPoint extend them, and commit copies them into the drawn lists and
 * rebuilds the path. A rubber-band segment is committed and then taken off the working lists
 * again, so the drawn polygon can be one segment longer than the working one. m_lastType carries
 * state from one call to the next and decides whether the last working point is replaced.
 */
#include "GraphicsAnyPolygonItem.h"

#include "GeometryHelpers.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kNumberPixelSize = 16;
}

GraphicsAnyPolygonItem::GraphicsAnyPolygonItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsPathItem>(parent)
{
    QPen pen(QColor(0, 0, 255, 255));
    pen.setWidth(20);
    setPen(pen);
}

GraphicsAnyPolygonItem::~GraphicsAnyPolygonItem() = default;

// The chord's midpoint is the centre and half its length the radius, so (0,0) to (10,0) gives
// centre (5,0) and radius 5. The angles to the two ends lie half a turn apart: 0 and 180 give 90
// whichever end comes first, so the bulge keeps its side when the ends are swapped.
QPointF GraphicsAnyPolygonItem::arcMiddle(const QPointF& from, const QPointF& to)
{
    const QPointF mid = (from + to) / 2.0;
    const float r = pointDistance(from, mid);
    const float a1 = lineAngle(from, mid);
    const float a2 = lineAngle(to, mid);
    const float a = a2 - a1 > 0.0f ? a1 + 90.0f : a1 - 90.0f;
    QPainterPath probe;
    probe.arcMoveTo(QRectF(mid.x() - r, mid.y() - r, 2.0 * r, 2.0 * r), a);
    return probe.currentPosition();
}

void GraphicsAnyPolygonItem::commit()
{
    m_points = m_workPoints;
    m_types = m_workTypes;
    rebuildPath();
}

void GraphicsAnyPolygonItem::rebuildPath()
{
    QPainterPath path;
    // A commit made while hidden stores an empty path, so this must run again once the item is
    // shown.
    if (isVisible())
        anyPolygonPath(m_points, m_types, &path);
    setPath(path);
}

void GraphicsAnyPolygonItem::startAt(const QPointF& p)
{
    // Nothing is committed here: the drawn lists keep their old content until the next commit.
    m_workPoints = {p};
    m_workTypes.clear();
    m_lastType = 0;
    // Ctrl before the first move bends a zero-length rubber band, not one
    // towards a stale position.
    m_cursor = p;
}

void GraphicsAnyPolygonItem::addPoint(const QPointF& p, int type)
{
    if (m_workPoints.isEmpty())
        return;
    if (type == 1) {
        // A rubber-band arc from s leaves s, middle in the working list. That middle is dropped
        // and computed anew from s, which ends as s, middle, p, p.
        if (m_lastType == 1 && m_workPoints.size() > 1)
            m_workPoints.removeLast();
        m_workPoints.append(arcMiddle(m_workPoints.last(), p));
    }
    m_workPoints.append(p);
    // An arc's end point stands twice: the copy is the pending point that
    // the next rubber band replaces.
    if (type == 1)
        m_workPoints.append(p);
    m_workTypes.append(type);
    m_lastType = type;
    m_cursor = p;
    commit();
}

void GraphicsAnyPolygonItem::setCursorPoint(const QPointF& p, int type)
{
    if (m_workPoints.isEmpty())
        return;
    m_cursor = p;
    // The pending point goes even when the new band is straight, or it would stay behind as an
    // extra vertex.
    if (m_lastType == 1 && m_workPoints.size() > 1) {
        m_workPoints.removeLast();
        if (type == 1)
            m_workPoints.append(arcMiddle(m_workPoints.last(), p));
    } else if (type == 1) {
        m_workPoints.append(arcMiddle(m_workPoints.last(), p));
    }
    m_workPoints.append(p);
    m_workTypes.append(type);
    // Kept although the band's type leaves the list below: after an arc band the middle point
    // stays last, and the next call must know to remove it.
    m_lastType = type;
    commit();
    // The working lists keep the clicked segments (and the pending point).
    m_workPoints.removeLast();
    m_workTypes.removeLast();
}

// Redraws the band to the last known position with the other segment type, without waiting for a
// mouse move.
void GraphicsAnyPolygonItem::setCurveMode(int type) { setCursorPoint(m_cursor, type); }

void GraphicsAnyPolygonItem::movePoint(int index, const QPointF& p)
{
    if (index < 0 || index >= m_workPoints.size())
        return;
    // The index counts arc middles and a pending point too, not just segment ends.
    m_workPoints[index] = p;
    commit();
}

void GraphicsAnyPolygonItem::movePoints(const QPointF& delta)
{
    for (QPointF& p : m_workPoints)
        p += delta;
    commit();
}

void GraphicsAnyPolygonItem::setPoints(const QVector<QPointF>& points, const QVector<int>& types)
{
    if (types.isEmpty() || points.size() < 2)
        return;
    m_workPoints = {points[0]};
    m_workTypes.clear();
    int i = 1;
    for (int type : types) {
        const int needed = type == 0 ? 1 : 2;
        // Reading stops at the first segment that lacks points. With 4 points and types 0, 1, 0,
        // the line takes point 1, the arc points 2 and 3, and the last type is dropped.
        if (i + needed > points.size())
            break;
        m_workTypes.append(type);
        for (int k = 0; k < needed; ++k)
            m_workPoints.append(points[i + k]);
        i += needed;
    }
    // A record read back from a drawn polygon ends with the arc's pending
    // point; keep it so the lists read back unchanged.
    if (i < points.size() && !m_workTypes.isEmpty() && m_workTypes.last() == 1 && points[i] == points[i - 1])
        m_workPoints.append(points[i]);
    m_lastType = 0;
    commit();
}

void GraphicsAnyPolygonItem::getPoints(QVector<QPointF>& points, QVector<int>& types) const
{
    points = m_points;
    types = m_types;
}

void GraphicsAnyPolygonItem::setShowNumbers(bool show)
{
    m_showNumbers = show;
    update();
}

void GraphicsAnyPolygonItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!isVisible())
        return;
    painter->save();
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    if (m_types.isEmpty()) {
        painter->restore();
        return;
    }
    painter->drawPath(path());
    // The points the segments reach; a pending end copy has no number.
    int reached = 1;
    // One arc is stored as start, middle, end, end: 1 + 2 gives 3 numbers for 4 points.
    for (int i = 0; i < m_types.size() && reached < m_points.size(); ++i)
        reached += m_types[i] == 0 ? 1 : 2;
    reached = std::min(reached, int(m_points.size()));
    if (m_showNumbers) {
        QFont font = painter->font();
        font.setPixelSize(kNumberPixelSize);
        painter->setFont(font);
        const QTransform m = painter->transform();
        for (int j = 0; j < reached; ++j) {
            // At zoom 2 without rotation, point (10,20) maps to (20,40), so the shift is (10,20).
            // Text placed at (15,35) then lands on (25,55), which is 5 and 15 pixels from the
            // mapped point at any zoom.
            const QPointF p = m_points[j];
            const QPointF mapped = m.map(p);
            // The number sits where the view maps its point, unscaled.
            painter->setTransform(QTransform(1, m.m12(), m.m21(), 1, mapped.x() - p.x(), mapped.y() - p.y()));
            painter->drawText(p + QPointF(5, 15), QString::number(j + 1));
        }
    }
    painter->restore();
}
