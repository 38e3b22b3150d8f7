// Outputs written past the caches: the streamed kernels give OpenCV's
// samples over any band of rows, whatever the alignment of the rows, in
// place too; and the operations whose images are large enough to stream
// give the same results as the plain kernels.
#include "ArithmeticKernels.h"
#include "ImageOpsTestUtil.h"
#include "KivImageOperation.h"
#include "RowSplit.h"
#include "StreamKernels.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace imgtest;
using KIVNS::KivImageOperation;
using tbbup::BandOp;

namespace {

struct OpCase {
    const char* name;
    BandOp op;
    std::function<void(const cv::Mat&, const cv::Mat&, cv::Mat&)> reference;
};

const std::vector<OpCase>& opCases()
{
    static const std::vector<OpCase> cases = {
        {"And", BandOp::And, [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::bitwise_and(a, b, d); }},
        {"Or", BandOp::Or, [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::bitwise_or(a, b, d); }},
        {"Xor", BandOp::Xor, [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::bitwise_xor(a, b, d); }},
        {"Not", BandOp::Not, [](const cv::Mat& a, const cv::Mat&, cv::Mat& d) { cv::bitwise_not(a, d); }},
        {"AddSat", BandOp::AddSat, [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::add(a, b, d); }},
        {"SubSat", BandOp::SubSat, [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::subtract(a, b, d); }},
        {"Max", BandOp::Max, [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::max(a, b, d); }},
        {"Min", BandOp::Min, [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::min(a, b, d); }},
        {"AbsDiff", BandOp::AbsDiff, [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::absdiff(a, b, d); }},
    };
    return cases;
}

const OpCase& caseOf(BandOp op)
{
    for (const OpCase& c : opCases()) {
        if (c.op == op)
            return c;
    }
    throw std::logic_error("no case for the operation");
}

void streamBand(BandOp op, const cv::Mat& a, const cv::Mat& b, cv::Mat& d, int first, int end)
{
    if (a.depth() == CV_8U)
        tbbup::streamBand<unsigned char>(op, a, b, d, first, end);
    else
        tbbup::streamBand<unsigned short>(op, a, b, d, first, end);
}

// Images as the kernels meet them: rows without gaps, rows inside a wider
// image at an odd column (no row starts on a 64-byte line), rows shorter
// than one vector, and colour samples.
struct Shape {
    const char* name;
    int rows;
    int cols;
    int channels;
    int parentCols; // 0: the image is its own buffer
    int left;
};

const Shape kShapes[] = {
    {"gapless", 37, 61, 1, 0, 0},
    {"inside a wider image", 29, 45, 1, 64, 3},
    {"rows of 5 samples", 11, 5, 1, 9, 1},
    {"colour", 17, 23, 3, 0, 0},
};

cv::Mat shaped(const Shape& s, int depth, uint64_t seed)
{
    const int type = CV_MAKETYPE(depth, s.channels);
    if (s.parentCols == 0)
        return randomMat(s.rows, s.cols, type, seed);
    return randomMat(s.rows, s.parentCols, type, seed)(cv::Rect(s.left, 0, s.cols, s.rows));
}

class StreamedBands : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!tbbup::avx512bwActive())
            GTEST_SKIP() << "the streamed kernels need AVX-512BW";
    }
};

TEST_P(StreamedBands, GiveOpenCVsSamplesOnTheBandOnly)
{
    const int depth = GetParam();
    for (const Shape& shape : kShapes) {
        const cv::Mat a = shaped(shape, depth, 1);
        const cv::Mat b = shaped(shape, depth, 2);
        for (const OpCase& c : opCases()) {
            SCOPED_TRACE(std::string(shape.name) + " " + c.name);
            cv::Mat expected;
            c.reference(a, b, expected);
            // The whole image, then a band of rows between untouched ones.
            cv::Mat whole = shaped(shape, depth, 3);
            streamBand(c.op, a, b, whole, 0, a.rows);
            EXPECT_TRUE(sameMat(whole, expected));

            cv::Mat band = shaped(shape, depth, 4);
            const cv::Mat before = band.clone();
            const int first = 2, end = a.rows - 3;
            streamBand(c.op, a, b, band, first, end);
            EXPECT_TRUE(sameMat(band.rowRange(first, end), expected.rowRange(first, end)));
            EXPECT_TRUE(sameMat(band.rowRange(0, first), before.rowRange(0, first)));
            EXPECT_TRUE(sameMat(band.rowRange(end, a.rows), before.rowRange(end, a.rows)));
        }
    }
}

// Against a constant: the constant's lanes hold it in every sample, and only
// the band's rows change.
TEST_P(StreamedBands, ConstantFormsGiveOpenCVsSamplesOnTheBandOnly)
{
    const int depth = GetParam();
    const int constant = depth == CV_8U ? 100 : 40000;
    for (const Shape& shape : kShapes) {
        const cv::Mat a = shaped(shape, depth, 1);
        const cv::Mat b(a.size(), a.type(), cv::Scalar::all(constant));
        for (const BandOp op : {BandOp::Max, BandOp::Min, BandOp::AbsDiff}) {
            const OpCase& c = caseOf(op);
            SCOPED_TRACE(std::string(shape.name) + " " + c.name);
            cv::Mat expected;
            c.reference(a, b, expected);
            cv::Mat band = shaped(shape, depth, 4);
            const cv::Mat before = band.clone();
            const int first = 1, end = a.rows - 2;
            if (depth == CV_8U)
                tbbup::streamConstBand<unsigned char>(op, a, static_cast<unsigned char>(constant), band, first, end);
            else
                tbbup::streamConstBand<unsigned short>(op, a, static_cast<unsigned short>(constant), band, first, end);
            EXPECT_TRUE(sameMat(band.rowRange(first, end), expected.rowRange(first, end)));
            EXPECT_TRUE(sameMat(band.rowRange(0, first), before.rowRange(0, first)));
            EXPECT_TRUE(sameMat(band.rowRange(end, a.rows), before.rowRange(end, a.rows)));
        }
    }
}

