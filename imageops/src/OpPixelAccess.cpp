// Copy, border, single samples, region painting and sample-type change.
#include "KivImageOperation.h"

#include "DepthKernels.h"
#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "ModuleState.h"
#include "OpLog.h"
#include "RowSplit.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace KIVNS {

using namespace kivops;

namespace {

// The layouts that `GetPixelValue` and `SetPixelValue` accept.
bool supportedPixelLayout(int channels)
{
    return channels == 1 || channels == 3 || channels == 4;
}

// Row, column and sample number (from 1) of one sample of the image.
long checkPixelAddress(const KivImage& src, int row, int column, int sample)
{
    // Rows and columns count from 0 but samples from 1, in stored order. Callers turn the address
    // into an index within the row: column 5, sample 1 of a three-channel image is index 15.
    if (row < 0 || row >= src.Height())
        return kArgument1;
    if (column < 0 || column >= src.Width())
        return kArgument2;
    if (sample < 1 || sample > src.Channels())
        return kArgument3;
    return kOk;
}

// Sample `index` of a row, as a double.
double readSample(const cv::Mat& m, int row, int index)
{
    // Every depth other than 8-bit is read as 16-bit, so the caller has to check the depth first.
    // `index` counts samples, not pixels.
    return m.depth() == CV_8U ? m.ptr<unsigned char>(row)[index] : m.ptr<unsigned short>(row)[index];
}

// The value must already be within the range of the sample type, since converting an out-of-range
// double to an integer is undefined; `SetPixelValue` tests this beforehand.
void writeSample(cv::Mat& m, int row, int index, double value)
{
    if (m.depth() == CV_8U)
        m.ptr<unsigned char>(row)[index] = static_cast<unsigned char>(value);
    else
        m.ptr<unsigned short>(row)[index] = static_cast<unsigned short>(value);
}

// The samples of `src` (whose matrix is `s`) into `out`, in place when
// `out` fits; a destination that shares the source's pixels without being
// the source gets pixels of its own.
void copyInto(const KivImage& src, const cv::Mat& s, KivImage* out)
{
    // With source and destination the same image there is nothing to copy, and `SetPixelValue`
    // then edits that image in place.
    if (out == &src)
        return;
    cv::Mat& o = out->Mat();
    fitDestination(o, s.size(), s.type(), {&s});
    s.copyTo(o);
}

// Paints `value` into one sample of every pixel of the runs of `region`,
// skipping the parts of runs that lie outside the image.
template <typename T>
void paintRegion(cv::Mat& image, const KivRegion& region, int sampleOffset, T value)
{
    const int count = region.Length();
    // Also protects the average below, which would otherwise divide by zero.
    if (count == 0)
        return;
    const int channels = image.channels();
    const int width = image.cols;
    const int height = image.rows;
    // The split threshold counts painted samples; the first runs tell their
    // usual length.
    const int probe = std::min(count, 256);
    long long probed = 0;
    for (int i = 0; i < probe; ++i)
        probed += std::max(0, region[i].lastColumn - region[i].firstColumn + 1);
    // At least 1, even if the probed runs are all empty. With 1000 runs only the first 256 are
    // measured and their mean stands for the rest.
    const long long perRun = std::max(1LL, probed / probe);
    tbbup::runRowBands(
        [&](int first, int end) {
            // Bands divide the list of runs, not the image rows, so a run's row has to be tested
            // separately each time.
            for (int i = first; i < end; ++i) {
                const KivRegionRun& run = region[i];
                if (run.row < 0 || run.row >= height)
                    continue;
                // The last column belongs to the run, hence the `width - 1` here and the `+ 1` in
                // the fill. On a width of 10, a run from -5 to 12 becomes 0 to 9, while one from
                // 20 to 25 becomes 20 to 9 and paints nothing.
                const int c0 = std::max(run.firstColumn, 0);
                const int c1 = std::min(run.lastColumn, width - 1);
                T* row = image.ptr<T>(run.row);
                if (channels == 1) {
                    // `std::fill` needs a range that is not reversed, so a run clipped away
                    // entirely must be caught here; the loop for colour pixels simply does not
                    // start.
                    if (c0 <= c1)
                        std::fill(row + c0, row + c1 + 1, value);
                } else {
                    for (int c = c0; c <= c1; ++c)
                        row[c * channels + sampleOffset] = value;
                }
            }
        },
        count, perRun, ModuleState::settings().rowSplit);
}

} // namespace

