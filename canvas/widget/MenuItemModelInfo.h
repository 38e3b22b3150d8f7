#pragma once

#include "AbstractTemItemModelInfo.h"
#include "MenuItemDataInfo.h"

// The describer of the shape menu's rows.
class MenuItemModelInfo : public AbstractTemItemModelInfo<MenuItemDataInfo>
{
public:
    QStringList headerLabels() const override;
    QColor rowBackground(int row) const override;
    QVariant textAlignment(int row, int column) const override;
    // *row = the first row holding the id, or -1.
    void rowOfId(qint64 id, int* row) const;
};
