#pragma once

#include "GraphicsToolTipItem.h"
#include "ShapeTaggedItem.h"

#include <QGraphicsPathItem>
#include <QPen>

class AbstractCtrlscene;
class ODShape;

// A cross of constant size on screen: its bounds are recomputed from view
// pixels whenever the point, size or pen change, and it is painted in view
// pixels without scaling.
class GraphicsPointItem : public ShapeTaggedItem<QGraphicsPathItem>, public GraphicsToolTipItem
{
public:
    explicit GraphicsPointItem(ODShape* owner, QGraphicsItem* parent = nullptr);
    ~GraphicsPointItem() override;

    using QGraphicsPathItem::isVisible;
    using GraphicsToolTipItem::isVisible;
    using QGraphicsPathItem::setVisible;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setCtrlScene(AbstractCtrlscene* scene) { m_scene = scene; }
    void setPoint(const QPointF& point);
    QPointF point() const { return m_point; }
    void setCrossHalfSize(double halfSize);
    // Kept but neither drawn nor hit.
    void setPath(const QPainterPath& path);
    void setNormalPen(const QPen& pen);
    // The scene's shared pens, hiding the base's setter.
    void setPen(const QPen& pen);
    bool isHovered() const { return m_hovered; }
    void clearHover() { m_hovered = false; }
    void updateToolTipPos() { onOwnerMoved(QPointF()); }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    void updateBounds();
    QPoint viewPoint() const;
    bool hoverModeOn() const;

    QPointF m_point;
    double m_halfSize = 5.0;
    QPen m_normalPen;
    bool m_hovered = false;
    AbstractCtrlscene* m_scene = nullptr;
    ODShape* m_owner;
    QRectF m_bounds;
};
