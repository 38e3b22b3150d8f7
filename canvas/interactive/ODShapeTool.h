#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>

class AbstractCtrlscene;
class ODShape;
class QGraphicsSceneMouseEvent;
class QKeyEvent;

// Base of the tools that turn a scene's mouse and key events into shapes:
// one tool per draw mode, shared by every scene of the process.
class ODShapeTool : public QObject
{
    Q_OBJECT

public:
    ODShapeTool();
    ~ODShapeTool() override;

    virtual void keyPressEvent(AbstractCtrlscene* scene, QKeyEvent* event);
    virtual void keyReleaseEvent(AbstractCtrlscene* scene, QKeyEvent* event);
    // Takes the press point and the scene's style of new shapes.
    virtual void mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape);
    // Returns the scene to draw mode 0.
    virtual void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape);
    virtual void mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape);
    virtual void mouseDoubleClickEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    // Reports "no shape" and leaves the draw mode.
    virtual void cancelDraw(AbstractCtrlscene* scene);
    // Leaves the drawing in progress; an unfinished shape leaves its layer.
    virtual void reset() = 0;
    // The shape's layer is deleting it: a tool that holds it lets go.
    virtual void forgetShape(ODShape* shape);

    void setDrawMode(int mode) { m_drawMode = mode; }
    int drawMode() const { return m_drawMode; }

protected:
    // Takes a shape whose drawing was left unfinished out of its layer and
    // its booking, so that no unfinished shape stays behind to break a
    // single-shape layer type, and frees the pointer the drawing held inside
    // the image.
    static void abandonShape(ODShape* shape);

    QPointF m_pressPoint;
    QPointF m_currentPoint;
    QColor m_penColor;
    float m_lineWidth = 0.0f;
    QColor m_fillColor;
    int m_drawMode = 0;
};

// Draw modes 14 to 21 draw template shapes, reported with their own code.
inline bool isTemplateDrawMode(int mode)
{
    return mode >= 14 && mode <= 21;
}
