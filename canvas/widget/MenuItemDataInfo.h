#pragma once

#include "AbstractDataInfo.h"

#include <QString>
#include <QVariant>
#include <QtGlobal>

// One row of the shape menu: its tick, its text (column 0) and the id of the
// shape it stands for (column 2).
struct MenuItemDataInfo : public AbstractDataInfo
{
    MenuItemDataInfo() = default;
    MenuItemDataInfo(bool isChecked, QString rowText, qint64 rowId);

    QVariant data(int column) const;
    bool setData(int column, const QVariant& value);
    bool setCheck(int column, const QVariant& value);
    QVariant checkState(int column) const;
    void assign(const MenuItemDataInfo& other);

    bool checked = false;
    QString text;
    qint64 id = 0;
};
