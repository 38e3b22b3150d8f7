/*
 * Draws and hit-tests the handles of a shape at a constant size on screen, whatever the zoom.
 * setHandleRects takes the handle rectangles in scene coordinates; rebuildHandles computes the
 * bounds at once and marks the outlines stale, and buildOutlines makes them when painting, hit
 * tests or hover first need them. Each outline exists in view pixels for painting and in scene
 * units for hit tests. The scene outlines also serve as the item's shape, so item and scene
 * coordinates must coincide.
 */
#include "GraphicsHandleItem.h"

#include "AbstractCtrlscene.h"

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QTransform>

namespace {
// In view pixels; also the smallest size that setHighLightPointSize accepts.
constexpr int kDefaultHalfSize = 3;
constexpr qreal kHandleZ = 9999;
}

GraphicsHandleItem::GraphicsHandleItem(QGraphicsItem* parent)
    : ShapeTaggedItem<QAbstractGraphicsShapeItem>(parent)
{
    setAcceptHoverEvents(true);
    setCursor(Qt::CrossCursor);
}

GraphicsHandleItem::~GraphicsHandleItem() = default;

QRectF GraphicsHandleItem::boundingRect() const { return m_bounds; }

QPainterPath GraphicsHandleItem::shape() const
{
    buildOutlines();
    return m_outline;
}

QList<QPainterPath> GraphicsHandleItem::viewPaths() const
{
    buildOutlines();
    return m_viewPaths;
}

QList<QPainterPath> GraphicsHandleItem::scenePaths() const
{
    buildOutlines();
    return m_scenePaths;
}

void GraphicsHandleItem::setHandleRects(QMap<int, QRectF> rects)
{
    // An empty map is the way to hide the handles; handleAt then answers 0.
    if (rects.isEmpty()) {
        m_rects.clear();
        setVisible(false);
        setZValue(0);
        return;
    }
    // The item joins its scene only when it first has handles to show.
    if (!scene() && m_home)
        m_home->addItem(this);
    // A rubber band hands each selected shape the same handles twice; the
    // outlines are rebuilt only when the handles or the view changed.
    const bool unchanged = isVisible() && rects == m_rects && viewTransform() == m_builtForView;
    m_rects = std::move(rects);
    setVisible(true);
    if (!unchanged)
        rebuildHandles();
    setZValue(kHandleZ);
}

void GraphicsHandleItem::hideHandles() { setHandleRects({}); }

void GraphicsHandleItem::setRoundHandles(bool round)
{
    m_round = round;
    rebuildHandles();
}

void GraphicsHandleItem::setHighLightPointIndex(int index)
{
    m_highlight = index;
    rebuildHandles();
}

void GraphicsHandleItem::highLightPointIndex(int* index) const
{
    if (index)
        *index = m_highlight;
}

void GraphicsHandleItem::setHighLightPointSize(int index, int size)
{
    // A smaller size is ignored and the earlier one stays.
    if (size < kDefaultHalfSize)
        return;
    m_sizes[index] = size;
    rebuildHandles();
}

void GraphicsHandleItem::highLightPointSize(int index, int* size) const
{
    if (size)
        *size = m_sizes.value(index, kDefaultHalfSize);
}

void GraphicsHandleItem::setHighLightPointColor(int index, const QColor& color)
{
    // Colours do not affect the geometry, so no rebuild is needed; paint looks them up.
    m_colors[index] = color;
}

void GraphicsHandleItem::setHandlePointIsSelectEnable(int index, bool enable)
{
    // Only disabled handles are stored; a handle without an entry counts as enabled.
    if (enable)
        m_selectEnable.remove(index);
    else
        m_selectEnable[index] = false;
}

bool GraphicsHandleItem::handlePointIsSelectEnable(int index) const
{
    return m_selectEnable.value(index, true);
}

// Only the centre of the rectangle counts, not its size. It is rounded to a whole pixel, and the
// default half size 3 gives a square of 6 by 6 pixels. Sizes are looked up by map key, while
// colours, select flags and handle numbers go by position in key order, so the two agree only when
// the keys run from 0 without gaps.
QRectF GraphicsHandleItem::viewSquare(int index, const QRectF& rect, const QTransform& toView) const
{
    const QPoint p = toView.map(rect.center()).toPoint();
    const int s = m_sizes.value(index, kDefaultHalfSize);
    return QRectF(p.x() - s, p.y() - s, 2 * s, 2 * s);
}

void GraphicsHandleItem::rebuildHandles()
{
    // Must come before m_bounds changes, or the scene would keep looking for the item at its old
    // place.
    prepareGeometryChange();
    const QTransform toView = viewTransform();
    const QTransform toScene = toView.inverted();
    // Remembered so that outlines built later match the bounds computed now, even if the view has
    // moved in between.
    m_builtForView = toView;
    m_bounds = QRectF();
    for (auto it = m_rects.cbegin(); it != m_rects.cend(); ++it)
        m_bounds |= toScene.mapRect(viewSquare(it.key(), it.value(), toView));
    m_outlinesStale = true;
}

