#pragma once

#include "ODShapeTool.h"
#include "ShapeHitKey.h"

#include <QPointF>
#include <QPointer>
#include <QRect>

#include <functional>

class ODShapeLayer;
class ShapeMenu;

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
    void forgetShape(ODShape* shape) override;
    // Ends the press of a drawing tool whose new shape left its layer before
    // the release: nothing is reported.
    void endDrawing(AbstractCtrlscene* scene);
    void reportShapeClicked(AbstractCtrlscene* scene, ODShape* shape);
    void reportTemplateShapeClicked(AbstractCtrlscene* scene, ODShape* shape);

    // The popup list of overlapping shapes, made on first need. Its rows
    // carry shape ids, looked up in the scene that filled the list.
    void createShapeMenu();
    void showShapeMenu(QWidget* parent, QPoint position, const QRect& bounds);
    void closeShapeMenu();
    // The menu's count (1 + rows appended), or -1 without a menu.
    int setShapeMenuList(AbstractCtrlscene* scene, const QList<ODShape*>& shapes);
    void removeShapeFromMenu(qint64 id);
    void removeShapesFromMenu(const QList<qint64>& ids);
    void clearShapeMenu();
    void isShapeMenuHovered(bool* hovered) const;
    ShapeMenu* shapeMenu() const;

    int state() const { return m_state; }
    int mode() const { return m_mode; }

private slots:
    void shapeMenuClicked(qlonglong id, bool clicked);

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
    // The menu may be deleted with a view it was shown in.
    QPointer<ShapeMenu> m_menu;
    QPointer<AbstractCtrlscene> m_menuScene;
};
