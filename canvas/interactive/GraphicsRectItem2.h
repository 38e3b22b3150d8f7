#pragma once

#include "GraphicsHoverItem.h"

#include <QGraphicsRectItem>

// The drawn item of a rotated rectangle (the shape gives it its rotation).
class GraphicsRectItem2 : public GraphicsHoverItem<QGraphicsRectItem>
{
public:
    explicit GraphicsRectItem2(QGraphicsItem* parent = nullptr);
    ~GraphicsRectItem2() override;
};
