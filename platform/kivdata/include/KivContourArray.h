#pragma once

#include "KivContour.h"
#include "KivExport.h"
#include "KivValueList.h"

namespace KIVNS {

// An ordered list of contours indexed from 0.
class KIV_EXPORT KivContourArray : public KivValueList<KivContour> {};

} // namespace KIVNS

using KIVNS::KivContourArray;
