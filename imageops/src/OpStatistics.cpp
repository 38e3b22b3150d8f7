// Pixel statistics and difference: PixelMax, PixelMin, PixelAverage, their
// constant forms, DifferenceConst and Difference.
#include "KivImageOperation.h"

#include "BitwiseKernels.h"
#include "HalBands.h"
#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "ModuleState.h"
#include "OpLog.h"
#include "PreparedOutput.h"
#include "RoiPipeline.h"
#include "RowSplit.h"
#include "StatisticsKernels.h"
#include "StreamKernels.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

#include <optional>

namespace KIVNS {

using namespace kivops;

namespace {

// The values are those of the kernel constants because constBody hands `op` to
// launchConstStatistic unchanged; a separate numbering here would select the wrong statistic.
enum ConstOp : int {
    kMax = tbbup::kStatMax,
    kMin = tbbup::kStatMin,
    kAverage = tbbup::kStatAverage,
    kDifference = tbbup::kStatDifference,
};

int splitSetting()
{
    return ModuleState::settings().rowSplit;
}

long long samplesPerRow(const cv::Mat& m)
{
    // Widened before the multiplication, so the product is formed in 64 bits.
    return static_cast<long long>(m.cols) * m.channels();
}

const char* bodyName(int op)
{
    switch (op) {
    case kMax:
        return "PixelMaxConstfun";
    case kMin:
        return "PixelMinConstfun";
    case kAverage:
        return "PixelAverageConstfun";
    default:
        return "DifferenceConstfun";
    }
}

// The whole-image bodies of the constant forms. The result never lands in
// a buffer that the source shares, so `out` may be the source itself.
long constBody(int op, const cv::Mat& src, cv::Mat& dst, int constant)
{
    OpLog log(bodyName(op));
    log.start(__LINE__);
    // The order of the checks decides which status is returned when several apply: an empty image
    // comes before a bad channel count, and that before a constant that does not suit the depth.
    // All of them precede fitDestination, so a refused call leaves `dst` untouched.
    if (noSamples(src))
        return kEmptyImage;
    if (src.channels() != 1 && src.channels() != 3)
        return kBadChannels;
    // Must stay ahead of the cast to unsigned in the launch below, which would turn a negative
    // constant into a huge one.
    if (!fitsDepth(constant, src.depth()))
        return kArgument1;
    fitDestination(dst, src.size(), src.type(), {&src});
    tbbup::launchConstStatistic(&dst, src, op, static_cast<unsigned>(constant));
    log.end(__LINE__);
    return kOk;
}

// First image's checks of the array forms.
long checkFirst(const KivImage& first)
{
    // The product is zero when either side is zero, and is formed in 64 bits so that large
    // dimensions cannot overflow to a false zero.
    if (static_cast<long long>(first.Width()) * first.Height() == 0)
        return kEmptyImage;
    if (!isSampleDepth(first.BitDepth()))
        return kBadDepth;
    if (first.Channels() != 1 && first.Channels() != 3)
        return kBadChannels;
    return kOk;
}

bool sharesAny(const cv::Mat& buffer, tbbup::MatSpan images)
{
    for (const cv::Mat& m : images) {
        if (overlaps(buffer, m))
            return true;
    }
    return false;
}

// The matrices of an array's images as the array forms read them: the
// images' own headers, except for an image that is also `out`, read through
// a copy of its header (writing the result replaces that header).
class ArrayMats {
public:
    // Requires `images` to outlive this object, since entries other than `out` are kept as
    // pointers to the images' own matrices. Arrays of up to eight images fit the buffer's inline
    // storage.
    ArrayMats(KivImageArray& images, const KivImage* out) : m_pointers(static_cast<size_t>(images.Length()))
    {
        for (int i = 0; i < images.Length(); ++i) {
            KivImage& image = images[i];
            // Compares object addresses, not pixels: another image that merely shares the buffer
            // of `out` keeps its own header, which assigning to `out` does not change.
            if (&image == out) {
                // The copied header also counts as a holder of the pixels, so they survive when
                // the matrix of `out` is given a new buffer.
                m_outCopy = image.Mat();
                m_pointers[i] = &*m_outCopy;
            } else {
                m_pointers[i] = &image.Mat();
            }
        }
    }

