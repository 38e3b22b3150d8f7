#include "GraphicsAnnularItem.h"

GraphicsAnnularItem::GraphicsAnnularItem(QGraphicsItem* parent)
    : QGraphicsPathItem(parent)
    , GraphicsToolTipItem(this)
{
}

GraphicsAnnularItem::~GraphicsAnnularItem() = default;
