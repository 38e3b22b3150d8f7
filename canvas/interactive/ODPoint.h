#pragma once

#include "ODShape.h"

class GraphicsPointItem;

// A point drawn as a cross of two strokes. It is moved as a whole and never
// resized: its handle query finds no handle. On a line chart the position
// is kept in chart values and follows the chart when the view changes.
class ODPoint : public ODShape
{
public:
    explicit ODPoint(AbstractCtrlscene* scene);
    ODPoint(AbstractCtrlscene* scene, const QPointF& position);
    ~ODPoint() override;

    void updateHandles() override;
    void updateItem() override;
    void clearItem() override;
    void select(bool fromItem) override;
    void unselect() override;
    int hitTest(const QPointF& point, bool onHandles) override;
    bool intersects(const QRectF& rect, bool flag) override;
    void moveHandle(int handle, const QPointF& point) override;
    void moveBy(const QPointF& delta) override;
    void updateParams(int part) override;
    void applyParams() override;
    void setZValue(int z) override;
    void normalize() override;
    bool isEmpty() override { return false; }
    void mapValueToScene(int reason) override;
    void setPenWidth(float width) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

    // The position in chart values on a chart scene, else in the scene.
    void setPos(double x, double y);
    bool getPos(double* x, double* y);
    // Half-length of each arm of the cross.
    void setSize(double size) { m_crossSize = size; }
    double size() const { return m_crossSize; }

    QPointF scenePos() const { return m_pos; }
    GraphicsPointItem* item() const { return m_item; }

private:
    void init();

    double m_crossSize = 5.0;
    QPointF m_valuePos;
    QPointF m_pos;
    GraphicsPointItem* m_item = nullptr;
};
