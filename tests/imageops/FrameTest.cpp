/*
 * Tests what surrounds the pixel arithmetic: the split of rows into bands, the mask and row
 * kernels, the log records, and what an output holds after a failure. The split tests check the
 * size rules with plain numbers, then record which bands really run. The kernel tests compare each
 * vector road with a scalar rule. The log and failure tests send operations down three paths, for
 * the whole image, a mask and an extracted part. Thread limits last as long as their
 * global_control object, and the vector setting is put back by hand.
 */
#include "ArithmeticKernels.h"
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"
#include "KivROIDataConvert.h"
#include "RowSplit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

// Counts how often each row is visited.
class RowCounter {
public:
    explicit RowCounter(std::vector<std::atomic<int>>* counts) : m_counts(counts) {}
    // oneTBB calls its body through a const operator. Counting still works because only the
    // pointer is const here, not what it points to. The counters are atomic since bands may run on
    // several threads at once.
    void operator()(const tbb::blocked_range<int>& range) const
    {
        for (int r = range.begin(); r < range.end(); ++r)
            ++(*m_counts)[static_cast<size_t>(r)];
    }

private:
    // A pointer and not a vector, because oneTBB copies the body for its tasks and the copies must
    // count in the same place. The vector belongs to the caller and has to outlive the run.
    std::vector<std::atomic<int>>* m_counts;
};

TEST(RowSplit, GrainSizeFollowsTheSetting)
{
    // A setting of 0 or less gives a grain of one row. Otherwise the grain is rows / setting
    // rounded down, as in 10 / 4 = 2, and 3 / 4 = 0 is raised to 1 because oneTBB needs a grain of
    // at least one.
    EXPECT_EQ(tbbup::grainSize(10, 0), 1);
    EXPECT_EQ(tbbup::grainSize(10, -3), 1);
    EXPECT_EQ(tbbup::grainSize(10, 4), 2);
    EXPECT_EQ(tbbup::grainSize(3, 4), 1); // never 0
    EXPECT_EQ(tbbup::grainSize(3072, 8), 384);
}

TEST(RowSplit, EveryRowExactlyOnceForAnySetting)
{
    // The settings include some far larger than the row counts, and the two row sizes span from 1
    // sample in total to 400 million, so small and large calls are both covered.
    for (const int rows : {1, 2, 3, 10, 257, 4000}) {
        for (const int split : {0, 1, 3, 4, 64, 100000}) {
            for (const long long perRow : {1LL, 100000LL}) {
                // The counters start at 0 because the vector value-initializes its elements.
                std::vector<std::atomic<int>> counts(static_cast<size_t>(rows));
                tbbup::runRows(RowCounter(&counts), rows, perRow, split);
                // Counts the rows that were skipped or visited twice, so a broken split gives one
                // message and not thousands.
                int wrong = 0;
                for (const auto& c : counts)
                    wrong += c.load() != 1;
                EXPECT_EQ(wrong, 0) << rows << " rows, setting " << split;
            }
        }
    }
}

