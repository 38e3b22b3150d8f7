#pragma once

#include "GraphicsToolTipItem.h"

#include <QGraphicsPathItem>
#include <QPen>

// The drawn item of an arrow line: its path (shaft and barbs), hit within a
// stroke of width 5.
class GraphicsArrowLineItem : public QGraphicsPathItem, public GraphicsToolTipItem
{
public:
    explicit GraphicsArrowLineItem(QGraphicsItem* parent = nullptr);
    ~GraphicsArrowLineItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;

    void setNormalPen(const QPen& pen) { m_normalPen = pen; }
    bool isHovered() const { return m_hovered; }
    void clearHover() { m_hovered = false; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    QPen m_normalPen;
    bool m_hovered = false;
};
