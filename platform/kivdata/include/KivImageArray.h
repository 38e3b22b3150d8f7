#pragma once

#include "KivExport.h"
#include "KivImage.h"
#include "KivValueList.h"

namespace KIVNS {

// An ordered list of images indexed from 0; the images share their pixels
// with the ones appended, as KivImage copies do.
class KIV_EXPORT KivImageArray : public KivValueList<KivImage> {};

} // namespace KIVNS

using KIVNS::KivImageArray;