// Bands of at least the minimum size, and no more than the cap per thread:
// a large image gets larger bands, a small one the minimum, a tiny one one
// band of all its rows.
TEST(RowSplit, DefaultGrainCapsTheBandsPerThread)
{
    struct Case {
        int rows;
        long long perRow;
        int threads;
        int grain;
    };
    const long long cap = tbbup::kMaxBandsPerThread;
    // Two threads get bands four times as tall as eight do for the same image. The row of 3 x 100
    // samples is below the minimum band and stays whole. With 0 samples per row the minimum cannot
    // be turned into rows by a division, and the answer is again one band of all 10 rows.
    const Case cases[] = {
        {3072, 4096, 8, static_cast<int>(3072 / (8 * cap))}, // 4096x3072: 64 bands of 48 rows
        {3072, 4096, 2, static_cast<int>(3072 / (2 * cap))},
        {2048, 1024, 8, static_cast<int>(tbbup::kMinBandSamples / 1024)}, // 2 M samples: the minimum band
        {3, 100, 8, 3},
        {10, 0, 8, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tbbup::defaultGrain(c.rows, c.perRow, c.threads), c.grain)
            << c.rows << " rows of " << c.perRow << " on " << c.threads << " threads";
}

// The bands of a memory-bound call of `rows` rows without a row-split
// setting, in row order.
std::vector<std::pair<int, int>> memoryBoundBands(int rows, long long perRow)
{
    std::vector<std::pair<int, int>> bands;
    std::mutex guard;
    tbbup::runRowBands(
        [&](int first, int end) {
            // The bands may run at the same time on different threads, and emplace_back on a
            // shared vector needs the lock.
            const std::lock_guard<std::mutex> lock(guard);
            bands.emplace_back(first, end);
        },
        rows, perRow, 0, tbbup::kMemoryBoundSerialSamples);
    // Bands finish in no fixed order; pairs sort by their first row, which lets callers check that
    // neighbours meet.
    std::sort(bands.begin(), bands.end());
    return bands;
}

TEST(RowSplit, LargeCallsGetAtMostTheCappedBands)
{
    // The limit holds until this object is destroyed at the end of the test.
    const tbb::global_control two(tbb::global_control::max_allowed_parallelism, 2);
    // With fewer than two usable threads the rows run as one band, and the expectation of several
    // bands below could not be met.
    if (tbbup::usableThreads() < 2)
        GTEST_SKIP() << "one core";
    const auto bands = memoryBoundBands(3072, 4096);
    EXPECT_GT(bands.size(), 1u);
    EXPECT_LE(bands.size(), static_cast<size_t>(2 * tbbup::kMaxBandsPerThread));
    // Walks the sorted bands: each must begin where the last one ended, so a gap or an overlap
    // shows at once. Ending at 3072 proves that the last rows are included.
    int next = 0;
    for (const auto& [first, end] : bands) {
        EXPECT_EQ(first, next);
        next = end;
    }
    EXPECT_EQ(next, 3072);
}

// With oneTBB held to one thread the caller runs the rows as one band, also
// above the serial threshold and with a row-split setting.
TEST(RowSplit, OneThreadRunsOneBand)
{
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    for (const int split : {0, 8}) {
        std::vector<std::pair<int, int>> bands;
        // The callback takes no lock because it is expected to run once, on the calling thread.
        // The 16 million samples and the setting of 8 would both lead to a split if more threads
        // were allowed.
        tbbup::runRowBands([&bands](int first, int end) { bands.emplace_back(first, end); }, 4000, 4000, split);
        EXPECT_EQ(bands, (std::vector<std::pair<int, int>>{{0, 4000}})) << "setting " << split;
    }
}

// Few threads need more work before a split pays; a 2448x2048 frame still
// splits on any count.
TEST(RowSplit, ThresholdFallsWithTheThreadCount)
{
    const long long base = tbbup::kMemoryBoundSerialSamples;
    EXPECT_EQ(tbbup::parallelThreshold(base, 2), 4 * base);
    EXPECT_EQ(tbbup::parallelThreshold(base, 4), 2 * base);
    // The threshold has to fall strictly from 2 threads through 3, 8, 64 and 256, yet never below
    // base. The upper bound, 2448 * 2048 = 5013504 samples, is the frame that must split on each
    // of these counts.
    long long previous = tbbup::parallelThreshold(base, 2);
    for (const int threads : {3, 8, 64, 256}) {
        const long long t = tbbup::parallelThreshold(base, threads);
        EXPECT_LT(t, previous) << threads << " threads";
        EXPECT_GE(t, base) << threads << " threads";
        EXPECT_LT(t, 2448LL * 2048) << threads << " threads";
        previous = t;
    }
}

TEST(RowSplit, TwoThreadsSplitOnlyPastTheRaisedThreshold)
{
    const tbb::global_control two(tbb::global_control::max_allowed_parallelism, 2);
    if (tbbup::usableThreads() < 2)
        GTEST_SKIP() << "one core";
    EXPECT_EQ(memoryBoundBands(2048, 1024).size(), 1u); // 2 M samples: slower in parallel on 2 threads
    // Twice the rows makes 4194304 samples, which is enough for two threads, whereas the 2097152
    // above are not.
    EXPECT_GT(memoryBoundBands(4096, 1024).size(), 1u);
}

TEST(MaskKernel, RowsBeyondTheMaskStayUnchanged)
{
    cv::Mat r(6, 20, CV_8U, cv::Scalar(10));
    const cv::Mat t(6, 20, CV_8U, cv::Scalar(5));
    cv::Mat mask(3, 20, CV_8U, cv::Scalar(255));
    mask.at<uchar>(1, 4) = 0;
    // Where the mask is set the result is (10 + 5) * 2 + 1 = 31. The call names 6 rows but the
    // mask has 3, so rows 3 to 5 have no mask samples and must keep their 10.
    tbbup::launchMask(&r, t, mask, tbbup::kOpAdd, 6, 20, 2.0f, 1.0f);
    EXPECT_EQ(r.at<uchar>(0, 0), 31);
    EXPECT_EQ(r.at<uchar>(2, 19), 31);
    EXPECT_EQ(r.at<uchar>(1, 4), 10);
    EXPECT_EQ(cv::countNonZero(r.rowRange(3, 6) != 10), 0);
}

TEST(MaskKernel, ColourAndSixteenBitsFollowTheRule)
{
    cv::Mat r(2, 9, CV_16UC3, cv::Scalar::all(1000));
    const cv::Mat t(2, 9, CV_16UC3, cv::Scalar::all(3));
    cv::Mat mask(2, 9, CV_8U, cv::Scalar(0));
    // A mask value of 1 selects a pixel just as 255 does in the test above.
    mask.at<uchar>(1, 8) = 1;
    tbbup::launchMask(&r, t, mask, tbbup::kOpDivide, 2, 8, 1.0f, 0.0f);
    EXPECT_EQ(r.at<cv::Vec3w>(1, 8), cv::Vec3w(1000, 1000, 1000)); // column 8 lies past the width given
    mask.at<uchar>(1, 7) = 1;
    // With width 8 the last column treated is 7. One mask sample governs the three channels of its
    // pixel, and 1000 / 3 = 333.33 rounds to 333. In row 0 the mask is 0, so that pixel keeps
    // 1000.
    tbbup::launchMask(&r, t, mask, tbbup::kOpDivide, 2, 8, 1.0f, 0.0f);
    EXPECT_EQ(r.at<cv::Vec3w>(1, 7), cv::Vec3w(333, 333, 333));
    EXPECT_EQ(r.at<cv::Vec3w>(0, 7), cv::Vec3w(1000, 1000, 1000));
}

TEST(Frame, ObjectsCopyWithBuffersOfTheirOwn)
{
    auto first = std::make_unique<KivImageOperation>();
    KivImageOperation second(*first);
    KivImageOperation third;
    third = *first;
    // Assigning an object to itself must leave it usable, which the division below confirms.
    third = third;
    // The original is destroyed before its copies are used, so a copy that still pointed at the
    // original's buffers would read freed memory.
    first.reset();
    KivImage in = imageOf(cv::Mat(4, 4, CV_8U, cv::Scalar(8))), out;
    KivROI whole;
    EXPECT_EQ(second.DivideConst(in, whole, &out, 2, 1.0f, 0.0f), 0);
    EXPECT_EQ(third.DivideConst(in, whole, &out, 2, 1.0f, 0.0f), 0);
    EXPECT_EQ(out.Mat().at<uchar>(3, 3), 4);
}

TEST(LogRecords, TwoImageExportsEndBeforeTheirBody)
{
    LogCapture capture;
    KivImage a = imageOf(cv::Mat(4, 4, CV_8U, cv::Scalar(1))), out;
    KivPoint origin;
    KivImageOperation ops;
    ASSERT_EQ(ops.Add(a, a, &out, origin, 0.0, 1.0f, 0.0f), 0);
    ASSERT_EQ(ops.Multiply(a, a, &out, origin, 90.0, 1.0f, 0.0f), 0);
    // The outer end record comes before the start record of the body. The Add call with 0.0 leaves
    // its body without an end record, while the Multiply call with 90.0 writes one.
    const std::vector<std::string> expected = {"start Add",
                                               "end Add",
                                               "start GreyAndOrOperation2",
                                               "start Multiply",
                                               "end Multiply",
                                               "start GreyAndOrOperation2",
                                               "end GreyAndOrOperation2"};
    EXPECT_EQ(capture.records(), expected);
    EXPECT_TRUE(capture.tagsAndModulesOk());
}

TEST(LogRecords, RegionOperationsEndOnTheirExtractionPath)
{
    LogCapture capture;
    KivImage src = imageOf(cv::Mat(8, 8, CV_8U, cv::Scalar(1))), out;
    KivROI whole, rect = rectRoi(1, 1, 4, 4), region = kindRoi(11);
    KivImageOperation ops;
    ASSERT_EQ(ops.AddConst(src, whole, &out, 1, 1.0f, 0.0f), 0);
    ASSERT_EQ(ops.AddConst(src, rect, &out, 1, 1.0f, 0.0f), 0);
    ASSERT_EQ(ops.AddConst(src, region, &out, 1, 1.0f, 0.0f), 0);
    ASSERT_EQ(ops.Sqrt(src, rect, &out), 0);
    ASSERT_EQ(ops.Compare(src, src, &out, 3), 0);
    ASSERT_EQ(ops.BitOrConst(src, region, &out, 3), 0);
    // Of the three AddConst calls only the one on the rectangle writes "end AddConst"; the whole
    // image and the mask region end with the body's record. BitOrConst on the region adds a
    // CreateConst pair, and Sqrt on the rectangle has just its own two records.
    const std::vector<std::string> expected = {
        "start AddConst",   "start GreyAndOrOperation2_greyValue", "end GreyAndOrOperation2_greyValue",
        "start AddConst",   "start GreyAndOrOperation2_greyValue", "end GreyAndOrOperation2_greyValue",
        "end AddConst",     "start AddConst",                      "start GreyAndOrOperation2_greyValue",
        "end GreyAndOrOperation2_greyValue",                       "start Sqrt",
        "end Sqrt",         "start Compare",                       "start GreyAndOrOperation2_Compare",
        "end GreyAndOrOperation2_Compare",                         "start BitOrConst",
        "start CreateConst", "end CreateConst"};
    EXPECT_EQ(capture.records(), expected);
    EXPECT_TRUE(capture.tagsAndModulesOk());
}

// Every region operation on the three paths: its own end record only on the
// extraction path, its body's records under the body's own name.
TEST(LogRecords, EveryRegionOperationOnEveryPath)
{
    using Call = std::function<long(KivImageOperation&, KivImage&, KivROI&, KivImage*)>;
    // Describes what one operation logs: its own name, the name its body logs under, and whether
    // the mask path also logs a CreateConst pair, as BitOrConst and BitXorConst do. The generic
    // lambdas in the table give functions with different argument lists one common call signature.
    struct Case {
        const char* name;
        const char* body; // null: the body writes no records
        bool maskFromCreateConst;
        Call call;
    };
    const Case cases[] = {
        {"AddConst", "GreyAndOrOperation2_greyValue", false,
         [](auto& o, auto& s, auto& r, auto* d) { return o.AddConst(s, r, d, 3, 1.0f, 0.0f); }},
        {"SubtractConst", "GreyAndOrOperation2_greyValue", false,
         [](auto& o, auto& s, auto& r, auto* d) { return o.SubtractConst(s, r, d, 3, 1.0f, 0.0f); }},
        {"MultiplyConst", "GreyAndOrOperation2_greyValue", false,
         [](auto& o, auto& s, auto& r, auto* d) { return o.MultiplyConst(s, r, d, 3, 1.0f, 0.0f); }},
        {"DivideConst", "GreyAndOrOperation2_greyValue", false,
         [](auto& o, auto& s, auto& r, auto* d) { return o.DivideConst(s, r, d, 3, 1.0f, 0.0f); }},
        {"Sqrt", nullptr, false, [](auto& o, auto& s, auto& r, auto* d) { return o.Sqrt(s, r, d); }},
        {"CompareConst", "GreyAndOrOperation2_Compare", false,
         [](auto& o, auto& s, auto& r, auto* d) { return o.CompareConst(s, r, d, 3, 7); }},
        {"BitAndConst", nullptr, false, [](auto& o, auto& s, auto& r, auto* d) { return o.BitAndConst(s, r, d, 3); }},
        {"BitOrConst", nullptr, true, [](auto& o, auto& s, auto& r, auto* d) { return o.BitOrConst(s, r, d, 3); }},
        {"BitXorConst", nullptr, true, [](auto& o, auto& s, auto& r, auto* d) { return o.BitXorConst(s, r, d, 3); }},
        {"BitNot", nullptr, false, [](auto& o, auto& s, auto& r, auto* d) { return o.BitNot(s, r, d); }},
        {"PixelMaxConst", "PixelMaxConstfun", false,
         [](auto& o, auto& s, auto& r, auto* d) { return o.PixelMaxConst(s, r, d, 3); }},
        {"PixelMinConst", "PixelMinConstfun", false,
         [](auto& o, auto& s, auto& r, auto* d) { return o.PixelMinConst(s, r, d, 3); }},
        {"PixelAverageConst", "PixelAverageConstfun", false,
         [](auto& o, auto& s, auto& r, auto* d) { return o.PixelAverageConst(s, r, d, 3); }},
        {"DifferenceConst", "DifferenceConstfun", false,
         [](auto& o, auto& s, auto& r, auto* d) { return o.DifferenceConst(s, r, d, 3); }},
    };
    KivImage src = imageOf(randomMat(17, 30, CV_8U, 4));
    for (const Case& c : cases) {
        // Kind 3 is the whole image, 11 goes through a mask and 0 through an extracted part.
        for (const int kind : {3, 11, 0}) {
            // The list is built in the order the records are written: own start, body pair, mask
            // pair, own end. AddConst with kind 0 gives four records; BitOrConst with kind 11
            // gives its start and the CreateConst pair.
            std::vector<std::string> expected = {std::string("start ") + c.name};
            if (c.body) {
                expected.push_back(std::string("start ") + c.body);
                expected.push_back(std::string("end ") + c.body);
            }
            if (kind == 11 && c.maskFromCreateConst) {
                expected.push_back("start CreateConst");
                expected.push_back("end CreateConst");
            }
            if (kind == 0)
                expected.push_back(std::string("end ") + c.name);
            KivROI roi = kindRoi(kind);
            KivImage out;
            KivImageOperation ops;
            // Created last, right before the call, so records from preparing the test cannot get
            // into the list.
            LogCapture capture;
            ASSERT_EQ(c.call(ops, src, roi, &out), 0) << c.name << " kind " << kind;
            EXPECT_EQ(capture.records(), expected) << c.name << " kind " << kind;
            EXPECT_TRUE(capture.tagsAndModulesOk());
        }
    }
}

// What `out` holds after each step of the region paths fails: kept as it
// was, or a deep copy of the source, as each operation promises.
TEST(RegionPaths, FailedStepsLeaveWhatEachOperationPromises)
{
    using Call = std::function<long(KivImageOperation&, KivImage&, KivROI&, KivImage*)>;
    // Names the kinds of source that make a body fail: the arithmetic bodies refuse two channels
    // with 11000006, Sqrt and the bit operations an empty image with 11000001, and CompareConst
    // signed bytes with 11000009.
    enum Source { TwoChannels, Empty, SignedBytes };
    // Steps: the body on the whole image (kind 3), the body on the mask path
    // (kind 11), the extraction, the body on the extracted part.
    struct Case {
        const char* name;
        Source failing; // a source on which the body itself fails
        long bodyCode;
        // One letter for each entry of steps, in the same order. SubtractConst has "kcck": it
        // keeps `out` when the whole image fails, copies the source when the mask path or the
        // extraction fails, and keeps `out` when the body fails on the extracted part.
        const char* copies; // per step: 'k' keeps `out`, 'c' copies the source
        Call call;
    };
    const Case cases[] = {
        {"AddConst", TwoChannels, 11000006, "kkkk",
         [](auto& o, auto& s, auto& r, auto* d) { return o.AddConst(s, r, d, 3, 1.0f, 0.0f); }},
        {"SubtractConst", TwoChannels, 11000006, "kcck",
         [](auto& o, auto& s, auto& r, auto* d) { return o.SubtractConst(s, r, d, 3, 1.0f, 0.0f); }},
        {"MultiplyConst", TwoChannels, 11000006, "kccc",
         [](auto& o, auto& s, auto& r, auto* d) { return o.MultiplyConst(s, r, d, 3, 1.0f, 0.0f); }},
        {"DivideConst", TwoChannels, 11000006, "kccc",
         [](auto& o, auto& s, auto& r, auto* d) { return o.DivideConst(s, r, d, 3, 1.0f, 0.0f); }},
        {"Sqrt", Empty, 11000001, "kccc", [](auto& o, auto& s, auto& r, auto* d) { return o.Sqrt(s, r, d); }},
        {"CompareConst", SignedBytes, 11000009, "kckk",
         [](auto& o, auto& s, auto& r, auto* d) { return o.CompareConst(s, r, d, 3, 7); }},
        {"BitAndConst", Empty, 11000001, "kccc",
         [](auto& o, auto& s, auto& r, auto* d) { return o.BitAndConst(s, r, d, 3); }},
        {"BitOrConst", Empty, 11000001, "kccc",
         [](auto& o, auto& s, auto& r, auto* d) { return o.BitOrConst(s, r, d, 3); }},
        {"BitXorConst", Empty, 11000001, "kccc",
         [](auto& o, auto& s, auto& r, auto* d) { return o.BitXorConst(s, r, d, 3); }},
        {"BitNot", Empty, 11000001, "kccc", [](auto& o, auto& s, auto& r, auto* d) { return o.BitNot(s, r, d); }},
        {"PixelMaxConst", TwoChannels, 11000006, "kckk",
         [](auto& o, auto& s, auto& r, auto* d) { return o.PixelMaxConst(s, r, d, 3); }},
        {"PixelMinConst", TwoChannels, 11000006, "kckk",
         [](auto& o, auto& s, auto& r, auto* d) { return o.PixelMinConst(s, r, d, 3); }},
        {"PixelAverageConst", TwoChannels, 11000006, "kckk",
         [](auto& o, auto& s, auto& r, auto* d) { return o.PixelAverageConst(s, r, d, 3); }},
        {"DifferenceConst", TwoChannels, 11000006, "kckk",
         [](auto& o, auto& s, auto& r, auto* d) { return o.DifferenceConst(s, r, d, 3); }},
    };
    const KivImage good = imageOf(randomMat(17, 30, CV_8U, 9));
    KivROI badCircle;
    // The negative radius makes the extraction itself fail, with kBadGeometry, although the source
    // is a good image.
    badCircle.GenCircle(KivPoint(5, 5), -1.0);
    // The rectangle begins at 100 and the image is 30 x 17, so they have no pixel in common. The
    // body then finds nothing to work on and returns the empty-image code 11000001.
    const KivROI far = rectRoi(100, 100, 120, 120);
    for (const Case& c : cases) {
        // Stays empty for the operations marked Empty; the branches below fill it for the other
        // two kinds.
        KivImage failing;
        if (c.failing == TwoChannels)
            failing = imageOf(randomMat(17, 30, CV_8UC2, 3));
        else if (c.failing == SignedBytes)
            failing = imageOf(cv::Mat(17, 30, CV_8S, cv::Scalar(5)));
        struct Step {
            KivImage src;
            KivROI roi;
            long code;
        };
        const Step steps[] = {{failing, kindRoi(3), c.bodyCode},
                              {failing, kindRoi(11), c.bodyCode},
                              {good, badCircle, KIVNS::KivROIDataConvert::kBadGeometry},
                              {good, far, 11000001}};
        for (int k = 0; k < 4; ++k) {
            // Copies for each call, because the operations take the source and the region by
            // non-const reference and the steps are const.
            KivImage src = steps[k].src;
            KivROI roi = steps[k].roi;
            const cv::Mat marker(1, 1, CV_8U, cv::Scalar(77));
            KivImage out = imageOf(marker);
            KivImageOperation ops;
            ASSERT_EQ(c.call(ops, src, roi, &out), steps[k].code) << c.name << " step " << k;
            if (c.copies[k] == 'k') {
                // The same address means that `out` still uses the marker's buffer and was not
                // given a new image.
                EXPECT_EQ(out.Mat().data, marker.data) << c.name << " step " << k;
            } else {
                EXPECT_TRUE(sameMat(out.Mat(), src.Mat())) << c.name << " step " << k;
                // A copy must have pixels of its own. The empty case is let through first, since
                // two empty images both have a null address and would look shared.
                EXPECT_TRUE(out.Mat().empty() || out.Mat().data != src.Mat().data) << c.name << " step " << k;
            }
        }
    }
}

TEST(LogRecords, FailuresWriteNoEndRecord)
{
    LogCapture capture;
    KivImage src = imageOf(cv::Mat(8, 8, CV_8UC2, cv::Scalar::all(1))), out;
    KivROI rect = rectRoi(1, 1, 4, 4);
    KivImageArray none;
    KivImageOperation ops;
    EXPECT_EQ(ops.DivideConst(src, rect, &out, 2, 1.0f, 0.0f), 11000006);
    EXPECT_EQ(ops.PixelMax(none, &out), 11000007);
    // DivideConst fails inside its body, so both start records appear and no end follows. PixelMax
    // refuses the empty array after writing its start record.
    const std::vector<std::string> expected = {"start DivideConst", "start GreyAndOrOperation2_greyValue",
                                               "start PixelMax"};
    EXPECT_EQ(capture.records(), expected);
}

} // namespace

