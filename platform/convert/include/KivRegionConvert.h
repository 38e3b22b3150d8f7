#pragma once

#include "KivExport.h"
#include "KivImage.h"
#include "KivRegion.h"

namespace KIVNS {

// Conversions between pixel regions and 8-bit pictures. Each returns 0 or
// one of these codes, and leaves its output untouched on failure.
constexpr long kRegionConvertNullOutput = 10300101; // output pointer null
constexpr long kRegionConvertBadValue = 10300102;   // sample value outside 0..255 or a negative size
constexpr long kRegionConvertBadImage = 10300103;   // not a one-channel 8- or 16-bit image

// Makes *image an 8-bit one-channel picture of `width` x `height` holding
// `inside` on the region's pixels and `outside` elsewhere; runs beyond the
// picture are clipped. A width or height of 0 gives an empty image.
KIV_EXPORT long KivRegionToImage(KivImage* image, KivRegion& region, int inside, int outside, int width,
                                 int height);

// Makes *region the non-zero pixels of a one-channel 8- or 16-bit image, as
// runs ordered by row and column, sized as the image. An empty image gives
// an empty region of size 0 x 0.
KIV_EXPORT long KivImageToRegion(KivImage& image, KivRegion* region);

// The region as a 255 / 0 picture of the region's own size.
KIV_EXPORT long KivRegionToBinImage(KivImage* image, KivRegion& region);

// The non-zero pixels of a binary picture as a region.
KIV_EXPORT long KivBinImageToRegion(KivImage& image, KivRegion* region);

} // namespace KIVNS
