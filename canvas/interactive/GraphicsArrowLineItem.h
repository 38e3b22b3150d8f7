#pragma once

#include "GraphicsHoverItem.h"

#include <QGraphicsPathItem>
#include <QPen>

// The drawn item of an arrow line: its path (shaft and barbs), hit within a
// stroke of width 5.
class GraphicsArrowLineItem : public GraphicsHoverItem<QGraphicsPathItem>
{
public:
    explicit GraphicsArrowLineItem(QGraphicsItem* parent = nullptr);
    ~GraphicsArrowLineItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
};
