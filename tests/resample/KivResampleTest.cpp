/*
 * Checks Resample against results worked out independently of it. Refusal codes and log records
 * come first, then methods 0 to 4 against cv::resize and the weighted method 5 against a Gaussian
 * blur followed by bilinear resizing or, for strong reductions, against pointwiseReference. Source
 * data come from fixed seeds or constants, and sameMat accepts no difference at all, so even a
 * change in rounding fails a test. Several tests also keep an untouched clone of the source,
 * because writing into shared pixels is a failure of its own.
 */
#include "KivFastLoggerPrivate.h"
#include "KivImage.h"
#include "KivResample.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using KIVNS::KivImage;
using KIVNS::KivResample;

namespace {

// Result codes as the caller sees them. The width and height codes stand for sides outside 1 to
// 40000, the method code for numbers outside 0 to 5.
constexpr long kBadDepth = 11000009;
constexpr long kEmpty = 11000001;
constexpr long kBadWidth = 11200001;
constexpr long kBadHeight = 11200002;
constexpr long kBadMethod = 11200003;
constexpr long kInternal = 20209100;

KivImage imageOf(const cv::Mat& mat)
{
    KivImage image;
    EXPECT_TRUE(image.SetMat(mat));
    return image;
}

// The upper bound of a uniform fill is exclusive, so 256 and 65536 cover the full range of 8-bit
// and unsigned 16-bit samples. The same seed gives the same pixels on every run.
cv::Mat randomMat(int rows, int cols, int type, unsigned seed)
{
    cv::Mat mat(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(mat, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536);
    return mat;
}

// Size and type are compared first because cv::norm throws when they differ; && stops before it is
// called. A largest difference of 0 means that all samples in all channels are equal.
bool sameMat(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Makes a new resampler for each call, so no result can depend on an earlier one. dst is passed on
// as it is, null included.
long resample(KivImage& src, KivImage* dst, int width, int height, int method)
{
    KivResample resampler;
    return resampler.Resample(src, dst, width, height, method);
}

// The depth test comes first, then emptiness, width, height and method; a
// refused call leaves the destination as it was.
TEST(KivResampleChecks, OrderAndCodes)
{
    struct Case {
        const char* name;
        cv::Mat source;
        int width;
        int height;
        int method;
        long expected;
    };
    const cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(7));
    // Rows that break several rules at once fix the order of the checks: a float image with sizes
    // 0 and method 9 must report its depth. An empty matrix keeps its type, so an empty float
    // image is still refused for its depth, while a default cv::Mat counts as 8-bit and gets as
    // far as the test for emptiness.
    const std::vector<Case> cases = {
        {"float before sizes and method", cv::Mat(1, 1, CV_32FC1, cv::Scalar(1)), 0, 0, 9, kBadDepth},
        {"signed 16-bit", cv::Mat(2, 2, CV_16SC1, cv::Scalar(1)), 2, 2, 0, kBadDepth},
        {"signed 8-bit", cv::Mat(2, 2, CV_8SC3, cv::Scalar(1)), 2, 2, 0, kBadDepth},
        {"empty before sizes and method", cv::Mat(), 0, 0, 9, kEmpty},
        {"empty float: depth before emptiness", cv::Mat(0, 0, CV_32FC1), 2, 2, 0, kBadDepth},
        {"empty 16-bit", cv::Mat(0, 0, CV_16UC1), 2, 2, 0, kEmpty},
        {"width 0 before height and method", grey, 0, 0, 9, kBadWidth},
        {"width 40001", grey, 40001, 2, 0, kBadWidth},
        {"width negative", grey, -5, 2, 0, kBadWidth},
        {"height 0 before method", grey, 2, 0, 9, kBadHeight},
        {"height 40001", grey, 2, 40001, 0, kBadHeight},
        {"method 6", grey, 2, 2, 6, kBadMethod},
        {"method -1", grey, 2, 2, -1, kBadMethod},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivImage src = imageOf(c.source);
        // dst is built on the same buffer as this matrix, which allows the pointer comparison
        // below.
        const cv::Mat before = cv::Mat(3, 3, CV_8UC1, cv::Scalar(42));
        KivImage dst = imageOf(before);
        EXPECT_EQ(resample(src, &dst, c.width, c.height, c.method), c.expected);
        // The pointer shows that the destination was not given a new buffer, and the content check
        // after it shows that nothing was written into the old one.
        EXPECT_EQ(dst.Mat().data, before.data);
        EXPECT_TRUE(sameMat(dst.Mat(), cv::Mat(3, 3, CV_8UC1, cv::Scalar(42))));
    }
}

// All other arguments are valid here, so the code can only come from the missing destination. The
// call must return it and not crash.
TEST(KivResampleChecks, NullDestinationIsAnInternalFailure)
{
    KivImage src = imageOf(cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)));
    EXPECT_EQ(resample(src, nullptr, 2, 2, 0), kInternal);
}