    // Points into m_pointers, so the span is valid only as long as this object lives.
    tbbup::MatSpan span() const { return {m_pointers.data(), m_pointers.size()}; }

private:
    std::optional<cv::Mat> m_outCopy;
    cv::AutoBuffer<const cv::Mat*, 8> m_pointers;
};

// The object's buffer when it can be reused for a result of this size and
// type without touching an input or an earlier result held elsewhere.
cv::Mat& resultBuffer(cv::Mat& buffer, cv::Size size, int type, const cv::Mat& outMat, tbbup::MatSpan inputs)
{
    // Assigning a new matrix replaces just this header; whoever still holds the former buffer
    // keeps its pixels unchanged.
    if (!PreparedOutput::reusable(buffer, size, type, outMat) || sharesAny(buffer, inputs))
        buffer = cv::Mat(size, type);
    return buffer;
}

} // namespace

long KivImageOperation::extremum(const char* name, KivImageArray& images, KivImage* out, bool largest)
{
    return guarded(kInternalFailure, [&] {
        OpLog log(name);
        log.start(__LINE__);
        if (!out)
            return kInternalFailure;
        if (images.Length() < 1)
            return kEmptyArray;
        // Only the first image is tested for size, depth and channels here; the comparison loop
        // below then extends these properties to the rest by requiring equality.
        if (const long status = checkFirst(images[0]); status != 0)
            return status;
        // A few images without a heap allocation.
        const ArrayMats arrayMats(images, out);
        const tbbup::MatSpan mats = arrayMats.span();
        const cv::Mat& first = mats.front();
        // Every image is checked before anything is written, so a refused
        // array leaves `out` as it was.
        for (const cv::Mat& m : mats) {
            if (m.depth() != first.depth())
                return kDepthMismatch;
            if (m.cols != first.cols)
                return kWidthMismatch;
            if (m.rows != first.rows)
                return kHeightMismatch;
            if (m.channels() != first.channels())
                return kChannelMismatch;
        }
        // Without the efficiency setting the result goes straight into
        // `out` when it already fits and shares no input's pixels.
        cv::Mat& outMat = out->Mat();
        // Evaluated before `acc` is chosen, while `outMat` still has its old buffer. An array that
        // contains `out` fails the overlap test through the copied header in ArrayMats, so the
        // result gets fresh memory.
        const bool outFits = outMat.size() == first.size() && outMat.type() == first.type() &&
                             outMat.isContinuous() && !sharesAny(outMat, mats);
        // `acc` is a reference, either to the object's buffer or to the matrix of `out`, so the
        // assignment below changes that matrix itself.
        cv::Mat& acc = ModuleState::settings().efficiency != 0
                           ? resultBuffer(m_buffer, first.size(), first.type(), outMat, mats)
                           : outMat;
        // resultBuffer already returns a fitting matrix, so this allocation mainly serves the
        // direct path. Inputs are still readable after `outMat` is replaced, because ArrayMats
        // reads `out` through its copy.
        if (noSamples(acc) || (&acc == &outMat && !outFits))
            acc = cv::Mat(first.size(), first.type());
        const bool eight = first.depth() == CV_8U;
        const tbbup::BandOp op = largest ? tbbup::BandOp::Max : tbbup::BandOp::Min;
        // Only the last pass streams: the earlier ones are read again.
        const bool stream = mats.size() == 2 && tbbup::streamsOutput({&mats[0], &mats[1]});
        // Each band runs through all images before it ends, so passes over the same rows stay in
        // order and bands do not depend on one another. The work estimate is multiplied by the
        // image count because every image is read once per row.
        tbbup::runRowBands(
            [&](int r0, int r1) {
                // With one image the loop below has no pass, so the rows are copied. `band`
                // already has the size and type of its source, which makes copyTo write into `acc`
                // instead of allocating.
                if (mats.size() == 1) {
                    cv::Mat band = acc.rowRange(r0, r1);
                    mats.front().rowRange(r0, r1).copyTo(band);
                }
                for (size_t i = 1; i < mats.size(); ++i) {
                    // The first pass combines images 0 and 1, later ones fold the next image into
                    // `acc`. For samples 5, 9 and 7 the maximum goes max(5, 9) = 9, then max(9, 7)
                    // = 9; the minimum goes 5, then 5.
                    const cv::Mat& left = i == 1 ? mats.front() : acc;
                    if (eight)
                        tbbup::opBand<uchar>(op, largest ? cv::hal::max8u : cv::hal::min8u, stream, left, mats[i],
                                             acc, r0, r1);
                    else
                        tbbup::opBand<ushort>(op, largest ? cv::hal::max16u : cv::hal::min16u, stream, left, mats[i],
                                              acc, r0, r1);
                }
            },
            first.rows, samplesPerRow(first) * static_cast<long long>(mats.size()), splitSetting(),
            tbbup::kMemoryBoundSerialSamples);
        // Shares the buffer instead of copying pixels. The object and `out` then both hold it,
        // which is the two-holder case PreparedOutput::reusable accepts on the next call.
        if (&acc != &outMat)
            outMat = acc;
        log.end(__LINE__);
        return kOk;
    });
}

long KivImageOperation::PixelMax(KivImageArray& images, KivImage* out)
{
    return extremum("PixelMax", images, out, true);
}

long KivImageOperation::PixelMin(KivImageArray& images, KivImage* out)
{
    return extremum("PixelMin", images, out, false);
}

long KivImageOperation::PixelAverage(KivImageArray& images, KivImage* out, int exclude)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("PixelAverage");
        log.start(__LINE__);
        if (!out)
            return kInternalFailure;
        // The checks are spelled out here instead of calling checkFirst because `exclude` is
        // tested between the empty image and the depth, and that order decides the status
        // returned.
        const int n = images.Length();
        if (n < 1)
            return kEmptyArray;
        const KivImage& firstImage = images[0];
        if (static_cast<long long>(firstImage.Width()) * firstImage.Height() == 0)
            return kEmptyImage;
        // The unsigned comparison refuses negative values too: -1 becomes the largest unsigned
        // value and is above 3.
        if (static_cast<unsigned>(exclude) > 3u)
            return kArgument2;
        if (!isSampleDepth(firstImage.BitDepth()))
            return kBadDepth;
        if (firstImage.Channels() != 1 && firstImage.Channels() != 3)
            return kBadChannels;
        const ArrayMats arrayMats(images, out);
        const tbbup::MatSpan mats = arrayMats.span();
        const cv::Mat& first = mats.front();
        for (size_t i = 1; i < mats.size(); ++i) {
            if (mats[i].size() != first.size())
                return kAverageSize;
            if (mats[i].depth() != first.depth())
                return kAverageDepth;
            if (mats[i].channels() != first.channels())
                return kAverageChannels;
        }
        // `exclude` selects what is left out of each average: 0 nothing, 1 the minimum, 2 the
        // maximum, 3 both.
        const bool dropMin = exclude == 1 || exclude == 3;
        const bool dropMax = exclude == 2 || exclude == 3;
        // Counts the values that remain per sample: five images with `exclude` 3 leave 3, while
        // two images with `exclude` 3 leave 0 and are refused below, before a division by zero can
        // arise.
        const int divisor = n - (dropMin ? 1 : 0) - (dropMax ? 1 : 0);
        if (divisor < 1)
            return kEmptyArray;

