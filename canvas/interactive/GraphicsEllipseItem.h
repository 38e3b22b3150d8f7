#pragma once

#include "GraphicsHoverItem.h"

#include <QGraphicsEllipseItem>

// The drawn item of an ellipse: hit only within 20 units of its outline.
class GraphicsEllipseItem : public GraphicsHoverItem<QGraphicsEllipseItem>
{
public:
    explicit GraphicsEllipseItem(QGraphicsItem* parent = nullptr);
    ~GraphicsEllipseItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
};
