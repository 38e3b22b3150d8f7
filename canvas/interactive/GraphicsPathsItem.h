#pragma once

#include "ShapeTaggedItem.h"

#include <QAbstractGraphicsShapeItem>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QVector>

// Draws a list of paths (the elements of a matrix shape) with one pen and
// brush; keeps their bounds instead of computing them at every paint, and
// their union, drawn in one go when no element is below a pixel and the
// brush fills nothing.
class GraphicsPathsItem : public ShapeTaggedItem<QAbstractGraphicsShapeItem>
{
public:
    explicit GraphicsPathsItem(QGraphicsItem* parent = nullptr);
    ~GraphicsPathsItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The scene's shared pens and brushes, hiding the base's setters.
    void setPen(const QPen& pen);
    void setBrush(const QBrush& brush);

    void setPaths(QList<QPainterPath> paths);
    QList<QPainterPath> paths() const { return m_paths; }

private:
    QList<QPainterPath> m_paths;
    QVector<QRectF> m_pathBounds;
    QPainterPath m_joined;
    QRectF m_bounds;
};
