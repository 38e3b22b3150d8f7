/*
 * Keeps one point in two forms, a scene position and a chart value position, and draws it as a
 * cross. m_params mirrors the scene position, and updateItem reads it back first, so code that
 * changes m_pos must call updateParams before the next redraw. On a chart the view converts
 * between the two forms; elsewhere one is copied to the other. Moves start from the scene
 * position, setPos from the value position.
 */
#include "ODPoint.h"

#include "AbstractCtrlscene.h"
#include "GraphicsHandleItem.h"
#include "GraphicsPointItem.h"
#include "LineChartScene.h"
#include "LineChartView.h"
#include "ODShapeLayer.h"

namespace {

// With a null result the callers treat scene and value coordinates as the same.
LineChartView* chartViewOf(AbstractCtrlscene* scene)
{
    if (!scene->isLineChart())
        return nullptr;
    auto* chart = dynamic_cast<LineChartScene*>(scene);
    return chart ? chart->getLineChartView() : nullptr;
}

} // namespace

ODPoint::ODPoint(AbstractCtrlscene* scene) : ODShape(scene, 1)
{
    // mapToValue reads the value position and writes the scene position; mapFromValue goes the
    // other way. This has to precede init, which places the handle from m_pos.
    if (LineChartView* view = chartViewOf(scene))
        view->mapToValue(m_valuePos, m_pos);
    init();
    m_item->setPen(QPen(m_scene->getPen()));
    m_item->setVisible(true);
}

ODPoint::ODPoint(AbstractCtrlscene* scene, const QPointF& position)
    : ODShape(scene, 1), m_valuePos(position), m_pos(position)
{
    init();
}

void ODPoint::init()
{
    m_item = new GraphicsPointItem(this);
    m_toolTipItem = m_item;
    tagItem(m_item);
    m_item->setCtrlScene(m_scene);
    m_scene->addItem(m_item);
    updateHandles();
    m_crossSize = 5.0;
    setToBottom();
    setZValue(m_z);
}

ODPoint::~ODPoint()
{
    deleteItem(m_handleItem);
    m_item->remove();
    m_scene->removeItem(m_item);
    delete m_item;
}

void ODPoint::updateHandles()
{
    m_handleRects.clear();
    m_handleRects.insert(0, handleRect(m_pos));
}

void ODPoint::updateItem()
{
    m_item->setVisible(true);
    // Takes the position from m_params, replacing what m_pos held. At (100, 50) with size 5 the
    // strokes run from 95 to 105 across and from 45 to 55 down.
    applyParams();
    const double s = m_crossSize;
    QPainterPath cross;
    cross.moveTo(m_pos.x() - s, m_pos.y());
    cross.lineTo(m_pos.x() + s, m_pos.y());
    cross.moveTo(m_pos.x(), m_pos.y() - s);
    cross.lineTo(m_pos.x(), m_pos.y() + s);
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setPath(cross);
    m_item->setNormalPen(m_pen);
    m_item->setPoint(m_pos);
    m_item->setCrossHalfSize(s);
    m_item->update();
}

void ODPoint::clearItem()
{
    m_item->setVisible(false);
    m_item->setPath(QPainterPath());
    m_item->clearHover();
}

void ODPoint::select(bool)
{
    // No handle is shown without a layer, or when either the layer or the point is not movable.
    if (!m_layer || !m_layer->moveable() || !m_movable)
        return;
    updateHandles();
    QPen handlePen(m_penColor);
    handlePen.setWidth(static_cast<int>(m_crossSize));
    handleItem()->setPen(handlePen);
    handleItem()->setHandleRects(m_handleRects);
    m_item->setVisible(true);
}

void ODPoint::unselect()
{
    if (m_handleItem)
        m_handleItem->setHandleRects({});
}

int ODPoint::hitTest(const QPointF& point, bool onHandles)
{
    if (onHandles)
        return -1;
    return m_item->shape().contains(point) ? 1 : 0;
}

bool ODPoint::intersects(const QRectF& rect, bool)
{
    return itemIntersects(m_item, rect);
}

// Dragging the handle does not move the point; the handle is only set again at the current
// position.
void ODPoint::moveHandle(int, const QPointF&)
{
    select(true);
}

void ODPoint::moveBy(const QPointF& delta)
{
    m_pos += delta;
    if (LineChartView* view = chartViewOf(m_scene))
        view->mapFromValue(m_pos, m_valuePos);
    else
        m_valuePos = m_pos;
    // Without this the next updateItem would put the point back where it was. The cross itself is
    // not redrawn here.
    updateParams(1);
    m_item->updateToolTipPos();
}

void ODPoint::updateParams(int)
{
    m_params = {m_pos.x(), m_pos.y()};
}

void ODPoint::applyParams()
{
    if (m_params.size() >= 2)
        m_pos = QPointF(m_params[0], m_params[1]);
}

void ODPoint::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}

void ODPoint::normalize()
{
    updateParams(0);
}

void ODPoint::mapValueToScene(int reason)
{
    if (reason == 0) {
        // The pick rectangle follows the zoom.
        m_item->setPoint(m_pos);
        return;
    }
    if (reason != 1)
        return;
    LineChartView* view = chartViewOf(m_scene);
    if (!view) {
        // Without a view nothing is redrawn here, so the caller has to follow with updateItem.
        m_pos = m_valuePos;
        updateParams(1);
        return;
    }
    view->mapToValue(m_valuePos, m_pos);
    updateParams(1);
    updateItem();
    // The handle still lies at the old position, so it is removed rather than moved.
    unselect();
}

void ODPoint::setPenWidth(float width)
{
    m_penWidth = width;
}

void ODPoint::setPos(double x, double y)
{
    m_valuePos = QPointF(x, y);
    mapValueToScene(1);
}

bool ODPoint::getPos(double* x, double* y)
{
    if (m_params.size() != 2 || !x || !y)
        return false;
    if (m_scene->isLineChart()) {
        *x = m_valuePos.x();
        *y = m_valuePos.y();
    } else {
        *x = m_params[0];
        *y = m_params[1];
    }
    return true;
}

void ODPoint::hoverEnterEvent(QGraphicsSceneHoverEvent* event) { m_scene->shapeHoverEnter(this, event); }

void ODPoint::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) { m_scene->shapeHoverLeave(this, event); }
