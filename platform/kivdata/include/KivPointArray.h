#pragma once

#include "KivExport.h"
#include "KivPoint.h"
#include "KivValueList.h"

namespace KIVNS {

// An ordered list of points indexed from 0.
class KIV_EXPORT KivPointArray : public KivValueList<KivPoint> {
public:
    using KivValueList<KivPoint>::Append;
    void Append(const KivPointArray& points);
    // Copies the point at index into out; false (out untouched) when the
    // index is out of range or out is null.
    bool Select(int index, KivPoint* out) const;
};

} // namespace KIVNS

using KIVNS::KivPointArray;
