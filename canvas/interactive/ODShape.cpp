/*
 * Supplies the base behaviour shape kinds build on: handles, z order, tool tip and hit test
 * helpers, with defaults for operations a kind need not override. The handle item is made lazily,
 * so the highlight and handle setters may create it, while unselecting and zoom changes leave a
 * missing one alone. Selecting through selectHandles refreshes the handle rectangles first and
 * then hands m_handleRects to that item. Changes of z go through the layer, whose limits are
 * widened before the shape takes its new value and is notified.
 */
#include "ODShape.h"

#include "AbstractCtrlscene.h"
#include "GraphicsHandleItem.h"
#include "GraphicsToolTipItem.h"
#include "KivImage.h"
#include "ODShapeLayer.h"
#include "ShapeIdCounter.h"
#include "ShapeTaggedItem.h"

#include <QGraphicsItem>
#include <QGraphicsPathItem>
#include <QPainterPath>

#include <algorithm>
#include <cstring>

ODShape::ODShape(AbstractCtrlscene* scene, int kind)
    : m_id(takeInteractiveShapeId())
    , m_kind(kind)
    , m_scene(scene)
{
    // Width 0 makes the pen cosmetic: one device pixel wide at any zoom.
    m_pen.setWidth(0);
    // Without a shape layer the brush stays a default QBrush, which paints no fill.
    if (ODShapeLayer* layer = m_scene->getShapeLayer())
        m_handleBrush = layer->handleBrush();
}

ODShape::~ODShape() = default;

int ODShape::shapeIdOfItem(const QGraphicsItem* item)
{
    return shapeitemtype::shapeIdOf(item, ShapeItemBaseList());
}

void ODShape::prefetch(const ODShape* shape)
{
    if (!shape)
        return;
    // The fields that read-back and hit tests use lie in the first lines.
    const char* at = reinterpret_cast<const char*>(shape);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
}

void ODShape::prefetchGeometry(const ODShape* shape)
{
    if (!shape)
        return;
    // The vector's block address, read without touching the block itself,
    // which is what is to load; a wrong address would only waste the hint.
    static_assert(sizeof(shape->m_params) == sizeof(const void*), "a vector is one pointer to its block");
    const void* block = nullptr;
    // Copying the bytes reads the pointer without an aliasing cast; a prefetch does not fault, so
    // even a null block is harmless.
    std::memcpy(&block, &shape->m_params, sizeof block);
    __builtin_prefetch(block);
    __builtin_prefetch(static_cast<const char*>(block) + 64);
}

void ODShape::tagItem(ShapeItemTag* item) const
{
    item->setShapeId(m_id);
}

// Kinds that don't override this compute the handles from their own geometry, whatever the drawn
// item holds.
void ODShape::updateHandlesFromItem() { updateHandles(); }

void ODShape::unselect()
{
    // The item is hidden, not deleted, so the next selection reuses it.
    if (m_handleItem)
        m_handleItem->hideHandles();
}

// With these defaults a kind that doesn't override them can be neither clicked nor caught by a
// rubber band.
int ODShape::hitTest(const QPointF&, bool) { return 0; }
bool ODShape::intersects(const QRectF&, bool) { return false; }
void ODShape::normalize() { updateHandles(); }

void ODShape::highLightPointIndex(int* index)
{
    handleItem()->highLightPointIndex(index);
}

void ODShape::setHighLightPointIndex(int index)
{
    handleItem()->setHighLightPointIndex(index);
}

void ODShape::highLightPointSize(int index, int* size)
{
    handleItem()->highLightPointSize(index, size);
}

void ODShape::setHighLightPointSize(int index, int size)
{
    handleItem()->setHighLightPointSize(index, size);
}

void ODShape::setHighLightPointColor(int index, const QColor& color)
{
    handleItem()->setHighLightPointColor(index, color);
}

void ODShape::setHandlePointIsSelectEnable(int index, bool enable)
{
    handleItem()->setHandlePointIsSelectEnable(index, enable);
}

