#pragma once

#include "GraphicsHoverItem.h"

#include <QGraphicsPathItem>

// The drawn item of a free line: hit within a stroke of width 40.
class GraphicsAnylineItem : public GraphicsHoverItem<QGraphicsPathItem>
{
public:
    explicit GraphicsAnylineItem(QGraphicsItem* parent = nullptr);
    ~GraphicsAnylineItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void setPath(const QPainterPath& path);
};
