/*
 * Declares an arrow shape that holds its two ends both as points and as parameters, the parameters
 * being what gets drawn.
 */
#pragma once

#include "ODShape.h"

class GraphicsArrowLineItem;

// A straight line from a tail to a head with an arrow head at the head,
// with one handle per end.
class ODArrowLine : public ODShape
{
public:
    explicit ODArrowLine(AbstractCtrlscene* scene);
    // Both ends start at the press point, so the arrow has no length until an end is moved.
    ODArrowLine(AbstractCtrlscene* scene, const QPointF& pressPoint);
    ~ODArrowLine() override;

    void updateHandles() override;
    void updateItem() override;
    void clearItem() override;
    void select(bool fromItem) override;
    int hitTest(const QPointF& point, bool onHandles) override;
    bool intersects(const QRectF& rect, bool flag) override;
    void moveHandle(int handle, const QPointF& point) override;
    void moveBy(const QPointF& delta) override;
    void updateParams(int part) override;
    void applyParams() override;
    void setZValue(int z) override;
    bool isEmpty() override;

    // Changes the parameters only: p1 and p2 return the old ends until applyParams runs, which
    // updateItem does first.
    void setParams(double x1, double y1, double x2, double y2);
    bool getParams(double* x1, double* y1, double* x2, double* y2);

    QPointF p1() const { return m_p1; }
    QPointF p2() const { return m_p2; }
    GraphicsArrowLineItem* item() const { return m_item; }

protected:
    GraphicsHandleItem* createHandleItem() const override;

private:
    void init(bool fromPress);

    QPointF m_p1;
    QPointF m_p2;
    GraphicsArrowLineItem* m_item = nullptr;
};
