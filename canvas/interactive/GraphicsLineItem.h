#pragma once

#include "GraphicsHoverItem.h"

#include <QGraphicsPathItem>
#include <QLineF>
#include <QPen>

// The drawn item of a line: hit within a band of half-width 10 around it,
// drawn with a wider pen while hovered in the scene's hover mode.
class GraphicsLineItem : public GraphicsHoverItem<QGraphicsPathItem>
{
public:
    explicit GraphicsLineItem(QGraphicsItem* parent = nullptr);
    ~GraphicsLineItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setLine(const QLineF& line);
    QLineF line() const { return m_line; }
    // Also the current pen at once.
    void setNormalPen(const QPen& pen);

    // The band of half-width 10 scene units around a line.
    static QPainterPath lineBand(const QLineF& line);

private:
    QLineF m_line;
    QRectF m_bandBounds;
};
