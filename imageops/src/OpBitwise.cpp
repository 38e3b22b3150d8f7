// Bitwise operations: BitAnd, BitOr, BitXor, their constant forms, BitNot.
#include "KivImageOperation.h"

#include "BitwiseKernels.h"
#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "OpLog.h"
#include "Placement.h"
#include "PromotedPair.h"
#include "RoiPipeline.h"

#include <opencv2/core.hpp>

namespace KIVNS {

using namespace kivops;

namespace {

// The values are those of the kernel codes, so one integer can go to launchBitwise, to
// launchBitwiseConst and to applyBitOp without translation.
enum BitOp : int { kAnd = tbbup::kBitAnd, kOr = tbbup::kBitOr, kXor = tbbup::kBitXor, kNot = tbbup::kBitNot };

// Used for partial overlaps, where dst is a view into the output. It must already have the size
// and type of a: OpenCV then writes into the existing pixels, whereas a mismatch would make it
// allocate a new matrix and leave the output untouched.
void applyBitOp(int op, const cv::Mat& a, cv::InputArray b, cv::Mat& dst)
{
    switch (op) {
    case kAnd:
        cv::bitwise_and(a, b, dst);
        break;
    case kOr:
        cv::bitwise_or(a, b, dst);
        break;
    case kXor:
        cv::bitwise_xor(a, b, dst);
        break;
    // Every code other than the three above ends here, and b is ignored.
    default:
        cv::bitwise_not(a, dst);
        break;
    }
}

// BitwiseOperation2: `b` laid on `a` at `pos`, turned by `angle`.
long bitwiseOperation2(const cv::Mat& callerA, const cv::Mat& callerB, const KivPoint& pos, double angle, int op,
                       KivImage* out)
{
    if (const long status = checkPlacedPair(callerA, callerB))
        return status;
    const PromotedPair pair(callerA, callerB);
    const cv::Mat& a = pair.first();
    const cv::Mat& b = pair.second();
    // The channel tests look at the promoted matrices, not at those of the caller, so they have to
    // follow the construction of the pair.
    if (a.channels() != 1 && a.channels() != 3)
        return kBadChannels;
    if (b.channels() != 1 && b.channels() != 3)
        return kBadChannels;
    if (const long status = checkPlacement(pos.x, pos.y, angle, a.size()))
        return status;

    cv::Mat& outMat = out->Mat();
    // All four conditions are needed for the whole-image kernel, which is given neither a position
    // nor a rectangle. Anything else goes through a placement.
    if (angle == 0.0 && a.size() == b.size() && pos.x == 0.0 && pos.y == 0.0) {
        fitDestination(outMat, a.size(), a.type(), {&callerA, &callerB});
        try {
            // An exception from the combining step becomes kBitwiseCombineFailure here and in the
            // overlap path below, while one from the turning step has its own code, so the status
            // tells which step failed.
            tbbup::launchBitwise(&outMat, a, b, op);
        } catch (...) {
            return kBitwiseCombineFailure;
        }
        return kOk;
    }

    Placement place;
    // This copies only the matrix header. For a turned image it is replaced below, and the shared
    // pixels then stay alive after the local TurnedImage has gone out of scope.
    cv::Mat second = b;
    if (angle == 0.0) {
        place = straightPlacement(a.size(), b.size(), pos.x, pos.y);
    } else {
        // The fill value leaves a's samples unchanged: all ones for AND, 0 otherwise.
        const double fill = op == kAnd ? static_cast<double>(depthMax(a.depth())) : 0.0;
        // No coverage mask is used in this function, so the fill alone protects a around the
        // turned image. For an 8-bit sample of 77: 77 & 255, 77 | 0 and 77 ^ 0 all give 77.
        TurnedImage turned;
        try {
            turnImage(b, angle, pos.x, pos.y, a.size(), cv::Scalar::all(fill), false, turned);
        } catch (...) {
            return kBitwiseRotateFailure;
        }
        second = turned.image;
        place = turned.placement;
    }
    fitDestination(outMat, a.size(), a.type(), {&callerA, &callerB});
    // The output starts as a full copy of a, so samples outside the overlap are right before
    // anything is combined, and an empty overlap can return success at once.
    a.copyTo(outMat);
    if (place.target.empty())
        return kOk;
    try {
        cv::Mat target = outMat(place.target);
        // Both operands are read from a and second, not from the output, and have the extent of
        // the target rectangle.
        applyBitOp(op, a(place.target), second(place.source), target);
    } catch (...) {
        return kBitwiseCombineFailure;
    }
    return kOk;
}

// Whole-image step of the constant forms and of BitNot.
long bitConstBody(const cv::Mat& src, cv::Mat& dst, int op, int constant)
{
    if (noSamples(src))
        return kEmptyImage;
    // NOT takes no constant, so its placeholder is exempt from the range test. For the other codes
    // the constant must be representable in the depth of the source.
    if (op != kNot && !fitsDepth(constant, src.depth()))
        return kArgument1;
    fitDestination(dst, src.size(), src.type(), {&src});
    // The cast keeps the bit pattern of a negative constant: -2 becomes 4294967294, whose low
    // eight bits are 254, the same bits as -2 in a signed 8-bit sample.
    tbbup::launchBitwiseConst(&dst, src, op, static_cast<unsigned>(constant));
    return kOk;
}

} // namespace

long KivImageOperation::bitwise(const char* name, KivImage& a, KivImage& b, KivImage* out, KivPoint& pos,
                                double angle, int operation)
{
    return guarded(kInternalFailure, [&] {
        OpLog log(name);
        log.start(__LINE__);
        if (!out)
            return kInternalFailure;
        // The locals are declared outside the call below so that anything inputMat places in them
        // lasts until bitwiseOperation2 returns.
        cv::Mat aCopy, bCopy;
        return bitwiseOperation2(inputMat(a, out, aCopy), inputMat(b, out, bCopy), pos, angle, operation, out);
    });
}

long KivImageOperation::BitAnd(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle)
{
    return bitwise("BitAnd", a, b, out, pos, angle, kAnd);
}

long KivImageOperation::BitOr(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle)
{
    return bitwise("BitOr", a, b, out, pos, angle, kOr);
}

long KivImageOperation::BitXor(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle)
{
    return bitwise("BitXor", a, b, out, pos, angle, kXor);
}

long KivImageOperation::bitwiseConst(const char* name, KivImage& src, KivROI& roi, KivImage* out, int operation,
                                     int constant)
{
    return guarded(kInternalFailure, [&] {
        OpLog log(name);
        log.start(__LINE__);
        if (!out)
            return kInternalFailure;
        // Depth is tested before the region kind, so a source that fails both reports kBadDepth.
        // The constant is checked later, in bitConstBody, once the pipeline calls it.
        if (!isSampleDepth(src.BitDepth()))
            return kBadDepth;
        if (!acceptedRegionKind(roi.ROIType()))
            return kBadRegionKind;
        // A header of its own keeps the source pixels reachable even if out is the same image and
        // its matrix is replaced during the run.
        const cv::Mat s = src.Mat();
        const auto body = [&](const cv::Mat& in, cv::Mat& dst) {
            return bitConstBody(in, dst, operation, constant);
        };
        RoiPolicy policy;
        // The two settings split the operations differently. AND and NOT restore into out, OR and
        // XOR do not; AND and OR write the end record after the restore, XOR and NOT on success.
        // Thus no two operations share a policy, and a change for one must not be folded into
        // another.
        policy.restoreIntoOut = operation == kAnd || operation == kNot;
        policy.end = (operation == kAnd || operation == kOr) ? EndRecord::AfterRestore : EndRecord::OnSuccess;
        RoiPipeline pipeline(log, policy);
        if (operation == kAnd || operation == kNot)
            return pipeline.run(s, roi, out, body);
        // The OR and XOR forms build their mask over a white image of the source's size.
        return pipeline.run(s, roi, out, body, [&] {
            KivImage white;
            KivColorRGBA red;
            // CreateConst reads only the r component for a single-channel image, so setting r to
            // 255 is enough to make it white. The lambda returns the matrix by value, which keeps
            // its pixels alive after the local image is destroyed.
            red.r = 255;
            CreateConst(&white, s.rows, s.cols, KIV_IMAGE_8U, 1, red);
            return white.Mat();
        });
    });
}

long KivImageOperation::BitAndConst(KivImage& src, KivROI& roi, KivImage* out, int constant)
{
    return bitwiseConst("BitAndConst", src, roi, out, kAnd, constant);
}

long KivImageOperation::BitOrConst(KivImage& src, KivROI& roi, KivImage* out, int constant)
{
    return bitwiseConst("BitOrConst", src, roi, out, kOr, constant);
}

long KivImageOperation::BitXorConst(KivImage& src, KivROI& roi, KivImage* out, int constant)
{
    return bitwiseConst("BitXorConst", src, roi, out, kXor, constant);
}

long KivImageOperation::BitNot(KivImage& src, KivROI& roi, KivImage* out)
{
    // The 0 only fills the parameter; bitConstBody skips its range test for kNot.
    return bitwiseConst("BitNot", src, roi, out, kNot, 0);
}

} // namespace KIVNS
