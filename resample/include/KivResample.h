#pragma once

#include "KivExport.h"

namespace KIVNS {

class KivImage;

// Resamples an 8-bit or 16-bit image to a new size.
//
// Methods: 0 bilinear, 1 nearest neighbour, 2 pixel area, 3 bicubic,
// 4 Lanczos, 5 Gaussian-weighted reduction.
// Status codes: 0 success, 11000009 depth not 8 or 16 bits, 11000001 empty
// source, 11200001 width outside 1..40000, 11200002 height outside 1..40000,
// 11200003 method outside 0..5, 20209100 internal failure (also for a null
// destination).
class KIV_EXPORT KivResample {
public:
    KivResample();
    ~KivResample();

    // dst may point to src itself; the source is never overwritten in any
    // other way, and it keeps its depth.
    long Resample(KivImage& src, KivImage* dst, int width, int height, int method);
};

} // namespace KIVNS
