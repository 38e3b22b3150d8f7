#include "ODShapeLayer.h"

#include "AbstractCtrlscene.h"
#include "ODShape.h"
#include "ToolRegistry.h"

#include <QGraphicsItem>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// Largest handle half-size, in view pixels, that a hit query must reach.
constexpr double kHandleReachPixels = 16.0;
// Depth of the scene's item index. Left to itself the index grows about
// log2 of the item count: with a hundred thousand small shapes that is tens
// of thousands of leaves, which every full repaint and rubber band walks
// and whose items it gathers from many leaves at once. Twelve levels keep
// a point query to a few dozen candidates at that count.
constexpr int kItemIndexDepth = 12;
// Up to this many shapes removed together mark only their own areas for
// repaint; more mark the whole scene.
constexpr int kFewShapes = 64;
}

ODShapeLayer::ODShapeLayer(AbstractCtrlscene* scene)
    : m_scene(scene)
    , m_handleBrush(Qt::red, Qt::SolidPattern)
{
    if (m_scene->itemIndexMethod() == QGraphicsScene::BspTreeIndex)
        m_scene->setBspTreeDepth(kItemIndexDepth);
    const QMetaObject* meta = m_scene->metaObject();
    m_polishItems = meta->method(meta->indexOfSlot("_q_polishItems()"));
}

ODShapeLayer::~ODShapeLayer()
{
    // The scene outlives its layers, so the shapes can still take their
    // items out of it.
    deleteAllShapes();
}

void ODShapeLayer::addShape(ODShape* shape)
{
    if (!shape)
        return;
    shape->setLayer(this);
    const int id = shape->id();
    // New ids come in ascending order: most shapes go to the end.
    const auto at = m_order.empty() || m_order.back().first < id ? m_order.end() : orderPosition(id);
    if (at != m_order.end() && at->first == id) {
        // A slot a removed shape left, or the same id again, which takes
        // the slot as a map would.
        if (!at->second)
            --m_emptySlots;
        at->second = shape;
    } else {
        m_order.insert(at, {id, shape});
    }
    m_hasShapes = true;
}

void ODShapeLayer::selectShape(ODShape* shape, bool keepOthers)
{
    if (!shape)
        return;
    if (!keepOthers) {
        for (ODShape* member : qAsConst(m_selection)) {
            if (member != shape) {
                member->unselect();
                member->setLayerSelected(false);
            }
        }
        m_selection.clear();
    }
    addToSelection(shape);
    shape->select(true);
}

void ODShapeLayer::addToSelection(ODShape* shape)
{
    if (!shape)
        return;
    shape->setLayerSelected(true);
    m_selection.insert(shape);
}

void ODShapeLayer::moveSelectedShapes(const QPointF& offset)
{
    for (ODShape* shape : qAsConst(m_selection)) {
        if (shape && shape->isMovable())
            shape->moveBy(offset);
    }
}

bool ODShapeLayer::containsShape(ODShape* shape)
{
    return shape && shapeById(shape->id());
}

bool ODShapeLayer::removeShapeById(int id)
{
    ODShape* shape = shapeById(id);
    if (!shape)
        return false;
    removeShape(shape);
    return true;
}

void ODShapeLayer::dropFromSelection(ODShape* shape)
{
    m_selection.remove(shape);
}

int ODShapeLayer::slotOf(int id) const
{
    // A batch of shapes takes consecutive ids, so an id mostly sits at its
    // distance from the first id: looking there first reads the part of the
    // array that a walk in id order reads anyway.
    if (m_order.empty())
        return -1;
    const qint64 guess = qint64(id) - m_order.front().first;
    if (guess >= 0 && guess < qint64(m_order.size()) && m_order[size_t(guess)].first == id)
        return int(guess);
    const auto at = std::lower_bound(m_order.begin(), m_order.end(), id,
                                     [](const std::pair<int, ODShape*>& e, int key) { return e.first < key; });
    return at != m_order.end() && at->first == id ? int(at - m_order.begin()) : -1;
}

