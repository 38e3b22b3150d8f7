/*
 * Keeps a turned rectangle as an unturned frame plus an angle, and leaves the turning to Qt when
 * the items are drawn. Gestures change the frame and copy it into m_params; updateItem() reads
 * m_params back and hands the result to the graphics items, so a change of centre or size that
 * skips m_params is lost at the next update. While an edge is dragged, the frame turns about a
 * fixed m_rotationCentre that may differ from its own centre. normalize() has to end such a drag
 * to bring the two together again.
 */
#include "ODRect2.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "GraphicsRectItem2.h"
#include "ODRect1.h"
#include "ODShapeLayer.h"
#include "Rect2HandleItem.h"

#include <QGraphicsPathItem>
#include <QGraphicsView>

#include <cmath>

ODRect2::ODRect2(AbstractCtrlscene* scene) : ODShape(scene, 4)
{
    init(false, QPointF());
}

ODRect2::ODRect2(AbstractCtrlscene* scene, const QPointF& pressPoint) : ODShape(scene, 4)
{
    init(true, pressPoint);
}

void ODRect2::init(bool fromPress, const QPointF& pressPoint)
{

    m_item = new GraphicsRectItem2();
    m_toolTipItem = m_item;
    tagItem(m_item);
    m_scene->addItem(m_item);
    if (!fromPress)
        m_item->setPen(QPen(m_scene->getPen()));
    // reserve() adds no elements, so m_params stays empty here. Until it is filled, isEmpty()
    // returns true and applyParams() leaves the members alone.
    m_params.reserve(4);
    if (fromPress) {
        m_centre = pressPoint;
        m_rect = QRectF(pressPoint, QSizeF(0, 0));
        updateHandles();
    }
    setToBottom();
    setZValue(m_z);
}

ODRect2::~ODRect2()
{
    deleteItem(m_handleItem);
    m_item->remove();
    m_scene->removeItem(m_item);
    delete m_item;
    deleteItem(m_rakeItem);
}

GraphicsHandleItem* ODRect2::createHandleItem() const { return prepareHandleItem(new Rect2HandleItem()); }

// Width and height can be negative while a handle is dragged past the opposite side, so code that
// draws normalises the result first.
QRectF ODRect2::frameRect() const
{
    return QRectF(m_centre.x() - m_width / 2, m_centre.y() - m_height / 2, m_width, m_height);
}

void ODRect2::setFrameRect(const QRectF& rect)
{
    m_rect = rect;
    m_centre = rect.center();
    m_width = rect.width();
    m_height = rect.height();
}

QPointF ODRect2::rotateAboutCentre(const QPointF& point) const
{
    // A turn by -angle is one by 360 - angle, exact when there is none.
    return rotatePoint(point, m_rotationCentre, -m_angle);
}

// Keys 0 to 8 stand for handles 1 to 9 of moveHandle(), so the order of the points has to match
// its cases. The last one lies 10 * inverseScale() above the top edge: 5 scene units at an inverse
// scale of 0.5.
void ODRect2::updateHandles()
{
    QRectF r = frameRect();
    normalizeRect(r);
    const QPointF c = m_centre;
    const QPointF frame[9] = {r.topLeft(),     {c.x(), r.top()},    r.topRight(),   {r.right(), c.y()},
                              r.bottomRight(), {c.x(), r.bottom()}, r.bottomLeft(), {r.left(), c.y()},
                              {c.x(), r.top() - 10.0 * inverseScale()}};
    m_handleRects.clear();
    for (int key = 0; key < 9; ++key)
        m_handleRects.insert(key, handleRect(rotateAboutCentre(frame[key])));
}

