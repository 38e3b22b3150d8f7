#include "Rect1HandleItem.h"

Rect1HandleItem::Rect1HandleItem(QGraphicsItem* parent)
    : GraphicsHandleItem(parent)
{
    presetRectangleCursors(m_cursors);
}

Rect1HandleItem::~Rect1HandleItem() = default;

void presetRectangleCursors(QMap<int, QCursor>& cursors)
{
    // One map shared by every rectangle's handles: building one per shape
    // cost nine allocations each.
    static const QMap<int, QCursor> shared = {
        {1, QCursor(Qt::SizeFDiagCursor)}, {2, QCursor(Qt::SizeVerCursor)},
        {3, QCursor(Qt::SizeBDiagCursor)}, {4, QCursor(Qt::SizeHorCursor)},
        {5, QCursor(Qt::SizeFDiagCursor)}, {6, QCursor(Qt::SizeVerCursor)},
        {7, QCursor(Qt::SizeBDiagCursor)}, {8, QCursor(Qt::SizeHorCursor)},
    };
    cursors = shared;
}