ODShape* ODShapeLayer::shapeById(int id) const
{
    const int slot = slotOf(id);
    return slot >= 0 ? m_order[size_t(slot)].second : nullptr;
}

ODShape* ODShapeLayer::shapeByIdReadingAhead(int id) const
{
    const int slot = slotOf(id);
    if (slot < 0)
        return nullptr;
    // Shapes lie scattered over the heap: load the objects of shapes a few
    // ids on, and the geometry of nearer ones, whose objects the earlier
    // calls loaded, so that a walk waits on memory once, not per shape.
    constexpr size_t kObjectsAhead = 8;
    constexpr size_t kGeometryAhead = 4;
    const size_t s = size_t(slot);
    if (s + kObjectsAhead < m_order.size())
        ODShape::prefetch(m_order[s + kObjectsAhead].second);
    if (s + kGeometryAhead < m_order.size())
        ODShape::prefetchGeometry(m_order[s + kGeometryAhead].second);
    return m_order[s].second;
}

std::vector<std::pair<int, ODShape*>>::iterator ODShapeLayer::orderPosition(int id)
{
    return std::lower_bound(m_order.begin(), m_order.end(), id,
                            [](const std::pair<int, ODShape*>& e, int key) { return e.first < key; });
}

bool ODShapeLayer::vacateSlot(int id)
{
    const auto slot = orderPosition(id);
    if (slot == m_order.end() || slot->first != id || !slot->second)
        return false;
    slot->second = nullptr;
    if (++m_emptySlots * 2 > int(m_order.size())) {
        m_order.erase(std::remove_if(m_order.begin(), m_order.end(),
                                     [](const std::pair<int, ODShape*>& e) { return e.second == nullptr; }),
                      m_order.end());
        m_emptySlots = 0;
    }
    return true;
}

QList<ODShape*> ODShapeLayer::shapes() const
{
    QList<ODShape*> out;
    out.reserve(shapeCount());
    forEachShape([&out](ODShape* shape) { out.append(shape); });
    return out;
}

QList<long> ODShapeLayer::shapeIdsInOrder() const
{
    QList<long> out;
    out.reserve(shapeCount());
    for (const auto& entry : m_order) {
        if (entry.second)
            out.append(entry.first);
    }
    return out;
}

void ODShapeLayer::polishPendingItems()
{
    // The scene lists every new item until its queued polish runs, and
    // looks each removed item up in that list from its start: removing many
    // shapes before the event loop ran would take time quadratic in their
    // number. The polish the event loop would run empties the list; once
    // empty it returns at once.
    if (m_polishItems.isValid())
        m_polishItems.invoke(m_scene, Qt::DirectConnection);
}

void ODShapeLayer::prepareBulkRemoval()
{
    polishPendingItems();
    // Each item that leaves a shown view adds the area it was painted in to
    // the view's dirty region, a union that costs more the more areas it
    // already holds: thousands of items leaving one by one would spend far
    // longer there than a repaint of the whole scene, which the next paint
    // does instead, and with it every item leaves at once.
    m_scene->update();
}

void ODShapeLayer::deleteAllShapes()
{
    prepareBulkRemoval();
    forEachShape([](ODShape* shape) {
        releaseFromTools(shape);
        delete shape;
    });
}

bool ODShapeLayer::removeShape(ODShape* shape)
{
    if (!shape || shapeById(shape->id()) != shape)
        return false;
    polishPendingItems();
    const bool removed = vacateSlot(shape->id());
    dropFromSelection(shape);
    releaseFromTools(shape);
    delete shape;
    updateHasShapes();
    return removed;
}

bool ODShapeLayer::removeShapes(QList<long> ids)
{
    if (ids.size() > kFewShapes)
        prepareBulkRemoval();
    bool all = true;
    for (long id : qAsConst(ids)) {
        if (!removeShapeById(int(id)))
            all = false;
    }
    updateHasShapes();
    return all;
}

void ODShapeLayer::clearShapes()
{
    deleteAllShapes();
    m_order.clear();
    m_emptySlots = 0;
    m_selection.clear();
    updateHasShapes();
}

