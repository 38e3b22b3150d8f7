/*
 * Draws a list of paths either as one joined path or element by element. setPaths prepares both
 * forms and their bounds in advance, and paint picks the form from the brush and the size of the
 * elements on screen.
 */
#include "GraphicsPathsItem.h"

#include "AbstractCtrlscene.h"
#include "ItemLevelOfDetail.h"
#include "ItemOutlineDrawing.h"

#include <QPainter>

GraphicsPathsItem::GraphicsPathsItem(QGraphicsItem* parent)
    : ShapeTaggedItem<QAbstractGraphicsShapeItem>(parent)
{
}

GraphicsPathsItem::~GraphicsPathsItem() = default;

QRectF GraphicsPathsItem::boundingRect() const { return m_bounds; }

void GraphicsPathsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QPen outline = pen();
    const QBrush fill = brush();
    painter->setBrush(fill);
    painter->setPen(outline);
    // One stroke for all elements draws the same outlines; a visible fill
    // stays per element, where overlapping elements are each filled.
    bool joined = brushPaintsNothing(painter, fill);
    // One element below a pixel ends the loop and sends the whole list to the drawing by element.
    for (int i = 0; joined && i < m_pathBounds.size(); ++i)
        joined = !isBelowAPixel(painter, m_pathBounds[i], outline);
    if (joined) {
        painter->drawPath(m_joined);
        return;
    }
    for (int i = 0; i < m_paths.size(); ++i) {
        // The pen is set again after a point, so that the next path does not depend on the pen the
        // point left behind.
        if (paintAsPointWhenTiny(painter, m_pathBounds[i], outline))
            painter->setPen(outline);
        else
            painter->drawPath(m_paths[i]);
    }
}

void GraphicsPathsItem::setPen(const QPen& pen)
{
    // The call names the base, since a plain setPen here would call itself.
    QAbstractGraphicsShapeItem::setPen(AbstractCtrlscene::sharedPen(this, pen));
}

void GraphicsPathsItem::setBrush(const QBrush& brush)
{
    QAbstractGraphicsShapeItem::setBrush(AbstractCtrlscene::sharedBrush(this, brush));
}

void GraphicsPathsItem::setPaths(QList<QPainterPath> paths)
{
    prepareGeometryChange();
    m_paths = std::move(paths);
    m_pathBounds.clear();
    m_pathBounds.reserve(m_paths.size());
    m_joined = QPainterPath();
    m_bounds = QRectF();
    // Entry i of m_pathBounds belongs to path i, which paint relies on. An empty list leaves null
    // bounds and an empty joined path.
    for (const QPainterPath& path : qAsConst(m_paths)) {
        m_pathBounds.append(path.boundingRect());
        m_bounds = m_bounds.united(m_pathBounds.last());
        m_joined.addPath(path);
    }
}
