// Square root of every sample.
#include "KivImageOperation.h"

#include "ArithmeticKernels.h"
#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "ModuleState.h"
#include "OpLog.h"
#include "RoiPipeline.h"
#include "RowSplit.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

#include <cmath>

namespace KIVNS {

using namespace kivops;

namespace {

// Every sample becomes its single-precision square root rounded to the
// nearest integer, as a float square root converted back to the depth is.
template <typename T>
void rootRow(const T* s, T* d, int n)
{
    // The return value is taken as the number of samples already written, so both loops below
    // carry on from it and together cover the row up to n.
    int i = tbbup::wideRootRow(s, d, n);
#if CV_SIMD128
    // Eight samples are read and written per step, so the bound keeps the last group inside the
    // row; for n = 21 starting at 0, two steps cover 16 samples and the scalar loop takes the
    // other 5.
    for (; i + 8 <= n; i += 8) {
        cv::v_uint32x4 lo, hi;
        if constexpr (sizeof(T) == 1)
            cv::v_expand(cv::v_load_expand(s + i), lo, hi);
        else
            cv::v_expand(cv::v_load(s + i), lo, hi);
        // Widened samples are at most 65535, so reading them as signed keeps their values. A tie
        // cannot occur when rounding, because (k + 0.5) squared is never an integer: 6 gives 2.449
        // and becomes 2, 7 gives 2.646 and becomes 3.
        const cv::v_int32x4 r0 = cv::v_round(cv::v_sqrt(cv::v_cvt_f32(cv::v_reinterpret_as_s32(lo))));
        const cv::v_int32x4 r1 = cv::v_round(cv::v_sqrt(cv::v_cvt_f32(cv::v_reinterpret_as_s32(hi))));
        const cv::v_uint16x8 words = cv::v_pack_u(r0, r1);
        if constexpr (sizeof(T) == 1)
            cv::v_pack_store(d + i, words);
        else
            cv::v_store(d + i, words);
    }
#endif
    // Uses the same float root and rounding as the vector loop, so a sample's result does not
    // depend on its position in the row.
    for (; i < n; ++i)
        d[i] = cv::saturate_cast<T>(std::sqrt(static_cast<float>(s[i])));
}

template <typename T>
void rootRows(const cv::Mat& src, cv::Mat& dst)
{
    const int samples = src.cols * src.channels();
    tbbup::runRowBands(
        [&src, &dst, samples](int first, int end) {
            tbbup::forRowRuns(first, end, samples, src.isContinuous() && dst.isContinuous(),
                              [&src, &dst](int r, int n) { rootRow(src.ptr<T>(r), dst.ptr<T>(r), n); });
        },
        src.rows, samples, ModuleState::settings().rowSplit);
}

long sqrtBody(const cv::Mat& src, cv::Mat& dst)
{
    if (src.empty())
        return kEmptyImage;
    fitDestination(dst, src.size(), src.type(), {&src});
    // The else branch takes any other depth as 16-bit, which relies on Sqrt having refused
    // unsupported depths before the pipeline runs this body.
    if (src.depth() == CV_8U)
        rootRows<unsigned char>(src, dst);
    else
        rootRows<unsigned short>(src, dst);
    return kOk;
}

} // namespace

long KivImageOperation::Sqrt(KivImage& src, KivROI& roi, KivImage* out)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("Sqrt");
        log.start(__LINE__);
        if (!out)
            return kInternalFailure;
        // A header of its own keeps the source pixels alive even if `out` is `src` and its matrix
        // is replaced during the run.
        const cv::Mat s = src.Mat();
        if (!isSampleDepth(src.BitDepth()))
            return kBadDepth;
        if (!acceptedRegionKind(roi.ROIType()))
            return kBadRegionKind;
        RoiPolicy policy;
        policy.end = EndRecord::AfterRestore;
        RoiPipeline pipeline(log, policy);
        const auto body = [](const cv::Mat& in, cv::Mat& dst) { return sqrtBody(in, dst); };
        return pipeline.run(s, roi, out, body);
    });
}

} // namespace KIVNS