// Tries one side at its limit at a time from a single pixel. Both at once would need 1.6 billion
// pixels.
TEST(KivResampleChecks, LargestSidesAreAccepted)
{
    KivImage src = imageOf(cv::Mat(1, 1, CV_8UC1, cv::Scalar(9)));
    KivImage dst;
    ASSERT_EQ(resample(src, &dst, 40000, 1, 1), 0);
    EXPECT_EQ(dst.Width(), 40000);
    ASSERT_EQ(resample(src, &dst, 1, 40000, 1), 0);
    EXPECT_EQ(dst.Height(), 40000);
}

// Start and end records frame every call, with the same lines whatever the result.
TEST(KivResampleLog, StartAndEndRecords)
{
    std::mutex mutex;
    std::vector<KIVNS::KivLogRecord> records;
    // The hook holds references to the two locals above, so it has to be removed before they go
    // out of scope. The calls in between use EXPECT, so a failure there cannot leave the test
    // early with the hook still installed.
    KIVNS::KivFastLoggerPrivate::SetCaptureHook([&](const KIVNS::KivLogRecord& r) {
        const std::lock_guard<std::mutex> lock(mutex);
        records.push_back(r);
    });
    KivImage src = imageOf(cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)));
    KivImage dst;
    EXPECT_EQ(resample(src, &dst, 2, 2, 0), 0);
    EXPECT_EQ(resample(src, &dst, 2, 2, 7), kBadMethod);
    KIVNS::KivFastLoggerPrivate::SetCaptureHook({});
    // Two calls with two records each. This is an ASSERT because the loop relies on the pattern
    // that even entries are starts and odd ones are ends.
    ASSERT_EQ(records.size(), 4u);
    for (size_t i = 0; i < records.size(); ++i) {
        const bool start = i % 2 == 0;
        EXPECT_EQ(records[i].tag, start ? "start" : "end");
        EXPECT_EQ(records[i].module, "KivResample");
        EXPECT_EQ(records[i].function, "Resample");
        // These are the line fields of the two records. They change when the log calls move in
        // their source, and the numbers here then have to follow.
        EXPECT_EQ(records[i].line, start ? 219 : 222);
    }
}

// Methods 0 to 4 give what cv::resize gives with the same flag, for every
// supported type and for enlargement, reduction, equal and mixed sizes.
TEST(KivResampleInterpolation, MatchesOpenCvBitExact)
{
    // The position in this list is the method number, so the order must not change.
    const int flags[] = {cv::INTER_LINEAR, cv::INTER_NEAREST, cv::INTER_AREA, cv::INTER_CUBIC, cv::INTER_LANCZOS4};
    const int types[] = {CV_8UC1, CV_8UC3, CV_16UC1, CV_16UC3};
    // The source is 37 wide and 23 high. The sizes double it, halve it with a remainder, shrink it
    // strongly, keep it, widen it while flattening it, and reduce it to a single pixel.
    const cv::Size sizes[] = {{74, 46}, {18, 11}, {4, 2}, {37, 23}, {100, 7}, {1, 1}};
    for (const int type : types) {
        const cv::Mat source = randomMat(23, 37, type, 17u + static_cast<unsigned>(type));
        const cv::Mat pristine = source.clone();
        for (int method = 0; method < 5; ++method) {
            for (const cv::Size& size : sizes) {
                SCOPED_TRACE(testing::Message() << "type " << type << " method " << method << " size " << size);
                KivImage src = imageOf(source);
                KivImage dst;
                ASSERT_EQ(resample(src, &dst, size.width, size.height, method), 0);
                cv::Mat expected;
                cv::resize(source, expected, size, 0, 0, flags[method]);
                EXPECT_TRUE(sameMat(dst.Mat(), expected));
                // Compares with the clone made before the loops, so a write into the source by any
                // earlier method or size would show as well.
                EXPECT_TRUE(sameMat(source, pristine));
            }
        }
    }
}

