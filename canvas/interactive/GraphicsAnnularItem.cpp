/*
 * Builds the item of an annulus sector and attaches its tooltip part.
 */
#include "GraphicsAnnularItem.h"

GraphicsAnnularItem::GraphicsAnnularItem(QGraphicsItem* parent)
    : ShapeTaggedItem<QGraphicsPathItem>(parent)
    , GraphicsToolTipItem(this)
{
}

GraphicsAnnularItem::~GraphicsAnnularItem() = default;
