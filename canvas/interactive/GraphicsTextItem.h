#pragma once

#include <QGraphicsTextItem>

// The text of a shape's tool tip.
class GraphicsTextItem : public QGraphicsTextItem
{
public:
    explicit GraphicsTextItem(QGraphicsItem* parent = nullptr);
    ~GraphicsTextItem() override;

    using QGraphicsTextItem::prepareGeometryChange;
};
