// Two-image arithmetic: Add, Subtract, Multiply, Divide.
#include "KivImageOperation.h"

#include "ArithmeticKernels.h"
#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "ModuleState.h"
#include "OpLog.h"
#include "Placement.h"
#include "PromotedPair.h"
#include "PreparedOutput.h"

namespace KIVNS {

using namespace kivops;

namespace {

// Operation codes of the shared body; the kernels take the code minus 3.
constexpr int kCodeAdd = 3;
// The four codes run on from kCodeAdd without a gap, because the kernel index is found by
// subtraction: kCodeMultiply gives 5 - 3 = 2. A new code must keep this order in step with the
// kernels.
constexpr int kCodeSubtract = 4;
constexpr int kCodeMultiply = 5;
constexpr int kCodeDivide = 6;

// GreyAndOrOperation2: `b` laid on `a` at `pos`, turned by `angle`.
long greyAndOrOperation2(const cv::Mat& callerA, const cv::Mat& callerB, const KivPoint& pos, double angle, int code,
                         KivImage* out, float gain, float offset)
{
    OpLog log("GreyAndOrOperation2");
    log.start(__LINE__);
    // The pair is checked before PromotedPair is built from it, and the placement only afterwards,
    // since that test needs the size of the first matrix. If several inputs are bad, this order
    // decides which status the caller sees.
    if (const long status = checkPlacedPair(callerA, callerB))
        return status;
    if ((callerA.channels() != 1 && callerA.channels() != 3) || (callerB.channels() != 1 && callerB.channels() != 3))
        return kBadChannels;
    // The pair has to live until the function returns, because a and b below are references
    // obtained from it.
    const PromotedPair pair(callerA, callerB);
    const cv::Mat& a = pair.first();
    const cv::Mat& b = pair.second();
    if (const long status = checkPlacement(pos.x, pos.y, angle, a.size()))
        return status;

    const int op = code - kCodeAdd;
    cv::Mat& outMat = out->Mat();
    if (angle == 0.0) {
        // Equal sizes at the origin mean that every sample of a has a partner in b, so the kernel
        // can fill the whole output and the preliminary copy of a is not needed.
        if (a.size() == b.size() && pos.x == 0.0 && pos.y == 0.0) {
            fitDestination(outMat, a.size(), a.type(), {&callerA, &callerB});
            tbbup::launchOperation(&outMat, a, b, op, a.rows, gain, offset);
            return kOk;
        }
        const Placement place = straightPlacement(a.size(), b.size(), pos.x, pos.y);
        fitDestination(outMat, a.size(), a.type(), {&callerA, &callerB});
        // The copy comes first so that samples of a outside the overlap are already in the output;
        // the kernel then overwrites only the target rectangle. With no overlap the result is a
        // plain copy of a and the call still succeeds.
        a.copyTo(outMat);
        if (!place.target.empty()) {
            // This header shares the pixels of outMat, so what the kernel writes through it lands
            // in the output. Source and target rectangles come from the same placement and must be
            // used together.
            cv::Mat target = outMat(place.target);
            tbbup::launchOperation(&target, a(place.target), b(place.source), op, place.target.height, gain,
                                   offset);
        }
        return kOk;
    }

    // Outside the turned image's coverage the samples of `a` stay; the fill
    // value leaves `a` unchanged along the interpolated edges.
    const double fill = (code == kCodeMultiply || code == kCodeDivide) ? 1.0 : 0.0;
    TurnedImage turned;
    turnImage(b, angle, pos.x, pos.y, a.size(), cv::Scalar::all(fill), true, turned);
    fitDestination(outMat, a.size(), a.type(), {&callerA, &callerB});
    // launchMask is not given a, so it finds the samples of a only in the target. This copy must
    // therefore stay ahead of the kernel call.
    a.copyTo(outMat);
    const Placement& place = turned.placement;
    if (!place.target.empty()) {
        cv::Mat target = outMat(place.target);
        // Image and coverage are cut with the same source rectangle, so each coverage entry
        // belongs to the sample beside it.
        tbbup::launchMask(&target, turned.image(place.source), turned.coverage(place.source), op,
                          place.target.height, place.target.width, gain, offset);
    }
    log.end(__LINE__);
    return kOk;
}

} // namespace

long KivImageOperation::arithmetic(const char* name, KivImage& a, KivImage& b, KivImage* out, KivPoint& pos,
                                   double angle, int operation, float gain, float offset)
{
    return guarded(kInternalFailure, [&] {
        OpLog log(name);
        log.start(__LINE__);
        // The test must precede the inputMat calls and out->Mat(), which both work with the output
        // pointer.
        if (!out)
            return kInternalFailure;
        // These locals are handed to inputMat and must outlive the references it returns, which
        // are used until the operation has finished.
        cv::Mat aCopy, bCopy;
        const cv::Mat& aMat = inputMat(a, out, aCopy);
        const cv::Mat& bMat = inputMat(b, out, bCopy);
        PreparedOutput prepared;
        // Only the position counts here, not the angle: a turned image at (0, 0) is prepared too,
        // while one at (5, 0) is not. Preparation has to happen before the operation fits and
        // fills the output.
        if (ModuleState::settings().efficiency != 0 && pos.x == 0.0 && pos.y == 0.0)
            prepared.prepare(m_buffer, aMat, out->Mat(), {&aMat, &bMat});
        // This record is written before the operation runs, so it says nothing about the status
        // returned on the next line.
        log.end(__LINE__);
        // settle receives the status of the finished operation and has the last word on what the
        // caller gets, also when prepare was skipped.
        return prepared.settle(greyAndOrOperation2(aMat, bMat, pos, angle, operation, out, gain, offset));
    });
}

long KivImageOperation::Add(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle, float gain,
                            float offset)
{
    return arithmetic("Add", a, b, out, pos, angle, kCodeAdd, gain, offset);
}

long KivImageOperation::Subtract(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle, float gain,
                                 float offset)
{
    return arithmetic("Subtract", a, b, out, pos, angle, kCodeSubtract, gain, offset);
}

long KivImageOperation::Multiply(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle, float gain,
                                 float offset)
{
    return arithmetic("Multiply", a, b, out, pos, angle, kCodeMultiply, gain, offset);
}

long KivImageOperation::Divide(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle, float gain,
                               float offset)
{
    return arithmetic("Divide", a, b, out, pos, angle, kCodeDivide, gain, offset);
}

} // namespace KIVNS
