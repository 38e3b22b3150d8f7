#include "GraphicsPointItem.h"

#include "AbstractCtrlscene.h"
#include "ItemOutlineDrawing.h"
#include "ODShape.h"

#include <QCursor>
#include <QGraphicsView>
#include <QPainter>

#include <cmath>

GraphicsPointItem::GraphicsPointItem(ODShape* owner, QGraphicsItem* parent)
    : ShapeTaggedItem<QGraphicsPathItem>(parent)
    , GraphicsToolTipItem(this)
    , m_owner(owner)
{
    setAcceptHoverEvents(true);
}

GraphicsPointItem::~GraphicsPointItem() = default;

QRectF GraphicsPointItem::boundingRect() const { return m_bounds; }

QPainterPath GraphicsPointItem::shape() const
{
    QPainterPath path;
    path.addRect(m_bounds);
    return path;
}

QPoint GraphicsPointItem::viewPoint() const
{
    // Without a view (not shown yet) scene units stand for pixels.
    QGraphicsView* view = m_scene ? m_scene->getView() : nullptr;
    return view ? view->mapFromScene(m_point) : m_point.toPoint();
}

void GraphicsPointItem::updateBounds()
{
    prepareGeometryChange();
    const QPoint p = viewPoint();
    const QPoint a(int(p.x() - m_halfSize), int(p.y() - m_halfSize));
    const QPoint b(int(p.x() + m_halfSize), int(p.y() + m_halfSize));
    QGraphicsView* view = m_scene ? m_scene->getView() : nullptr;
    if (view)
        m_bounds = QRectF(view->mapToScene(a), view->mapToScene(b));
    else
        m_bounds = QRectF(QPointF(a), QPointF(b));
}

void GraphicsPointItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!isVisible())
        return;
    // The cross has the same size in view pixels at every zoom. Only the
    // transform needs putting back: the view gives every item its painter
    // without saving its state, and every item sets its own pen.
    const QPoint p = viewPoint();
    const QPen outline = pen();
    painter->setPen(outline);
    const QTransform itemTransform = painter->worldTransform();
    const bool wholePixels = std::floor(m_halfSize) == m_halfSize && m_halfSize >= 0;
    if (wholePixels && itemTransform.type() <= QTransform::TxScale && isThinSolidPen(painter, outline) &&
        outline.widthF() <= 1.0) {
        // A thin cross on whole pixels covers exactly the pixels of two
        // one-pixel bars: filled as such, mapped back through the transform
        // so that it stays as it is, the raster engine fills them directly
        // instead of stroking two lines.
        const QTransform back = itemTransform.inverted();
        const int h = int(m_halfSize);
        const QColor colour = outline.color();
        painter->fillRect(back.mapRect(QRectF(p.x() - h, p.y(), 2 * h + 1, 1)), colour);
        painter->fillRect(back.mapRect(QRectF(p.x(), p.y() - h, 1, 2 * h + 1)), colour);
        return;
    }
    painter->resetTransform();
    const QLineF cross[2] = {{p.x() - m_halfSize, double(p.y()), p.x() + m_halfSize, double(p.y())},
                             {double(p.x()), p.y() - m_halfSize, double(p.x()), p.y() + m_halfSize}};
    painter->drawLines(cross, 2);
    painter->setWorldTransform(itemTransform);
}

void GraphicsPointItem::setPoint(const QPointF& point)
{
    m_point = point;
    updateBounds();
}

void GraphicsPointItem::setCrossHalfSize(double halfSize)
{
    m_halfSize = halfSize;
    updateBounds();
}

void GraphicsPointItem::setPath(const QPainterPath& path)
{
    updateBounds();
    QGraphicsPathItem::setPath(path);
}

void GraphicsPointItem::setPen(const QPen& pen)
{
    QGraphicsPathItem::setPen(AbstractCtrlscene::sharedPen(this, pen));
}

void GraphicsPointItem::setNormalPen(const QPen& pen)
{
    m_normalPen = pen;
    setPen(pen);
    updateBounds();
}

bool GraphicsPointItem::hoverModeOn() const { return m_scene && m_scene->isShapeHoverMode(); }

void GraphicsPointItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    QGraphicsItem::hoverEnterEvent(event);
    if (!isVisible() || !hoverModeOn())
        return;
    m_hovered = true;
    setCursor(Qt::PointingHandCursor);
    QPen wide = pen();
    wide.setWidth(3);
    setPen(wide);
    if (m_owner)
        m_owner->hoverEnterEvent(event);
}

void GraphicsPointItem::hoverMoveEvent(QGraphicsSceneHoverEvent*) {}

void GraphicsPointItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    QGraphicsItem::hoverLeaveEvent(event);
    m_hovered = false;
    if (!isVisible() || !hoverModeOn())
        return;
    setCursor(Qt::ArrowCursor);
    setPen(m_normalPen);
    if (m_owner)
        m_owner->hoverLeaveEvent(event);
}
