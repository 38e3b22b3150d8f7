#pragma once

#include "ShapeHitKey.h"

#include <QBrush>
#include <QList>
#include <QMap>
#include <QMetaMethod>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QtGlobal>

#include <utility>
#include <vector>

class AbstractCtrlscene;
class ODItemRegion;
class ODShape;

// The interactive shapes of one scene: owned by id, with the selection, the
// hit queries of the selection tool, the layer-wide editing switches, the
// brush of resize handles and the z band that new shapes are stacked in.
// The subclass builds shapes from records.
class ODShapeLayer
{
public:
    explicit ODShapeLayer(AbstractCtrlscene* scene);
    virtual ~ODShapeLayer();

    ODShapeLayer(const ODShapeLayer&) = delete;
    ODShapeLayer& operator=(const ODShapeLayer&) = delete;

    virtual void addShape(ODShape* shape);
    virtual void selectShape(ODShape* shape, bool keepOthers);
    // Joins the shape to the selection without building its handles, for
    // callers that build the handles of the whole selection afterwards.
    void addToSelection(ODShape* shape);
    virtual void moveSelectedShapes(const QPointF& offset);
    virtual bool containsShape(ODShape* shape);
    virtual bool removeShapeById(int id);
    virtual bool removeShape(ODShape* shape);
    virtual bool removeShapes(QList<long> ids);
    virtual void clearShapes();
    virtual void clearSelection();
    virtual void clearSelectionExceptActive();
    virtual void unselectShapeById(int id);
    virtual void unselectShapes(QList<long> ids);
    virtual void unselectShape(ODShape* shape);
    virtual void updateShapeScale();
    virtual void updateShapes(bool handlesVisible, bool refreshHandles);
    virtual void updateSelectionHandles(bool visible);
    virtual void hideSelectionHandles();
    virtual void updateShapeItems();
    virtual bool isShapeSelected(ODShape* shape);
    virtual void selectedShapeIds(QList<long>* out);
    virtual ShapeHitMap selectableShapesAt(const QPointF& point);
    virtual void updateShapesForView(int viewChange);
    virtual void updateHandlesForView(int viewChange);
    virtual void updateHasShapes();
    // The visible region item under the point; the base holds none.
    virtual ODItemRegion* regionItemAt(const QPointF& point);
    virtual qint64 createRect1FromRecord() = 0;
    virtual qint64 createRect2FromRecord() = 0;
    virtual qint64 createEllipseFromRecord() = 0;
    virtual qint64 createCircleFromRecord() = 0;
    virtual qint64 createPolygonFromRecord() = 0;
    virtual qint64 createLineFromRecord() = 0;
    virtual qint64 createPointFromRecord() = 0;
    virtual qint64 createTorusFromRecord() = 0;

    void setBoxSelectEnabled(bool on) { m_boxSelect = on; }
    bool isBoxSelectEnabled() const { return m_boxSelect; }
    bool keepSelectionOnDraw() const { return m_keepSelectionOnDraw; }
    void setMoveable(bool on) { m_movable = on; }
    bool moveable() const { return m_movable; }
    void setResizeable(bool on) { m_resizable = on; }
    bool resizeable() const { return m_resizable; }
    QBrush handleBrush() const { return m_handleBrush; }
    void setHandleBrush(const QBrush& brush) { m_handleBrush = brush; }
    bool hasShapes() const { return m_hasShapes; }
    void releaseFromSelectTool(ODShape* shape);
    bool isMultiShapeEnabled(int layerType);
    // Removes the earlier shapes of a layer type that allows only one; the
    // kept one, a new shape already booked under the type, stays.
    void clearLayerTypeUnlessMulti(int layerType, long keptId = -1);
    // Removes a shape whose drawing came to nothing, with its booking.
    void discardDrawnShape(ODShape* shape);
    ShapeHitMap shapesInRect(const QRectF& rect);
    ShapeHitMap shapesAt(const QPointF& point);

    // The z band: new shapes go below the lowest, raised ones above the highest.
    int minZValue() const { return m_minZ; }
    void setMinZValue(int z) { m_minZ = z; }
    int maxZValue() const { return m_maxZ; }
    void setMaxZValue(int z) { m_maxZ = z; }

    AbstractCtrlscene* scene() const { return m_scene; }
    ODShape* shapeById(int id) const;
    // As shapeById, and starts loading the shapes that follow in id order,
    // for callers that read many shapes one id after another.
    ODShape* shapeByIdReadingAhead(int id) const;
    // The shapes, and their ids, in ascending id order.
    QList<ODShape*> shapes() const;
    QList<long> shapeIdsInOrder() const;
    int shapeCount() const { return int(m_order.size()) - m_emptySlots; }
    QSet<ODShape*> selection() const { return m_selection; }

protected:
    void setHasShapes() { m_hasShapes = true; }

    AbstractCtrlscene* m_scene;
    // Calls the function on every shape in ascending id order.
    template <class Function>
    void forEachShape(Function f) const
    {
        for (const auto& entry : m_order) {
            if (entry.second)
                f(entry.second);
        }
    }

    // The shapes in id order in one array: walks in id order read
    // contiguous memory, and a lookup by id finds its slot at once when the
    // ids around it are consecutive, else by bisection, without a node per
    // shape to allocate and chase. A removed shape leaves an empty slot
    // until half the slots are empty.
    std::vector<std::pair<int, ODShape*>> m_order;
    int m_emptySlots = 0;

private:
    // The slot of the ordered array that holds the id, or -1.
    int slotOf(int id) const;
    // The first slot of the ordered array whose id is not below the id.
    std::vector<std::pair<int, ODShape*>>::iterator orderPosition(int id);
    // Empties the id's slot; false when it held no shape.
    bool vacateSlot(int id);
    // The layer's shapes that own an item whose bounds meet the area, found
    // through the scene's item index, in ascending id order.
    QList<ODShape*> candidatesIn(const QRectF& area) const;
    QList<ODShape*> candidatesAt(const QPointF& point) const;
    bool isSelectionSwitchedOff(ODShape* shape);
    void dropFromSelection(ODShape* shape);
    // Every tool lets go of a shape that is about to be deleted.
    static void releaseFromTools(ODShape* shape);
    // Runs the scene's pending polish of new items now, before items leave.
    void polishPendingItems();
    // Readies the scene for many items to leave it at once.
    void prepareBulkRemoval();
    // Deletes every shape, leaving the ordered array to the caller.
    void deleteAllShapes();

    bool m_movable = true;
    bool m_resizable = true;
    QBrush m_handleBrush;
    bool m_boxSelect = false;
    bool m_keepSelectionOnDraw = false;
    bool m_hasShapes = false;
    QSet<ODShape*> m_selection;
    int m_minZ = 0;
    int m_maxZ = 0;
    QMetaMethod m_polishItems;
};
