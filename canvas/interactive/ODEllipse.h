#pragma once

#include "ODShape.h"

class GraphicsEllipseItem;

// An ellipse of a centre, two half-axes and a rotation (degrees,
// counter-clockwise on the screen), with the eight handles of its box in its
// own frame and a rotation handle above its top edge.
class ODEllipse : public ODShape
{
public:
    explicit ODEllipse(AbstractCtrlscene* scene);
    // An ellipse of no size at the press point, sized by dragging handle 1.
    ODEllipse(AbstractCtrlscene* scene, const QPointF& pressPoint);
    ~ODEllipse() override;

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
    bool isEmpty() override;

    // The angle is stored at once, the rest at the next updateItem.
    void setParams(double cx, double cy, double a, double b, double angle);
    bool getParams(double* cx, double* cy, double* a, double* b, double* angle);
    // A point of the ellipse's own (unturned) frame in the scene.
    QPointF rotatedPoint(const QPointF& framePoint) const;

    double angle() const { return m_angle; }
    GraphicsEllipseItem* item() const { return m_item; }

protected:
    GraphicsHandleItem* createHandleItem() const override;

private:
    void init(bool fromPress);

    QPointF m_centre;
    double m_a = 0.0;
    double m_b = 0.0;
    double m_angle = 0.0;
    GraphicsEllipseItem* m_item = nullptr;
};
