#pragma once

#include "AbstractCtrlscene.h"
#include "GraphicsToolTipItem.h"
#include "ItemLevelOfDetail.h"
#include "ItemOutlineDrawing.h"
#include "ShapeTaggedItem.h"

#include <QCursor>
#include <QGraphicsEllipseItem>
#include <QGraphicsItem>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

#include <cstdlib>
#include <type_traits>

// What the shape items share over their Qt base: a tool tip, the pen drawn
// when not hovered, and the hover reaction: while the scene's hover mode is
// on, a hovered item shows the pointing hand and a pen of width 3.
template <class Base>
class GraphicsHoverItem : public ShapeTaggedItem<Base>, public GraphicsToolTipItem
{
public:
    explicit GraphicsHoverItem(QGraphicsItem* parent = nullptr, bool tracksHover = true)
        : ShapeTaggedItem<Base>(parent)
        , GraphicsToolTipItem(this)
        , m_tracksHover(tracksHover)
    {
        this->setAcceptHoverEvents(true);
    }

    using Base::isVisible;
    using GraphicsToolTipItem::isVisible;
    using Base::setVisible;

    // The scene's shared pens and brushes; these hide the base's setters,
    // which the shapes reach through their items' own types.
    void setPen(const QPen& pen) { Base::setPen(AbstractCtrlscene::sharedPen(this, pen)); }
    void setBrush(const QBrush& brush) { Base::setBrush(AbstractCtrlscene::sharedBrush(this, brush)); }

    void setNormalPen(const QPen& pen) { m_normalPen = pen; }
    QPen normalPen() const { return m_normalPen; }
    bool isHovered() const { return m_hovered; }
    void clearHover() { m_hovered = false; }
    bool isHoverMode() const
    {
        auto* scene = dynamic_cast<AbstractCtrlscene*>(this->scene());
        return scene && scene->isShapeHoverMode();
    }
    void updateToolTipPos() { onOwnerMoved(QPointF()); }

    // What the item draws, not its widened hit area, decides whether it is
    // small enough on screen to be drawn as a point.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        if (paintAsPointWhenTiny(painter, drawnBounds(static_cast<const Base&>(*this)), this->pen()))
            return;
        if constexpr (std::is_base_of_v<QGraphicsEllipseItem, Base>) {
            const bool whole = this->spanAngle() != 0 && std::abs(this->spanAngle()) % (360 * 16) == 0;
            if (whole && !(option->state & QStyle::State_Selected)) {
                painter->setPen(this->pen());
                painter->setBrush(this->brush());
                drawEllipseOutline(painter, this->rect());
                return;
            }
        }
        Base::paint(painter, option, widget);
    }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent*) override
    {
        if (!this->isVisible() || !isHoverMode())
            return;
        if (m_tracksHover)
            m_hovered = true;
        this->setCursor(Qt::PointingHandCursor);
        QPen wide = m_normalPen;
        wide.setWidth(3);
        this->setPen(wide);
        this->update();
    }

    void hoverMoveEvent(QGraphicsSceneHoverEvent*) override {}

    void hoverLeaveEvent(QGraphicsSceneHoverEvent*) override
    {
        if (m_tracksHover)
            m_hovered = false;
        if (!this->isVisible() || !isHoverMode())
            return;
        this->setCursor(Qt::ArrowCursor);
        this->setPen(m_normalPen);
        this->update();
    }

private:
    QPen m_normalPen;
    bool m_hovered = false;
    bool m_tracksHover;
};
