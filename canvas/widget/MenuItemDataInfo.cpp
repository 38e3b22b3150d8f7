/*
 * Maps a menu row's fields to table columns: text in column 0, id in column 2, and the tick as the
 * check state of column 0.
 */
#include "MenuItemDataInfo.h"

#include <utility>

MenuItemDataInfo::MenuItemDataInfo(bool isChecked, QString rowText, qint64 rowId)
    : checked(isChecked), text(std::move(rowText)), id(rowId)
{
}

QVariant MenuItemDataInfo::data(int column) const
{
    if (column == 0)
        return text;
    if (column == 2)
        return static_cast<qlonglong>(id);
    return {};
}

bool MenuItemDataInfo::setData(int column, const QVariant& value)
{
    switch (column) {
    case 0:
        text = value.toString();
        return true;
    // Column 1 stores nothing: a write is accepted and dropped, and data() returns an empty value
    // for it.
    case 1:
        return true;
    case 2:
        // A value that is no number converts to 0.
        id = value.toLongLong();
        return true;
    default:
        return false;
    }
}

bool MenuItemDataInfo::setCheck(int column, const QVariant& value)
{
    if (column != 0)
        return false;
    checked = value.toBool();
    return true;
}

QVariant MenuItemDataInfo::checkState(int column) const
{
    if (column != 0)
        return {};
    return static_cast<int>(checked ? Qt::Checked : Qt::Unchecked);
}

void MenuItemDataInfo::assign(const MenuItemDataInfo& other)
{
    checked = other.checked;
    text = other.text;
    id = other.id;
}