        // Into `out` when it fits, nothing else holds it and it touches no
        // input; otherwise into a new image.
        cv::Mat& outMat = out->Mat();
        // A count of 1 means no other header shares the pixels, so writing in place changes nobody
        // else's image. A matrix over external memory has no `u` and therefore gets a new buffer.
        const bool outFits = outMat.size() == first.size() && outMat.type() == first.type() &&
                             outMat.isContinuous() && outMat.u && outMat.u->refcount == 1 && !sharesAny(outMat, mats);
        // When `out` fits, `result` is a second header on the same pixels and nothing needs
        // assigning afterwards. Otherwise `out` keeps its former image until the average is
        // complete.
        cv::Mat result = outFits ? outMat : cv::Mat(first.size(), first.type());
        tbbup::launchAverage(&result, mats, dropMin, dropMax, divisor);
        if (!outFits)
            outMat = result;
        log.end(__LINE__);
        return kOk;
    });
}

// Common path of the four constant forms: check the source, bind `out` to the object's buffer
// where the efficiency setting asks for it, then let the pipeline apply constBody to the region.
// Once a buffer may be prepared, every return goes through settle, so a failure leaves zeros and
// not partial results.
long KivImageOperation::withConstant(const char* name, KivImage& src, KivROI& roi, KivImage* out, int operation,
                                     int constant)
{
    return guarded(kInternalFailure, [&] {
        OpLog log(name);
        log.start(__LINE__);
        if (!out)
            return kInternalFailure;
        if (const long status = checkEmptyThenDepth(src))
            return status;
        // The header is copied before any preparation, because prepare rebinds the matrix of
        // `out`, which may be that of `src`.
        const cv::Mat s = src.Mat();
        const bool efficient = ModuleState::settings().efficiency != 0;
        // Declared before the work starts so that its destructor zeroes a prepared buffer if an
        // exception skips settle.
        PreparedOutput prepared;
        // The maximum prepares before the region kind is checked, so a bad kind leaves `out` bound
        // to a zeroed buffer. For the other operations nothing is prepared yet at that check, and
        // settle just passes the status on.
        if (efficient && operation == kMax)
            prepared.prepare(m_buffer, s, out->Mat(), {&s});
        const int kind = roi.ROIType();
        if (!acceptedRegionKind(kind))
            return prepared.settle(kBadRegionKind);
        // The minimum prepares only off the whole-image path.
        if (efficient && operation == kMin && kind != KIV_ROI_IMAGE)
            prepared.prepare(m_buffer, s, out->Mat(), {&s});
        // The channel count and the constant are checked inside constBody, hence after the
        // preparation; a refusal there reaches settle as a failure status.
        const auto body = [&](const cv::Mat& in, cv::Mat& dst) { return constBody(operation, in, dst, constant); };
        RoiPolicy policy = RoiPolicy::keepOnExtraction();
        // Only the maximum sets this flag; the other three operations share the remaining policy
        // unchanged.
        policy.restoreIntoOut = operation == kMax;
        RoiPipeline pipeline(log, policy);
        return prepared.settle(pipeline.run(s, roi, out, body));
    });
}

