/*
 * Builds a rectangle item that leaves all behaviour to its base.
 */
#include "GraphicsRectItem.h"

GraphicsRectItem::GraphicsRectItem(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsRectItem>(parent)
{
}

GraphicsRectItem::~GraphicsRectItem() = default;