namespace {

// Both vector roads and the row's scalar end give the samples of the rule.
TEST(VectorRoads, WideAndNarrowLanesAgreeWithTheRule)
{
    const cv::Mat a8 = randomMat(1, 77, CV_8U, 1), b8 = randomMat(1, 77, CV_8U, 2);
    const cv::Mat a16 = randomMat(1, 77, CV_16U, 3), b16 = randomMat(1, 77, CV_16U, 4);
    const float gains[] = {1.0f, 0.37f, 2.0f};
    const float offsets[] = {0.0f, -3.5f, 0.5f};
    // Keeps the value that useAvx2 returns, so that the last line can put the setting back for
    // later tests.
    const bool before = tbbup::useAvx2(true);
    for (const bool wide : {true, false}) {
        tbbup::useAvx2(wide);
        for (int op = 0; op < 4; ++op) {
            // One index picks both gain and offset, which makes three pairs: (1, 0), (0.37, -3.5)
            // and (2, 0.5). The first leaves the plain result, and the second can push results
            // below 0.
            for (int g = 0; g < 3; ++g) {
                // 16 bytes or 8 words of 16 bits fill a 128-bit vector exactly, 15 falls one
                // short, 1 leaves only the scalar code, and 77 mixes full vectors with an odd end.
                for (const int n : {77, 16, 15, 8, 1}) {
                    cv::Mat d8(1, 77, CV_8U, cv::Scalar(0)), d16(1, 77, CV_16U, cv::Scalar(0));
                    tbbup::combineRow(a8.ptr<uchar>(), b8.ptr<uchar>(), d8.ptr<uchar>(), n, op, gains[g], offsets[g]);
                    tbbup::combineRow(a16.ptr<ushort>(), b16.ptr<ushort>(), d16.ptr<ushort>(), n, op, gains[g],
                                      offsets[g]);
                    // Only the first n samples were written by the call, so the comparison and the
                    // reference are cut to them.
                    const cv::Rect part(0, 0, n, 1);
                    EXPECT_TRUE(sameMat(d8(part), referenceMat<uchar>(op, a8(part), b8(part), gains[g], offsets[g])));
                    EXPECT_TRUE(
                        sameMat(d16(part), referenceMat<ushort>(op, a16(part), b16(part), gains[g], offsets[g])));
                    // Reuses d8, so the result of combineRow has to be compared before this line
                    // overwrites it.
                    tbbup::combineConstRow(a8.ptr<uchar>(), d8.ptr<uchar>(), n, op, 7.0f, gains[g], offsets[g]);
                    EXPECT_TRUE(sameMat(d8(part), referenceConst<uchar>(op, a8(part), 7, gains[g], offsets[g])));
                    tbbup::combineConstRow(a16.ptr<ushort>(), d16.ptr<ushort>(), n, op, 300.0f, gains[g], offsets[g]);
                    EXPECT_TRUE(sameMat(d16(part), referenceConst<ushort>(op, a16(part), 300, gains[g], offsets[g])));
                }
            }
        }
    }
    tbbup::useAvx2(before);
}

// Division by samples of 0 (and of 0 into 0) gives 0 on every road, with
// and without gain and offset, wherever the zero falls in a vector.
TEST(VectorRoads, DivisionBySamplesOfZeroGivesZeroOnEveryRoad)
{
    cv::Mat a8 = randomMat(1, 64, CV_8U, 5), b8 = randomMat(1, 64, CV_8U, 6);
    cv::Mat a16 = randomMat(1, 64, CV_16U, 7), b16 = randomMat(1, 64, CV_16U, 8);
    // These columns are the first and last of the row and both sides of the borders after 8 and 16
    // samples, where one vector ends and the next begins.
    for (const int c : {0, 7, 15, 16, 33, 63}) {
        b8.at<uchar>(0, c) = 0;
        b16.at<ushort>(0, c) = 0;
    }
    // Column 7 is 0 in the divisor as well, so it covers 0 / 0.
    a8.at<uchar>(0, 7) = 0;
    a16.at<ushort>(0, 7) = 0;
    const bool before = tbbup::useAvx2(true);
    for (const bool wide : {true, false}) {
        tbbup::useAvx2(wide);
        for (const float gain : {1.0f, 2.5f}) {
            cv::Mat d8(1, 64, CV_8U), d16(1, 64, CV_16U);
            // The offset of 1 makes the rule visible: a zero divisor has to give 0 as the final
            // result, not 0 with the offset added, which would be 1.
            tbbup::combineRow(a8.ptr<uchar>(), b8.ptr<uchar>(), d8.ptr<uchar>(), 64, tbbup::kOpDivide, gain, 1.0f);
            tbbup::combineRow(a16.ptr<ushort>(), b16.ptr<ushort>(), d16.ptr<ushort>(), 64, tbbup::kOpDivide, gain,
                              1.0f);
            EXPECT_TRUE(sameMat(d8, referenceMat<uchar>(tbbup::kOpDivide, a8, b8, gain, 1.0f))) << wide;
            EXPECT_TRUE(sameMat(d16, referenceMat<ushort>(tbbup::kOpDivide, a16, b16, gain, 1.0f))) << wide;
            for (const int c : {0, 7, 15, 16, 33, 63}) {
                EXPECT_EQ(d8.at<uchar>(0, c), 0) << c;
                EXPECT_EQ(d16.at<ushort>(0, c), 0) << c;
            }
        }
    }
    tbbup::useAvx2(before);
}

// The display road on every vector road (512-bit words where the processor
// has them, AVX2, and the scalar code): division by a constant without gain
// or offset, then the depth change, over every 16-bit value and an odd
// width of three channels that leaves a scalar end in each row.
TEST(VectorRoads, DisplayRoadAgreesWithTheRuleOnEveryRoad)
{
    cv::Mat all(256, 256, CV_16U);
    for (int i = 0; i < 65536; ++i)
        all.at<ushort>(i / 256, i % 256) = static_cast<ushort>(i);
    // A row has 37 * 3 = 111 samples, which is not a multiple of 8, 16 or 32, so each vector width
    // leaves a rest.
    const cv::Mat odd = randomMat(5, 37, CV_16UC3, 9);
    const cv::Mat small = randomMat(5, 37, CV_8UC3, 10);
    KivImageOperation ops;
    KivROI whole;
    const bool before = tbbup::useAvx2(true);
    for (const bool wide : {true, false}) {
        tbbup::useAvx2(wide);
        for (const cv::Mat& source : {all, odd}) {
            for (const int divisor : {1, 3, 257, 32769, 65535}) {
                KivImage in = imageOf(source), divided, shown;
                ASSERT_EQ(ops.DivideConst(in, whole, &divided, divisor, 1.0f, 0.0f), 0);
                cv::Mat expected(source.size(), source.type());
                const int n = static_cast<int>(source.total()) * source.channels();
                // Adding half the divisor before the integer division rounds to nearest: 5 by 3 is
                // (5 + 1) / 3 = 2. For divisor 65535 the step from 0 to 1 comes at 32768. The sum
                // is computed in int, so 65535 + 32767 does not wrap. The flat index works because
                // these matrices have no gaps between rows.
                for (int i = 0; i < n; ++i)
                    expected.ptr<ushort>()[i] = static_cast<ushort>((source.ptr<ushort>()[i] + divisor / 2) / divisor);
                EXPECT_TRUE(sameMat(divided.Mat(), expected)) << "divisor " << divisor << " wide " << wide;
                ASSERT_EQ(ops.ImageDepthConvert(divided, &shown, KIV_IMAGE_8U), 0);
                cv::Mat narrowed;
                // convertTo clamps to 255, so with divisor 1 a sample of 1000 shows as 255. With
                // divisor 257 the largest sample, 65535, gives exactly 255 and nothing is clamped.
                expected.convertTo(narrowed, CV_8U);
                EXPECT_TRUE(sameMat(shown.Mat(), narrowed)) << "divisor " << divisor << " wide " << wide;
            }
        }
        KivImage in8 = imageOf(small), widened;
        ASSERT_EQ(ops.ImageDepthConvert(in8, &widened, KIV_IMAGE_16U), 0);
        cv::Mat expected16;
        // Widening keeps the numbers as they are: 200 stays 200 and is not scaled up to the 16-bit
        // range.
        small.convertTo(expected16, CV_16U);
        EXPECT_TRUE(sameMat(widened.Mat(), expected16)) << "wide " << wide;
    }
    tbbup::useAvx2(before);
}

} // namespace

