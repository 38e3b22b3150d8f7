/*
 * Keeps a free line as a list of points plus a flat parameter list of x, y values, two per point,
 * and draws it through a path item. Points arrive through addPoint or an end handle; updateItem
 * then applies the parameters and rebuilds the path. Moving the line or rewriting its parameters
 * goes ahead only while the two lists have matching lengths.
 */
#include "ODAnyLine.h"

#include "AbstractCtrlscene.h"
#include "GraphicsAnylineItem.h"

#include <QGraphicsPathItem>

ODAnyLine::ODAnyLine(AbstractCtrlscene* scene) : ODAnyLine(scene, 9) {}

ODAnyLine::ODAnyLine(AbstractCtrlscene* scene, int kind) : ODVertexShape(scene, kind), m_item(new GraphicsAnylineItem())
{
    m_item->setPen(QPen(m_scene->getPen()));
    adoptItem(m_item, m_item, m_item);
}

ODAnyLine::~ODAnyLine() = default;

QPainterPath ODAnyLine::openPath() const
{
    QPainterPath path;
    if (m_points.isEmpty())
        return path;
    path.moveTo(m_points.first());
    for (const QPointF& p : m_points)
        path.lineTo(p);
    return path;
}

void ODAnyLine::updateHandles()
{
    m_handleRects.clear();
    // A line set from an empty record has no ends to hold.
    if (m_points.isEmpty())
        return;
    m_handleRects.insert(0, handleRect(m_points.first()));
    m_handleRects.insert(1, handleRect(m_points.last()));
}

void ODAnyLine::updateItem()
{
    applyParams();
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setPath(openPath());
    m_item->setNormalPen(m_pen);
}

void ODAnyLine::updateDrawingPath() { updateItem(); }

void ODAnyLine::clearItem()
{
    m_item->setPath(QPainterPath());
    m_item->clearHover();
}

void ODAnyLine::select(bool fromItem) { selectHandles(fromItem); }

bool ODAnyLine::intersects(const QRectF& rect, bool) { return itemIntersects(m_item, rect); }

bool ODAnyLine::itemHit(const QPointF& point)
{
    // Within 7.5 units of the line, of the segment joining its ends, or
    // inside the area they enclose.
    QPainterPath path = openPath();
    path.closeSubpath();
    QPen pen;
    pen.setWidth(15);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    // The probe is a throwaway item outside the scene, so the thick pen never reaches the drawn
    // line.
    QGraphicsPathItem probe(path);
    probe.setPen(pen);
    return probe.contains(point);
}

void ODAnyLine::moveHandle(int handle, const QPointF& point)
{
    if (handle == 1) {
        // The new point becomes the first. Its y goes in before its x because each prepend lands
        // in front: parameters 1, 2 and a point (5, 6) give 6, 1, 2 and then 5, 6, 1, 2.
        m_points.prepend(point);
        m_params.prepend(point.y());
        m_params.prepend(point.x());
    } else if (handle == 2) {
        addPoint(point);
    }
    updateParams(handle);
}

void ODAnyLine::moveBy(const QPointF& delta)
{
    if (paramsInStep())
        ODVertexShape::moveBy(delta);
}

void ODAnyLine::updateParams(int)
{
    if (paramsInStep())
        ODVertexShape::updateParams(0);
}
