#pragma once

#include <QMap>
#include <QtGlobal>

class ODShape;

// Orders the candidates of a hit or rubber-band query. Shapes at the same
// z all keep their entry; among them the later key wins a pick: a shape of
// an earlier layer, a handle hit before a body hit, then the order that the
// query gives (for example ascending or descending id).
struct ShapeHitKey
{
    int z = 0;
    int layerRank = 0;
    int priority = 0;
    qint64 order = 0;

    bool operator<(const ShapeHitKey& other) const
    {
        if (z != other.z)
            return z < other.z;
        if (layerRank != other.layerRank)
            return layerRank < other.layerRank;
        if (priority != other.priority)
            return priority < other.priority;
        return order < other.order;
    }
};

using ShapeHitMap = QMap<ShapeHitKey, ODShape*>;
