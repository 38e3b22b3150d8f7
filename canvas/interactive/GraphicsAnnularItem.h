#pragma once

#include "GraphicsToolTipItem.h"
#include "ShapeTaggedItem.h"

#include <QGraphicsPathItem>

// The drawn item of an annulus sector; no hover reaction.
class GraphicsAnnularItem : public ShapeTaggedItem<QGraphicsPathItem>, public GraphicsToolTipItem
{
public:
    explicit GraphicsAnnularItem(QGraphicsItem* parent = nullptr);
    ~GraphicsAnnularItem() override;

    using QGraphicsPathItem::isVisible;
    using GraphicsToolTipItem::isVisible;
    using QGraphicsPathItem::setVisible;
};