// The log's folder cannot be made, or its disk is full: every operation
// still succeeds with its result, and the logger counts what it lost.
TEST(LogRecords, AnUnwritableOrFullLogFolderLeavesOperationsWorking)
{
    kivtest::TempDir dir;
    // A plain file stands where the cache folder should be, so no folder can be made beneath it.
    kivtest::writeFileBytes(dir.file("plain-file"), "x");
    ASSERT_EQ(::mkdir(dir.file("full").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("full/kiv").c_str(), 0755), 0);
    // On Linux, opening /dev/full succeeds but writing to it fails as on a full disk, so this
    // second case gets past the folder and the open and fails at the write.
    ASSERT_EQ(::symlink("/dev/full", dir.file("full/kiv/kiv.log").c_str()), 0);
    const cv::Mat a = randomMat(64, 64, CV_8U, 3);
    const cv::Mat b = randomMat(64, 64, CV_8U, 4);
    cv::Mat expected;
    // cv::add saturates, so 200 + 100 becomes 255, and Add has to agree with that.
    cv::add(a, b, expected);

    for (const std::string& cache : {dir.file("plain-file"), dir.file("full")}) {
        // Runs in a child process so that the changed environment and the logger's state stay out
        // of the other tests. The child returns 1 for a wrong code or image, 2 if no lost record
        // was counted, and 0 if both are right.
        const int result = kivtest::runInChild([&] {
            // Set before the first operation in the child, because a logger that had already
            // chosen its folder would not notice the change.
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            KivImage ka = imageOf(a), kb = imageOf(b), out;
            KivPoint origin;
            KivImageOperation ops;
            for (int i = 0; i < 5000; ++i) {
                if (ops.Add(ka, kb, &out, origin, 0.0, 1.0f, 0.0f) != 0 || !sameMat(out.Mat(), expected))
                    return 1;
            }
            // Pending records are pushed out first, so that the count read next includes those
            // that fail only when they are written.
            KivFastLoggerPrivate::Flush();
            return KivFastLoggerPrivate::DroppedRecords() > 0 ? 0 : 2;
        });
        EXPECT_EQ(result, 0) << cache;
    }
}
