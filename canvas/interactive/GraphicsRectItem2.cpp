/*
 * Builds a rectangle item that leaves all behaviour to its base.
 */
#include "GraphicsRectItem2.h"

GraphicsRectItem2::GraphicsRectItem2(QGraphicsItem* parent)
    : GraphicsHoverItem<QGraphicsRectItem>(parent)
{
}

GraphicsRectItem2::~GraphicsRectItem2() = default;
