#pragma once

#include "ODShape.h"

#include <QLine>
#include <QPainterPath>
#include <QRectF>

class GraphicsRectItem;
class QGraphicsPathItem;

// An axis-aligned rectangle with eight handles, clockwise from the top-left
// corner. As a rake rectangle (kind 26) it also draws a row of parallel
// arrow lines across itself. On a line chart its geometry is kept in chart
// values, and single edges can be pinned to a coordinate.
class ODRect1 : public ODShape
{
public:
    explicit ODRect1(AbstractCtrlscene* scene);
    // A zero-size rectangle at the press point, sized by dragging handle 1.
    ODRect1(AbstractCtrlscene* scene, const QPointF& pressPoint);
    ~ODRect1() override;

    void updateHandles() override;
    void updateItem() override;
    void clearItem() override;
    void select(bool fromItem) override;
    void unselect() override;
    int hitTest(const QPointF& point, bool onHandles) override;
    bool intersects(const QRectF& rect, bool flag) override;
    void moveHandle(int handle, const QPointF& point) override;
    void moveBy(const QPointF& delta) override;
    void updateParams(int handle) override;
    void applyParams() override;
    void setZValue(int z) override;
    void normalize() override;
    bool isEmpty() override;
    void mapValueToScene(int mode) override;

    // Corners as given (chart values on a chart scene), not normalised.
    void setRect(double x1, double y1, double x2, double y2);
    bool getRect(double* left, double* top, double* right, double* bottom);
    // Direction 0 down, 1 up, 2 right, 3 left; fewer than 2 lines draw none.
    void setRakeCounts(int direction, int count);
    bool getRakeParams(double* left, double* top, double* right, double* bottom, int* direction, int* count);
    void setRake(bool rake);
    // Edges 0 top, 1 left, 2 bottom, 3 right.
    void setFixEdge(int edge, bool pinned);
    void setFixValue(int edge, double value);

    QRectF rect() const { return m_rect; }
    GraphicsRectItem* item() const { return m_item; }
    QPainterPath rakePath() const;
    // Rake lines across a normalised rectangle, each an arrow line.
    static QPainterPath rakePath(const QRectF& rect, int direction, int count);
    static QPainterPath arrowLinePath(const QLine& line);

protected:
    GraphicsHandleItem* createHandleItem() const override;

private:
    void init(bool fromPress, const QPointF& pressPoint);
    void applyEdgePins();
    void refillParams();

    QRectF m_rect;
    QRectF m_valueRect;
    int m_rakeDirection = 2;
    int m_rakeCount = 0;
    GraphicsRectItem* m_item = nullptr;
    QGraphicsPathItem* m_rakeItem = nullptr;
    bool m_pinned[4] = {false, false, false, false};
    double m_pinValues[4] = {0, 0, 0, 0};
};
