#pragma once

#include "ODShape.h"

#include <QLineF>

class GraphicsLineItem;

// A straight line between two end points, with one handle per end. On a
// line chart it can be pinned to the plot's left and right edges and kept
// horizontal or vertical.
class ODLine : public ODShape
{
public:
    explicit ODLine(AbstractCtrlscene* scene);
    // A zero-length line at the press point whose first handle hit answers
    // the second end, so a drag draws it.
    ODLine(AbstractCtrlscene* scene, const QPointF& pressPoint);
    ~ODLine() override;

    void updateHandles() override;
    void updateHandlesFromItem() override;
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
    void setToolTipDirect(int mode) override;
    void mapValueToScene(int reason) override;

    void setLine(double x1, double y1, double x2, double y2);
    bool getLine(double* x1, double* y1, double* x2, double* y2);
    void setFixEdge(int edge, bool pinned);
    void setFixValue(int edge, double value);
    void setOrientation(int orientation) { m_orientation = orientation; }
    void setAutoTip(bool on);

    QPointF p1() const { return m_p1; }
    QPointF p2() const { return m_p2; }
    GraphicsLineItem* item() const { return m_item; }

protected:
    GraphicsHandleItem* createHandleItem() const override;

private:
    void init(bool fromPress);
    void refillParams();
    void refreshAutoTip();
    // The value line from the end points: chart values on a chart scene.
    void updateValueLine();
    // Holds the chosen ends at the plot's left and right edges, slope kept.
    void pinToPlot(const QRectF& plot, bool first, bool second);

    QPointF m_p1;
    QPointF m_p2;
    QLineF m_valueLine;
    GraphicsLineItem* m_item = nullptr;
    bool m_justCreated = false;
    bool m_pinned[4] = {false, false, false, false};
    double m_pinValues[4] = {0, 0, 0, 0};
    int m_orientation = 0;
    bool m_autoTip = false;
};