void ODRect2::updateItem()
{
    // Must come before the frame is read, since filled parameters override the members.
    applyParams();
    QRectF r = frameRect();
    normalizeRect(r);
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    m_item->setRect(r);
    setSidePath(m_rakeItem, rakePath());
    if (m_rakeItem)
        m_rakeItem->setPen(m_pen);
    // The flag is off during an edge drag. Following the new centre then would swing the turned
    // frame away from the pointer.
    if (m_rotationCentreFollows)
        m_rotationCentre = m_centre;
    for (QGraphicsItem* item : {static_cast<QGraphicsItem*>(m_item), static_cast<QGraphicsItem*>(m_rakeItem)}) {
        if (!item)
            continue;
        item->setTransformOriginPoint(m_rotationCentre);
        // Qt turns clockwise for a positive angle, while m_angle counts counter-clockwise.
        item->setRotation(-m_angle);
    }
    m_item->setNormalPen(m_pen);
}

void ODRect2::clearItem()
{
    m_item->setRect(QRectF());
    setSidePath(m_rakeItem, QPainterPath());
    m_item->clearHover();
}

void ODRect2::select(bool)
{
    // A shape that may be resized shows its handles even where it may not
    // be moved.
    const bool movable = m_layer && m_layer->moveable() && m_movable;
    if (!movable && !m_resizable)
        return;
    QPen handlePen(m_penColor);
    // Qt draws a pen of width 0 one pixel wide at any zoom.
    handlePen.setWidth(0);
    handleItem()->setPen(handlePen);
    updateHandles();
    handleItem()->setZValue(m_item->zValue() + 1.0);
    handleItem()->setHandleRects(m_handleRects);
}

void ODRect2::unselect()
{
    if (m_handleItem)
        m_handleItem->setHandleRects({});
}

int ODRect2::hitTest(const QPointF& point, bool onHandles)
{
    if (onHandles)
        return m_handleItem ? m_handleItem->handleAt(point) : 0;
    // Mapping into the item undoes its rotation, so the test follows the turned rectangle and not
    // its upright bounds.
    const QPointF q = m_item->mapFromScene(point);
    if (m_scene->isShapeHoverMode())
        return m_item->contains(q) || m_item->isHovered() ? 1 : 0;
    return m_item->boundingRect().contains(q) ? 1 : 0;
}

bool ODRect2::intersects(const QRectF& rect, bool)
{
    // The rectangle as it shows, turned.
    return sceneItemIntersects(m_item, rect);
}

// The pointer is turned back into the frame, where a handle moves one or two straight edges. The
// opposite edge stays, so centre and size change together: a frame from x = 0 to 40 with its right
// edge pulled to 60 gets centre 30 and width 60.
void ODRect2::moveHandle(int handle, const QPointF& point)
{
    m_rotationCentreFollows = false;
    const QPointF q = rotatePoint(point, m_rotationCentre, m_angle);
    QRectF r = frameRect();
    switch (handle) {
    case 1: r.setTopLeft(q); break;
    case 2: r.setTop(q.y()); break;
    case 3: r.setTopRight(q); break;
    case 4: r.setRight(q.x()); break;
    case 5: r.setBottomRight(q); break;
    case 6: r.setBottom(q.y()); break;
    case 7: r.setBottomLeft(q); break;
    case 8: r.setLeft(q.x()); break;
    case 9: {
        m_rotationCentreFollows = true;
        // The direction is taken in whole view pixels; without a view the
        // scene is its own view.
        QPointF pointer = point;
        QPointF centre = m_rotationCentre;
        if (QGraphicsView* view = m_scene->getView()) {
            pointer = view->mapFromScene(point);
            centre = view->mapFromScene(m_rotationCentre);
        }
        const float l = lineAngle(pointer, centre);
        // This is 270 + l before the reduction: a line angle of 90 gives 360, one of 100 gives
        // 370.
        m_angle = normalizeAngle(static_cast<double>(360.0f - (90.0f - l)));
        m_rotationCentre = m_centre;
        break;
    }
    default: break;
    }
    if (handle >= 1 && handle <= 8)
        setFrameRect(r);
    updateParams(handle);
}

void ODRect2::moveBy(const QPointF& delta)
{
    m_centre += delta;
    m_rect.moveCenter(m_centre);
    if (m_params.size() != 4)
        return;
    m_params[0] = m_centre.x();
    m_params[1] = m_centre.y();
    // The rotation centre goes along, so a turned rectangle shifts by exactly delta.
    m_rotationCentre = m_centre;
    m_item->updateToolTipPos();
}

