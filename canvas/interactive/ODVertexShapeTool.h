#pragma once

#include "AbstractCtrlscene.h"
#include "ODShapeTool.h"

#include <QPointF>

class ODVertexShape;

// Click-by-click drawing of a vertex shape: every press places a vertex, a
// rubber-band vertex follows the mouse, and a double click finishes the
// shape. The shape layer owns the shape from the first press on.
class ODVertexShapeTool : public ODShapeTool
{
    Q_OBJECT

public:
    ~ODVertexShapeTool() override;

    void mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    // The draw mode stays armed between clicks.
    void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseDoubleClickEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event) override;
    // A right-button press while a shape is in progress is ignored.
    void cancelDraw(AbstractCtrlscene* scene) override;
    void reset() override;
    void forgetShape(ODShape* shape) override;
    // Leaves the shape in progress; an unfinished shape leaves its layer.
    void clearShape();

    ODVertexShape* shapeInProgress() const { return m_shape; }

public slots:
    // The body of a press at the stored click point.
    void singleMouseClicked(AbstractCtrlscene* pScene);

protected:
    ODVertexShapeTool() = default;
    virtual ODVertexShape* createShape(AbstractCtrlscene* scene) const = 0;
    // Fewest distinct vertices of a shape worth reporting.
    virtual int minDistinctVertices() const = 0;
    virtual void reportFinished(AbstractCtrlscene* scene, long id) const;

private:
    void finish(AbstractCtrlscene* scene);

    ODVertexShape* m_shape = nullptr;
    AbstractCtrlscene* m_scene = nullptr;
    QPointF m_clickPoint;
};
