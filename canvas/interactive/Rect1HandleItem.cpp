#include "Rect1HandleItem.h"

Rect1HandleItem::Rect1HandleItem(QGraphicsItem* parent)
    : GraphicsHandleItem(parent)
{
    presetRectangleCursors(m_cursors);
}

Rect1HandleItem::~Rect1HandleItem() = default;

void presetRectangleCursors(QMap<int, QCursor>& cursors)
{
    cursors[1] = QCursor(Qt::SizeFDiagCursor);
    cursors[2] = QCursor(Qt::SizeVerCursor);
    cursors[3] = QCursor(Qt::SizeBDiagCursor);
    cursors[4] = QCursor(Qt::SizeHorCursor);
    cursors[5] = QCursor(Qt::SizeFDiagCursor);
    cursors[6] = QCursor(Qt::SizeVerCursor);
    cursors[7] = QCursor(Qt::SizeBDiagCursor);
    cursors[8] = QCursor(Qt::SizeHorCursor);
}
