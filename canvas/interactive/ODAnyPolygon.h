#pragma once

#include "ODShape.h"

#include <QVector>

#include "KivPointArray.h"

class GraphicsAnyPolygonItem;

// A free polygon of straight and half-circle segments. Its geometry lives
// in its drawn item; the parameter vector stays empty. One handle per
// point, arc middle points included.
class ODAnyPolygon : public ODShape
{
public:
    explicit ODAnyPolygon(AbstractCtrlscene* scene);
    ~ODAnyPolygon() override;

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

    void setPoints(const QVector<QPointF>& points, const QVector<int>& types);
    bool getPoints(KivPointArray* out, QVector<int>* types) const;
    void startAt(const QPointF& p);
    void addPoint(const QPointF& p, int type);
    void setCursorPoint(const QPointF& p, int type);
    void setCurveMode(int type);
    int segmentCount() const;

    GraphicsAnyPolygonItem* item() const { return m_item; }

private:
    GraphicsAnyPolygonItem* m_item;
};
