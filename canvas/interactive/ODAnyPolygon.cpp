/*
 * Forwards a polygon's points, segment types and moves to its scene item, which holds the
 * geometry. Selecting reads the vertices back from the item, makes a handle rectangle for each and
 * turns on the point numbers; dragging a handle moves the matching point in the item. With no
 * parameters to redraw from, clearing hides the item instead of dropping its points, and
 * updateItem shows it again.
 */
#include "ODAnyPolygon.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "GraphicsAnyPolygonItem.h"
#include "GraphicsHandleItem.h"
#include "ODShapeLayer.h"

ODAnyPolygon::ODAnyPolygon(AbstractCtrlscene* scene) : ODShape(scene, 22), m_item(new GraphicsAnyPolygonItem())
{
    tagItem(m_item);
    m_scene->addItem(m_item);
    m_item->setPen(QPen(m_scene->getPen()));
    setToBottom();
    setZValue(m_z);
}

ODAnyPolygon::~ODAnyPolygon()
{
    deleteItem(m_handleItem);
    m_scene->removeItem(m_item);
    delete m_item;
}

void ODAnyPolygon::updateHandles()
{
    m_handleRects.clear();
    const QVector<QPointF> points = m_item->vertices();
    for (int i = 0; i < points.size(); ++i)
        m_handleRects.insert(i, handleRect(points[i]));
}

void ODAnyPolygon::updateItem()
{
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    m_item->setNormalPen(m_pen);
    // Visibility is read before it is switched on, since it tells whether the outline has to be
    // rebuilt.
    const bool wasHidden = !m_item->isVisible();
    m_item->setVisible(true);
    // The outline was emptied while hidden.
    if (wasHidden)
        m_item->rebuildPath();
}

void ODAnyPolygon::clearItem()
{
    m_item->clearHover();
    m_item->setVisible(false);
    // The rebuild follows the hiding so that it runs on a hidden item; updateItem likewise
    // rebuilds only after showing it.
    m_item->rebuildPath();
}

void ODAnyPolygon::select(bool)
{
    if (!m_layer || !m_layer->moveable() || !m_movable)
        handleItem()->setCursor(Qt::ArrowCursor);
    updateHandles();
    showHandles();
    m_item->setShowNumbers(true);
}

void ODAnyPolygon::unselect()
{
    if (m_handleItem)
        m_handleItem->hideHandles();
    m_item->setShowNumbers(false);
}

int ODAnyPolygon::hitTest(const QPointF& point, bool onHandles)
{
    // A 1 means the first handle or the body, depending on onHandles; 0 is a miss in both cases.
    if (onHandles)
        return m_handleItem ? m_handleItem->handleAt(point) : 0;
    return m_item->shape().contains(point) ? 1 : 0;
}

bool ODAnyPolygon::intersects(const QRectF& rect, bool) { return itemIntersects(m_item, rect); }

void ODAnyPolygon::moveHandle(int handle, const QPointF& point)
{
    updateParams(handle);
    // Handle n is working point n - 1: an arc's middle handle bends the
    // arc, an end point moves the joint of its two segments.
    if (handle >= 1 && handle <= m_item->workingPointCount())
        m_item->movePoint(handle - 1, point);
}

void ODAnyPolygon::moveBy(const QPointF& delta) { m_item->movePoints(delta); }

// There is nothing to store: movePoint and movePoints change the item directly, so this and
// applyParams stay empty.
void ODAnyPolygon::updateParams(int) {}

void ODAnyPolygon::applyParams() {}

void ODAnyPolygon::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}

void ODAnyPolygon::setPoints(const QVector<QPointF>& points, const QVector<int>& types)
{
    m_item->setPoints(points, types);
}

bool ODAnyPolygon::getPoints(KivPointArray* out, QVector<int>* types) const
{
    QVector<QPointF> points;
    QVector<int> flags;
    m_item->getPoints(points, flags);
    polygonFToPointArray(out, points);
    if (types)
        *types = flags;
    return true;
}

void ODAnyPolygon::startAt(const QPointF& p) { m_item->startAt(p); }
void ODAnyPolygon::addPoint(const QPointF& p, int type) { m_item->addPoint(p, type); }
void ODAnyPolygon::setCursorPoint(const QPointF& p, int type) { m_item->setCursorPoint(p, type); }
void ODAnyPolygon::setCurveMode(int type) { m_item->setCurveMode(type); }
int ODAnyPolygon::segmentCount() const { return m_item->segmentCount(); }