long KivImageOperation::PixelMaxConst(KivImage& src, KivROI& roi, KivImage* out, int constant)
{
    return withConstant("PixelMaxConst", src, roi, out, kMax, constant);
}

long KivImageOperation::PixelMinConst(KivImage& src, KivROI& roi, KivImage* out, int constant)
{
    return withConstant("PixelMinConst", src, roi, out, kMin, constant);
}

long KivImageOperation::PixelAverageConst(KivImage& src, KivROI& roi, KivImage* out, int constant)
{
    return withConstant("PixelAverageConst", src, roi, out, kAverage, constant);
}

long KivImageOperation::DifferenceConst(KivImage& src, KivROI& roi, KivImage* out, int constant)
{
    return withConstant("DifferenceConst", src, roi, out, kDifference, constant);
}

long KivImageOperation::Difference(KivImage& a, KivImage& b, KivImage* out)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("Difference");
        log.start(__LINE__);
        if (!out)
            return kInternalFailure;
        // Header copies keep both inputs' pixels alive if `out` is `a` or `b` and fitDestination
        // gives it a new buffer.
        const cv::Mat aMat = a.Mat();
        const cv::Mat bMat = b.Mat();
        if (noSamples(aMat) || noSamples(bMat))
            return kEmptyImage;
        // Testing the first depth is enough, since the next check requires the second to equal it.
        if (!isSampleDepth(aMat.depth()))
            return kBadDepth;
        if (aMat.depth() != bMat.depth())
            return kDepthMismatch;
        if (aMat.cols != bMat.cols)
            return kWidthMismatch;
        if (aMat.rows != bMat.rows)
            return kHeightMismatch;
        if (aMat.channels() != 1 && aMat.channels() != 3)
            return kBadChannels;
        if (aMat.channels() != bMat.channels())
            return kChannelMismatch;
        cv::Mat& outMat = out->Mat();
        // Runs after all checks, so a refused pair leaves `out` as it was. Both inputs are passed
        // along so that the destination can be chosen with regard to their pixels.
        fitDestination(outMat, aMat.size(), aMat.type(), {&aMat, &bMat});
        tbbup::launchAbsDifference(&outMat, aMat, bMat);
        log.end(__LINE__);
        return kOk;
    });
}

} // namespace KIVNS