// Into itself, or into an image that shares its pixels: the result lands in
// the destination and every other holder of the old pixels keeps them.
TEST(KivResampleInterpolation, SharedPixelsAreNeverOverwritten)
{
    const cv::Mat source = randomMat(30, 40, CV_8UC3, 5u);
    const cv::Mat pristine = source.clone();
    for (int method = 0; method <= 5; ++method) {
        // The source is 40 x 30, so the first size equals it and the old buffer would fit the
        // result exactly, which is where overwriting is most likely.
        for (const cv::Size& size : {cv::Size(40, 30), cv::Size(40, 15), cv::Size(20, 15), cv::Size(80, 60)}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " size " << size);
            // The expected result is computed on a clone of its own, so sharing cannot influence
            // it.
            KivImage reference = imageOf(source.clone());
            KivImage expected;
            ASSERT_EQ(resample(reference, &expected, size.width, size.height, method), 0);

            KivImage image = imageOf(source.clone());
            // Stands for another owner of the pixels. After resampling image into itself, holder
            // must still show the old content and image must have moved to a different buffer.
            const KivImage holder = image;
            ASSERT_EQ(resample(image, &image, size.width, size.height, method), 0);
            EXPECT_TRUE(sameMat(image.Mat(), expected.Mat()));
            EXPECT_TRUE(sameMat(holder.Mat(), pristine));
            EXPECT_NE(image.Mat().data, holder.Mat().data);

            KivImage src = imageOf(source.clone());
            // Here source and destination are two images over the same pixels: the result has to
            // appear in sharing while src keeps its content.
            KivImage sharing = src;
            ASSERT_EQ(resample(src, &sharing, size.width, size.height, method), 0);
            EXPECT_TRUE(sameMat(sharing.Mat(), expected.Mat()));
            EXPECT_TRUE(sameMat(src.Mat(), pristine));

            // A destination that is a view of part of the source, already of
            // the output's size: a block of whole rows (continuous) or a
            // rectangle (not continuous).
            if (size.width > source.cols || size.height > source.rows)
                continue;
            // For 40 x 15 these are the upper and the lower 15 rows, both continuous in memory.
            // For 20 x 15 they are the top left and bottom right quarters, whose rows are
            // separated by the rest of the source.
            const cv::Rect parts[] = {{0, 0, size.width, size.height},
                                      {source.cols - size.width, source.rows - size.height, size.width, size.height}};
            for (const cv::Rect& part : parts) {
                SCOPED_TRACE(testing::Message() << "view " << part);
                KivImage whole = imageOf(source.clone());
                KivImage view;
                // Assigning a cv::Mat copies only the header, so view points into the pixels of
                // whole. As it already has the size and type of the output, cv::Mat::create would
                // keep that buffer, and a result written there directly would destroy the source.
                view.Mat() = whole.Mat()(part);
                ASSERT_EQ(resample(whole, &view, size.width, size.height, method), 0);
                EXPECT_TRUE(sameMat(view.Mat(), expected.Mat()));
                EXPECT_TRUE(sameMat(whole.Mat(), pristine));
            }
        }
    }
}

// The weighted method's result for source at size to.
cv::Mat weighted(const cv::Mat& source, cv::Size to)
{
    // Method 5 with its return code checked; the returned matrix shares the ownership of its
    // pixels and outlives dst.
    KivImage src = imageOf(source);
    KivImage dst;
    EXPECT_EQ(resample(src, &dst, to.width, to.height, 5), 0);
    return dst.Mat();
}

// Selects the reference a case is compared with. The kernel sizes of a case are used for Blur
// only.
enum class Path { Linear, Blur, Pointwise };

