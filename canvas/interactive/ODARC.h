#pragma once

#include "ODShape.h"

class QGraphicsPathItem;

// A circular arc given by its two ends and a point it passes through, kept
// as the circle (centre, radius) and the angular range (start angle and a
// signed span, positive counter-clockwise on the screen). Three handles:
// the through point, the first end and the second end. The parameter
// vector is not used.
class ODARC : public ODShape
{
public:
    explicit ODARC(AbstractCtrlscene* scene);
    ~ODARC() override;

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

    void setParams(double cx, double cy, double radius, double startAngle, double span);
    bool getParams(double* cx, double* cy, double* radius, double* startAngle, double* span);
    // The half circle on the diameter from first to second.
    void setFromTwoPoints(const QPointF& first, const QPointF& second);
    // The arc from the first end to the second through the third point.
    // Three collinear (or coinciding) points define no circle: the arc then
    // keeps its geometry and the answer is false.
    bool setFromThreePoints(const QPointF& firstEnd, const QPointF& secondEnd, const QPointF& through);
    // Direction of the point seen from the centre, in [0, 360).
    float angleOf(const QPointF& point) const;

    QPointF centre() const { return m_centre; }
    QPointF firstEnd() const { return m_first; }
    QPointF secondEnd() const { return m_second; }
    QPointF throughPoint() const { return m_through; }
    double radius() const { return m_radius; }
    double startAngle() const { return m_start; }
    double span() const { return m_span; }
    double midAngle() const { return m_mid; }
    QGraphicsPathItem* item() const { return m_item; }

private:
    // The point of the circle at the angle, as a path-arc move reaches it.
    QPointF pointOnArcCircle(double angle) const;

    QPointF m_centre;
    QPointF m_first;
    QPointF m_second;
    double m_radius = 0.0;
    double m_start = 0.0;
    double m_span = 0.0;
    double m_mid = 0.0;
    QPointF m_through;
    QGraphicsPathItem* m_item = nullptr;
};
