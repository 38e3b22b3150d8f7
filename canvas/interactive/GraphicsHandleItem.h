#pragma once

#include "ShapeTaggedItem.h"

#include <QAbstractGraphicsShapeItem>
#include <QColor>
#include <QCursor>
#include <QList>
#include <QMap>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>

class AbstractCtrlscene;

// The resize handles of one shape. Handles keep their size on screen: their
// outlines are built in view pixels around the handle centres and mapped
// back into the scene whenever the handles move or the view zooms. Only
// the bounds are worked out at once; the outlines wait until the item is
// painted or hit, as a rubber band selects thousands of shapes at a time.
// Indices (0-based) key the rectangles, sizes, colours and switches; handle
// numbers (index + 1, 0 for none) key the cursors and face the user.
// The item joins its home scene the first time it shows handles: a shape
// that is never selected keeps no handle item in the scene's index, where
// tens of thousands of empty ones would be walked by every paint and query.
class GraphicsHandleItem : public ShapeTaggedItem<QAbstractGraphicsShapeItem>
{
public:
    explicit GraphicsHandleItem(QGraphicsItem* parent = nullptr);
    ~GraphicsHandleItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    virtual int handleAt(const QPointF& point);
    virtual void onZoomIn();
    virtual void onZoomFit();
    virtual void onZoomOriginal();
    virtual void onZoomOut();

    void setHomeScene(AbstractCtrlscene* scene) { m_home = scene; }
    void setHandleRects(QMap<int, QRectF> rects);
    void hideHandles();
    void setRoundHandles(bool round);
    void setCursorEnabled(bool enabled) { m_cursorsEnabled = enabled; }
    void setShowNumber(bool show) { m_showNumbers = show; }
    bool showNumber() const { return m_showNumbers; }
    void setHighLightPointIndex(int index);
    void highLightPointIndex(int* index) const;
    void setHighLightPointSize(int index, int size);
    void highLightPointSize(int index, int* size) const;
    void setHighLightPointColor(int index, const QColor& color);
    void setHandlePointIsSelectEnable(int index, bool enable);
    bool handlePointIsSelectEnable(int index) const;
    void rebuildHandles();

    QList<QPainterPath> viewPaths() const;
    QList<QPainterPath> scenePaths() const;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

    QMap<int, QCursor> m_cursors;

private:
    int handleUnder(const QPointF& point) const;
    // The cursor of the handle under the point; over no handle, with
    // overNothingToo, the cursor of number 0 or the arrow.
    void applyHoverCursor(const QPointF& scenePos, bool overNothingToo);
    void rebuildIfVisible();
    QTransform viewTransform() const;
    // The square of the handle at the rectangle's centre, in view pixels.
    QRectF viewSquare(int index, const QRectF& rect, const QTransform& toView) const;
    void buildOutlines() const;

    AbstractCtrlscene* m_home = nullptr;
    QMap<int, QColor> m_colors;
    QMap<int, QRectF> m_rects;
    QMap<int, bool> m_selectEnable;
    QMap<int, int> m_sizes;
    bool m_round = false;
    bool m_cursorsEnabled = true;
    bool m_showNumbers = false;
    int m_highlight = -1;
    QTransform m_builtForView;
    QRectF m_bounds;
    mutable bool m_outlinesStale = false;
    mutable QList<QPainterPath> m_viewPaths;
    mutable QList<QPainterPath> m_scenePaths;
    mutable QPainterPath m_outline;
};
