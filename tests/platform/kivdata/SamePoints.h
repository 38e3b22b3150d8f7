#pragma once

#include "KivPoint.h"
#include "KivPointArray.h"

namespace kivtest {

// Exact comparison: the shapes hand back the coordinates they were given.
inline bool samePoint(const KivPoint& a, const KivPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

inline bool samePoints(const KivPointArray& a, const KivPointArray& b)
{
    if (a.Length() != b.Length())
        return false;
    for (int i = 0; i < a.Length(); ++i) {
        if (!samePoint(a[i], b[i]))
            return false;
    }
    return true;
}

} // namespace kivtest
