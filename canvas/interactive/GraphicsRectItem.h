#pragma once

#include "GraphicsHoverItem.h"

#include <QGraphicsRectItem>

// The drawn item of an axis-aligned rectangle.
class GraphicsRectItem : public GraphicsHoverItem<QGraphicsRectItem>
{
public:
    explicit GraphicsRectItem(QGraphicsItem* parent = nullptr);
    ~GraphicsRectItem() override;
};