void GraphicsHandleItem::buildOutlines() const
{
    if (!m_outlinesStale)
        return;
    m_outlinesStale = false;
    m_viewPaths.clear();
    m_scenePaths.clear();
    m_viewPaths.reserve(m_rects.size());
    m_scenePaths.reserve(m_rects.size());
    m_outline = QPainterPath();
    // Uses the remembered transform, not the current one, to stay consistent with m_bounds.
    const QTransform toScene = m_builtForView.inverted();
    for (auto it = m_rects.cbegin(); it != m_rects.cend(); ++it) {
        const QRectF r = viewSquare(it.key(), it.value(), m_builtForView);
        QPainterPath path;
        if (m_round)
            path.addEllipse(r);
        else
            path.addRect(r);
        m_viewPaths.append(path);
        const QPainterPath inScene = toScene.map(path);
        m_scenePaths.append(inScene);
        m_outline.addPath(inScene);
    }
}

QTransform GraphicsHandleItem::viewTransform() const
{
    // A scene without a view (not yet shown, or in tests) maps one to one.
    AbstractCtrlscene* ctrlScene = m_home ? m_home : dynamic_cast<AbstractCtrlscene*>(scene());
    // This transform includes the scroll offset, so scrolling as well as zooming makes
    // setHandleRects rebuild.
    QGraphicsView* view = ctrlScene ? ctrlScene->getView() : nullptr;
    return view ? view->viewportTransform() : QTransform();
}

void GraphicsHandleItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    buildOutlines();
    painter->save();
    painter->setBrush(brush());
    painter->setPen(pen());
    // The view paths are already in viewport pixels; the painter's own transform would scale and
    // shift them a second time.
    painter->setTransform(QTransform());
    const QColor defaultColor = brush().color();
    QPen numberPen = painter->pen();
    numberPen.setWidth(2);
    for (int i = 0; i < m_viewPaths.size(); ++i) {
        const QColor color = m_colors.value(i, defaultColor);
        painter->fillPath(m_viewPaths[i], QBrush(color, Qt::SolidPattern));
        if (m_showNumbers) {
            painter->save();
            numberPen.setColor(color);
            painter->setPen(numberPen);
            painter->drawText(m_viewPaths[i].boundingRect().bottomRight() + QPointF(2, 5), QString::number(i + 1));
            painter->restore();
        }
    }
    painter->restore();
}

int GraphicsHandleItem::handleAt(const QPointF& point)
{
    if (!isVisible())
        return 0;
    buildOutlines();
    // The result is the position plus 1, as 0 means no handle. A disabled handle is passed over,
    // so an enabled one overlapping it can still be found.
    for (int i = 0; i < m_scenePaths.size(); ++i) {
        if (m_scenePaths[i].contains(point) && handlePointIsSelectEnable(i))
            return i + 1;
    }
    return 0;
}

void GraphicsHandleItem::rebuildIfVisible()
{
    // Hidden handles can wait: setHandleRects rebuilds them when it shows them again.
    if (!isVisible())
        return;
    prepareGeometryChange();
    rebuildHandles();
}

// The view must already have its new scale here. A 6 pixel handle covers 6 scene units at scale 1
// but 3 at scale 2, so bounds and outlines change with each zoom.
void GraphicsHandleItem::onZoomIn() { rebuildIfVisible(); }
void GraphicsHandleItem::onZoomFit() { rebuildIfVisible(); }
void GraphicsHandleItem::onZoomOriginal() { rebuildIfVisible(); }
void GraphicsHandleItem::onZoomOut() { rebuildIfVisible(); }

// Unlike handleAt this ignores the select flags, so a disabled handle still gets its hover cursor.
int GraphicsHandleItem::handleUnder(const QPointF& point) const
{
    buildOutlines();
    for (int i = 0; i < m_scenePaths.size(); ++i) {
        if (m_scenePaths[i].contains(point))
            return i + 1;
    }
    return 0;
}

void GraphicsHandleItem::applyHoverCursor(const QPointF& scenePos, bool overNothingToo)
{
    const int number = handleUnder(scenePos);
    // Cursors are keyed by handle number from 1; key 0 holds the one for a spot between handles.
    if (number > 0)
        setCursor(m_cursors.value(number, QCursor(Qt::CrossCursor)));
    else if (overNothingToo)
        setCursor(m_cursors.value(0, QCursor(Qt::ArrowCursor)));
}

void GraphicsHandleItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    if (!isVisible())
        return;
    // On entering, a spot between handles leaves the cursor as it is; the next move event sets it.
    if (m_cursorsEnabled)
        applyHoverCursor(event->scenePos(), false);
    QGraphicsItem::hoverEnterEvent(event);
}

void GraphicsHandleItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (!isVisible())
        return;
    if (m_cursorsEnabled)
        applyHoverCursor(event->scenePos(), true);
    QGraphicsItem::hoverMoveEvent(event);
}

void GraphicsHandleItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    if (m_cursorsEnabled)
        setCursor(Qt::ArrowCursor);
    QGraphicsItem::hoverLeaveEvent(event);
}
