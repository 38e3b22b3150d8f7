// Filling the holes of the shapes in a black-and-white picture.
#include "KivImageOperation.h"

#include "ImageOpStatus.h"
#include "KivRLC.h"
#include "KivROIDataConvert.h"
#include "KivRegionConvert.h"
#include "MatUtil.h"
#include "OpLog.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace KIVNS {

using namespace kivops;

namespace {

// Contours handed to one polygon fill.
struct ContourSet {
    std::vector<const cv::Point*> first;
    std::vector<int> length;

    void add(const std::vector<cv::Point>& points, const std::vector<int>& starts, int i)
    {
        first.push_back(points.data() + starts[size_t(i)]);
        length.push_back(starts[size_t(i + 1)] - starts[size_t(i)]);
    }

    // Every pixel inside an odd number of the contours gets 255, and so does
    // every pixel on a contour.
    void fill(cv::Mat& image)
    {
        if (!first.empty())
            cv::fillPoly(image, first.data(), length.data(), static_cast<int>(first.size()), cv::Scalar(255),
                         cv::LINE_8);
    }
};

// Each outer contour filled with everything nested in it taken in and out by
// turns, then each of its holes the same way. The outer contours do not
// overlap, nor do the holes, so each kind is filled in one pass.
long fillContours(const cv::Mat& working, bool holesOnly, cv::Mat& image)
{
    std::vector<cv::Point> points;
    std::vector<int> starts;
    std::vector<int> nesting;
    if (const long status = KivRLC::FindContours(working, 1, &points, &starts, &nesting, nullptr, nullptr, nullptr,
                                                 true, -1, -1, 1, true))
        return status;
    const int count = static_cast<int>(starts.size()) - 1;
    if (count < 1 || nesting.empty())
        return kNoContour;
    if (count > kMaxFillContours)
        return kEmptyArray;
    const auto next = [&](int i) { return nesting[size_t(4 * i)]; };
    const auto child = [&](int i) { return nesting[size_t(4 * i + 2)]; };

    // The outer contours, chained from contour 0.
    std::vector<char> seen(static_cast<size_t>(count), 0);
    std::vector<int> tops;
    for (int i = 0; i >= 0 && i < count && !seen[size_t(i)]; i = next(i)) {
        seen[size_t(i)] = 1;
        tops.push_back(i);
    }
    // Every hole of an outer contour with everything nested in it.
    ContourSet holes;
    std::vector<int> stack;
    for (int i : tops) {
        for (int c = child(i); c > 0 && c < count && !seen[size_t(c)]; c = next(c))
            stack.push_back(c);
    }
    while (!stack.empty()) {
        const int c = stack.back();
        stack.pop_back();
        if (seen[size_t(c)])
            continue;
        seen[size_t(c)] = 1;
        holes.add(points, starts, c);
        for (int k = child(c); k >= 0 && k < count && !seen[size_t(k)]; k = next(k))
            stack.push_back(k);
    }

    if (holesOnly) {
        image = cv::Mat::zeros(working.size(), CV_8UC1);
        holes.fill(image);
        // Hole contours run along the shape pixels around each hole, and the
        // shapes inside a hole are not part of it.
        image.setTo(0, working != 0);
        return kOk;
    }
    ContourSet outer = holes;
    for (int i : tops)
        outer.add(points, starts, i);
    image = working;
    outer.fill(image);
    holes.fill(image);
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