void ODShape::handlePointIsSelectEnable(int index, bool* enable)
{
    // A null result pointer returns before handleItem() could create the item.
    if (enable)
        *enable = handleItem()->handlePointIsSelectEnable(index);
}

void ODShape::setToolTip(QString text)
{
    if (!m_toolTipItem)
        return;
    // Setting a text also shows the tool tip, even after showToolTip(false).
    m_toolTipItem->setVisible(true);
    m_toolTipItem->setText(std::move(text));
}

// Without a tool tip item this returns false and leaves the text untouched.
bool ODShape::toolTip(QString* text) { return m_toolTipItem && m_toolTipItem->text(text); }

void ODShape::showToolTip(bool show)
{
    if (m_toolTipItem)
        m_toolTipItem->setVisible(show);
}

void ODShape::isShowToolTip(bool* show)
{
    if (m_toolTipItem)
        m_toolTipItem->isVisible(show);
    else if (show)
        *show = false;
}

bool ODShape::isEmpty() { return false; }
void ODShape::setToolTipDirect(int) {}
void ODShape::hoverEnterEvent(QGraphicsSceneHoverEvent*) {}
void ODShape::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {}
void ODShape::mapValueToScene(int) {}

void ODShape::onZoomChanged(int reason)
{
    if (!m_handleItem)
        return;
    // Reasons 1 and 3 share one path; values outside 0 to 3 leave the handles as they are.
    switch (reason) {
    case 0:
        m_handleItem->onZoomIn();
        break;
    case 2:
        m_handleItem->onZoomFit();
        break;
    case 1:
    case 3:
        m_handleItem->onZoomOriginal();
        break;
    default:
        break;
    }
}

void ODShape::onZValueChanged() {}

void ODShape::setPenWidth(float width)
{
    // A width of 0 asks for an automatic width when the scene has a solid pen and isn't a line
    // chart: a 2000 by 1500 background gives 2000 / 500 + 1 = 5. Without a usable background the
    // width stays 0.
    if (!m_scene->isLineChart() && width == 0.0f && m_scene->penIsSolidLine()) {
        const KivImage* background = m_scene->backgroundImage();
        if (background && background->Width() > 0 && background->Height() > 0) {
            m_penWidth = float(std::max(background->Width(), background->Height()) / 500 + 1);
            return;
        }
    }
    m_penWidth = width;
}

int ODShape::handleIndexAt(const QPointF& point) const
{
    // QMap iterates in ascending key order, so where handle squares overlap the lowest index wins.
    // Until a handle item exists, no handle can be disabled and each one counts.
    for (auto it = m_handleRects.cbegin(); it != m_handleRects.cend(); ++it) {
        if (it.value().contains(point) && (!m_handleItem || m_handleItem->handlePointIsSelectEnable(it.key())))
            return it.key();
    }
    return -1;
}

void ODShape::applyHandleCursor()
{
    // Returning here also avoids creating a handle item just to set its cursor.
    if (!m_scene->isShapeHoverMode())
        return;
    // A shape not yet in a layer counts as fixed and gets the pointing hand.
    const bool movable = m_layer && m_layer->moveable() && m_movable;
    handleItem()->setCursor(movable ? Qt::CrossCursor : Qt::PointingHandCursor);
}

void ODShape::showHandles()
{
    QPen handlePen(m_penColor);
    handlePen.setWidth(0);
    GraphicsHandleItem* handles = handleItem();
    handles->setPen(handlePen);
    handles->setHandleRects(m_handleRects);
}

GraphicsHandleItem* ODShape::handleItem() const
{
    if (!m_handleItem)
        m_handleItem = createHandleItem();
    return m_handleItem;
}

GraphicsHandleItem* ODShape::createHandleItem() const { return prepareHandleItem(new GraphicsHandleItem()); }

GraphicsHandleItem* ODShape::prepareHandleItem(GraphicsHandleItem* item) const
{
    tagItem(item);
    item->setBrush(m_handleBrush);
    item->setHomeScene(m_scene);
    // The z is copied once; later changes of m_z reach the item only if the kind passes them on.
    item->setZValue(m_z);
    return item;
}

