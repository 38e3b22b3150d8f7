#include "CircleHandleItem.h"

CircleHandleItem::CircleHandleItem(QGraphicsItem* parent)
    : GraphicsHandleItem(parent)
{
    m_cursors[1] = QCursor(Qt::SizeVerCursor);
    m_cursors[2] = QCursor(Qt::SizeHorCursor);
    m_cursors[3] = QCursor(Qt::SizeVerCursor);
    m_cursors[4] = QCursor(Qt::SizeHorCursor);
}

CircleHandleItem::~CircleHandleItem() = default;
