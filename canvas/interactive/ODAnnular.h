#pragma once

#include "ODShape.h"

#include <QPainterPath>

class GraphicsAnnularItem;
class QGraphicsPathItem;

// An annulus sector about one centre: the band between an inner and an
// outer circle from a start angle over an extent of up to 360 degrees
// (counter-clockwise for a positive extent). The sweep is stored negated,
// as the path arcs take it. Four handles: the start edge, the end edge, the
// inner and the outer radius. In its spoke form (kind 28) it also draws
// evenly spaced radial spokes with arrow heads.
class ODAnnular : public ODShape
{
public:
    explicit ODAnnular(AbstractCtrlscene* scene);
    // The default sector about the press point, sized by dragging handle 4:
    // the first hit test answers that handle wherever the press is.
    ODAnnular(AbstractCtrlscene* scene, const QPointF& pressPoint);
    ~ODAnnular() override;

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

    // `sweep` is the stored (negated) sweep: -90 is a counter-clockwise
    // quarter. Below -360 it is taken as -360. The centre and the radii
    // take effect at the next updateItem.
    void setParams(double cx, double cy, double innerRadius, double outerRadius, double startAngle, double sweep);
    // The extent comes out as it went into the record: the negated sweep.
    bool getParams(double* cx, double* cy, double* innerRadius, double* outerRadius, double* startAngle,
                   double* extent);
    bool getSpokeParams(double* cx, double* cy, double* innerRadius, double* outerRadius, double* startAngle,
                        double* extent, int* mode, int* count);
    // Mode 4 heads point outward at the outer ends, 5 inward at the inner
    // ends; other modes and fewer than 2 spokes draw none.
    void setSpokeCounts(int mode, int count);
    void setSpoke(bool on);
    void setFirstHitPending(bool pending) { m_firstHitPending = pending; }

    QPointF centre() const { return m_centre; }
    double innerRadius() const { return m_inner; }
    double outerRadius() const { return m_outer; }
    double startAngle() const { return m_start; }
    double storedSweep() const { return m_sweep; }
    GraphicsAnnularItem* item() const { return m_item; }
    QGraphicsPathItem* spokeItem() const { return m_spokeItem; }
    QPainterPath spokePath() const;

private:
    void init(bool fromPress);
    QPointF pointAt(double radius, double angle) const;

    QPointF m_centre;
    double m_outer = 10.0;
    double m_inner = 5.0;
    double m_start = 1.0;
    double m_sweep = -359.0;
    int m_spokeMode = 4;
    int m_spokeCount = 0;
    GraphicsAnnularItem* m_item = nullptr;
    QGraphicsPathItem* m_spokeItem = nullptr;
    bool m_firstHitPending = true;
};
