#pragma once

#include "ODShapeTool.h"

#include <QPointF>

class ODAnyPolygon;

// Draws a free polygon click by click: each click places a segment, straight
// while Ctrl is up and a half circle over the chord while it is held; a
// double click finishes the polygon.
class ODAnyPolygonTool : public ODShapeTool
{
    Q_OBJECT

public:
    ODAnyPolygonTool();
    ~ODAnyPolygonTool() override;

    void keyPressEvent(AbstractCtrlscene* scene, QKeyEvent* event) override;
    void keyReleaseEvent(AbstractCtrlscene* scene, QKeyEvent* event) override;
    void mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape) override;
    void mouseDoubleClickEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event) override;
    // A right-button press while a polygon is in progress is ignored.
    void cancelDraw(AbstractCtrlscene* scene) override;
    void reset() override;
    void forgetShape(ODShape* shape) override;
    // Leaves the polygon in progress; an unfinished one leaves its layer.
    void clearShape();

    ODAnyPolygon* shapeInProgress() const { return m_shape; }
    bool isStraight() const { return m_straight; }

private:
    void placePoint();
    int segmentType() const { return m_straight ? 0 : 1; }

    ODAnyPolygon* m_shape = nullptr;
    AbstractCtrlscene* m_scene = nullptr;
    QPointF m_clickPoint;
    bool m_straight = true;
};
