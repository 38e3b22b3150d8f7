#pragma once

#include "GraphicsHoverItem.h"

#include <QGraphicsEllipseItem>

// The drawn item of a circle: hit only within 10 units of its outline.
class GraphicsCircleItem : public GraphicsHoverItem<QGraphicsEllipseItem>
{
public:
    explicit GraphicsCircleItem(QGraphicsItem* parent = nullptr);
    ~GraphicsCircleItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;

    // The band within margin of the ellipse inscribed in rect.
    static QPainterPath ring(const QRectF& rect, double margin);
};