long KivImageOperation::Copy(KivImage& src, KivImage* out)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("Copy");
        log.start(__LINE__);
        // This header holds its own reference to the source pixels while the matrix of `out` is
        // being refitted.
        const cv::Mat s = src.Mat();
        if (s.empty())
            return kEmptyImage;
        if (!out)
            return kInternalFailure;
        copyInto(src, s, out);
        log.end(__LINE__);
        return kOk;
    });
}

long KivImageOperation::AddBorder(KivImage& src, KivImage* out, int left, int top, int right, int bottom,
                                  KivColorRGBA colour)
{
    return guarded(kAddBorderFailure, [&] {
        OpLog log("AddBorder");
        log.start(__LINE__);
        if (const long status = checkEmptyThenDepth(src))
            return status;
        const int depth = src.BitDepth();
        // The argument codes follow the order of the parameters: left, top, right, bottom, colour.
        // OpenCV's call below takes top, bottom, left, right instead.
        if (left < 0)
            return kArgument1;
        if (top < 0)
            return kArgument2;
        if (right < 0)
            return kArgument3;
        if (bottom < 0)
            return kArgument4;
        // A single-channel image uses only `r`, so the other components may hold anything. With
        // more channels all four must fit the depth, `a` included even when the image has just
        // three.
        const bool colourFits = fitsDepth(colour.r, depth)
            && (src.Channels() < 2
                || (fitsDepth(colour.g, depth) && fitsDepth(colour.b, depth) && fitsDepth(colour.a, depth)));
        if (!colourFits)
            return kArgument5;
        if (!out)
            return kAddBorderFailure;
        // Colour samples are stored blue first, so the components are handed over in reverse; the
        // fourth has no effect on a three-channel image.
        const cv::Scalar fill =
            src.Channels() == 1 ? cv::Scalar(colour.r) : cv::Scalar(colour.b, colour.g, colour.r, colour.a);
        // The border is built in a separate matrix and assigned at the end, so `out` may be `src`,
        // and a failure leaves it unchanged.
        cv::Mat result;
        cv::copyMakeBorder(src.Mat(), result, top, bottom, left, right, cv::BORDER_CONSTANT, fill);
        out->Mat() = result;
        log.end(__LINE__);
        return kOk;
    });
}

long KivImageOperation::GetPixelValue(KivImage& src, int row, int column, int sample, double* value)
{
    return guarded(kGetPixelFailure, [&] {
        OpLog log("GetPixelValue");
        log.start(__LINE__);
        if (isEmptyImage(src))
            return kEmptyImage;
        if (const long status = checkPixelAddress(src, row, column, sample))
            return status;
        const int channels = src.Channels();
        // `value` is written only after every check has passed, so an error leaves the caller's
        // variable as it was.
        if (!value)
            return kArgument4;
        if (!isSampleDepth(src.BitDepth()))
            return kBadDepth;
        if (!supportedPixelLayout(channels))
            return kBadChannels;
        *value = readSample(src.Mat(), row, column * channels + (sample - 1));
        log.end(__LINE__);
        return kOk;
    });
}

long KivImageOperation::SetPixelValue(KivImage& src, KivImage* out, int row, int column, int sample, double value)
{
    return guarded(kSetPixelFailure, [&] {
        OpLog log("SetPixelValue");
        log.start(__LINE__);
        if (const long status = checkEmptyThenDepth(src))
            return status;
        const int depth = src.BitDepth();
        if (const long status = checkPixelAddress(src, row, column, sample))
            return status;
        const int channels = src.Channels();
        // The negated form refuses NaN along with values outside the depth. Fractions are allowed
        // but dropped when stored: 254.9 becomes 254.
        if (!(value >= 0.0 && value <= static_cast<double>(depthMax(depth))))
            return kArgument4;
        if (!supportedPixelLayout(channels))
            return kBadChannels;
        if (!out)
            return kSetPixelFailure;
        const cv::Mat s = src.Mat();
        // The whole picture goes to `out` before the one sample is changed, so a separate
        // destination ends up as a full copy of the source with a single difference.
        copyInto(src, s, out);
        writeSample(out->Mat(), row, column * channels + (sample - 1), std::trunc(value));
        log.end(__LINE__);
        return kOk;
    });
}

