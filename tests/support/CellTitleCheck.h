#pragma once

#include "KivViewerImageWnd.h"

#include <QFontMetrics>
#include <QString>

#include <gtest/gtest.h>

namespace kivtest {

// Whether `shortened` is `name` cut in its middle: its own start and end
// around an ellipsis.
inline bool shortenedName(const QString& shortened, const QString& name)
{
    for (const QString& ellipsis : {QString(QChar(0x2026)), QStringLiteral("...")}) {
        const int at = shortened.indexOf(ellipsis);
        if (at < 0 || shortened == name)
            continue;
        const QString head = shortened.left(at);
        const QString tail = shortened.mid(at + ellipsis.size());
        if (name.startsWith(head) && name.endsWith(tail) && head.size() + tail.size() < name.size())
            return true;
    }
    return false;
}

// What a cell's header shows of its title: no wider than its room, the
// whole title where it fits, else `status` (the state or the rate) whole at
// the end, after the camera's name shortened in its middle, or after its
// whole name where the frame size made way. True when the name was
// shortened.
inline bool expectFittedTitle(const KIVNS::KivViewerImageWnd& wnd, int cell, const QString& status)
{
    const QFontMetrics metrics(wnd.font());
    const QString whole = wnd.cellTitle(cell);
    const QString shown = wnd.shownTitle(cell);
    const int room = wnd.titleRect(cell).width();
    const QString camera = wnd.cellCamera(cell);
    SCOPED_TRACE(("cell " + QString::number(cell) + ", room " + QString::number(room) + ": \"" + shown + "\" of \""
                  + whole + "\"")
                     .toStdString());
    EXPECT_LE(metrics.horizontalAdvance(shown), room);
    const QString end = QStringLiteral("  ") + status;
    EXPECT_TRUE(whole.startsWith(camera + QStringLiteral("  ")) && whole.endsWith(end));
    if (metrics.horizontalAdvance(whole) <= room) {
        EXPECT_EQ(shown, whole);
        return false;
    }
    // Too narrow for an ellipsis beside the status: the status alone.
    if (metrics.horizontalAdvance(QString(QChar(0x2026)) + end) > room)
        return false;
    const QString name = shown.left(shown.indexOf(QStringLiteral("  ")));
    const QString rest = shown.mid(name.size());
    // Everything after the name, or the status alone.
    EXPECT_TRUE(rest == whole.mid(camera.size()) || rest == end);
    if (name == camera) {
        EXPECT_EQ(rest, end);
        return false;
    }
    EXPECT_TRUE(shortenedName(name, camera));
    return true;
}

} // namespace kivtest
