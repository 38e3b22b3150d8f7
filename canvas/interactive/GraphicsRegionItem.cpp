/*
 * Paints a stored pixmap in one of two modes, chosen by whichever setter ran last; the bounds come
 * from the caller and are not derived from the pixmap.
 */
#include "GraphicsRegionItem.h"

#include <QPainter>

GraphicsRegionItem::GraphicsRegionItem(QGraphicsItem* parent)
    : QAbstractGraphicsShapeItem(parent)
{
}

GraphicsRegionItem::~GraphicsRegionItem() = default;

QRectF GraphicsRegionItem::boundingRect() const { return m_bounds; }

void GraphicsRegionItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    if (m_viewMode) {
        // The identity transform drops zoom and scrolling, so m_viewPos counts in pixels;
        // restore() brings the transform back for later items.
        painter->setTransform(QTransform());
        painter->drawPixmap(m_viewPos, m_pixmap);
    } else {
        painter->drawPixmap(QPointF(0, 0), m_pixmap);
    }
    painter->restore();
}

void GraphicsRegionItem::setViewPixmap(const QPointF& viewPos, const QRectF& bounds, const QPixmap& pixmap)
{
    prepareGeometryChange();
    m_viewMode = true;
    m_viewPos = viewPos;
    m_bounds = bounds;
    m_pixmap = pixmap;
}

void GraphicsRegionItem::setScenePixmap(const QRectF& bounds, const QPixmap& pixmap)
{
    prepareGeometryChange();
    m_viewMode = false;
    m_bounds = bounds;
    m_pixmap = pixmap;
}