long KivImageOperation::SetRegionValue(KivImage& src, KivImage* out, KivRegionArray& regions, int channel, int value)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("SetRegionValue");
        log.start(__LINE__);
        if (const long status = checkEmptyThenDepth(src))
            return status;
        const int depth = src.BitDepth();
        if (regions.Length() < 1)
            return kArgument1;
        const int channels = src.Channels();
        if (channel < 1 || channel > channels)
            return kArgument2;
        if (!fitsDepth(value, depth))
            return kArgument3;
        // The channel numbering runs from the last stored sample of a colour
        // pixel; it is laid out for one and three channels only.
        if (channels != 1 && channels != 3)
            return kBadChannels;
        if (!out)
            return kInternalFailure;
        // Painting happens on a deep copy, so `src` keeps its samples unless it is also `out`, and
        // an exception halfway through never leaves `out` partly painted.
        cv::Mat result = src.Mat().clone();
        // Channel 1 maps to offset 2 and channel 3 to offset 0, so channel 1 is red in the
        // blue-first storage. `GetPixelValue` and `SetPixelValue` number samples the other way, in
        // stored order.
        const int sampleOffset = channels == 1 ? 0 : 3 - channel;
        for (int k = 0; k < regions.Length(); ++k) {
            if (depth == CV_8U)
                paintRegion<unsigned char>(result, regions[k], sampleOffset, static_cast<unsigned char>(value));
            else
                paintRegion<unsigned short>(result, regions[k], sampleOffset, static_cast<unsigned short>(value));
        }
        out->Mat() = result;
        log.end(__LINE__);
        return kOk;
    });
}

long KivImageOperation::ImageDepthConvert(KivImage& src, KivImage* out, KivImageType type)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("ImageDepthConvert");
        log.start(__LINE__);
        if (isEmptyImage(src))
            return kEmptyImage;
        // Going through unsigned turns a negative type into a huge number, so one comparison
        // covers both ends of the range.
        if (static_cast<unsigned>(type) > static_cast<unsigned>(KIV_IMAGE_64F))
            return kArgument1;
        if (!out)
            return kInternalFailure;
        // Row bands on the workers: the display road of 16-bit images runs here.
        const cv::Mat source = src.Mat();
        // `source` was taken before this matrix is refitted, so when `out` is `src` the old pixels
        // stay reachable through it.
        cv::Mat& result = out->Mat();
        // The numeric value of `type` is used directly as the OpenCV depth; the channel count is
        // carried over.
        fitUnsharedDestination(result, source.size(), CV_MAKETYPE(static_cast<int>(type), source.channels()),
                               {&source});
        tbbup::runRowBands(
            [&source, &result](int first, int end) {
                // One band of all rows (a small image) needs no band headers.
                if (first == 0 && end == source.rows && tbbup::convertDepthExact(source, result))
                    return;
                // Both are headers onto the same pixels, so what is written to `band` lands in
                // `result`.
                const cv::Mat part = source.rowRange(first, end);
                cv::Mat band = result.rowRange(first, end);
                // Where the kernel declines the pair of types, OpenCV converts instead. `band`
                // already has the right size and type, so `convertTo` writes into it and does not
                // allocate a matrix of its own.
                if (!tbbup::convertDepthExact(part, band))
                    part.convertTo(band, result.type());
            },
            source.rows, static_cast<long long>(source.cols) * source.channels(), ModuleState::settings().rowSplit,
            tbbup::kMemoryBoundSerialSamples);
        log.end(__LINE__);
        return kOk;
    });
}

} // namespace KIVNS
