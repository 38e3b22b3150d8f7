#pragma once

#include "ImageOpStatus.h"

// Status codes of the creation, geometry, paste, conversion and hole-filling
// operations that the arithmetic does not use.
namespace kivops {

constexpr long kBadPointCount = 11000010;   // wrong number of points, or points that span no area
constexpr long kArrayRefused = 11000012;    // an image array that does not fill the tile grid
constexpr long kArgument6 = 11200006;
constexpr long kNothingPasted = 20201002;   // no tile of the offset grid reached the output
constexpr long kNoContour = 20201003;
constexpr long kSetPixelFailure = 20201101;
constexpr long kGetPixelFailure = 20201102;
constexpr long kAddBorderFailure = 20201103;
constexpr long kImageConvertFailure = 20201104;
constexpr long kMosaicFailure = 20201105;

// Most contours the hole filling handles.
constexpr int kMaxFillContours = 10000;

} // namespace kivops