// Which road the weighted method takes follows the reduction factors: plain
// bilinear for enlargements in both axes, a Gaussian window of odd size
// trunc(1.5 f) before bilinear sampling, and the point-wise path once both
// windows reach 91 taps (factors of 60 or more).
TEST(KivResampleWeighted, KernelSizesAndPathChoice)
{
    struct Case {
        cv::Size from;
        cv::Size to;
        Path path;
        int kx;
        int ky;
    };
    // Sizes are width first. Factor 3 gives trunc(4.5) = 4, made odd as 5; factor 1.25 gives 1. An
    // axis that is not reduced expects 3 as long as the other one is. At the upper end 59.4 gives
    // 89, while 60 gives 90 and so 91; a single axis at 91 still blurs, and only both together
    // switch to the point-wise path.
    const Case cases[] = {
        {{100, 100}, {200, 200}, Path::Linear, 0, 0},
        {{100, 100}, {50, 200}, Path::Blur, 3, 3},
        {{100, 100}, {200, 50}, Path::Blur, 3, 3},
        {{600, 400}, {200, 400}, Path::Blur, 5, 3},
        {{100, 100}, {25, 100}, Path::Blur, 7, 3},
        {{100, 100}, {80, 80}, Path::Blur, 1, 1},
        {{100, 100}, {50, 80}, Path::Blur, 3, 1},
        {{594, 600}, {10, 10}, Path::Blur, 89, 91},
        {{120, 119}, {2, 2}, Path::Blur, 91, 89},
        {{600, 600}, {10, 10}, Path::Pointwise, 0, 0},
    };
    for (const int type : {CV_8UC1, CV_16UC3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << " " << c.from << " to " << c.to);
            const cv::Mat source = randomMat(c.from.height, c.from.width, type, 99u);
            const cv::Mat result = weighted(source, c.to);
            EXPECT_EQ(result.type(), type);
            cv::Mat linear;
            cv::resize(source, linear, c.to, 0, 0, cv::INTER_LINEAR);
            if (c.path == Path::Linear) {
                EXPECT_TRUE(sameMat(result, linear));
            } else if (c.path == Path::Blur) {
                cv::Mat blurred;
                cv::Mat expected;
                // A sigma of 0 lets OpenCV derive it from the kernel size. The blurred image has
                // the depth of the source, so its samples are rounded once here, before the resize
                // interpolates them.
                cv::GaussianBlur(source, blurred, cv::Size(c.kx, c.ky), 0, 0, cv::BORDER_REFLECT_101);
                cv::resize(blurred, expected, c.to, 0, 0, cv::INTER_LINEAR);
                EXPECT_TRUE(sameMat(result, expected));
            } else {
                cv::Mat blurred;
                cv::Mat viaBlur;
                // Shows only which path was taken: the result must differ from what a 91-tap blur
                // would have given. The exact values of the point-wise path are checked against
                // pointwiseReference further down.
                cv::GaussianBlur(source, blurred, cv::Size(91, 91), 0, 0, cv::BORDER_REFLECT_101);
                cv::resize(blurred, viaBlur, c.to, 0, 0, cv::INTER_LINEAR);
                EXPECT_FALSE(sameMat(result, viaBlur));
            }
        }
    }
}

// Equal size: an independent copy, never the source's own pixels.
TEST(KivResampleWeighted, EqualSizeCopies)
{
    const cv::Mat source = randomMat(12, 9, CV_16UC1, 3u);
    KivImage src = imageOf(source);
    KivImage dst;
    ASSERT_EQ(resample(src, &dst, 9, 12, 5), 0);
    EXPECT_TRUE(sameMat(dst.Mat(), source));
    EXPECT_NE(dst.Mat().data, source.data);
    // Clearing the destination must leave the random source non-zero, which confirms that the two
    // do not share pixels.
    dst.Mat().setTo(cv::Scalar(0));
    EXPECT_NE(cv::norm(source, cv::NORM_INF), 0.0);
}

