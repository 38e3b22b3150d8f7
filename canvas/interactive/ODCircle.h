#pragma once

#include "ODShape.h"

class GraphicsCircleItem;

// A circle of a centre and a radius, with four handles on its top, right,
// bottom and left points; dragging any of them changes only the radius.
class ODCircle : public ODShape
{
public:
    explicit ODCircle(AbstractCtrlscene* scene);
    // A circle of radius 0 at the press point, sized by dragging handle 1.
    ODCircle(AbstractCtrlscene* scene, const QPointF& pressPoint);
    ~ODCircle() override;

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

    // The geometry takes effect at the next updateItem.
    void setParams(double cx, double cy, double radius);
    bool getParams(double* cx, double* cy, double* radius);

    QPointF centre() const { return m_centre; }
    double radius() const { return m_radius; }
    GraphicsCircleItem* item() const { return m_item; }

protected:
    GraphicsHandleItem* createHandleItem() const override;

private:
    void init(bool fromPress);

    QPointF m_centre;
    double m_radius = 0.0;
    GraphicsCircleItem* m_item = nullptr;
};
