/*
 * Runs an operation's body on an image according to the kind of its region: over the whole image,
 * over the whole image with the outside put back, or over an extracted part that is then restored.
 * A failed step of the two region paths goes through fail, which applies the policy set for that
 * step and hands the status back unchanged.
 */
#include "RoiPipeline.h"

#include "MatUtil.h"
#include "ModuleState.h"

namespace kivops {

long RoiPipeline::fail(OnFailure what, long status, const cv::Mat& src, KivImage* out)
{
    if (what == OnFailure::Copy)
        out->Mat() = src.clone();
    return status;
}

long RoiPipeline::run(const cv::Mat& src, const KivROI& roi, KivImage* out, MatBody body,
                      const std::function<cv::Mat()>& maskSource)
{
    switch (roi.ROIType()) {
    case KIV_ROI_IMAGE:
        return body(src, out->Mat());
    case KIV_ROI_REGION:
        return maskPath(src, roi, out, body, maskSource);
    default:
        return extractionPath(src, roi, out, body);
    }
}

long RoiPipeline::maskPath(const cv::Mat& src, const KivROI& roi, KivImage* out, MatBody body,
                           const std::function<cv::Mat()>& maskSource)
{
    if (const long status = body(src, out->Mat()); status != 0)
        return fail(m_policy.maskBody, status, src, out);
    const cv::Mat over = maskSource ? maskSource() : src;
    cv::Mat mask;
    if (const long status = ModuleState::converter().GenMaskImage(over, roi, &mask, 1, 0); status != 0)
        return fail(m_policy.maskBuild, status, src, out);
    // Only a mask value of exactly 255 counts as inside, so a pixel at 254 takes the source's
    // samples back.
    const cv::Mat outside = mask != 255;
    src.copyTo(out->Mat(), outside);
    return 0;
}

long RoiPipeline::extractionPath(const cv::Mat& src, const KivROI& roi, KivImage* out, MatBody body)
{
    const KIVNS::KivROIDataConvert& converter = ModuleState::converter();
    cv::Mat part;
    if (const long status = converter.ROIImageExtraction(src, roi, &part, 1, 0.0); status != 0)
        return fail(m_policy.extraction, status, src, out);
    cv::Mat processed;
    if (const long status = body(part, processed); status != 0)
        return fail(m_policy.partBody, status, src, out);

    cv::Mat& outMat = out->Mat();
    // The restore takes src as input while it fills target, so out may serve as target only when
    // the two share no memory.
    const bool intoOut = m_policy.restoreIntoOut && !overlaps(outMat, src);
    cv::Mat local;
    cv::Mat& target = intoOut ? outMat : local;
    const long status = converter.ROIImageRestore(src, processed, roi, &target, 1);
    if (!intoOut && (status == 0 || m_policy.restore == OnFailure::Assign))
        outMat = local;
    // Recorded before the status is checked, so under AfterRestore a failed restore has its end
    // record too.
    if (m_policy.end == EndRecord::AfterRestore)
        m_log.end(__LINE__);
    if (status != 0)
        return fail(m_policy.restore, status, src, out);
    if (m_policy.end == EndRecord::OnSuccess)
        m_log.end(__LINE__);
    return 0;
}

} // namespace kivops
