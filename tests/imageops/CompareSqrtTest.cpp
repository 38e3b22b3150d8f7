/*
 * Checks the square root and the comparison operations against hand-written rows, OpenCV results
 * and a plain per-sample rule. Images go in through imageOf, the operation fills an output, and
 * sameMat compares it whole, so samples that had to stay unchanged are checked together with those
 * that had to change. Region tests ask GenMaskImage which samples count as inside. The vector-road
 * test changes a setting that outlives it, so it keeps the value useAvx2 returned and hands it
 * back at the end.
 */
#include "ArithmeticKernels.h"
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"
#include "KivROIDataConvert.h"

#include <gtest/gtest.h>

using namespace imgtest;
using KIVNS::KivImageOperation;

namespace {

// Builds a one-row image from a list. Any depth other than CV_8U is written as ushort, so the type
// has to be single-channel CV_8U or CV_16U. Values are cast without a range check: 256 in an 8-bit
// row would become 0.
cv::Mat row(int type, std::initializer_list<int> values)
{
    cv::Mat m(1, static_cast<int>(values.size()), type);
    int i = 0;
    for (const int v : values) {
        if (CV_MAT_DEPTH(type) == CV_8U)
            m.at<uchar>(0, i++) = static_cast<uchar>(v);
        else
            m.at<ushort>(0, i++) = static_cast<ushort>(v);
    }
    return m;
}

TEST(Sqrt, RootsRoundToNearest)
{
    KivImageOperation ops;
    KivROI whole;
    KivImage out;
    // The neighbours sit on both sides of each half: 2 has root 1.41 and gives 1, 3 has 1.73 and
    // gives 2, 12 has 3.46 and gives 3, 13 has 3.61 and gives 4. A tie cannot occur, because the
    // square of k + 0.5 is k * k + k + 0.25, which is not an integer.
    KivImage g8 = imageOf(row(CV_8U, {0, 1, 2, 3, 6, 7, 12, 13, 255}));
    ASSERT_EQ(ops.Sqrt(g8, whole, &out), 0);
    EXPECT_TRUE(sameMat(out.Mat(), row(CV_8U, {0, 1, 1, 2, 2, 3, 3, 4, 16})));
    // 255.5 squared is 65280.25, so 65280 is the last value that rounds down to 255 and 65281 the
    // first that gives 256. The result 256 also needs the output to stay 16 bits deep.
    KivImage g16 = imageOf(row(CV_16U, {65280, 65281, 65535, 0, 4}));
    ASSERT_EQ(ops.Sqrt(g16, whole, &out), 0);
    EXPECT_TRUE(sameMat(out.Mat(), row(CV_16U, {255, 256, 256, 0, 2})));
    // Every 16-bit value against the float square root.
    cv::Mat all(256, 256, CV_16U);
    // Value i lands at row i / 256, column i % 256, so a mismatch leads back to its input: row 3,
    // column 232 holds 1000.
    for (int i = 0; i < 65536; ++i)
        all.at<ushort>(i / 256, i % 256) = static_cast<ushort>(i);
    KivImage every = imageOf(all);
    ASSERT_EQ(ops.Sqrt(every, whole, &out), 0);
    cv::Mat f, expected;
    all.convertTo(f, CV_32F);
    cv::sqrt(f, f);
    // convertTo rounds to the nearest integer, which is the same rule the hand-written rows above
    // ask for.
    f.convertTo(expected, CV_16U);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    // And every 8-bit value, in one image wide enough for the vector lanes.
    cv::Mat bytes(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        bytes.at<uchar>(0, i) = static_cast<uchar>(i);
    KivImage everyByte = imageOf(bytes);
    ASSERT_EQ(ops.Sqrt(everyByte, whole, &out), 0);
    bytes.convertTo(f, CV_32F);
    cv::sqrt(f, f);
    f.convertTo(expected, CV_8U);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
}

TEST(Sqrt, AnyChannelCountAndTheChecks)
{
    KivImageOperation ops;
    KivROI whole, kind5 = kindRoi(5);
    KivImage out, empty;
    KivImage four = imageOf(cv::Mat(3, 3, CV_8UC4, cv::Scalar(4, 9, 16, 25)));
    ASSERT_EQ(ops.Sqrt(four, whole, &out), 0);
    // The channels are rooted one by one, so (4, 9, 16, 25) becomes (2, 3, 4, 5). Pixel (2, 2) is
    // the last of the image, which also shows that the work reached the end.
    EXPECT_EQ(out.Mat().at<cv::Vec4b>(2, 2), cv::Vec4b(2, 3, 4, 5));
    KivImage f32 = imageOf(cv::Mat(3, 3, CV_32F, cv::Scalar(4)));
    EXPECT_EQ(ops.Sqrt(f32, whole, &out), 11000009);
    EXPECT_EQ(ops.Sqrt(empty, whole, &out), 11000001);
    // Both the source and the region are unacceptable here, and the region's code comes back, so
    // the region has to be checked before the source.
    EXPECT_EQ(ops.Sqrt(empty, kind5, &out), 11000002);
}

TEST(Sqrt, SourceAsItsOwnOutputAndRegions)
{
    const cv::Mat src = randomMat(17, 30, CV_16U, 4);
    for (const int kind : {3, 0, 11, 8}) {
        KivROI roi = kindRoi(kind);
        KivImageOperation ops;
        // The clone matters because the second call writes into its own source, while src must
        // keep the old samples for the comparison outside the region.
        KivImage separate, in = imageOf(src.clone());
        // The separate result has to be taken first: the next call overwrites `in`, after which
        // the original samples are gone from it.
        ASSERT_EQ(ops.Sqrt(in, roi, &separate), 0);
        ASSERT_EQ(ops.Sqrt(in, roi, &in), 0);
        EXPECT_TRUE(sameMat(in.Mat(), separate.Mat())) << "kind " << kind;
        cv::Mat mask;
        ASSERT_EQ(KIVNS::KivROIDataConvert().GenMaskImage(src, roi, &mask, 1, 0), 0);
        cv::Mat outside = mask == 0;
        cv::Mat kept;
        // A masked copyTo into an empty Mat allocates it filled with zeros. Samples inside the
        // region are therefore 0 in both kept and srcOutside, and the comparison looks just at the
        // samples outside.
        separate.Mat().copyTo(kept, outside);
        cv::Mat srcOutside;
        src.copyTo(srcOutside, outside);
        EXPECT_TRUE(sameMat(kept, srcOutside));
    }
}

TEST(Compare, ModesMarkWhereTheRelationHolds)
{
    // The columns give less, equal, greater, less by one, and 200 against 100. The last would turn
    // round if bytes were compared as signed, since 200 would then read as -56.
    const cv::Mat a = row(CV_8U, {5, 10, 15, 10, 200});
    const cv::Mat b = row(CV_8U, {10, 10, 10, 11, 100});
    // One line per mode. Modes 0 to 5 write 0 where ==, >, >=, <, <= or != holds, and modes 6 to
    // 11 write 255 for the same relations in the same order. Where the relation fails, the first
    // image's sample stays: mode 1 turns 15 and 200 into 0 and keeps 5, 10 and 10.
    const int expected[12][5] = {
        {5, 0, 15, 10, 200},   {5, 10, 0, 10, 0},     {5, 0, 0, 10, 0},      {0, 10, 15, 0, 200},
        {0, 0, 15, 0, 200},    {0, 10, 0, 0, 0},      {5, 255, 15, 10, 200}, {5, 10, 255, 10, 255},
        {5, 255, 255, 10, 255}, {255, 10, 15, 255, 200}, {255, 255, 15, 255, 200}, {255, 10, 255, 255, 255},
    };
    for (int mode = 0; mode < 12; ++mode) {
        KivImage ia = imageOf(a), ib = imageOf(b), out;
        KivImageOperation ops;
        ASSERT_EQ(ops.Compare(ia, ib, &out, mode), 0);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(out.Mat().at<uchar>(0, i), expected[mode][i]) << "mode " << mode << " column " << i;
    }
}

TEST(Compare, BlockOfTheSmallerSizeAndSixteenBits)
{
    const cv::Mat a = randomMat(100, 100, CV_16U, 1);
    const cv::Mat b = randomMat(50, 80, CV_16U, 2);
    KivImage ia = imageOf(a), ib = imageOf(b), out;
    KivImageOperation ops;
    ASSERT_EQ(ops.Compare(ia, ib, &out, 7), 0);
    cv::Mat expected = a.clone();
    // block is a header over expected's own pixels, so setTo below changes expected. The Rect is
    // 80 wide and 50 high, the size of b; rows and columns beyond it must keep a's samples. The
    // marker stays 255 for 16-bit images too.
    cv::Mat block = expected(cv::Rect(0, 0, 80, 50));
    block.setTo(255, a(cv::Rect(0, 0, 80, 50)) > b);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    KivImage same = imageOf(a);
    // With equal inputs, == holds everywhere and mode 0 clears the whole image, while != holds
    // nowhere and mode 5 has to return the first image unchanged.
    ASSERT_EQ(ops.Compare(ia, same, &out, 0), 0);
    EXPECT_EQ(cv::countNonZero(out.Mat()), 0);
    ASSERT_EQ(ops.Compare(ia, same, &out, 5), 0);
    EXPECT_TRUE(sameMat(out.Mat(), a));
}

// Every relation and marker over rows long enough for every vector road
// (and an odd end), with samples above the signed range, on every road.
TEST(Compare, EveryRelationOnEveryVectorRoad)
{
    const auto sample = [](int depth, int seed) {
        cv::Mat m = randomMat(3, 301, depth, static_cast<uint64_t>(seed));
        // Few distinct values, so that equal samples are common.
        cv::Mat small;
        // Scaling by 5 / 256 or 5 / 65536 and rounding leaves the levels 0 to 5. The
        // multiplication then saturates at the top: 8-bit samples become 0, 60, 120, 180, 240 or
        // 255, and 16-bit ones 0, 16000, 32000, 48000, 64000 or 65535.
        m.convertTo(small, depth, depth == CV_8U ? 5.0 / 256.0 : 5.0 / 65536.0);
        return cv::Mat(small * (depth == CV_8U ? 60 : 16000));
    };
    const auto holds = [](int relation, int x, int y) {
        // The order of this table is the order of the modes, so mode % 6 can index it directly.
        const bool r[6] = {x == y, x > y, x >= y, x < y, x <= y, x != y};
        return r[relation];
    };
    KivImageOperation ops;
    KivROI whole;
    const bool before = tbbup::useAvx2(true);
    for (const bool wide : {true, false}) {
        tbbup::useAvx2(wide);
        for (const int depth : {CV_8U, CV_16U}) {
            const cv::Mat a = sample(depth, 1), b = sample(depth, 2);
            // Both constants are levels that sample produces (2 * 60 and 2 * 16000), so equality
            // with the constant can occur as well as less and greater.
            const int value = depth == CV_8U ? 120 : 32000;
            for (int mode = 0; mode < 12; ++mode) {
                KivImage ia = imageOf(a), ib = imageOf(b), out, outConst;
                ASSERT_EQ(ops.Compare(ia, ib, &out, mode), 0);
                ASSERT_EQ(ops.CompareConst(ia, whole, &outConst, value, mode), 0);
                // Mode 8, for example, splits into relation 2 (>=) and marker 255.
                const int relation = mode % 6;
                const int marker = mode < 6 ? 0 : 255;
                cv::Mat expected = a.clone(), expectedConst = a.clone();
                for (int r = 0; r < a.rows; ++r) {
                    for (int c = 0; c < a.cols; ++c) {
                        const int x = depth == CV_8U ? a.at<uchar>(r, c) : a.at<ushort>(r, c);
                        const int y = depth == CV_8U ? b.at<uchar>(r, c) : b.at<ushort>(r, c);
                        if (holds(relation, x, y))
                            depth == CV_8U ? void(expected.at<uchar>(r, c) = static_cast<uchar>(marker))
                                           : void(expected.at<ushort>(r, c) = static_cast<ushort>(marker));
                        if (holds(relation, x, value))
                            depth == CV_8U ? void(expectedConst.at<uchar>(r, c) = static_cast<uchar>(marker))
                                           : void(expectedConst.at<ushort>(r, c) = static_cast<ushort>(marker));
                    }
                }
                EXPECT_TRUE(sameMat(out.Mat(), expected)) << "mode " << mode << " depth " << depth << " wide " << wide;
                EXPECT_TRUE(sameMat(outConst.Mat(), expectedConst))
                    << "mode " << mode << " depth " << depth << " wide " << wide;
            }
        }
    }
    tbbup::useAvx2(before);
}

// The output may be either input: the result is the one a separate output gets.
TEST(Compare, OutputThatIsAnInput)
{
    const cv::Mat a = randomMat(40, 30, CV_16U, 3);
    const cv::Mat b = randomMat(40, 30, CV_16U, 4);
    KivImageOperation ops;
    KivImage ia = imageOf(a), ib = imageOf(b), separate;
    ASSERT_EQ(ops.Compare(ia, ib, &separate, 1), 0);
    for (const bool intoFirst : {true, false}) {
        // Fresh clones for each round, because the call overwrites one of them and a and b still
        // serve as the reference afterwards.
        KivImage x = imageOf(a.clone()), y = imageOf(b.clone());
        ASSERT_EQ(ops.Compare(x, y, intoFirst ? &x : &y, 1), 0);
        EXPECT_TRUE(sameMat((intoFirst ? x : y).Mat(), separate.Mat())) << intoFirst;
        // The input that was not the output must come through unchanged: y still equals b when the
        // result went into x, and x still equals a otherwise.
        EXPECT_TRUE(sameMat((intoFirst ? y : x).Mat(), intoFirst ? b : a)) << intoFirst;
    }
}

TEST(Compare, CheckCodes)
{
    KivImageOperation ops;
    KivImage out, empty;
    KivImage g8 = imageOf(cv::Mat(3, 3, CV_8U, cv::Scalar(1))), g16 = imageOf(cv::Mat(3, 3, CV_16U, cv::Scalar(1)));
    KivImage c3 = imageOf(cv::Mat(3, 3, CV_8UC3, cv::Scalar::all(1)));
    KivImage s16 = imageOf(cv::Mat(3, 3, CV_16S, cv::Scalar(1)));
    KivROI whole, kind9 = kindRoi(9);
    EXPECT_EQ(ops.Compare(g8, g8, &out, 12), 11200001);
    EXPECT_EQ(ops.Compare(g8, g8, &out, -1), 11200001);
    EXPECT_EQ(ops.Compare(g8, empty, &out, 1), 11000001);
    EXPECT_EQ(ops.Compare(c3, g8, &out, 1), 11000005);
    EXPECT_EQ(ops.Compare(g8, g16, &out, 1), 11000016);
    // The codes shift between the two functions: a bad mode is 11200001 in Compare but 11200002 in
    // CompareConst, where 11200001 reports a constant that does not fit the depth. So 256 fails
    // for 8 bits and passes for 16.
    EXPECT_EQ(ops.CompareConst(g8, whole, &out, 1, 12), 11200002);
    EXPECT_EQ(ops.CompareConst(g8, whole, &out, 256, 1), 11200001);
    EXPECT_EQ(ops.CompareConst(g16, whole, &out, 256, 1), 0);
    EXPECT_EQ(ops.CompareConst(c3, whole, &out, 1, 1), 11000005);
    EXPECT_EQ(ops.CompareConst(g8, kind9, &out, 1, 1), 11000002);
    // This header shares the output's buffer and keeps it alive, so equal addresses after the
    // refused call mean that the output still has its old buffer, not a new one at a reused
    // address.
    const cv::Mat before = out.Mat();
    EXPECT_EQ(ops.CompareConst(s16, whole, &out, 1, 1), 11000009);
    EXPECT_EQ(out.Mat().data, before.data);
}

TEST(CompareConst, ValuesAndRegions)
{
    KivImageOperation ops;
    KivROI whole;
    KivImage out;
    KivImage g8 = imageOf(row(CV_8U, {50, 100, 101, 255}));
    // Mode 7 is a strict >, so the sample equal to 100 stays while 101 becomes 255.
    ASSERT_EQ(ops.CompareConst(g8, whole, &out, 100, 7), 0);
    EXPECT_TRUE(sameMat(out.Mat(), row(CV_8U, {50, 100, 255, 255})));
    ASSERT_EQ(ops.CompareConst(g8, whole, &out, 100, 1), 0);
    EXPECT_TRUE(sameMat(out.Mat(), row(CV_8U, {50, 100, 0, 0})));
    KivImage g16 = imageOf(row(CV_16U, {1000, 999, 1001, 1000}));
    ASSERT_EQ(ops.CompareConst(g16, whole, &out, 1000, 6), 0);
    EXPECT_TRUE(sameMat(out.Mat(), row(CV_16U, {255, 999, 1001, 255})));

    const cv::Mat src = randomMat(17, 30, CV_8U, 9);
    for (const int kind : {0, 1, 2, 4, 6, 8, 11}) {
        KivROI roi = kindRoi(kind);
        KivImage in = imageOf(src.clone()), res;
        ASSERT_EQ(ops.CompareConst(in, roi, &res, 128, 8), 0);
        cv::Mat mask;
        ASSERT_EQ(KIVNS::KivROIDataConvert().GenMaskImage(src, roi, &mask, 1, 0), 0);
        cv::Mat marked = src.clone();
        marked.setTo(255, src >= 128);
        EXPECT_TRUE(sameMat(res.Mat(), underMask(src, marked, mask))) << "kind " << kind;
        // Runs after res is complete, since it overwrites its own source; the result in place has
        // to match the separate one.
        ASSERT_EQ(ops.CompareConst(in, roi, &in, 128, 8), 0);
        EXPECT_TRUE(sameMat(in.Mat(), res.Mat())) << "kind " << kind;
    }
}

} // namespace

// An output that already fits is written in place; one that an earlier
// result still shares gets a new buffer, so that result stays as it was.
TEST(Compare, FittingOutputIsReusedUnlessAnotherHolderSharesIt)
{
    KivImage a = imageOf(randomMat(8, 8, CV_8U, 1)), b = imageOf(randomMat(8, 8, CV_8U, 2)), out;
    KivImageOperation ops;
    ASSERT_EQ(ops.Compare(a, b, &out, 1), 0);
    // A bare address on purpose: a cv::Mat kept here would share the buffer, and the next call
    // would then have to allocate a new one.
    const uchar* first = out.Mat().data;
    ASSERT_EQ(ops.Compare(b, a, &out, 1), 0);
    EXPECT_EQ(out.Mat().data, first);

    // This header is the second holder that forces a new buffer. The clone below it has pixels of
    // its own, so it can show whether the shared ones were written to.
    const cv::Mat kept = out.Mat();
    const cv::Mat keptCopy = kept.clone();
    ASSERT_EQ(ops.Compare(a, b, &out, 1), 0);
    EXPECT_NE(out.Mat().data, kept.data);
    EXPECT_TRUE(sameMat(kept, keptCopy));
}
