// Filling the holes of the shapes in a black-and-white picture.
#include "KivImageOperation.h"

#include "KivRLC.h"
#include "KivROIDataConvert.h"
#include "KivRegionConvert.h"
#include "MatUtil.h"
#include "OpLog.h"
#include "OpStatusMore.h"

#include <opencv2/imgproc.hpp>

#include <climits>
#include <vector>

namespace KIVNS {

using namespace kivops;

namespace {

// The contour `index` filled with 255, with everything nested in it taken
// in and out by turns.
void fillNested(cv::Mat& image, const std::vector<std::vector<cv::Point>>& contours,
                const std::vector<cv::Vec4i>& nesting, int index)
{
    cv::drawContours(image, contours, index, cv::Scalar(255), cv::FILLED, cv::LINE_8, nesting, INT_MAX);
}

// Draws, for every outer contour, the contour itself (unless `holesOnly`)
// and each of its holes, into `image`.
long fillContours(const cv::Mat& working, bool holesOnly, cv::Mat& image)
{
    std::vector<cv::Point> points;
    std::vector<int> starts;
    std::vector<int> flat;
    if (const long status = KivRLC::FindContours(working, 1, &points, &starts, &flat, nullptr, nullptr, nullptr, true,
                                                 -1, -1, 1, true))
        return status;
    const int count = static_cast<int>(starts.size()) - 1;
    if (count < 1 || flat.empty())
        return kNoContour;
    if (count > kMaxFillContours)
        return kEmptyArray;
    std::vector<std::vector<cv::Point>> contours(static_cast<size_t>(count));
    std::vector<cv::Vec4i> nesting(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        contours[size_t(i)].assign(points.begin() + starts[size_t(i)], points.begin() + starts[size_t(i + 1)]);
        nesting[size_t(i)] = cv::Vec4i(flat[size_t(4 * i)], flat[size_t(4 * i + 1)], flat[size_t(4 * i + 2)],
                                       flat[size_t(4 * i + 3)]);
    }
    image = holesOnly ? cv::Mat::zeros(working.size(), CV_8UC1) : working;
    for (int i = 0; i >= 0; i = nesting[size_t(i)][0]) {
        if (!holesOnly)
            fillNested(image, contours, nesting, i);
        for (int c = nesting[size_t(i)][2]; c > 0; c = nesting[size_t(c)][0])
            fillNested(image, contours, nesting, c);
    }
    // Hole contours run along the shape pixels around each hole, and the
    // shapes inside a hole are not part of it.
    if (holesOnly)
        image.setTo(0, working != 0);
    return kOk;
}

} // namespace

long KivImageOperation::ImageFill(KivImage& src, KivROI& roi, bool holesOnly, KivImage* out)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("ImageFill");
        log.start(__LINE__);
        if (static_cast<long long>(src.Width()) * src.Height() == 0 || src.Mat().empty())
            return kEmptyImage;
        if (src.BitDepth() != KIV_IMAGE_8U)
            return kBadDepth;
        if (src.Channels() > 1)
            return kSingleChannelOnly;
        if (!out)
            return kInternalFailure;
        const cv::Mat s = src.Mat();
        const bool whole = roi.ROIType() == KIV_ROI_IMAGE;
        const KivROIDataConvert converter;
        cv::Mat working;
        if (whole) {
            working = s.clone();
        } else if (const long status = converter.ROIImageExtraction(s, roi, &working, 0, 0.0)) {
            return status;
        }
        // A region that misses the picture holds no shape.
        if (working.empty())
            return kNoContour;
        cv::Mat filled;
        if (const long status = fillContours(working, holesOnly, filled))
            return status;
        cv::Mat result;
        if (whole) {
            result = filled;
        } else if (const long status = converter.ROIImageRestore(s, filled, roi, &result, 0)) {
            return status;
        }
        out->Mat() = result;
        log.end(__LINE__);
        return kOk;
    });
}

long KivImageOperation::ImageFill(KivRegion& src, KivROI& roi, bool holesOnly, KivRegion* out)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("ImageFill2");
        log.start(__LINE__);
        KivImageOperation operation;
        KivImage picture;
        KivRegionToImage(&picture, src, 255, 0, src.Width(), src.Height());
        KivImage filled;
        const long status = operation.ImageFill(picture, roi, holesOnly, &filled);
        // A failed fill leaves the caller's region as it was.
        if (status == kOk && out)
            KivImageToRegion(filled, out);
        log.end(__LINE__);
        return out ? status : kInternalFailure;
    });
}

} // namespace KIVNS