// 120 x 120 to 2 x 2 samples at the centres 29.5: every output blends four
// 3x3-binomial-smoothed pixels. One dark pixel at (29, 29) gives smoothed
// values max-2 * (1/4, 1/8, 1/8, 1/16), whose mean max - 0.28125 is truncated.
TEST(KivResampleWeighted, PointwisePathTruncatesAndKeepsDepth)
{
    for (const int depth : {CV_8U, CV_16U}) {
        const int top = depth == CV_8U ? 255 : 65535;
        for (const int channels : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " channels " << channels);
            cv::Mat source(120, 120, CV_MAKETYPE(depth, channels), cv::Scalar::all(top));
            // The dip of 2 is chosen so that cutting and rounding differ: 255 - 0.28125 =
            // 254.71875 is cut to 254 but would round to 255.
            const cv::Scalar dip = cv::Scalar::all(top - 2);
            // The column index counts single samples, so 29 * channels is the first channel of
            // pixel 29; the other channels stay at the maximum.
            if (depth == CV_8U)
                source.at<uchar>(29, 29 * channels) = static_cast<uchar>(dip[0]);
            else
                source.at<ushort>(29, 29 * channels) = static_cast<ushort>(dip[0]);
            const cv::Mat pristine = source.clone();
            KivImage src = imageOf(source);
            KivImage dst;
            ASSERT_EQ(resample(src, &dst, 2, 2, 5), 0);
            EXPECT_TRUE(sameMat(source, pristine));
            EXPECT_EQ(src.BitDepth(), depth);
            ASSERT_EQ(dst.Mat().type(), CV_MAKETYPE(depth, channels));
            // Only the first channel of the top left pixel drops by one. The other outputs sample
            // around 89.5 on at least one axis, far from the dark pixel.
            cv::Mat expected(2, 2, dst.Mat().type(), cv::Scalar::all(top));
            if (depth == CV_8U)
                expected.at<uchar>(0, 0) = static_cast<uchar>(top - 1);
            else
                expected.at<ushort>(0, 0) = static_cast<ushort>(top - 1);
            EXPECT_TRUE(sameMat(dst.Mat(), expected)) << dst.Mat();
        }
    }
}

// The point-wise path worked out step by step on a bordered copy: a 3-tap
// binomial pass along the row (clamped to the sample range), one down the
// column, then the four smoothed samples around each sampling position
// blended bilinearly in double and truncated.
cv::Mat pointwiseReference(const cv::Mat& source, cv::Size to)
{
    // Plain and slow on purpose: the smoothing is evaluated anew for each of the four neighbours
    // of every output sample, with no shared intermediate rows.
    const int ch = source.channels();
    const double top = source.depth() == CV_8U ? 255.0 : 65535.0;
    cv::Mat bordered;
    // One pixel of border lets the 3-tap window fit at the edges. The reflection leaves out the
    // edge pixel itself, so the left neighbour of column 0 is column 1.
    cv::copyMakeBorder(source, bordered, 1, 1, 1, 1, cv::BORDER_REFLECT_101);
    // index counts samples, that is column times channels plus channel, and both arguments refer
    // to the bordered copy.
    auto at = [&](int row, int index) {
        return source.depth() == CV_8U ? static_cast<float>(bordered.ptr<uchar>(row)[index])
                                       : static_cast<float>(bordered.ptr<ushort>(row)[index]);
    };
    const float taps[3] = {0.25f, 0.5f, 0.25f};
    // Because the border shifts everything by one, offsets 0 to 2 from (x, y) in the bordered copy
    // are the neighbours -1 to +1 of source pixel (x, y).
    auto smoothed = [&](int x, int y, int k) {
        float sum = 0.f;
        for (int r = 0; r < 3; ++r) {
            float across = 0.f;
            for (int p = 0; p < 3; ++p)
                across += taps[p] * at(y + r, (x + p) * ch + k);
            sum += std::min(std::max(across, 0.f), static_cast<float>(top)) * taps[r];
        }
        return static_cast<double>(sum);
    };
    // The factors are held as float and only widened in axis. Computing them in double would shift
    // the fractions slightly, and after truncation that can change a sample by one.
    const float sx = static_cast<float>(source.cols) / to.width;
    const float sy = static_cast<float>(source.rows) / to.height;
    // Maps the centre of output pixel i to the source and returns the fraction between its two
    // neighbours. With factor 60, i = 0 gives 60 * 0.5 - 0.5 = 29.5: pixels 29 and 30 with
    // fraction 0.5. Both indices are kept inside the image.
    auto axis = [](float factor, int i, int length, int* first, int* second) {
        const double v = factor * (i + 0.5) - 0.5;
        const double start = std::floor(v);
        *first = std::min(std::max(static_cast<int>(start), 0), length - 1);
        *second = std::min(*first + 1, length - 1);
        return v - start;
    };
    cv::Mat out(to, source.type());
    for (int i = 0; i < to.height; ++i) {
        int y0 = 0;
        int y1 = 0;
        const double fy = axis(sy, i, source.rows, &y0, &y1);
        for (int j = 0; j < to.width; ++j) {
            int x0 = 0;
            int x1 = 0;
            const double fx = axis(sx, j, source.cols, &x0, &x1);
            for (int k = 0; k < ch; ++k) {
                const double value = (1 - fx) * (1 - fy) * smoothed(x0, y0, k) + (1 - fx) * fy * smoothed(x0, y1, k)
                                     + fx * (1 - fy) * smoothed(x1, y0, k) + fx * fy * smoothed(x1, y1, k);
                // The narrowing to float comes before the cut and matters: a blend of 254.99999999
                // in double becomes 255 as a float and stays 255, where cutting the double would
                // give 254.
                const double sample = std::min(std::max(std::trunc(static_cast<float>(value)), 0.f),
                                               static_cast<float>(top));
                if (source.depth() == CV_8U)
                    out.ptr<uchar>(i)[j * ch + k] = static_cast<uchar>(sample);
                else
                    out.ptr<ushort>(i)[j * ch + k] = static_cast<ushort>(sample);
            }
        }
    }
    return out;
}

