#pragma once

#include "KivExport.h"
#include "KivValueList.h"
#include "KivVar.h"

namespace KIVNS {

// An ordered list of values indexed from 0.
class KIV_EXPORT KivVarArray : public KivValueList<KivVar> {
public:
    // Keeps the first values, fills new places with empty values; a
    // negative size empties the array.
    void SetSize(int size);
};

} // namespace KIVNS

using KIVNS::KivVarArray;
