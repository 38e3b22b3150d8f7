/*
 * Draws a circle from a centre and a radius, kept both as fields and as the three values of
 * m_params. updateItem applies the parameters first, so they win over the fields; moveHandle and
 * moveBy change a field and then store it with updateParams, or the next update would undo them.
 * While the parameter count is not three, the fields stand as they are. Selecting recomputes the
 * four handle rectangles and passes them to the handle item.
 */
#include "ODCircle.h"

#include "AbstractCtrlscene.h"
#include "CircleHandleItem.h"
#include "GeometryHelpers.h"
#include "GraphicsCircleItem.h"
#include "ODShapeLayer.h"

ODCircle::ODCircle(AbstractCtrlscene* scene) : ODShape(scene, 6)
{
    init(false);
}

ODCircle::ODCircle(AbstractCtrlscene* scene, const QPointF& pressPoint) : ODShape(scene, 6), m_centre(pressPoint)
{
    init(true);
}

void ODCircle::init(bool fromPress)
{
    m_item = new GraphicsCircleItem();
    m_toolTipItem = m_item;
    tagItem(m_item);
    m_scene->addItem(m_item);
    if (fromPress)
        updateHandles();
    else
        m_item->setPen(QPen(m_scene->getPen()));
    setToBottom();
    setZValue(m_z);
}

ODCircle::~ODCircle()
{
    deleteItem(m_handleItem);
    m_item->remove();
    m_scene->removeItem(m_item);
    delete m_item;
}

GraphicsHandleItem* ODCircle::createHandleItem() const { return prepareHandleItem(new CircleHandleItem()); }

void ODCircle::updateHandles()
{
    const QRectF square(m_centre.x() - m_radius, m_centre.y() - m_radius, 2 * m_radius, 2 * m_radius);
    const QPointF c = square.center();
    // The order is top, right, bottom, left. A centre of (10, 10) and a radius of 5 give (10, 5),
    // (15, 10), (10, 15) and (5, 10).
    const QPointF points[4] = {{c.x(), square.top()}, {square.right(), c.y()}, {c.x(), square.bottom()},
                               {square.left(), c.y()}};
    m_handleRects.clear();
    for (int index = 0; index < 4; ++index)
        m_handleRects.insert(index, handleRect(points[index]));
}

void ODCircle::updateItem()
{
    applyParams();
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    QRectF square(m_centre.x() - m_radius, m_centre.y() - m_radius, 2 * m_radius, 2 * m_radius);
    // setParams accepts a negative radius: 10, 10, -5 makes a rectangle at (15, 15) with sides of
    // -10, hence the normalizing before the item takes it.
    normalizeRect(square);
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    m_item->setRect(square);
    m_item->setNormalPen(m_pen);
}

void ODCircle::clearItem()
{
    // Only the drawn rectangle is emptied. The centre, radius and parameters remain, so updateItem
    // brings the circle back.
    m_item->setRect(QRectF());
}

void ODCircle::select(bool)
{
    if (m_scene->isShapeHoverMode())
        handleItem()->setCursorEnabled(m_layer && m_layer->moveable() && m_movable);
    updateHandles();
    QPen handlePen(m_penColor);
    // In Qt a width of 0 is a cosmetic pen, one pixel wide at any zoom.
    handlePen.setWidth(0);
    handleItem()->setPen(handlePen);
    handleItem()->setHandleRects(m_handleRects);
}

void ODCircle::unselect()
{
    if (m_handleItem)
        m_handleItem->setHandleRects({});
    m_item->clearHover();
}

int ODCircle::hitTest(const QPointF& point, bool onHandles)
{
    if (onHandles)
        return m_handleItem ? m_handleItem->handleAt(point) : 0;
    // Outside hover mode the whole bounding rectangle counts, so a click in a corner beyond the
    // circle still hits.
    if (m_scene->isShapeHoverMode())
        return m_item->contains(point) ? 1 : 0;
    return m_item->boundingRect().contains(point) ? 1 : 0;
}

bool ODCircle::intersects(const QRectF& rect, bool)
{
    return itemIntersects(m_item, rect);
}

void ODCircle::moveHandle(int handle, const QPointF& point)
{
    // The handles act alike, as only the distance to the centre matters: with the centre at (10,
    // 10), a drag to (13, 14) gives a radius of 5.
    if (handle >= 1)
        m_radius = static_cast<double>(pointDistance(point, m_centre));
    updateParams(handle);
}

void ODCircle::moveBy(const QPointF& delta)
{
    m_centre += delta;
    updateParams(0);
    m_item->updateToolTipPos();
}

void ODCircle::updateParams(int part)
{
    // A list of the wrong size is rebuilt whole. Otherwise part 0 stores the centre and any
    // positive part the radius, so moveHandle can pass its handle number straight through.
    if (m_params.size() != 3) {
        m_params = {m_centre.x(), m_centre.y(), m_radius};
        return;
    }
    if (part == 0) {
        m_params[0] = m_centre.x();
        m_params[1] = m_centre.y();
    } else if (part > 0) {
        m_params[2] = m_radius;
    }
}

void ODCircle::applyParams()
{
    if (m_params.size() != 3)
        return;
    m_centre = QPointF(m_params[0], m_params[1]);
    m_radius = m_params[2];
}

void ODCircle::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}

bool ODCircle::isEmpty()
{
    return m_params.size() < 3 || m_params[2] == 0.0;
}

void ODCircle::setParams(double cx, double cy, double radius)
{
    m_params = {cx, cy, radius};
}

bool ODCircle::getParams(double* cx, double* cy, double* radius)
{
    if (m_params.size() < 3 || !cx || !cy || !radius)
        return false;
    *cx = m_params[0];
    *cy = m_params[1];
    *radius = m_params[2];
    return true;
}
