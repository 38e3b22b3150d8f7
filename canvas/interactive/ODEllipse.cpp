/*
 * Keeps a rotated ellipse twice: as a centre with two half-axes, which dragging changes, and as a
 * four-number vector, from which it is drawn. Drags and moves alter the first form and then call
 * updateParams to copy the touched numbers into the vector. updateItem goes the other way, reading
 * the vector back before it sets up the graphics item, so a geometry change that skips
 * updateParams is lost at the next redraw. The angle stands outside the vector and takes effect
 * without that copying.
 */
#include "ODEllipse.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "GraphicsEllipseItem.h"
#include "ODShapeLayer.h"
#include "Rect2HandleItem.h"

#include <cmath>

ODEllipse::ODEllipse(AbstractCtrlscene* scene) : ODShape(scene, 5)
{
    init(false);
}

ODEllipse::ODEllipse(AbstractCtrlscene* scene, const QPointF& pressPoint) : ODShape(scene, 5), m_centre(pressPoint)
{
    init(true);
}

void ODEllipse::init(bool fromPress)
{
    m_item = new GraphicsEllipseItem();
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

ODEllipse::~ODEllipse()
{
    deleteItem(m_handleItem);
    m_item->remove();
    m_scene->removeItem(m_item);
    delete m_item;
}

GraphicsHandleItem* ODEllipse::createHandleItem() const { return prepareHandleItem(new Rect2HandleItem()); }

// Turns by -m_angle, while hitTest and moveHandle turn by +m_angle to get from the scene back into
// the unturned frame; the two signs must stay opposite.
QPointF ODEllipse::rotatedPoint(const QPointF& framePoint) const
{
    return rotatePoint(framePoint, m_centre, -m_angle);
}

void ODEllipse::updateHandles()
{
    const QRectF box(m_centre.x() - m_a, m_centre.y() - m_b, 2 * m_a, 2 * m_b);
    const QPointF c = m_centre;
    // Runs round the box from the top-left corner, with the rotation handle last. moveHandle
    // counts the same order from 1, so corners are its odd cases 1 to 7, edge middles the even
    // ones and rotation is 9.
    const QPointF frame[9] = {box.topLeft(),     {c.x(), box.top()},    box.topRight(),   {box.right(), c.y()},
                              box.bottomRight(), {c.x(), box.bottom()}, box.bottomLeft(), {box.left(), c.y()},
                              {c.x(), box.top() - 10.0 * inverseScale()}};
    m_handleRects.clear();
    for (int index = 0; index < 9; ++index)
        m_handleRects.insert(index, handleRect(rotatedPoint(frame[index])));
}

void ODEllipse::updateItem()
{
    applyParams();
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    QRectF box(m_centre.x() - m_a, m_centre.y() - m_b, 2 * m_a, 2 * m_b);
    // setParams takes half-axes unchecked, and a negative one gives a box of negative width: a =
    // -3 about x = 10 starts at 13 and is -6 wide.
    normalizeRect(box);
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    m_item->setRect(box);
    // Without this origin the item would turn about its own (0, 0). Qt turns clockwise for
    // positive angles, hence the minus sign on the next line.
    m_item->setTransformOriginPoint(m_centre);
    m_item->setRotation(-m_angle);
    m_item->setNormalPen(m_pen);
}

void ODEllipse::clearItem()
{
    m_item->setRect(QRectF());
    m_item->clearHover();
}

void ODEllipse::select(bool)
{
    if (m_scene->isShapeHoverMode())
        handleItem()->setCursorEnabled(m_layer && m_layer->moveable() && m_movable);
    updateHandles();
    QPen handlePen(m_penColor);
    // Width 0 makes a cosmetic pen, one pixel wide at any zoom.
    handlePen.setWidth(0);
    handleItem()->setPen(handlePen);
    handleItem()->setHandleRects(m_handleRects);
}

void ODEllipse::unselect()
{
    if (m_handleItem)
        m_handleItem->setHandleRects({});
}

int ODEllipse::hitTest(const QPointF& point, bool onHandles)
{
    if (onHandles)
        return m_handleItem ? m_handleItem->handleAt(point) : 0;
    // The item's own coordinates are the ellipse's unturned frame.
    const QPointF q = rotatePoint(point, m_centre, m_angle);
    if (m_scene->isShapeHoverMode())
        return m_item->contains(q) ? 1 : 0;
    // Outside hover mode the whole bounding box counts, so a point in a corner of the box beyond
    // the curve still hits.
    return m_item->boundingRect().contains(q) ? 1 : 0;
}

bool ODEllipse::intersects(const QRectF& rect, bool)
{
    return sceneItemIntersects(m_item, rect);
}

void ODEllipse::moveHandle(int handle, const QPointF& point)
{
    const QPointF q = rotatePoint(point, m_centre, m_angle);
    switch (handle) {
    case 1:
    case 3:
    case 5:
    case 7:
        m_a = std::fabs(q.x() - m_centre.x());
        m_b = std::fabs(q.y() - m_centre.y());
        break;
    case 2:
    case 6:
        // Uses the full distance from the centre, not just the vertical part: with q 3 across and
        // 4 down from the centre, m_b becomes 5.
        m_b = static_cast<double>(pointDistance(q, m_centre));
        break;
    case 4:
    case 8:
        m_a = static_cast<double>(pointDistance(q, m_centre));
        break;
    case 9:
        // Works on the raw scene point, since q has the present angle already taken out. The sum
        // comes to lineAngle + 270 before it is normalized.
        m_angle = normalizeAngle(360.0 - (90.0 - static_cast<double>(lineAngle(point, m_centre))));
        break;
    default:
        break;
    }
    updateParams(handle);
}

void ODEllipse::moveBy(const QPointF& delta)
{
    m_centre += delta;
    updateParams(0);
    m_item->updateToolTipPos();
}

void ODEllipse::updateParams(int part)
{
    // The first call fills all four numbers whatever the part, so the later cases can index the
    // vector freely.
    if (m_params.size() != 4) {
        m_params = {m_centre.x(), m_centre.y(), m_a, m_b};
        return;
    }
    switch (part) {
    case 0:
        m_params[0] = m_centre.x();
        m_params[1] = m_centre.y();
        break;
    case 1:
    case 3:
    case 5:
    case 7:
        m_params[2] = m_a;
        m_params[3] = m_b;
        break;
    case 2:
    case 6:
        m_params[3] = m_b;
        break;
    case 4:
    case 8:
        m_params[2] = m_a;
        break;
    default:
        break;
    }
}

void ODEllipse::applyParams()
{
    if (m_params.size() != 4)
        return;
    m_centre = QPointF(m_params[0], m_params[1]);
    m_a = m_params[2];
    m_b = m_params[3];
}

void ODEllipse::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}

bool ODEllipse::isEmpty()
{
    // Both half-axes must be 0; an ellipse flattened along one axis still counts as a shape.
    return m_params.size() != 4 || (m_params[2] == 0.0 && m_params[3] == 0.0);
}

// The centre and half-axes stay as they were until updateItem, so call that before moveBy or
// moveHandle, which start from the old geometry and write it back over these numbers.
void ODEllipse::setParams(double cx, double cy, double a, double b, double angle)
{
    m_params = {cx, cy, a, b};
    m_angle = angle;
}

bool ODEllipse::getParams(double* cx, double* cy, double* a, double* b, double* angle)
{
    if (m_params.size() != 4 || !cx || !cy || !a || !b || !angle)
        return false;
    *cx = m_params[0];
    *cy = m_params[1];
    *a = m_params[2];
    *b = m_params[3];
    *angle = m_angle;
    return true;
}