void ODRect2::refillParams()
{
    m_params = {m_centre.x(), m_centre.y(), m_width, m_height};
}

void ODRect2::updateParams(int handle)
{
    if (m_params.size() != 4) {
        refillParams();
        return;
    }
    // A side handle writes only the centre and size along its own axis. The rotation handle writes
    // nothing, as the angle is not kept in m_params.
    switch (handle) {
    case 1:
    case 3:
    case 5:
    case 7:
        refillParams();
        break;
    case 2:
    case 6:
        m_params[1] = m_centre.y();
        m_params[3] = m_height;
        break;
    case 4:
    case 8:
        m_params[0] = m_centre.x();
        m_params[2] = m_width;
        break;
    default: break;
    }
}

void ODRect2::applyParams()
{
    if (m_params.size() != 4)
        return;
    m_centre = QPointF(m_params[0], m_params[1]);
    m_width = m_params[2];
    m_height = m_params[3];
    m_rect = frameRect();
}

void ODRect2::setZValue(int z)
{
    m_z = z;
    // This puts the handles level with the item; select() lifts them one above it.
    if (m_handleItem)
        m_handleItem->setZValue(z);
    if (m_rakeItem)
        m_rakeItem->setZValue(z);
    m_item->setZValue(z);
}

// Ends a drag. A negative size becomes positive about the same centre, so the covered area stays.
// With angle 90, rotation centre (0, 0) and a frame centre dragged to (10, 0), the new centre is
// (0, -10).
void ODRect2::normalize()
{
    m_rotationCentreFollows = true;
    m_height = std::fabs(m_height);
    m_width = std::fabs(m_width);
    // Where the centre shows; the rectangle turned about it shows unchanged.
    m_centre = rotatePoint(m_centre, m_rotationCentre, -m_angle);
    m_rotationCentre = m_centre;
    m_rect = frameRect();
    // Handle 1 is a corner, so all four parameters are rewritten.
    updateParams(1);
}

bool ODRect2::isEmpty()
{
    // Both sizes must be zero: a rectangle of 0 by 50 is not empty.
    return m_params.size() != 4 || (m_params[2] == 0.0 && m_params[3] == 0.0);
}

void ODRect2::mapValueToScene(int mode)
{
    if (mode != 1)
        return;
    m_params = {m_rect.center().x(), m_rect.center().y(), m_rect.width(), m_rect.height()};
}

void ODRect2::setRect(double cx, double cy, double width, double height)
{
    setFrameRect(QRectF(cx - width / 2, cy - height / 2, width, height));
    mapValueToScene(1);
}

void ODRect2::syncRotationCentre()
{
    if (m_params.size() == 4)
        m_rotationCentre = QPointF(m_params[0], m_params[1]);
}

void ODRect2::setRakeCounts(int direction, int count)
{
    m_rakeDirection = direction;
    m_rakeCount = count;
}

bool ODRect2::getParams(double* cx, double* cy, double* width, double* height, double* angle)
{
    if (m_params.size() != 4 || !cx || !cy || !width || !height || !angle)
        return false;
    *cx = m_params[0];
    *cy = m_params[1];
    *width = m_params[2];
    *height = m_params[3];
    *angle = m_angle;
    return true;
}

bool ODRect2::getRakeParams(double* cx, double* cy, double* width, double* height, double* angle, int* direction,
                            int* count)
{
    // The own pointers are tested first, so on failure no output has been written.
    if (!direction || !count || !getParams(cx, cy, width, height, angle))
        return false;
    *direction = m_rakeDirection;
    *count = m_rakeCount;
    return true;
}

void ODRect2::setRake(bool rake)
{
    // Changes the kind alone; the lines drawn depend on the count from setRakeCounts().
    m_kind = rake ? 27 : 4;
}

QPainterPath ODRect2::rakePath() const
{
    QRectF r = frameRect().normalized();
    normalizeRect(r);
    return ODRect1::rakePath(r, m_rakeDirection, m_rakeCount);
}
