#pragma once

#include "ODVertexShape.h"

class GraphicsPolylineItem;

// An open polyline with one handle per vertex; never filled.
class ODPolyline : public ODVertexShape
{
public:
    explicit ODPolyline(AbstractCtrlscene* scene);
    ~ODPolyline() override;

    void updateItem() override;
    void clearItem() override;
    bool intersects(const QRectF& rect, bool flag) override;

    GraphicsPolylineItem* item() const { return m_item; }

protected:
    bool itemHit(const QPointF& point) override;

private:
    GraphicsPolylineItem* m_item;
};