void ODShape::deleteItem(QGraphicsItem* item)
{
    if (item && item->scene())
        m_scene->removeItem(item);
    // The pointer comes by value, so the caller must reset its own copy afterwards.
    delete item;
}

QGraphicsPathItem* ODShape::makeSideItem() const
{
    auto* item = new ShapeTaggedItem<QGraphicsPathItem>();
    tagItem(item);
    return item;
}

void ODShape::setSidePath(QGraphicsPathItem*& item, const QPainterPath& path)
{
    if (!item) {
        if (path.isEmpty())
            return;
        // The item is passed by reference, so this fills the caller's field and later calls reuse
        // it.
        item = makeSideItem();
        item->setZValue(m_z);
    }
    item->setPath(path);
    // An item already in the scene stays there when its path becomes empty.
    if (!path.isEmpty() && !item->scene())
        m_scene->addItem(item);
}

void ODShape::selectHandles(bool fromItem)
{
    applyHandleCursor();
    if (fromItem)
        updateHandlesFromItem();
    else
        updateHandles();
    // This must follow the update, since it passes on m_handleRects as they are now.
    showHandles();
}

int ODShape::hitItemOrHandle(const QGraphicsItem* item, const QPointF& point, bool onHandles) const
{
    if (!onHandles)
        return item->shape().contains(point) ? 1 : 0;
    // Turns the 0-based index into a handle number: index 2 gives 3, and -1 for no hit gives 0.
    return handleIndexAt(point) + 1;
}

bool ODShape::itemIntersects(const QGraphicsItem* item, const QRectF& rect)
{
    return rect.contains(item->boundingRect()) || item->shape().intersects(rect);
}

bool ODShape::sceneItemIntersects(const QGraphicsItem* item, const QRectF& rect)
{
    return rect.contains(item->sceneBoundingRect()) || item->mapToScene(item->shape()).intersects(rect);
}

ODShapeLayer* ODShape::zLayer() const
{
    return m_layer ? m_layer : m_scene->getShapeLayer();
}

void ODShape::setToTop()
{
    ODShapeLayer* layer = zLayer();
    if (!layer)
        return;
    const int top = layer->maxZValue();
    // A shape sharing the top value counts as topmost already. With a maximum of 7, a shape at 3
    // moves to 8 and the layer's maximum becomes 8.
    if (m_z == top)
        return;
    layer->setMaxZValue(top + 1);
    m_z = top + 1;
    // Only m_z has changed so far; a kind overrides this hook to move its items, as the base
    // version does nothing.
    onZValueChanged();
}

void ODShape::setToBottom()
{
    ODShapeLayer* layer = zLayer();
    if (!layer)
        return;
    const int bottom = layer->minZValue();
    if (m_z == bottom)
        return;
    // The minimum drops by one, so from a bottom of -2 the shape goes to -3.
    layer->setMinZValue(bottom - 1);
    m_z = bottom - 1;
    onZValueChanged();
}

float ODShape::updateScale() const { return m_scene->getScale(); }
// Scene units per screen pixel; the scale must not be zero.
double ODShape::inverseScale() const { return 1.0 / double(updateScale()); }

QRectF ODShape::handleRect(const QPointF& point) const
{
    // At scale 2, s is 0.5, so the square reaches 1.5 scene units each way and measures 3 across.
    const double s = inverseScale();
    return QRectF(point.x() - 3 * s, point.y() - 3 * s, 6 * s, 6 * s);
}

void ODShape::readInfo(QString* info) const
{
    if (info)
        *info = m_info;
}

void ODShape::setHandleCursorEnabled(bool enabled)
{
    handleItem()->setCursorEnabled(enabled);
}

void ODShape::setHandlePointShowNumberEnable(bool enabled)
{
    handleItem()->setShowNumber(enabled);
}

bool ODShape::handlePointShowNumberEnable() const
{
    // Unlike the setter, this query doesn't create the handle item; without one it reports false.
    return m_handleItem && m_handleItem->showNumber();
}