void ODShapeLayer::clearSelection()
{
    const QSet<ODShape*> members = m_selection;
    for (ODShape* shape : members) {
        shape->unselect();
        shape->setLayerSelected(false);
        releaseFromSelectTool(shape);
    }
    m_selection.clear();
}

void ODShapeLayer::clearSelectionExceptActive()
{
    ToolRegistry* registry = ToolRegistry::instance();
    ODShape* active = registry ? registry->currentShape() : nullptr;
    const QSet<ODShape*> members = m_selection;
    for (ODShape* shape : members) {
        if (shape && shape != active) {
            shape->unselect();
            shape->setLayerSelected(false);
            releaseFromSelectTool(shape);
        }
    }
    m_selection.clear();
    if (active)
        m_selection.insert(active);
}

void ODShapeLayer::unselectShapeById(int id)
{
    ODShape* shape = shapeById(id);
    if (!shape)
        return;
    shape->setLayerSelected(false);
    shape->unselect();
    m_selection.remove(shape);
    releaseFromSelectTool(shape);
}

void ODShapeLayer::unselectShapes(QList<long> ids)
{
    for (long id : qAsConst(ids))
        unselectShapeById(int(id));
}

void ODShapeLayer::unselectShape(ODShape* shape)
{
    if (!shape || !m_selection.contains(shape))
        return;
    unselectShapeById(shape->id());
}

void ODShapeLayer::updateShapeScale() { m_scene->AbstractCtrlscene::updateView(); }

void ODShapeLayer::updateShapes(bool handlesVisible, bool refreshHandles)
{
    updateShapeItems();
    if (refreshHandles)
        ODShapeLayer::updateSelectionHandles(handlesVisible);
    m_scene->AbstractCtrlscene::updateView();
}

void ODShapeLayer::updateSelectionHandles(bool visible)
{
    for (ODShape* shape : qAsConst(m_selection)) {
        if (shape->isVisible())
            shape->select(visible);
        else
            shape->unselect();
    }
}

void ODShapeLayer::hideSelectionHandles()
{
    for (ODShape* shape : qAsConst(m_selection))
        shape->unselect();
}

void ODShapeLayer::updateShapeItems()
{
    forEachShape([](ODShape* shape) {
        if (shape->isVisible())
            shape->updateItem();
        else
            shape->clearItem();
    });
}

bool ODShapeLayer::isShapeSelected(ODShape* shape) { return m_selection.contains(shape); }

void ODShapeLayer::selectedShapeIds(QList<long>* out)
{
    if (!out)
        return;
    for (ODShape* shape : qAsConst(m_selection)) {
        if (shape->isVisible())
            out->append(shape->id());
    }
}

