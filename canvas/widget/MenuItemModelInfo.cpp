/*
 * Supplies the fixed looks of the menu's table, two header labels, white rows and left-aligned
 * text, and finds a row by searching for its id from the top.
 */
#include "MenuItemModelInfo.h"

QStringList MenuItemModelInfo::headerLabels() const { return {QStringLiteral("a"), QStringLiteral("b")}; }

QColor MenuItemModelInfo::rowBackground(int) const { return QColor(255, 255, 255, 255); }

QVariant MenuItemModelInfo::textAlignment(int, int) const
{
    return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
}

void MenuItemModelInfo::rowOfId(qint64 id, int* row) const
{
    *row = -1;
    for (int i = 0; i < rowCount(); ++i) {
        if (m_records[i]->id == id) {
            *row = i;
            return;
        }
    }
}
