#pragma once

#include "GraphicsToolTipItem.h"

#include <QGraphicsPathItem>
#include <QLineF>
#include <QPen>

class AbstractCtrlscene;

// The drawn item of a line: hit within a band of half-width 10 around it,
// drawn with a wider pen while hovered in the scene's hover mode.
class GraphicsLineItem : public QGraphicsPathItem, public GraphicsToolTipItem
{
public:
    explicit GraphicsLineItem(QGraphicsItem* parent = nullptr);
    ~GraphicsLineItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;

    void setLine(const QLineF& line);
    QLineF line() const { return m_line; }
    void setNormalPen(const QPen& pen);
    bool isHovered() const { return m_hovered; }
    void clearHover() { m_hovered = false; }
    void updateToolTipPos() { onOwnerMoved(QPointF()); }

    // The band of half-width 10 scene units around a line.
    static QPainterPath lineBand(const QLineF& line);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    QPen m_normalPen;
    bool m_hovered = false;
    QLineF m_line;
};

// The hover reaction of shape items: while the scene's hover mode is on, a
// hovered item shows the pointing hand and a pen of width 3.
bool itemHoverEnter(QAbstractGraphicsShapeItem* item, const QPen& normalPen);
bool itemHoverLeave(QAbstractGraphicsShapeItem* item, const QPen& normalPen);
