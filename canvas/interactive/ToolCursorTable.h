#pragma once

#include <QCursor>
#include <QMap>
#include <QPixmap>

// The mouse cursor of each draw mode: the client's own where it set one,
// else the cross for the drawing modes and the arrow for the others.
class ToolCursorTable
{
public:
    ToolCursorTable();

    void setDrawCursorIcon(int drawMode, const QPixmap& pixmap);
    void setDrawCursorIcon(int drawMode, Qt::CursorShape shape);
    void resetAllDrawCursorIcon();
    QCursor drawCursor(int drawMode) const;

private:
    QMap<int, QCursor> m_cursors;
};
