/*
 * Looks up a mouse cursor by draw mode: a stored entry wins, and clearing the map brings the
 * built-in choice back.
 */
#include "ToolCursorTable.h"

namespace {
bool showsCross(int drawMode)
{
    return (drawMode >= 1 && drawMode <= 20) || drawMode == 23 || drawMode == 24 || drawMode == 25
        || drawMode == 999 || drawMode == 1000;
}
}

ToolCursorTable::ToolCursorTable() = default;

void ToolCursorTable::setDrawCursorIcon(int drawMode, const QPixmap& pixmap)
{
    // A hot spot of -1, -1 makes Qt use the pixmap's centre. Inserting replaces the mode's earlier
    // cursor.
    m_cursors.insert(drawMode, QCursor(pixmap, -1, -1));
}

void ToolCursorTable::setDrawCursorIcon(int drawMode, Qt::CursorShape shape)
{
    m_cursors.insert(drawMode, QCursor(shape));
}

void ToolCursorTable::resetAllDrawCursorIcon() { m_cursors.clear(); }

QCursor ToolCursorTable::drawCursor(int drawMode) const
{
    const auto it = m_cursors.constFind(drawMode);
    if (it != m_cursors.constEnd())
        return it.value();
    return QCursor(showsCross(drawMode) ? Qt::CrossCursor : Qt::ArrowCursor);
}
