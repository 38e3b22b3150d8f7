// Square root of every sample.
#include "KivImageOperation.h"

#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "ModuleState.h"
#include "OpLog.h"
#include "RoiPipeline.h"
#include "RowSplit.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

namespace KIVNS {

using namespace kivops;

namespace {

// Square roots of every sample value, rounded to the nearest integer as a
// float square root converted back to the depth is.
template <typename T>
const std::vector<T>& rootTable()
{
    static const std::vector<T> table = [] {
        std::vector<T> t(sizeof(T) == 1 ? 256u : 65536u);
        for (size_t v = 0; v < t.size(); ++v)
            t[v] = cv::saturate_cast<T>(std::sqrt(static_cast<float>(v)));
        return t;
    }();
    return table;
}

template <typename T>
void rootRows(const cv::Mat& src, cv::Mat& dst)
{
    const T* table = rootTable<T>().data();
    const int samples = src.cols * src.channels();
    tbbup::runRowBands(
        [&, table, samples](int first, int end) {
            for (int r = first; r < end; ++r) {
                const T* s = src.ptr<T>(r);
                T* d = dst.ptr<T>(r);
                for (int i = 0; i < samples; ++i)
                    d[i] = table[s[i]];
            }
        },
        src.rows, samples, ModuleState::settings().rowSplit);
}

long sqrtBody(const cv::Mat& src, cv::Mat& dst)
{
    if (src.empty())
        return kEmptyImage;
    fitDestination(dst, src.size(), src.type(), {&src});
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
        const cv::Mat s = src.Mat();
        if (!isSampleDepth(src.BitDepth()))
            return kBadDepth;
        const int kind = roi.ROIType();
        if (!acceptedRegionKind(kind))
            return kBadRegionKind;
        if (kind == KIV_ROI_IMAGE)
            return sqrtBody(s, out->Mat());
        RoiPolicy policy;
        policy.end = EndRecord::AfterRestore;
        RoiPipeline pipeline(log, policy);
        if (kind == KIV_ROI_REGION)
            return pipeline.maskPath(s, roi, out, sqrtBody);
        return pipeline.extractionPath(s, roi, out, sqrtBody);
    });
}

} // namespace KIVNS
