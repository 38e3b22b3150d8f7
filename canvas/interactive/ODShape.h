#pragma once

#include <QColor>
#include <QMap>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

class AbstractCtrlscene;
class GraphicsHandleItem;
class GraphicsToolTipItem;
class ODShapeLayer;
class QGraphicsItem;
class QGraphicsPathItem;
class QPainterPath;
class QGraphicsSceneHoverEvent;
class ShapeItemTag;

// Abstract base of every interactive region of interest. A shape is not a
// graphics item: it owns the items that draw it and its handle item, keeps
// its geometry in its kind's fields and mirrors it into a flat parameter
// vector, and carries the state that layers and tools read.
class ODShape
{
public:
    ODShape(AbstractCtrlscene* scene, int kind);
    virtual ~ODShape();

    // Every drawn item and handle item of a shape carries the shape's id,
    // so hit queries can go through the scene's spatial index instead of
    // visiting every shape. The id of the shape that owns an item; -1 for
    // an item of no shape.
    static int shapeIdOfItem(const QGraphicsItem* item);
    // Hints to load a shape's object, or the geometry of a shape whose
    // object is loaded, into the cache; nothing happens for null.
    static void prefetch(const ODShape* shape);
    static void prefetchGeometry(const ODShape* shape);

    ODShape(const ODShape&) = delete;
    ODShape& operator=(const ODShape&) = delete;

    virtual void updateHandles() = 0;
    virtual void updateHandlesFromItem();
    virtual void updateItem() = 0;
    virtual void clearItem() = 0;
    virtual void select(bool fromItem) = 0;
    virtual void unselect();
    // Handle number (1-based, 0 for none) with onHandles, else 1 for a body hit.
    virtual int hitTest(const QPointF& point, bool onHandles);
    virtual bool intersects(const QRectF& rect, bool flag);
    virtual void moveHandle(int handle, const QPointF& point) = 0;
    virtual void moveBy(const QPointF& delta) = 0;
    virtual void updateParams(int part) = 0;
    virtual void applyParams() = 0;
    virtual void setZValue(int z) = 0;
    virtual void normalize();
    virtual void highLightPointIndex(int* index);
    virtual void setHighLightPointIndex(int index);
    virtual void highLightPointSize(int index, int* size);
    virtual void setHighLightPointSize(int index, int size);
    virtual void setHighLightPointColor(int index, const QColor& color);
    virtual void setHandlePointIsSelectEnable(int index, bool enable);
    virtual void handlePointIsSelectEnable(int index, bool* enable);
    virtual void setToolTip(QString text);
    virtual bool toolTip(QString* text);
    virtual void showToolTip(bool show);
    virtual void isShowToolTip(bool* show);
    virtual bool isEmpty();
    virtual void setToolTipDirect(int mode);
    virtual void hoverEnterEvent(QGraphicsSceneHoverEvent* event);
    virtual void hoverLeaveEvent(QGraphicsSceneHoverEvent* event);
    virtual void mapValueToScene(int reason);
    virtual void onZoomChanged(int reason);
    virtual void onZValueChanged();
    virtual void setPenWidth(float width);