TEST_P(StreamedBands, WorkInPlace)
{
    const int depth = GetParam();
    const cv::Mat b = randomMat(19, 131, depth, 6);
    for (const OpCase& c : opCases()) {
        SCOPED_TRACE(c.name);
        const cv::Mat a = randomMat(19, 131, depth, 5);
        cv::Mat expected;
        c.reference(a, b, expected);
        cv::Mat inPlace = a.clone();
        streamBand(c.op, inPlace, b, inPlace, 0, inPlace.rows);
        EXPECT_TRUE(sameMat(inPlace, expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, StreamedBands, ::testing::Values(CV_8U, CV_16U),
                         [](const auto& info) { return info.param == CV_8U ? "8U" : "16U"; });

// The sizes from which calls stream, from the cache the system reports: 3/8
// and 3/4 of it for one image on several threads and on one, a quarter for
// two images, the cache taken as at most 4 MB per core and at least 8 MB,
// 32 MB when unknown.
TEST(StreamThresholds, FollowTheCacheWithinBelievableBounds)
{
    constexpr long kMB = 1 << 20;
    struct Case {
        const char* name;
        long cache;
        long cores;
        long oneImageMB;
        long oneImageSerialMB;
        long twoImagesMB;
    } const cases[] = {
        {"a cache of 4 MB per core", 32 * kMB, 8, 12, 24, 8},
        {"a small cache", 16 * kMB, 6, 6, 12, 4},
        {"a whole host's cache in a virtual machine", 508 * kMB, 8, 12, 24, 8},
        {"a large cache on many cores", 256 * kMB, 64, 96, 192, 64},
        {"unknown", 0, 8, 12, 24, 8},
        {"negative (no such value)", -1, 8, 12, 24, 8},
        {"unknown on two cores", 0, 2, 3, 6, 2},
        {"under the second-level cache's reach", 2 * kMB, 4, 3, 6, 2},
        {"cores unknown", 64 * kMB, -1, 24, 48, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tbbup::StreamThresholds t = tbbup::streamThresholds(c.cache, c.cores);
        EXPECT_EQ(t.oneImage, static_cast<std::size_t>(c.oneImageMB * kMB));
        EXPECT_EQ(t.oneImageSerial, static_cast<std::size_t>(c.oneImageSerialMB * kMB));
        EXPECT_EQ(t.twoImages, static_cast<std::size_t>(c.twoImagesMB * kMB));
    }
}

// 16-bit images whose inputs exceed the streaming size (with an
// odd width, so rows and bands start anywhere in a line): the operations
// give what they give on a small image.
TEST(StreamedOperations, LargeSixteenBitImagesGiveThePlainResults)
{
    const int rows = 1400, cols = 4001;
    const cv::Mat a = randomMat(rows, cols, CV_16U, 7);
    const cv::Mat b = randomMat(rows, cols, CV_16U, 8);
    // Twice these images for one input; a machine with a larger cache
    // streams nothing this small.
    const tbbup::StreamThresholds& t = tbbup::machineStreamThresholds();
    if (2 * a.total() * a.elemSize() < (tbbup::callerThreadOnly() ? t.oneImageSerial : t.oneImage))
        GTEST_SKIP() << "this machine streams only larger images";
    KivImage ka = imageOf(a), kb = imageOf(b), out;
    KivROI whole;
    KivPoint origin;
    KivImageOperation ops;
    cv::Mat expected;

    ASSERT_EQ(ops.Compare(ka, kb, &out, 1), 0);
    expected = a.clone();
    expected.setTo(0, a > b);
    EXPECT_TRUE(sameMat(out.Mat(), expected));

    // One input of twice the size: the value forms stream as well.
    const cv::Mat tall = randomMat(2 * rows, cols, CV_16U, 9);
    KivImage kt = imageOf(tall);
    ASSERT_EQ(ops.CompareConst(kt, whole, &out, 30000, 9), 0);
    expected = tall.clone();
    expected.setTo(255, tall < 30000);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.DifferenceConst(kt, whole, &out, 30000), 0);
    cv::absdiff(tall, cv::Scalar::all(30000), expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));
    ASSERT_EQ(ops.PixelMinConst(kt, whole, &out, 30000), 0);
    cv::min(tall, 30000.0, expected);
    EXPECT_TRUE(sameMat(out.Mat(), expected));

    KivImageArray both;
    both.Append(ka);
    both.Append(kb);
    using Call = std::function<long()>;
    const std::pair<Call, OpCase> pairs[] = {
        {[&] { return ops.PixelMax(both, &out); }, caseOf(BandOp::Max)},
        {[&] { return ops.Add(ka, kb, &out, origin, 0.0, 1.0f, 0.0f); }, caseOf(BandOp::AddSat)},
        {[&] { return ops.BitAnd(ka, kb, &out, origin, 0.0); }, caseOf(BandOp::And)},
        {[&] { return ops.Difference(ka, kb, &out); }, caseOf(BandOp::AbsDiff)},
    };
    for (const auto& [call, reference] : pairs) {
        SCOPED_TRACE(reference.name);
        ASSERT_EQ(call(), 0);
        reference.reference(a, b, expected);
        EXPECT_TRUE(sameMat(out.Mat(), expected));
    }
}

} // namespace