QList<ODShape*> ODShapeLayer::candidatesIn(const QRectF& area) const
{
    // A shape owns several items: collect, order by id, keep each once.
    std::vector<std::pair<int, ODShape*>> found;
    const QList<QGraphicsItem*> items = m_scene->items(area, Qt::IntersectsItemBoundingRect);
    found.reserve(size_t(items.size()));
    for (const QGraphicsItem* item : items) {
        const int id = ODShape::shapeIdOfItem(item);
        if (id < 0)
            continue;
        if (ODShape* shape = shapeById(id))
            found.emplace_back(id, shape);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    QList<ODShape*> shapes;
    shapes.reserve(int(found.size()));
    for (const auto& entry : found)
        shapes.append(entry.second);
    return shapes;
}

QList<ODShape*> ODShapeLayer::candidatesAt(const QPointF& point) const
{
    const float scale = m_scene->getScale();
    const double reach = kHandleReachPixels / (scale > 0 ? double(scale) : 1.0);
    return candidatesIn(QRectF(point.x() - reach, point.y() - reach, 2 * reach, 2 * reach));
}

bool ODShapeLayer::isSelectionSwitchedOff(ODShape* shape)
{
    if (m_scene->isLineChart())
        return false;
    for (int type = 0; type < 3; ++type) {
        if (!m_scene->isEnableSelectShape(type) && m_scene->getLayerShapeIds(type).contains(shape->id()))
            return true;
    }
    return false;
}

ShapeHitMap ODShapeLayer::selectableShapesAt(const QPointF& point)
{
    // At one z: a handle hit beats a body hit, the later id wins among
    // handle hits and the earlier id among body hits.
    ShapeHitMap result;
    for (ODShape* shape : candidatesAt(point)) {
        if (!shape->isVisible() || !shape->isSelectable() || isSelectionSwitchedOff(shape))
            continue;
        const int handle = shape->hitTest(point, true);
        shape->setHighLightPointIndex(-1);
        if (handle > 0) {
            result.insert({shape->zValue(), 0, 1, shape->id()}, shape);
            shape->setHighLightPointIndex(handle - 1);
        } else if (shape->hitTest(point, false) > 0) {
            result.insert({shape->zValue(), 0, 0, -qint64(shape->id())}, shape);
        }
    }
    return result;
}

ShapeHitMap ODShapeLayer::shapesAt(const QPointF& point)
{
    ShapeHitMap result;
    for (ODShape* shape : candidatesAt(point)) {
        if (!shape->isVisible() || !shape->isSelectable())
            continue;
        if (shape->hitTest(point, true) > 0 || shape->hitTest(point, false) > 0)
            result.insert({shape->zValue(), 0, 0, shape->id()}, shape);
    }
    return result;
}

ShapeHitMap ODShapeLayer::shapesInRect(const QRectF& rect)
{
    ShapeHitMap result;
    for (ODShape* shape : candidatesIn(rect)) {
        if (!shape->isVisible() || !shape->isSelectable())
            continue;
        if (shape->intersects(rect, true) || shape->intersects(rect, false))
            result.insert({shape->zValue(), 0, 0, shape->id()}, shape);
    }
    return result;
}

void ODShapeLayer::updateShapesForView(int viewChange)
{
    forEachShape([viewChange](ODShape* shape) { shape->mapValueToScene(viewChange); });
}

void ODShapeLayer::updateHandlesForView(int viewChange)
{
    forEachShape([viewChange](ODShape* shape) { shape->onZoomChanged(viewChange); });
}

void ODShapeLayer::updateHasShapes()
{
    if (shapeCount() == 0)
        m_hasShapes = false;
}

ODItemRegion* ODShapeLayer::regionItemAt(const QPointF&) { return nullptr; }

void ODShapeLayer::releaseFromSelectTool(ODShape* shape)
{
    if (ToolRegistry* registry = ToolRegistry::instance())
        registry->releaseShape(shape);
}

void ODShapeLayer::releaseFromTools(ODShape* shape)
{
    // Shapes of layers that outlive the registry have no tool to tell.
    if (ToolRegistry* registry = ToolRegistry::existing())
        registry->forgetShape(shape);
}

bool ODShapeLayer::isMultiShapeEnabled(int layerType)
{
    if (m_scene->isLineChart())
        return false;
    if (layerType >= 0 && layerType <= 2)
        return m_scene->isEnableMultiShape(layerType);
    if (layerType == 3)
        return m_scene->isEnableMultiShape(0) || m_scene->isEnableMultiShape(1) || m_scene->isEnableMultiShape(2);
    return false;
}

void ODShapeLayer::clearLayerTypeUnlessMulti(int layerType, long keptId)
{
    if (m_scene->isLineChart() || layerType < 0 || layerType > 2)
        return;
    if (m_scene->isEnableMultiShape(layerType))
        return;
    QList<long> ids = m_scene->getLayerShapeIds(layerType);
    const bool keeps = keptId >= 0 && ids.removeAll(keptId) > 0;
    unselectShapes(ids);
    removeShapes(ids);
    m_scene->clearLayerShapeIds(layerType);
    if (keeps)
        m_scene->addLayerShapeId(keptId, layerType);
}

void ODShapeLayer::discardDrawnShape(ODShape* shape)
{
    m_scene->removeLayerShapeId(shape->id());
    releaseFromSelectTool(nullptr);
    clearSelection();
    removeShape(shape);
}
