// Comparison: Compare, CompareConst.
#include "KivImageOperation.h"

#include "CompareKernels.h"
#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "OpLog.h"
#include "RoiPipeline.h"

#include <algorithm>

namespace KIVNS {

using namespace kivops;

namespace {

// CompareConst adds this to its mode, so modes 0 to 11 arrive in compareBody as codes 20 to 31,
// apart from the codes 0 to 11 of Compare.
constexpr int kValueCodes = 20;

// GreyAndOrOperation2_Compare. Codes below 20 compare a with b, codes from
// 20 compare a with the value.
long compareBody(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst, int code, int value)
{
    OpLog log("GreyAndOrOperation2_Compare");
    log.start(__LINE__);
    if (noSamples(a))
        return kEmptyImage;
    if (!isSampleDepth(a.depth()))
        return kBadDepth;
    const bool withValue = code >= kValueCodes;
    int rows = a.rows;
    int cols = a.cols;
    // b is examined only for image comparisons. CompareConst passes an empty matrix in its place,
    // which these tests would refuse.
    if (!withValue) {
        if (a.depth() != b.depth())
            return kDepthMismatch;
        if (noSamples(b))
            return kEmptyImage;
        // Images of different size are compared over their common upper left part. With a at 100
        // rows by 80 columns and b at 60 by 90, this gives 60 rows and 80 columns.
        rows = std::min(a.rows, b.rows);
        cols = std::min(a.cols, b.cols);
    }
    const int base = withValue ? kValueCodes : 0;
    // Each group of twelve codes holds six relations twice, first with zeroMarker set and then
    // without. Code 28 gives 28 - 20 = 8, so zeroMarker is false and the relation is 28 - 6 = 22.
    // The relation keeps the offset of 20 for value comparisons.
    const bool zeroMarker = code - base < 6;
    const int relation = zeroMarker ? code : code - 6;

    // Written in place only into a buffer that `dst` alone holds and that
    // no input shares; otherwise into a new one.
    fitUnsharedDestination(dst, a.size(), a.type(), {&a, &b});
    // The output has the size of a, so when b is smaller the samples beyond the common part are
    // taken from a. The copy must precede the kernel, or it would wipe out the comparison result.
    if (rows != a.rows || cols != a.cols)
        a.copyTo(dst);
    if (withValue)
        tbbup::launchCompareValue(&dst, a, relation, rows, value, zeroMarker);
    else
        tbbup::launchCompare(&dst, a, b, relation, cols, rows, zeroMarker);
    log.end(__LINE__);
    return kOk;
}

bool modeInRange(int mode)
{
    // The cast folds both limits into one test: -1 becomes 4294967295 and fails like 12 does.
    return static_cast<unsigned>(mode) <= 11u;
}

bool areaEmpty(const KivImage& image)
{
    // One factor is widened first so that the product is formed in 64 bits. A 65536 by 65536 image
    // would otherwise reach 2^32, which does not fit a 32-bit int.
    return static_cast<long long>(image.Width()) * image.Height() == 0;
}

} // namespace

long KivImageOperation::Compare(KivImage& a, KivImage& b, KivImage* out, int mode)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("Compare");
        log.start(__LINE__);
        if (!out)
            return kInternalFailure;
        if (areaEmpty(a) || areaEmpty(b))
            return kEmptyImage;
        if (!modeInRange(mode))
            return kArgument1;
        if (a.Channels() != 1 || b.Channels() != 1)
            return kSingleChannelOnly;
        // When `out` is an input, fitting its matrix must not change that
        // input under the kernel: the body then works on copied headers.
        if (out == &a || out == &b) {
            // Both headers are copied before out->Mat() is refitted, so they go on describing the
            // old pixels even when out is one of the inputs.
            const cv::Mat aMat = a.Mat();
            const cv::Mat bMat = b.Mat();
            return compareBody(aMat, bMat, out->Mat(), mode, 0);
        }
        return compareBody(a.Mat(), b.Mat(), out->Mat(), mode, 0);
    });
}

long KivImageOperation::CompareConst(KivImage& src, KivROI& roi, KivImage* out, int value, int mode)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("CompareConst");
        log.start(__LINE__);
        if (!out)
            return kInternalFailure;
        if (areaEmpty(src))
            return kEmptyImage;
        if (src.Channels() != 1)
            return kSingleChannelOnly;
        // The value is the first argument checked here and the mode the second, so a bad mode is
        // kArgument2, whereas Compare reports it as kArgument1.
        if (!fitsDepth(value, src.BitDepth()))
            return kArgument1;
        if (!modeInRange(mode))
            return kArgument2;
        if (!acceptedRegionKind(roi.ROIType()))
            return kBadRegionKind;
        const cv::Mat s = src.Mat();
        const cv::Mat none;
        const int code = mode + kValueCodes;
        const auto body = [&](const cv::Mat& in, cv::Mat& dst) { return compareBody(in, none, dst, code, value); };
        // The policy starts from the keepOnExtraction preset and changes just two settings;
        // replacing it with a default RoiPolicy would lose what the preset holds.
        RoiPolicy policy = RoiPolicy::keepOnExtraction();
        policy.restoreIntoOut = true;
        policy.end = EndRecord::AfterRestore;
        RoiPipeline pipeline(log, policy);
        // The body refers to locals of this lambda, so the pipeline has to finish with it before
        // returning; it must not be stored for later use.
        return pipeline.run(s, roi, out, body);
    });
}

} // namespace KIVNS
