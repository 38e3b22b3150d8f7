#pragma once

#include "ODShapeTool.h"
#include "ShapeHitKey.h"

#include <QPointF>

#include <functional>

class ODShapeLayer;

// The tool of draw mode 0: picks, moves and resizes shapes, selects several
// with a rubber band, moves a multi-selection, and posts each gesture to
// the scene's event thread. Drag-to-draw tools hand it their new shape so
// that it sizes the shape by a handle and reports it at the release.
class ODSelectTool : public ODShapeTool
{
    Q_OBJECT

public:
    enum State { Idle = 0, Moving = 1, DraggingHandle = 2 };
    enum Mode {
        ModeNone = 0,
        ModeDrawing = 1,
        ModeMoveOnly = 2,
        ModeResizeOnly = 3,
        ModeMoveResize = 4,
        ModeMoved = 5,
        ModeResized = 6,
        ModeLocked = 7,
        ModeMulti = 8,
        ModeMultiMoved = 9
    };

    ODSelectTool();
    ~ODSelectTool() override;

    void mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void reset() override;

    void setCurrentShape(ODShape* shape) { m_current = shape; }
    ODShape* currentShape() const { return m_current; }
    void releaseShape(ODShape* shape);
    void reportShapeClicked(AbstractCtrlscene* scene, ODShape* shape);
    void reportTemplateShapeClicked(AbstractCtrlscene* scene, ODShape* shape);

    int state() const { return m_state; }
    int mode() const { return m_mode; }

private:
    bool pick(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* given, bool multi);
    void grab(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* given);
    void boxSelect(AbstractCtrlscene* scene, const QRectF& rect);
    void clearAllSelections(AbstractCtrlscene* scene);
    bool mayMove(AbstractCtrlscene* scene, ODShape* shape);
    static ShapeHitMap mergeLayers(const QList<ODShapeLayer*>& layers,
                                   const std::function<ShapeHitMap(ODShapeLayer*)>& query);

    int m_state = Idle;
    int m_handle = 0;
    ODShape* m_current = nullptr;
    int m_mode = ModeNone;
    bool m_armed = false;
    QPointF m_anchor;
};
