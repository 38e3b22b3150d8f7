#include "Rect2HandleItem.h"

#include "Rect1HandleItem.h"

Rect2HandleItem::Rect2HandleItem(QGraphicsItem* parent)
    : GraphicsHandleItem(parent)
{
    presetRectangleCursors(m_cursors);
    m_cursors[9] = QCursor(Qt::CrossCursor);
}

Rect2HandleItem::~Rect2HandleItem() = default;