// Unequal, fractional factors of 60 and more on random data, into sizes small
// enough to stay on one thread and large enough to be split over workers.
TEST(KivResampleWeighted, PointwisePathMatchesItsDefinition)
{
    struct Case {
        cv::Size from;
        cv::Size to;
    };
    // The factors lie between 60 and 65, for example 700 / 11 = 63.6 and 960 / 16 = 60, so both
    // axes of each case are on the point-wise path.
    const Case cases[] = {{{700, 650}, {11, 10}}, {{613, 960}, {10, 16}}, {{4300, 3700}, {70, 60}}};
    for (const int type : {CV_8UC1, CV_8UC3, CV_16UC1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << " " << c.from << " to " << c.to);
            const cv::Mat source = randomMat(c.from.height, c.from.width, type, 23u);
            EXPECT_TRUE(sameMat(weighted(source, c.to), pointwiseReference(source, c.to)));
        }
    }
}

// Channels are independent in the point-wise path whatever their count.
TEST(KivResampleWeighted, PointwisePathHandlesAnyChannelCount)
{
    // 660 / 11 and 600 / 10 are both exactly 60, the smallest factor for this path. Each plane of
    // the joint result must equal the same plane resampled alone, so a wrong channel offset or
    // stride shows at once.
    for (const int channels : {2, 3, 4}) {
        SCOPED_TRACE(channels);
        const cv::Mat source = randomMat(600, 660, CV_8UC(channels), 11u);
        std::vector<cv::Mat> planes;
        cv::split(source, planes);
        std::vector<cv::Mat> results;
        cv::split(weighted(source, {11, 10}), results);
        // Stops here on a wrong channel count, since the loop below indexes results by channel.
        ASSERT_EQ(static_cast<int>(results.size()), channels);
        for (int k = 0; k < channels; ++k)
            EXPECT_TRUE(sameMat(results[k], weighted(planes[k], {11, 10})));
    }
}

// A constant image stays constant through the point-wise path, also when the
// output is large enough to be split over worker threads.
TEST(KivResampleWeighted, PointwisePathKeepsConstantImages)
{
    // Factor 60 on both axes with 10000 output pixels. Because the path truncates, a blend that
    // ended even slightly below 1234 would come out as 1233.
    const cv::Mat source(6000, 6000, CV_16UC1, cv::Scalar(1234));
    EXPECT_TRUE(sameMat(weighted(source, {100, 100}), cv::Mat(100, 100, CV_16UC1, cv::Scalar(1234))));
}

} // namespace
