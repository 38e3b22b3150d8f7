#include "Rect2HandleItem.h"

#include "Rect1HandleItem.h"

Rect2HandleItem::Rect2HandleItem(QGraphicsItem* parent)
    : GraphicsHandleItem(parent)
{
    // Built once, shared by the handles of every rotated rectangle.
    static const QMap<int, QCursor> shared = [] {
        QMap<int, QCursor> cursors;
        presetRectangleCursors(cursors);
        cursors[9] = QCursor(Qt::CrossCursor);
        return cursors;
    }();
    m_cursors = shared;
}

Rect2HandleItem::~Rect2HandleItem() = default;
