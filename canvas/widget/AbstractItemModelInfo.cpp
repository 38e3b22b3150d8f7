/*
 * Supplies the answers a describer inherits unless it overrides them: blank header, decoration and
 * check state, and one fixed alignment.
 */
#include "AbstractItemModelInfo.h"

QString AbstractItemModelInfo::headerText(int) const { return {}; }

QVariant AbstractItemModelInfo::decoration(int, int) const { return {}; }

QVariant AbstractItemModelInfo::textAlignment(int, int) const
{
    return static_cast<int>(Qt::AlignLeft | Qt::AlignCenter);
}

QVariant AbstractItemModelInfo::checkState(int, int) const { return {}; }
