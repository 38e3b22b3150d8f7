#pragma once

#include "ODShape.h"

#include <QVector>

#include "KivPointArray.h"

class GraphicsToolTipItem;
class QGraphicsItem;

// What polygons, polylines and free lines share: a vertex list mirrored as
// x, y pairs in the parameter vector, one handle per vertex (free lines:
// one per end), and one drawn item that carries the tool tip. The kinds
// draw and hit-test their item.
class ODVertexShape : public ODShape
{
public:
    ~ODVertexShape() override;

    void updateHandles() override;
    void select(bool fromItem) override;
    void unselect() override;
    int hitTest(const QPointF& point, bool onHandles) override;
    void moveHandle(int handle, const QPointF& point) override;
    void moveBy(const QPointF& delta) override;
    void updateParams(int part) override;
    void applyParams() override;
    void setZValue(int z) override;
    void setToolTip(QString text) override;
    bool toolTip(QString* text) override;
    void showToolTip(bool show) override;
    void isShowToolTip(bool* show) override;

    void setPoints(const QVector<QPointF>& points);
    // Values taken in (x, y) pairs; an odd last value is dropped.
    void setParams(const QVector<double>& pairs);
    bool getPoints(KivPointArray& out) const;
    void addPoint(const QPointF& point);
    void removePoint(int index);
    // Moves the last vertex (the rubber band while drawing).
    void setLastPoint(const QPointF& point);
    int pointCount() const { return m_points.size(); }
    QVector<QPointF> points() const { return m_points; }

protected:
    ODVertexShape(AbstractCtrlscene* scene, int kind);
    // Takes the kind's drawn item into the scene, tagged; called once by the
    // kind's constructor.
    void adoptItem(QGraphicsItem* item, GraphicsToolTipItem* tip, ShapeItemTag* tag);
    // Body hit of the kind's item (without handles).
    virtual bool itemHit(const QPointF& point) = 0;

    QVector<QPointF> m_points;

private:
    QGraphicsItem* m_drawn = nullptr;
    GraphicsToolTipItem* m_tip = nullptr;
};
