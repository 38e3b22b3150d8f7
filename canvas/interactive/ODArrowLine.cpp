/*
 * Draws an arrow from m_p1, the tail, to m_p2, the head. The ends are also kept as four numbers in
 * m_params, and those win: updateItem copies them over the points before it builds the path. Code
 * that changes the points therefore has to call updateParams, as moveHandle and moveBy do, while
 * setParams changes only the numbers. Neither kind of change redraws the arrow until updateItem
 * runs.
 */
#include "ODArrowLine.h"

#include "AbstractCtrlscene.h"
#include "GraphicsArrowLineItem.h"
#include "GraphicsHandleItem.h"
#include "ODShapeLayer.h"

#include <QCursor>
#include <QPainterPath>

#include <cmath>

ODArrowLine::ODArrowLine(AbstractCtrlscene* scene)
    : ODShape(scene, 12)
{
    init(false);
}

ODArrowLine::ODArrowLine(AbstractCtrlscene* scene, const QPointF& pressPoint)
    : ODShape(scene, 12)
{
    m_p1 = pressPoint;
    m_p2 = pressPoint;
    init(true);
}

void ODArrowLine::init(bool fromPress)
{
    m_item = new GraphicsArrowLineItem();
    tagItem(m_item);
    m_scene->addItem(m_item);
    m_toolTipItem = m_item;
    if (!fromPress)
        m_item->setPen(QPen(m_scene->getPen()));

    // With four values in place from the start, updateParams can write one end at a time and
    // applyParams accepts the list.
    m_params.resize(4);
    if (fromPress) {
        m_params = {m_p1.x(), m_p1.y(), m_p2.x(), m_p2.y()};
        updateHandles();
    }
    setToBottom();
    // This writes to m_item, so the item must have been created by now.
    setZValue(m_z);
}

ODArrowLine::~ODArrowLine()
{
    deleteItem(m_handleItem);
    m_item->remove();
    m_scene->removeItem(m_item);
    delete m_item;
}

GraphicsHandleItem* ODArrowLine::createHandleItem() const
{
    GraphicsHandleItem* item = prepareHandleItem(new GraphicsHandleItem());
    if (!m_scene->getShapeLayer())
        item->setBrush(QBrush(Qt::red, Qt::SolidPattern));
    return item;
}

void ODArrowLine::updateHandles()
{
    m_handleRects.clear();
    m_handleRects.insert(0, handleRect(m_p1));
    m_handleRects.insert(1, handleRect(m_p2));
}

void ODArrowLine::updateItem()
{
    applyParams();
    QPainterPath path;
    path.moveTo(m_p1);
    path.lineTo(m_p2);
    const double a = m_scene->arrowSizeForLine(QLineF(m_p1, m_p2));
    // The y difference is reversed because scene y grows downwards. Each barb runs back from the
    // head at 30 degrees to the line: from (0, 0) to (10, 0) with a size of 4, theta is 0, left is
    // about (6.54, -2) and right about (6.54, 2).
    const double theta = std::atan2(m_p1.y() - m_p2.y(), m_p2.x() - m_p1.x());
    const double pi = 3.1415927;
    const QPointF left(m_p2.x() - a * std::cos(pi / 6 - theta), m_p2.y() - a * std::sin(pi / 6 - theta));
    const QPointF right(m_p2.x() - a * std::cos(-pi / 6 - theta), m_p2.y() - a * std::sin(-pi / 6 - theta));
    // A second subpath draws both barbs in one run through the tip.
    path.moveTo(left);
    path.lineTo(m_p2);
    path.lineTo(right);
    m_pen.setColor(m_penColor);
    m_pen.setWidth(int(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setPath(path);
    m_item->setNormalPen(m_pen);
}

void ODArrowLine::clearItem()
{
    m_item->setPath(QPainterPath());
    m_item->clearHover();
}

void ODArrowLine::select(bool fromItem) { selectHandles(fromItem); }

int ODArrowLine::hitTest(const QPointF& point, bool onHandles)
{
    const int hit = hitItemOrHandle(m_item, point, onHandles);
    // A new arrow's ends coincide: a hit on either square drags the head.
    if (onHandles && hit > 0 && std::abs(m_p1.x() - m_p2.x()) <= 1e-12 && std::abs(m_p1.y() - m_p2.y()) <= 1e-12)
        return 2;
    return hit;
}

bool ODArrowLine::intersects(const QRectF& rect, bool) { return itemIntersects(m_item, rect); }

void ODArrowLine::moveHandle(int handle, const QPointF& point)
{
    if (handle == 1)
        m_p1 = point;
    else if (handle == 2)
        m_p2 = point;
    updateParams(handle);
}

void ODArrowLine::moveBy(const QPointF& delta)
{
    m_p1 += delta;
    m_p2 += delta;
    // Each call stores one end, so both are needed; otherwise the next updateItem would put the
    // other end back.
    updateParams(1);
    updateParams(2);
}

void ODArrowLine::updateParams(int part)
{
    // With a wrong count the whole list is rewritten, whichever part was asked for. With four
    // values, a part other than 1 or 2 changes nothing.
    if (m_params.size() != 4) {
        m_params = {m_p1.x(), m_p1.y(), m_p2.x(), m_p2.y()};
        return;
    }
    if (part == 1) {
        m_params[0] = m_p1.x();
        m_params[1] = m_p1.y();
    } else if (part == 2) {
        m_params[2] = m_p2.x();
        m_params[3] = m_p2.y();
    }
}

void ODArrowLine::applyParams()
{
    if (m_params.size() != 4)
        return;
    m_p1 = QPointF(m_params[0], m_params[1]);
    m_p2 = QPointF(m_params[2], m_params[3]);
}

void ODArrowLine::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}



bool ODArrowLine::isEmpty()
{
    // The stored numbers are compared exactly, so ends even slightly apart count as an arrow,
    // unlike the 1e-12 tolerance in hitTest.
    return m_params.size() != 4 || (m_params[0] == m_params[2] && m_params[1] == m_params[3]);
}

void ODArrowLine::setParams(double x1, double y1, double x2, double y2)
{
    m_params = {x1, y1, x2, y2};
}

bool ODArrowLine::getParams(double* x1, double* y1, double* x2, double* y2)
{
    // On failure the outputs are left untouched.
    if (m_params.size() != 4)
        return false;
    *x1 = m_params[0];
    *y1 = m_params[1];
    *x2 = m_params[2];
    *y2 = m_params[3];
    return true;
}
