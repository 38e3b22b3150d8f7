#pragma once

#include "GraphicsHoverItem.h"

#include <QGraphicsPathItem>

// The drawn item of an open polyline; the area it encloses counts as hit.
class GraphicsPolylineItem : public GraphicsHoverItem<QGraphicsPathItem>
{
public:
    explicit GraphicsPolylineItem(QGraphicsItem* parent = nullptr);
    ~GraphicsPolylineItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    // Also the current pen at once.
    void setNormalPen(const QPen& pen);
};