    int id() const { return m_id; }
    int kind() const { return m_kind; }
    int zValue() const { return m_z; }
    void setToTop();
    void setToBottom();
    float updateScale() const;
    double inverseScale() const;
    // A 6-pixel square on screen around the point at the current zoom.
    QRectF handleRect(const QPointF& point) const;
    void setPenColor(const QColor& color) { m_penColor = color; }
    QColor penColor() const { return m_penColor; }
    void setBrushColor(const QColor& color) { m_brushColor = color; }
    QColor brushColor() const { return m_brushColor; }
    float penWidth() const { return m_penWidth; }
    void setLayer(ODShapeLayer* layer) { m_layer = layer; }
    ODShapeLayer* layer() const { return m_layer; }
    AbstractCtrlscene* scene() const { return m_scene; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    void setMovable(bool movable) { m_movable = movable; }
    bool isMovable() const { return m_movable; }
    void setResizable(bool resizable) { m_resizable = resizable; }
    bool isResizable() const { return m_resizable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    bool isSelectable() const { return m_selectable; }
    void setDrawing(bool drawing) { m_drawing = drawing; }
    bool isDrawing() const { return m_drawing; }
    void setLayerSelected(bool selected) { m_inSelection = selected; }
    bool isLayerSelected() const { return m_inSelection; }
    void setInfo(const QString& info) { m_info = info; }
    void readInfo(QString* info) const;
    void setHandleCursorEnabled(bool enabled);
    void setHandlePointShowNumberEnable(bool enabled);
    bool handlePointShowNumberEnable() const;
    QVector<double> params() const { return m_params; }
    void setParams(const QVector<double>& params) { m_params = params; }
    QMap<int, QRectF> handleRects() const { return m_handleRects; }
    // The shape's handle item, made when it is first needed: most shapes
    // are never selected. It joins the scene when it first shows handles.
    GraphicsHandleItem* handleItem() const;

protected:
    // Marks an item as drawn by this shape; every kind tags its drawn items
    // and its handle item when it creates them.
    void tagItem(ShapeItemTag* item) const;

    // The first select-enabled handle whose square holds the point, by
    // index; -1 for none.
    int handleIndexAt(const QPointF& point) const;
    // While the scene's hover mode is on, the handles show the cross when
    // the shape may be moved, else the pointing hand.
    void applyHandleCursor();
    // Hands the handle rectangles to the handle item, drawn with a cosmetic
    // pen in the shape's colour, which shows them.
    void showHandles();
    // Makes the kind's handle item; called once, by handleItem().
    virtual GraphicsHandleItem* createHandleItem() const;
    // Readies a new handle item: tagged, at the shape's z, filled with the
    // layer's handle brush.
    GraphicsHandleItem* prepareHandleItem(GraphicsHandleItem* item) const;
    // Takes the item out of the scene when it is in it, then deletes it.
    void deleteItem(QGraphicsItem* item);
    // A tagged path item that some forms of a kind draw beside the shape
    // (rake arrows, spokes). It joins the scene once it has a path, so that
    // the many shapes without one keep no empty item in the scene's index.
    QGraphicsPathItem* makeSideItem() const;
    // Gives the side item the path. A null item is made, at the shape's z,
    // only for a path that is not empty: kinds whose plain form draws no
    // side path leave it null until a form needs it, and keep no item at
    // all for it.
    void setSidePath(QGraphicsPathItem*& item, const QPainterPath& path);
    // Selection of a kind with one handle per end: the hover cursor, the
    // handle rectangles (read from the drawn item with fromItem), shown.
    void selectHandles(bool fromItem);
    // Hit of a drawn item and of the handle squares: the handle number (0
    // for none) with onHandles, else 1 when the item's shape holds the point.
    int hitItemOrHandle(const QGraphicsItem* item, const QPointF& point, bool onHandles) const;
    // Whether the item's shape meets the rectangle, in the item's own
    // coordinates or, with the scene form, as the item shows in the scene.
    // An item whose bounds lie inside the rectangle meets it without the
    // cost of a path test, which decides the rubber band over many shapes.
    static bool itemIntersects(const QGraphicsItem* item, const QRectF& rect);
    static bool sceneItemIntersects(const QGraphicsItem* item, const QRectF& rect);

    // The layer whose z band this shape lives in: its own once added, the
    // scene's shape layer before.
    ODShapeLayer* zLayer() const;

    int m_id;
    int m_kind;
    QPen m_pen;
    QColor m_penColor;
    QColor m_brushColor;
    float m_penWidth = 0.0f;
    QVector<double> m_params;
    QMap<int, QRectF> m_handleRects;
    // Null until handleItem() makes it; paths that only clear or hide the
    // handles, or move them with the shape, skip a null one.
    mutable GraphicsHandleItem* m_handleItem = nullptr;
    // The tool tip of the drawn item, for kinds whose item has one; the tool
    // tip operations do nothing without it.
    GraphicsToolTipItem* m_toolTipItem = nullptr;
    AbstractCtrlscene* const m_scene;
    ODShapeLayer* m_layer = nullptr;
    bool m_visible = true;
    bool m_drawing = false;
    bool m_movable = true;
    bool m_resizable = true;
    bool m_selectable = true;
    bool m_inSelection = false;
    QString m_info;
    int m_z = -1;
    // The layer's handle brush when the shape was made: the handle item,
    // made on first need, takes this one, not a brush set since.
    QBrush m_handleBrush;
};
