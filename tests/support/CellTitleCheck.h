#pragma once

#include "KivViewerImageWnd.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace kivtest {

// Where a shortened name gave up characters.
inline QString ellipsis()
{
    return QString(QChar(0x2026));
}

// Whether `shown` is `name` or a shortening of it: its characters in their
// order, with an ellipsis wherever some gave way, at least one of them left.
inline bool formOf(const QString& shown, const QString& name)
{
    if (shown == name)
        return true;
    const QStringList pieces = shown.split(ellipsis());
    if (pieces.size() < 2)
        return false;
    int kept = 0;
    for (const QString& piece : pieces)
        kept += int(piece.size());
    if (kept < 1 || kept >= name.size() || !name.startsWith(pieces.front()) || !name.endsWith(pieces.back()))
        return false;
    int at = int(pieces.front().size());
    for (int i = 1; i + 1 < pieces.size(); ++i) {
        at = name.indexOf(pieces[i], at);
        if (at < 0)
            return false;
        at += int(pieces[i].size());
    }
    return at <= name.size() - pieces.back().size();
}

// A cell's whole title in its parts: the camera's name, the frame size and
// the state or the rate, each but the name perhaps empty.
struct TitleParts {
    QString name;
    QString size;
    QString status;
};

inline TitleParts titleParts(const KIVNS::KivViewerImageWnd& wnd, int cell)
{
    const QString camera = wnd.cellCamera(cell);
    const QString whole = wnd.cellTitle(cell);
    TitleParts parts{camera, QString(), QString()};
    EXPECT_TRUE(whole.startsWith(camera)) << whole.toStdString();
    QStringList rest = whole.mid(camera.size()).split(QStringLiteral("  "), Qt::SkipEmptyParts);
    if (!rest.isEmpty() && QRegularExpression(QStringLiteral("^\\d+x\\d+$")).match(rest.front()).hasMatch())
        parts.size = rest.takeFirst();
    parts.status = rest.join(QStringLiteral("  "));
    return parts;
}

// What the headers of the layout's cells with a camera showed.
struct TitlesSeen {
    // Cells whose camera's name was shortened, and cells that showed their
    // whole title on one line.
    int shortened = 0;
    int whole = 0;
    // Cells checked to tell their camera apart from the others.
    int toldApart = 0;
};

// The headers of every cell of the layout with a camera, as the widget's own
// font measures them: no line wider than its room; on a header of one line
// the whole title where the line holds it; else the frame size gone first
// (on more lines it may stay under the name), then the start that the camera's name shares
// with the others shown, then characters of the rest of the name, never
// all of them; the state or the rate whole wherever its line holds it. Where
// a line the header's width holds a name with two ellipses and two of its
// characters (as every name of the tests needs at the most to be told
// apart), no two cells read alike.
inline TitlesSeen expectTitlesTellCamerasApart(const KIVNS::KivViewerImageWnd& wnd)
{
    const QFontMetrics metrics(wnd.font());
    const QString gap = QStringLiteral("  ");
    TitlesSeen seen;
    QStringList cameras;
    QStringList names;
    int widestChar = 0;
    for (int cell = 0; cell < wnd.cellCount(); ++cell) {
        const QString camera = wnd.cellCamera(cell);
        if (camera.isEmpty())
            continue;
        cameras << camera;
        for (const QChar c : camera)
            widestChar = std::max(widestChar, metrics.horizontalAdvance(c));
    }
    // The start of every name shown, leaving each at least a character.
    int shared = 0;
    if (cameras.size() >= 2) {
        shared = int(cameras.front().size());
        for (const QString& other : cameras) {
            int same = 0;
            while (same < std::min(shared, int(other.size())) && other[same] == cameras.front()[same])
                ++same;
            shared = std::min(same, int(other.size()) - 1);
        }
    }
    const int lines = wnd.titleLines();
    EXPECT_TRUE(lines >= 1 && lines <= 3) << lines;
    bool apart = true;
    for (int cell = 0; cell < wnd.cellCount(); ++cell) {
        const QString camera = wnd.cellCamera(cell);
        if (camera.isEmpty())
            continue;
        const TitleParts parts = titleParts(wnd, cell);
        const QString whole = wnd.cellTitle(cell);
        const QStringList shown = wnd.shownTitleLines(cell);
        const int room = wnd.titleRect(cell, 0).width();
        const int full = lines > 1 ? wnd.titleRect(cell, 1).width() : room;
        SCOPED_TRACE(("cell " + QString::number(cell) + ", rooms " + QString::number(room) + "/"
                      + QString::number(full) + ": \"" + shown.join(QStringLiteral(" | ")) + "\" of \"" + whole + "\"")
                         .toStdString());
        EXPECT_EQ(shown.size(), lines);
        if (shown.size() != lines)
            return seen;
        for (int line = 0; line < lines; ++line)
            EXPECT_LE(metrics.horizontalAdvance(shown[line]), wnd.titleRect(cell, line).width()) << line;
        QString name;
        QString detail;
        if (lines == 1) {
            name = shown[0].section(gap, 0, 0);
            detail = shown[0].mid(name.size() + gap.size());
            if (metrics.horizontalAdvance(whole) <= room) {
                EXPECT_EQ(shown[0], whole);
                ++seen.whole;
            }
        } else {
            if (lines == 3) {
                EXPECT_EQ(shown[0], QString());
            }
            name = shown[lines - 2];
            detail = shown[lines - 1];
        }
        // The name never goes whole.
        EXPECT_TRUE(formOf(name, camera)) << name.toStdString();
        const int nameRoom = lines == 1 ? room : lines == 2 ? room : full;
        const QString after = lines == 1 && !parts.status.isEmpty() ? gap + parts.status : QString();
        if (metrics.horizontalAdvance(camera + after) <= nameRoom) {
            EXPECT_EQ(name, camera);
        }
        if (name != camera) {
            ++seen.shortened;
            // The frame size went first.
            if (lines == 1) {
                EXPECT_FALSE(!parts.size.isEmpty() && detail.contains(parts.size));
            }
            // Then the shared start, where the rest tells the camera apart.
            const QString rest = camera.mid(shared);
            const bool restApart = std::none_of(cameras.begin(), cameras.end(), [&](const QString& other) {
                return other != camera && other.endsWith(rest);
            });
            if (shared > 0 && restApart && metrics.horizontalAdvance(ellipsis() + rest + after) <= nameRoom) {
                EXPECT_TRUE(name.startsWith(ellipsis()) && name.endsWith(rest) && name.count(ellipsis()) == 1)
                    << name.toStdString();
            }
        }
        // The state or the rate, whole where its line holds it; the frame
        // size beside it, or alone, or not at all.
        const int detailRoom = lines == 1 ? room - metrics.horizontalAdvance(name + gap) : full;
        if (!parts.status.isEmpty() && metrics.horizontalAdvance(parts.status) <= detailRoom) {
            EXPECT_TRUE(detail == parts.status || detail == parts.size + gap + parts.status) << detail.toStdString();
        }
        if (parts.status.isEmpty()) {
            EXPECT_TRUE(detail.isEmpty() || detail == parts.size) << detail.toStdString();
        }
        if (full < metrics.horizontalAdvance(ellipsis() + ellipsis()) + 2 * widestChar)
            apart = false;
    }
    if (!apart)
        return seen;
    // No two cells read alike, not even by the names alone.
    for (int a = 0; a < wnd.cellCount(); ++a) {
        if (wnd.cellCamera(a).isEmpty())
            continue;
        ++seen.toldApart;
        const QStringList linesA = wnd.shownTitleLines(a);
        const QString nameA = lines == 1 ? linesA[0].section(gap, 0, 0) : linesA[lines - 2];
        for (int b = a + 1; b < wnd.cellCount(); ++b) {
            if (wnd.cellCamera(b).isEmpty())
                continue;
            const QStringList linesB = wnd.shownTitleLines(b);
            const QString nameB = lines == 1 ? linesB[0].section(gap, 0, 0) : linesB[lines - 2];
            EXPECT_NE(nameA, nameB) << "cells " << a << " and " << b << ": " << wnd.cellCamera(a).toStdString()
                                    << ", " << wnd.cellCamera(b).toStdString();
        }
    }
    return seen;
}

