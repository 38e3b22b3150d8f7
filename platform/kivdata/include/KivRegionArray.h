#pragma once

#include "KivExport.h"
#include "KivRegion.h"
#include "KivValueList.h"

namespace KIVNS {

// An ordered list of regions indexed from 0.
class KIV_EXPORT KivRegionArray : public KivValueList<KivRegion> {};

} // namespace KIVNS

using KIVNS::KivRegionArray;
