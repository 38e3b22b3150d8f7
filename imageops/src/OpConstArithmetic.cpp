// Constant arithmetic: AddConst, SubtractConst, MultiplyConst, DivideConst.
#include "KivImageOperation.h"

#include "ArithmeticKernels.h"
#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "ModuleState.h"
#include "OpLog.h"
#include "PreparedOutput.h"
#include "RoiPipeline.h"

namespace KIVNS {

using namespace kivops;

namespace {

// GreyAndOrOperation2_greyValue: every sample combined with the constant.
long greyValueBody(const cv::Mat& src, cv::Mat& dst, int operation, int constant, float gain, float offset)
{
    OpLog log("GreyAndOrOperation2_greyValue");
    log.start(__LINE__);
    // Depth is tested before emptiness here, while constArithmetic tests them the other way round.
    // These checks apply to the matrix the pipeline passes in, and the channel test is made only
    // here.
    if (!isSampleDepth(src.depth()))
        return kBadDepth;
    if (noSamples(src))
        return kEmptyImage;
    if (src.channels() != 1 && src.channels() != 3)
        return kBadChannels;
    // The output takes the size and type of the matrix passed in, so the result is stored in the
    // source depth whatever the gain and offset are.
    fitDestination(dst, src.size(), src.type(), {&src});
    tbbup::launchOperationConst(&dst, src, operation, src.rows, constant, gain, offset);
    log.end(__LINE__);
    return kOk;
}

bool constantAccepted(int operation, int constant, int depth)
{
    // Zero lies within the range of the sample types, so fitsDepth alone would not stop it as a
    // divisor. For the other three operations a constant of 0 is accepted.
    if (operation == tbbup::kOpDivide && constant == 0)
        return false;
    return fitsDepth(constant, depth);
}

// What `out` holds when a step fails, and where the end record goes.
RoiPolicy policyOf(int operation)
{
    // Each case overrides only some of the defaults of RoiPolicy, and division takes them
    // unchanged. A new default in RoiPolicy therefore reaches the operations unevenly.
    RoiPolicy p;
    switch (operation) {
    // Addition names all five failure points: four keep what out holds, and only a failed restore
    // assigns. Subtraction differs exactly there, as its failed restore keeps.
    case tbbup::kOpAdd:
        p.maskBody = OnFailure::Keep;
        p.maskBuild = OnFailure::Keep;
        p.extraction = OnFailure::Keep;
        p.partBody = OnFailure::Keep;
        p.restore = OnFailure::Assign;
        break;
    case tbbup::kOpSubtract:
        p.partBody = OnFailure::Keep;
        p.restore = OnFailure::Keep;
        break;
    case tbbup::kOpMultiply:
        // Multiplication leaves the failure settings alone and changes where the restore writes
        // and when the end record appears.
        p.restoreIntoOut = true;
        p.end = EndRecord::AfterRestore;
        break;
    default:
        break;
    }
    return p;
}

} // namespace

long KivImageOperation::constArithmetic(const char* name, KivImage& src, KivROI& roi, KivImage* out, int operation,
                                        int constant, float gain, float offset)
{
    return guarded(kInternalFailure, [&] {
        OpLog log(name);
        log.start(__LINE__);
        if (!out)
            return kInternalFailure;
        // The copied header holds on to the source pixels while out, possibly the same image, is
        // prepared and written.
        const cv::Mat s = src.Mat();
        const int kind = roi.ROIType();
        // The product is formed in 64 bits so that large dimensions cannot wrap to 0.
        if (static_cast<long long>(src.Width()) * src.Height() == 0)
            return kEmptyImage;
        // Multiplication looks at the region kind before depth and constant, the others after
        // them. With a bad kind and a bad depth together, MultiplyConst returns kBadRegionKind and
        // AddConst returns kBadDepth, so the two tests cannot be merged without changing a status.
        if (operation == tbbup::kOpMultiply && !acceptedRegionKind(kind))
            return kBadRegionKind;
        if (!isSampleDepth(src.BitDepth()))
            return kBadDepth;
        if (!constantAccepted(operation, constant, src.BitDepth()))
            return kArgument1;
        if (!acceptedRegionKind(kind))
            return kBadRegionKind;

        // Multiplication and division prepare the output for every region
        // kind, addition and subtraction only off the whole-image path.
        const bool preparesWhole = operation == tbbup::kOpMultiply || operation == tbbup::kOpDivide;
        // The object exists on every path, since settle is called even when nothing was prepared.
        PreparedOutput prepared;
        // With efficiency on and the region kind KIV_ROI_IMAGE, DivideConst prepares the output
        // while AddConst skips it; for any other accepted kind both prepare.
        if (ModuleState::settings().efficiency != 0 && (preparesWhole || kind != KIV_ROI_IMAGE))
            prepared.prepare(m_buffer, s, out->Mat(), {&s});
        const auto body = [&](const cv::Mat& in, cv::Mat& dst) {
            return greyValueBody(in, dst, operation, constant, gain, offset);
        };
        RoiPipeline pipeline(log, policyOf(operation));
        // The pipeline has to run first, because settle needs its status, and the value settle
        // returns is the one the caller receives.
        return prepared.settle(pipeline.run(s, roi, out, body));
    });
}

long KivImageOperation::AddConst(KivImage& src, KivROI& roi, KivImage* out, int constant, float gain, float offset)
{
    return constArithmetic("AddConst", src, roi, out, tbbup::kOpAdd, constant, gain, offset);
}

long KivImageOperation::SubtractConst(KivImage& src, KivROI& roi, KivImage* out, int constant, float gain,
                                      float offset)
{
    return constArithmetic("SubtractConst", src, roi, out, tbbup::kOpSubtract, constant, gain, offset);
}

long KivImageOperation::MultiplyConst(KivImage& src, KivROI& roi, KivImage* out, int constant, float gain,
                                      float offset)
{
    return constArithmetic("MultiplyConst", src, roi, out, tbbup::kOpMultiply, constant, gain, offset);
}

long KivImageOperation::DivideConst(KivImage& src, KivROI& roi, KivImage* out, int constant, float gain,
                                    float offset)
{
    return constArithmetic("DivideConst", src, roi, out, tbbup::kOpDivide, constant, gain, offset);
}

} // namespace KIVNS