// What a cell's header shows of its name: on a header of one line what
// comes before the frame size, state or rate; else the name's line. A cell
// without a camera shows its own name alone.
inline QString shownName(const KIVNS::KivViewerImageWnd& wnd, int cell)
{
    const QStringList lines = wnd.shownTitleLines(cell);
    if (lines.isEmpty())
        return QString();
    return wnd.titleLines() == 1 ? lines[0].section(QStringLiteral("  "), 0, 0) : lines[lines.size() - 2];
}

// Every title the layout shows, a cell's without a camera ("Cell 11") too,
// reads unlike every other by its name alone, as drawn; each is its cell's
// name or a shortening of it. Checked where a line of the header's width
// holds a name with two ellipses and two of its characters, and the header
// had every line it could take (the picture keeps half its cell); returns
// whether it was.
inline bool expectEveryTitleReadsApart(const KIVNS::KivViewerImageWnd& wnd)
{
    const QFontMetrics metrics(wnd.font());
    QStringList names;
    QStringList shown;
    int widestChar = 0;
    for (int cell = 0; cell < wnd.cellCount(); ++cell) {
        const QString camera = wnd.cellCamera(cell);
        const QString name = camera.isEmpty() ? wnd.cellTitle(cell) : camera;
        names << name;
        shown << shownName(wnd, cell);
        EXPECT_TRUE(formOf(shown.back(), name)) << shown.back().toStdString() << " of " << name.toStdString();
        for (const QChar c : name)
            widestChar = std::max(widestChar, metrics.horizontalAdvance(c));
    }
    // The header's width, less its margins.
    const QRect cell = wnd.cellRect(0);
    if (cell.width() - 12 < metrics.horizontalAdvance(ellipsis() + ellipsis()) + 2 * widestChar)
        return false;
    // A header of one line more than it has.
    const int taller = wnd.titleRect(0, 0).height() + wnd.titleLines() * (metrics.height() + 2);
    if (wnd.titleLines() < 3 && taller > cell.height() / 2)
        return false;
    for (int a = 0; a < names.size(); ++a)
        for (int b = a + 1; b < names.size(); ++b)
            EXPECT_NE(shown[a], shown[b]) << "cells " << a + 1 << " and " << b + 1 << ": " << names[a].toStdString()
                                          << ", " << names[b].toStdString();
    return true;
}

} // namespace kivtest
