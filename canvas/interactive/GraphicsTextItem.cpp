/*
 * Builds the text item, adding nothing to the behaviour of Qt's.
 */
#include "GraphicsTextItem.h"

GraphicsTextItem::GraphicsTextItem(QGraphicsItem* parent)
    : QGraphicsTextItem(parent)
{
}

GraphicsTextItem::~GraphicsTextItem() = default;
