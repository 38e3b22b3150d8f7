/*
 * Declares a polygon item with its own bounds and hit area, leaving painting and hover reactions
 * to its base.
 */
#pragma once

#include "GraphicsHoverItem.h"

#include <QGraphicsPolygonItem>

// The drawn item of a polygon.
class GraphicsPolygonItem : public GraphicsHoverItem<QGraphicsPolygonItem>
{
public:
    explicit GraphicsPolygonItem(QGraphicsItem* parent = nullptr);
    ~GraphicsPolygonItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
};
