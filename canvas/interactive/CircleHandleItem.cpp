#include "CircleHandleItem.h"

CircleHandleItem::CircleHandleItem(QGraphicsItem* parent)
    : GraphicsHandleItem(parent)
{
    // Built once, shared by the handles of every circle.
    static const QMap<int, QCursor> shared = {
        {1, QCursor(Qt::SizeVerCursor)}, {2, QCursor(Qt::SizeHorCursor)},
        {3, QCursor(Qt::SizeVerCursor)}, {4, QCursor(Qt::SizeHorCursor)},
    };
    m_cursors = shared;
}

CircleHandleItem::~CircleHandleItem() = default;
