/*
 * Holds a circular arc and turns it into a painter path. The setters take two points, three points
 * or circle values and derive the remaining fields from them. Changing the geometry leaves the
 * drawn item and the handles as they were: updateItem must follow to rebuild the path, and
 * updateHandles or select to move the handles. A handle drag refits the circle through the three
 * handle points.
 */
#include "ODARC.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "GraphicsHandleItem.h"
#include "ShapeTaggedItem.h"

#include <QGraphicsPathItem>
#include <QPainterPath>

ODARC::ODARC(AbstractCtrlscene* scene) : ODShape(scene, 11)
{
    auto* item = new ShapeTaggedItem<QGraphicsPathItem>();
    tagItem(item);
    item->setPen(QPen(m_scene->getPen()));
    m_scene->addItem(item);
    m_item = item;
    setToBottom();
    setZValue(m_z);
}

ODARC::~ODARC()
{
    deleteItem(m_handleItem);
    m_scene->removeItem(m_item);
    delete m_item;
}

float ODARC::angleOf(const QPointF& point) const
{
    return lineAngle(point, m_centre);
}

QPointF ODARC::pointOnArcCircle(double angle) const
{
    QPainterPath path;
    path.arcMoveTo(QRectF(m_centre.x() - m_radius, m_centre.y() - m_radius, 2 * m_radius, 2 * m_radius), angle);
    return path.currentPosition();
}

// The span is the plain difference of two angles in [0, 360), so the half circle does not cross
// direction 0. From (0,0) to (10,0) the centre is (5,0), the start 180, the span -180 and the
// through point (5,-5), above the diameter on the screen. Coinciding points give radius 0 and span
// 0.
void ODARC::setFromTwoPoints(const QPointF& first, const QPointF& second)
{
    m_centre = (first + second) / 2;
    m_first = first;
    m_second = second;
    m_radius = double(pointDistance(m_first, m_centre));
    m_start = angleOf(m_first);
    m_span = angleOf(m_second) - m_start;
    m_mid = m_span != 0 ? m_start + m_span / 2 : m_start;
    m_through = m_span == 0 ? m_centre : pointOnArcCircle(m_mid);
}

bool ODARC::setFromThreePoints(const QPointF& firstEnd, const QPointF& secondEnd, const QPointF& through)
{
    double radius = 0;
    const QPointF centre = circleFromThreePoints(firstEnd, secondEnd, through, &radius);
    // A negative radius means that no circle exists; members are written only after this check, so
    // a refusal leaves the arc whole.
    if (radius < 0)
        return false;
    m_first = firstEnd;
    m_second = secondEnd;
    m_through = through;
    m_centre = centre;
    m_radius = radius;
    m_start = angleOf(m_first);
    const double end = angleOf(m_second);
    // The difference may describe the wrong one of the two arcs between the ends. With start 10,
    // end 350 and the through point at 0 it is 340, which misses 0, so the correction below makes
    // it -20.
    m_span = end - m_start;
    m_mid = angleOf(m_through);
    // Go the other way round when the short way misses the through point.
    if (m_span > 0 && (m_mid > end || m_start > m_mid))
        m_span -= 360;
    else if (m_span <= 0 && (end > m_mid || m_mid > m_start))
        m_span += 360;
    return true;
}

void ODARC::setParams(double cx, double cy, double radius, double startAngle, double span)
{
    m_centre = QPointF(cx, cy);
    m_radius = radius;
    m_start = startAngle;
    m_span = span;
    // The middle of the span may lie outside [0, 360): start 300 with span 180 gives 390. After
    // setFromThreePoints m_mid is instead the direction of the through point, which need not be
    // halfway.
    m_mid = startAngle + span / 2;
    m_first = pointOnArcCircle(m_start);
    m_second = pointOnArcCircle(m_start + m_span);
    m_through = pointOnArcCircle(m_mid);
}

bool ODARC::getParams(double* cx, double* cy, double* radius, double* startAngle, double* span)
{
    if (!cx || !cy || !radius || !startAngle || !span)
        return false;
    *cx = m_centre.x();
    *cy = m_centre.y();
    *radius = m_radius;
    *startAngle = m_start;
    *span = m_span;
    return true;
}

// Keys 0, 1 and 2 hold the points that moveHandle takes as handles 1, 2 and 3, so both orders must
// change together.
void ODARC::updateHandles()
{
    m_handleRects.clear();
    m_handleRects.insert(0, handleRect(m_through));
    m_handleRects.insert(1, handleRect(m_first));
    m_handleRects.insert(2, handleRect(m_second));
}

void ODARC::updateItem()
{
    applyParams();
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    QRectF square(m_centre.x() - m_radius, m_centre.y() - m_radius, 2 * m_radius, 2 * m_radius);
    normalizeRect(square);
    QPainterPath path;
    // Without this move, arcTo would first draw a line from the origin to the start of the arc.
    path.arcMoveTo(square, m_start);
    path.arcTo(square, m_start, m_span);
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    m_item->setPath(path);
}

void ODARC::clearItem()
{
    m_item->setPath(QPainterPath());
}

void ODARC::select(bool)
{
    applyHandleCursor();
    updateHandles();
    showHandles();
}

void ODARC::unselect()
{
    if (m_handleItem)
        m_handleItem->setHandleRects({});
}

// Answers the handle's number with onHandles set, otherwise 1 for a hit on the arc item; 0 is a
// miss, also while no handle item exists.
int ODARC::hitTest(const QPointF& point, bool onHandles)
{
    if (onHandles)
        return m_handleItem ? m_handleItem->handleAt(point) : 0;
    return m_item->contains(point) ? 1 : 0;
}

bool ODARC::intersects(const QRectF& rect, bool)
{
    return itemIntersects(m_item, rect);
}

void ODARC::moveHandle(int handle, const QPointF& point)
{
    QPointF first = m_first;
    QPointF second = m_second;
    QPointF through = m_through;
    if (handle == 1)
        through = point;
    else if (handle == 2)
        first = point;
    else if (handle == 3)
        second = point;
    // A drag onto the line through the other two points is refused rather
    // than letting the arc jump to a circle about the origin.
    setFromThreePoints(first, second, through);
}

// A shift leaves the radius and the angles as they are, so only the points move.
void ODARC::moveBy(const QPointF& delta)
{
    m_centre += delta;
    m_first += delta;
    m_second += delta;
    m_through += delta;
}

void ODARC::updateParams(int) {}

void ODARC::applyParams()
{
    // Without a span the arc shrinks to its first end, so the through handle goes there too.
    if (m_span == 0)
        m_through = m_first;
}

void ODARC::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}
