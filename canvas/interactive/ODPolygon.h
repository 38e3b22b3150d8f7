/*
 * Binds the vertex handling of the base class to one polygon item by supplying the drawing,
 * clearing and hit test; the item is set at construction.
 */
#pragma once

#include "ODVertexShape.h"

class GraphicsPolygonItem;

// A closed, filled polygon with one handle per vertex.
class ODPolygon : public ODVertexShape
{
public:
    explicit ODPolygon(AbstractCtrlscene* scene);
    ~ODPolygon() override;

    void updateItem() override;
    void clearItem() override;
    bool intersects(const QRectF& rect, bool flag) override;

    GraphicsPolygonItem* item() const { return m_item; }

protected:
    bool itemHit(const QPointF& point) override;

private:
    GraphicsPolygonItem* m_item;
};
