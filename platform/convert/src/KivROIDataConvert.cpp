#include "KivROIDataConvert.h"

#include "RegionMask.h"

#include <opencv2/core.hpp>

namespace KIVNS {

namespace {

// The steps every conversion starts with: an output to fill, an image, and
// the region drawn over it.
long renderFor(const cv::Mat& image, const KivROI& roi, const cv::Mat* output, cv::Mat& region, cv::Rect& box)
{
    if (!output)
        return KivROIDataConvert::kNullOutput;
    if (image.empty())
        return KivROIDataConvert::kEmptyImage;
    return RegionMask::render(roi, image.size(), region, box);
}

} // namespace

long KivROIDataConvert::GenMaskImage(const cv::Mat& image, const KivROI& roi, cv::Mat* mask, int inside,
                                     int outside) const
{
    cv::Mat region;
    cv::Rect box;
    if (const long status = renderFor(image, roi, mask, region, box); status != 0)
        return status;
    if (inside && !outside) {
        *mask = region;
    } else if (!inside && outside) {
        cv::bitwise_not(region, *mask);
    } else {
        *mask = cv::Mat(image.size(), CV_8UC1, cv::Scalar(inside ? 255 : 0));
    }
    return 0;
}

long KivROIDataConvert::ROIImageExtraction(const cv::Mat& image, const KivROI& roi, cv::Mat* part, int blankOutside,
                                           double fill) const
{
    cv::Mat region;
    cv::Rect box;
    if (const long status = renderFor(image, roi, part, region, box); status != 0)
        return status;
    if (box.empty()) {
        *part = cv::Mat();
        return 0;
    }
    cv::Mat result = image(box).clone();
    if (blankOutside) {
        cv::Mat outside;
        cv::bitwise_not(region(box), outside);
        result.setTo(cv::Scalar::all(fill), outside);
    }
    *part = result;
    return 0;
}

long KivROIDataConvert::ROIImageRestore(const cv::Mat& image, const cv::Mat& part, const KivROI& roi,
                                        cv::Mat* restored, int regionOnly) const
{
    cv::Mat region;
    cv::Rect box;
    if (const long status = renderFor(image, roi, restored, region, box); status != 0)
        return status;
    if (part.size() != box.size() || (!box.empty() && part.type() != image.type()))
        return kPartMismatch;
    // `restored` may share the image's pixels; the copy is then skipped and
    // the region is written in place. A target that overlaps the image any
    // other way is rebuilt first, so no source pixel is read after it
    // was overwritten.
    const bool sameBuffer = restored->data == image.data && restored->size() == image.size()
                            && restored->type() == image.type() && restored->step == image.step;
    if (!sameBuffer) {
        const uchar* tStart = restored->datastart;
        const uchar* tEnd = restored->dataend;
        const bool overlaps = tStart && tStart < image.dataend && image.datastart < tEnd;
        if (overlaps)
            *restored = cv::Mat();
        image.copyTo(*restored);
    }
    if (box.empty())
        return 0;
    cv::Mat target = (*restored)(box);
    if (regionOnly)
        part.copyTo(target, region(box));
    else
        part.copyTo(target);
    return 0;
}

} // namespace KIVNS
