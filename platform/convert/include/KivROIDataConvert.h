#pragma once

#include "KivExport.h"
#include "KivROI.h"

#include <opencv2/core/mat.hpp>

namespace KIVNS {

// Masks, extraction and restoring of the region of interest of an image.
// The converter holds no state, so one object may serve many threads.
//
// Region kinds handled: 0 axis-parallel rectangle, 1 circle, 2 annulus
// sector, 3 whole image, 4 polygon, 6 rotated rectangle, 8 ellipse and
// 11 pixel region. A pixel belongs to a region when its centre (column,
// row) lies inside the region's geometry, border included.
class KIV_EXPORT KivROIDataConvert {
public:
    static constexpr long kEmptyImage = 10300001;
    static constexpr long kKindNotSupported = 10300002;
    static constexpr long kBadGeometry = 10300003;
    static constexpr long kNullOutput = 10300004;
    static constexpr long kPartMismatch = 10300005;

    // Fills *mask with an 8-bit single-channel matrix of the image's size:
    // region pixels get 255 when `inside` is non-zero (0 otherwise), the
    // other pixels 255 when `outside` is non-zero (0 otherwise).
    long GenMaskImage(const cv::Mat& image, const KivROI& roi, cv::Mat* mask, int inside, int outside) const;

    // Fills *part with a copy of the region's bounding box, clipped to the
    // image. With `blankOutside` non-zero, box pixels outside the region
    // hold `fill` in every channel. A region that misses the image gives
    // an empty part and status 0.
    long ROIImageExtraction(const cv::Mat& image, const KivROI& roi, cv::Mat* part, int blankOutside,
                            double fill) const;

    // Fills *restored with a full-size copy of the image whose region
    // pixels come from `part`, a processed extraction of the same region
    // (with `regionOnly` zero the whole bounding box comes from `part`).
    // `restored` may be the image's own matrix; `part` must have the box's
    // size and the image's type.
    long ROIImageRestore(const cv::Mat& image, const cv::Mat& part, const KivROI& roi, cv::Mat* restored,
                         int regionOnly) const;
};

} // namespace KIVNS
