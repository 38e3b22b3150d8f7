// Range images in MRI, ECD and SRT files.
#include "FileIoTestUtil.h"
#include "LZF.h"
#include "LogCapture.h"
#include "RangeImageTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace fiotest;
using kivtest::LogCapture;
using rangetest::makeImage;

namespace {

// Builds the expected MRI file by hand: a 160-byte header, the heights as one LZF stream, then
// four zero bytes. INT32_MIN for packedOverride means the true packed length is written; another
// value replaces that field only. cut drops bytes from the end without changing the header, so the
// header then promises more than the file holds.
std::string mriFile(int32_t cols, int32_t rows, const std::vector<double>& heights, int32_t packedOverride = INT32_MIN,
                    size_t cut = 0)
{
    // Twice the raw size plus 16 leaves room for data that LZF cannot shrink, where the control
    // bytes make the output longer than the input.
    std::string packed(heights.size() * 8 * 2 + 16, '\0');
    const unsigned n = LZF::compress(heights.data(), static_cast<unsigned>(heights.size() * 8), &packed[0],
                                     static_cast<unsigned>(packed.size()));
    packed.resize(n);
    std::string f(160, '\0');
    auto put32 = [&](size_t at, int32_t v) { std::memcpy(&f[at], &v, 4); };
    auto putD = [&](size_t at, double v) { std::memcpy(&f[at], &v, 8); };
    put32(0, 1);
    put32(4, cols);
    put32(8, rows);
    putD(12, 0.05);
    putD(20, 0.1);
    // The 4 by 4 matrix of doubles fills bytes 28 to 155. A step of 40 bytes is five doubles,
    // which lands on the diagonal; the rest stays 0.
    for (int i = 0; i < 4; ++i)
        putD(28 + 40 * i, 1.0);
    put32(156, packedOverride != INT32_MIN ? packedOverride : static_cast<int32_t>(n));
    f += packed;
    f += std::string(4, '\0');
    return cut != 0 ? f.substr(0, f.size() - cut) : f;
}

} // namespace

TEST(RangeMri, WriterFixtureAndRoundTripPerDepth)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img;
    // 1500 * 0.001 gives the height 1.5, and 0 is the missing marker of a 16-bit unsigned image,
    // stored as -DBL_MAX.
    img.Mat() = (cv::Mat_<uint16_t>(1, 2) << 1500, 0);
    img.SetInfo(0.001, 0.0, 0.05, 0.0, 0.1, 0.0);
    KivVar path(dir.file("a.mri").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    const std::string bytes = kivtest::readFileBytes(dir.file("a.mri"));
    EXPECT_EQ(bytes, mriFile(2, 1, {1.5, -DBL_MAX}));
    // The identity matrix after the resolutions.
    double m[16];
    std::memcpy(m, bytes.data() + 28, sizeof m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0) << i;

    // The file stores finished heights, not samples, so an image of any depth comes back as CV_64F
    // with Z resolution 1 and Z offset 0. The first sample, 10, returns as (10 - 2) * 0.5 = 4.
    for (int depth = 0; depth <= 6; ++depth) {
        KivRangeImage src = makeImage(depth);
        // The file keeps no X or Y offset.
        src.SetInfo(0.5, 2.0, 0.25, 0.0, 0.125, 0.0);
        KivVar p(dir.file("r" + std::to_string(depth) + ".mri").c_str());
        ASSERT_EQ(op.Save(src, p, false, 0), 0) << depth;
        KivRangeImage back;
        ASSERT_EQ(op.Load(&back, p, false), 0) << depth;
        ASSERT_EQ(back.Mat().type(), CV_64F);
        EXPECT_EQ(back.ResolutionX(), 0.25);
        EXPECT_EQ(back.ResolutionY(), 0.125);
        EXPECT_EQ(back.ResolutionZ(), 1.0);
        EXPECT_EQ(back.OffsetZ(), 0.0);
        EXPECT_EQ(back.OffsetX(), 0.0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                const double expect =
                    r == 1 && c == 2 ? -DBL_MAX : (static_cast<double>(src.GetValue(r, c)) - 2.0) * 0.5;
                EXPECT_EQ(back.Mat().at<double>(r, c), expect) << depth;
            }
    }
}

TEST(RangeMri, ImagesOfManyPackedPiecesStayOneLzfStream)
{
    // Over 2 MB of heights: packed in several pieces, the body must still
    // decode as one stream by any LZF decoder.
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img;
    // 400 * 700 doubles take 2,240,000 bytes.
    img.Mat().create(400, 700, CV_32F);
    // Quarter steps are exact in both float and double, and the calibration below has scale 1 and
    // offset 0, so heights can be compared for equality. Markers recur through the whole image, so
    // they fall in early and late parts of the body alike.
    for (int r = 0; r < 400; ++r)
        for (int c = 0; c < 700; ++c)
            img.Mat().at<float>(r, c) = (r * 7 + c) % 97 == 0 ? -FLT_MAX : static_cast<float>((r * 31 + c * 17) % 1009) * 0.25f;
    img.SetInfo(1.0, 0.0, 0.05, 0.0, 0.1, 0.0);
    KivVar path(dir.file("big.mri").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    const std::string bytes = kivtest::readFileBytes(dir.file("big.mri"));
    ASSERT_GT(bytes.size(), 164u);
    int32_t packed = 0;
    std::memcpy(&packed, bytes.data() + 156, 4);
    // Header, packed body and the four closing bytes must account for the whole file, so the
    // length at byte 156 has to be the sum over all pieces.
    ASSERT_EQ(bytes.size(), 160u + static_cast<size_t>(packed) + 4u);
    std::vector<double> heights(400 * 700);
    // One call decodes the whole body without the MRI reader. A piece whose back references or
    // length did not fit the joined stream would show up here even if Load could read it.
    ASSERT_EQ(LZF::decompress(bytes.data() + 160, static_cast<unsigned>(packed), heights.data(),
                              static_cast<unsigned>(heights.size() * 8)),
              heights.size() * 8);
    KivRangeImage back;
    ASSERT_EQ(op.Load(&back, path, false), 0);
    for (int r = 0; r < 400; ++r)
        for (int c = 0; c < 700; ++c) {
            const float v = img.Mat().at<float>(r, c);
            const double expect = v == -FLT_MAX ? -DBL_MAX : static_cast<double>(v);
            ASSERT_EQ(heights[static_cast<size_t>(r) * 700 + c], expect) << r << " " << c;
            ASSERT_EQ(back.Mat().at<double>(r, c), expect) << r << " " << c;
        }
}

TEST(RangeMri, StoredFloatMarkerAndMalformedFiles)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string f = dir.file("m.mri");
    KivVar path(f.c_str());
    // The first height is FLT_MAX widened to double. The reader takes it as a missing sample as
    // well and turns it into the -DBL_MAX marker of a CV_64F image.
    kivtest::writeFileBytes(f, mriFile(2, 1, {3.4028234663852886e38, 2.5}));
    KivRangeImage img;
    ASSERT_EQ(op.Load(&img, path, false), 0);
    EXPECT_EQ(img.Mat().at<double>(0, 0), -DBL_MAX);
    EXPECT_EQ(img.Mat().at<double>(0, 1), 2.5);

    const std::vector<double> four{1, 2, 3, 4};
    // The cases cover a file one byte short of the header, packed lengths that are zero, negative
    // or beyond the file, and unusable sizes. Four heights decode to 32 bytes, so both a 3 by 2
    // grid (48 bytes) and a 2 by 1 grid (16 bytes) must be refused. Cutting 8 bytes removes the
    // tail and four bytes of the body. In the last case 4e18 samples of 8 bytes exceed 64 bits.
    const struct {
        std::string bytes;
        long code;
    } cases[] = {
        {"", 30603103},
        {mriFile(2, 2, four).substr(0, 159), 30603103},
        {mriFile(2, 2, four, 0), 30603103},
        {mriFile(2, 2, four, 100000), 30603103},
        {mriFile(2, 2, four, -5), 30603103},
        {mriFile(0, 2, four), 30603103},
        {mriFile(2, -2, four), 30603103},
        {mriFile(3, 2, four), 30603103},
        {mriFile(2, 1, four), 30603103},
        {mriFile(2, 2, four, INT32_MIN, 8), 30603103},
        {mriFile(2000000000, 2000000000, four), 30603103},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        kivtest::writeFileBytes(f, cases[i].bytes);
        // The image is filled before the load so that a failure can be seen to leave it alone: a
        // reader that wrote to it early would change the depth or the resolution.
        KivRangeImage kept = makeImage(CV_8U);
        EXPECT_EQ(op.Load(&kept, path, false), cases[i].code) << i;
        EXPECT_EQ(kept.Mat().type(), CV_8U) << i;
        EXPECT_EQ(kept.ResolutionX(), 0.25) << i;
    }
}

namespace {

// Builds an ECD file: a 10240-byte header followed by one 32-bit integer per sample, in steps of
// 0.00001. The two resolutions start at byte 12 directly after the sizes, or with aligned set at
// byte 16, a multiple of 8, which leaves bytes 12 to 15 zero.
std::string ecdFile(int32_t cols, int32_t rows, double resX, double resY, const std::vector<int32_t>& words,
                    bool aligned = false)
{
    std::string f(10240, '\0');
    const uint32_t magic = 0x01346473;
    std::memcpy(&f[0], &magic, 4);
    std::memcpy(&f[4], &cols, 4);
    std::memcpy(&f[8], &rows, 4);
    std::memcpy(&f[aligned ? 16 : 12], &resX, 8);
    std::memcpy(&f[aligned ? 24 : 20], &resY, 8);
    f.append(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    return f;
}

} // namespace

TEST(RangeEcd, WriterFixtureAndRoundTripPerDepth)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    LogCapture log;
    KivRangeImage img;
    // 1.2345678 becomes 123456, and -0.000019 is -1.9 steps, cut to -1 where rounding would give
    // -2. The missing sample is stored as -1000000000.
    img.Mat() = (cv::Mat_<float>(1, 3) << 1.2345678f, -FLT_MAX, -0.000019f);
    img.SetInfo(1.0, 0.0, 0.05, 0.0, 0.1, 0.0);
    KivVar path(dir.file("a.ecd").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    // Five decimals kept, the rest cut toward zero.
    EXPECT_EQ(kivtest::readFileBytes(dir.file("a.ecd")), ecdFile(3, 1, 0.05, 0.1, {123456, -1000000000, -1}));
    KivRangeImage back;
    // The 0.001 passed here does not scale the result: the height is still 123456 * 0.00001 and
    // the Z resolution comes back as 1.
    ASSERT_EQ(op.Load(&back, path, 0.0, 0.0, 0.001), 0);
    EXPECT_EQ(back.ResolutionX(), 0.05);
    EXPECT_EQ(back.ResolutionY(), 0.1);
    EXPECT_EQ(back.ResolutionZ(), 1.0);
    EXPECT_EQ(back.GetParaValue(4).D(), 1.0);
    EXPECT_EQ(back.Mat().at<float>(0, 0), static_cast<float>(123456 * 1e-5));
    EXPECT_EQ(back.Mat().at<float>(0, 1), -FLT_MAX);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067", "end Save 1184", "start Load 734",
                                                     "end Load 804"}));

    for (int depth = 0; depth <= 6; ++depth) {
        KivRangeImage src = makeImage(depth);
        // The file keeps no X or Y offset.
        src.SetInfo(0.5, 2.0, 0.25, 0.0, 0.125, 0.0);
        KivVar p(dir.file("r" + std::to_string(depth) + ".ecd").c_str());
        ASSERT_EQ(op.Save(src, p, false, 0), 0) << depth;
        // Twelve samples of four bytes follow the header, whatever the source depth.
        EXPECT_EQ(kivtest::readFileBytes(dir.file("r" + std::to_string(depth) + ".ecd")).size(), 10240u + 48u);
        KivRangeImage loaded;
        ASSERT_EQ(op.Load(&loaded, p, 0, 0, 1), 0) << depth;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                // These heights are multiples of 0.5, so cutting to five decimals loses nothing.
                // Sample 11 gives 4.5, stored as 450000.
                const float expect = r == 1 && c == 2 ? -FLT_MAX : static_cast<float>((10 + r * 4 + c - 2.0) * 0.5);
                EXPECT_EQ(loaded.Mat().at<float>(r, c), expect) << depth;
            }
    }
}

TEST(RangeEcd, RefusalsAndMalformedFiles)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivVar path(dir.file("a.ecd").c_str());
    // Heights beyond the stored unit, and parameter-model images, leave no file.
    KivRangeImage high;
    // 30000 would need 3,000,000,000 steps, more than the 2,147,483,647 a signed 32-bit integer
    // can hold. One such height refuses the whole save, although 1.0 beside it would fit.
    high.Mat() = (cv::Mat_<float>(1, 2) << 1.0f, 30000.0f);
    EXPECT_EQ(op.Save(high, path, false, 0), 30603214);
    KivRangeImage model = makeImage(CV_8U);
    model.SetType(1);
    KivVarArray pars;
    for (double v : {1.0, 1.0, 1.0, 1.0})
        pars.Append(KivVar(v));
    model.SetInfo(pars);
    EXPECT_EQ(op.Save(model, path, false, 0), 11100029);
    EXPECT_FALSE(kivtest::fileExists(dir.file("a.ecd")));
    // A NaN is not refused: it is stored as a missing sample and loads as -FLT_MAX.
    KivRangeImage nan;
    nan.Mat() = (cv::Mat_<double>(1, 1) << std::nan(""));
    ASSERT_EQ(op.Save(nan, path, false, 0), 0);
    KivRangeImage back;
    ASSERT_EQ(op.Load(&back, path, 0, 0, 1), 0);
    EXPECT_EQ(back.Mat().at<float>(0, 0), -FLT_MAX);

    const std::string f = dir.file("a.ecd");
    // The aligned layout is taken when the packed one is implausible.
    kivtest::writeFileBytes(f, ecdFile(2, 1, 0.05, 0.1, {100000, 200000}, true));
    KivRangeImage aligned;
    ASSERT_EQ(op.Load(&aligned, path, 0, 0, 1), 0);
    EXPECT_EQ(aligned.ResolutionX(), 0.05);
    EXPECT_EQ(aligned.ResolutionY(), 0.1);
    EXPECT_EQ(aligned.Mat().at<float>(0, 1), 2.0f);

    // Sizes that are not positive or do not fit the data give 30603103; a 2 by 2 grid, for
    // example, needs four words and finds three. When the grid fits but the X resolution is 2000
    // or -1, the code is 30603104.
    const struct {
        std::string bytes;
        long code;
    } cases[] = {
        {"", 30603103},
        {ecdFile(2, 1, 0.05, 0.1, {}).substr(0, 10000), 30603103},
        {ecdFile(0, 1, 0.05, 0.1, {1}), 30603103},
        {ecdFile(2, -1, 0.05, 0.1, {1, 2}), 30603103},
        {ecdFile(2, 2, 0.05, 0.1, {1, 2, 3}), 30603103},
        {ecdFile(2000000000, 2000000000, 0.05, 0.1, {1}), 30603103},
        {ecdFile(2, 1, 2000, 0.1, {1, 2}), 30603104},
        {ecdFile(2, 1, -1, 0.1, {1, 2}), 30603104},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        kivtest::writeFileBytes(f, cases[i].bytes);
        KivRangeImage kept = makeImage(CV_8U);
        EXPECT_EQ(op.Load(&kept, path, 0, 0, 1), cases[i].code) << i;
        EXPECT_EQ(kept.Mat().type(), CV_8U) << i;
        EXPECT_EQ(kept.ResolutionZ(), 0.5) << i;
    }
    // A path with no file has its own code, apart from those for bad content.
    KivVar missing(dir.file("none.ecd").c_str());
    KivRangeImage img;
    EXPECT_EQ(op.Load(&img, missing, 0, 0, 1), 30603102);
}

// Bytes that are no ECD file are unusable content, whatever their head's
// resolutions read as: the grid they name does not fit the file.
TEST(RangeEcd, RandomBytesAreUnusableContent)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivVar path(dir.file("r.ecd").c_str());
    // The fixed seed gives the same bytes on every run, so the size and round printed on a failure
    // are enough to repeat it.
    cv::RNG rng(6);
    // The first two sizes are a bare header and a header with a single word. The grid has to be
    // checked before the resolutions, or random ones would give 30603104 instead.
    for (int size : {10240, 10244, 20000, 65536, 1 << 20}) {
        for (int k = 0; k < 20; ++k) {
            std::string bytes(static_cast<size_t>(size), '\0');
            for (char& b : bytes)
                b = static_cast<char>(rng.uniform(0, 256));
            kivtest::writeFileBytes(dir.file("r.ecd"), bytes);
            KivRangeImage img;
            EXPECT_EQ(op.Load(&img, path, 0, 0, 1), 30603103) << size << " " << k;
        }
    }
}

namespace {

// FLT_MAX as a double. Version 2 files hold doubles, so the marker has to be written in exactly
// this value to be recognised.
double kFloatMarkerForTest()
{
    return 3.4028234663852886e38;
}

// A header of the given version up to and including N, then the payload.
std::string srtOld(int version, int depth, int width, int height, const std::string& payload)
{
    std::string f;
    auto i32 = [&](int32_t v) { f.append(reinterpret_cast<const char*>(&v), 4); };
    auto f64 = [&](double v) { f.append(reinterpret_cast<const char*>(&v), 8); };
    i32(version);
    // Version 2 has no depth field, so everything after it sits four bytes earlier: the width is
    // at byte 4 instead of 8.
    if (version != 2)
        i32(depth);
    i32(width);
    i32(height);
    for (double v : {0.5, 0.25, 0.125, 1.0, 2.0, 3.0})
        f64(v);
    i32(1);
    i32(static_cast<int32_t>(payload.size()));
    f += payload;
    i32(0);
    return f;
}

// An LZF stream of literal runs.
std::string lzfLiterals(const std::string& raw)
{
    std::string out;
    for (size_t i = 0; i < raw.size(); i += 32) {
        const size_t n = std::min<size_t>(32, raw.size() - i);
        // In LZF a control byte below 32 announces a literal run one longer than its value, which
        // is why runs stop at 32 bytes. Three raw bytes become 02 followed by those bytes.
        out += static_cast<char>(n - 1);
        out += raw.substr(i, n);
    }
    return out;
}

} // namespace

TEST(RangeSrt, HeaderFixtureAndRoundTripsPerDepthAndMode)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img = makeImage(CV_32F, 3, 4);
    KivVar path(dir.file("a.srt").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    const std::string bytes = kivtest::readFileBytes(dir.file("a.srt"));
    ASSERT_GT(bytes.size(), 116u);
    int32_t ints[4];
    std::memcpy(ints, bytes.data(), 16);
    // The header starts with version 5, then the depth (5 is CV_32F), the width and the height.
    EXPECT_EQ(ints[0], 5);
    EXPECT_EQ(ints[1], 5);
    EXPECT_EQ(ints[2], 4);
    EXPECT_EQ(ints[3], 3);
    double cal[6];
    std::memcpy(cal, bytes.data() + 16, 48);
    // The file keeps the resolutions in the order X, Y, Z and then the offsets, while SetInfo
    // takes resolution and offset in pairs starting with Z.
    EXPECT_EQ(cal[0], 0.25);
    EXPECT_EQ(cal[1], 0.125);
    EXPECT_EQ(cal[2], 0.5);
    EXPECT_EQ(cal[5], 2.0);
    int32_t tail[3];
    // These three integers are the image type, the packing mode and the packed length. The body
    // starts at byte 112, and with no colours saved four bytes follow it.
    std::memcpy(tail, bytes.data() + 100, 12);
    EXPECT_EQ(tail[0], 0);
    EXPECT_EQ(tail[1], 0);
    EXPECT_EQ(bytes.size(), 112u + static_cast<uint32_t>(tail[2]) + 4u);

    for (int depth = 0; depth <= 6; ++depth)
        for (int mode = 0; mode <= 2; ++mode) {
            // 30 by 31 is large enough for mode 2, which refuses the 20 by 40 image of the next
            // test. Values above the range of the 8-bit depths saturate, which does no harm since
            // the loaded image is compared with this one and not with a formula.
            KivRangeImage src = makeImage(depth, 30, 31);
            src.SetType(1);
            KivVarArray pars;
            for (double v : {320.0, 240.0, 0.002, 0.003})
                pars.Append(KivVar(v));
            src.SetInfo(pars);
            ASSERT_TRUE(src.SetColorSize(31, 30, 3));
            src.ColorMat().row(4).setTo(cv::Scalar(1, 2, 3));
            const std::string name = dir.file("r" + std::to_string(depth) + std::to_string(mode) + ".srt");
            KivVar p(name.c_str());
            ASSERT_EQ(op.Save(src, p, true, mode), 0) << depth << mode;
            KivRangeImage back;
            ASSERT_EQ(op.Load(&back, p, true), 0) << depth << mode;
            EXPECT_EQ(back.Mat().type(), depth);
            // Unlike MRI and ECD, SRT keeps the raw samples, so depth, calibration and the missing
            // marker return unchanged. A largest difference of 0 means every sample is equal.
            EXPECT_EQ(cv::norm(back.Mat(), src.Mat(), cv::NORM_INF), 0);
            EXPECT_EQ(back.Type(), 1);
            EXPECT_EQ(back.GetParaValue(3).D(), 0.003);
            EXPECT_EQ(back.ResolutionY(), 0.125);
            EXPECT_EQ(back.OffsetZ(), 2.0);
            ASSERT_EQ(back.ColorMat().rows, 30);
            EXPECT_EQ(cv::norm(back.ColorMat(), src.ColorMat(), cv::NORM_INF), 0);
            // The same file loaded without asking for colours must give none, although it contains
            // them.
            KivRangeImage noColours;
            ASSERT_EQ(op.Load(&noColours, p, false), 0);
            EXPECT_TRUE(noColours.ColorMat().empty());
        }
}

TEST(RangeSrt, RefusalsLeaveNoFile)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    LogCapture log;
    KivVar path(dir.file("a.srt").c_str());
    KivRangeImage small = makeImage(CV_16U, 20, 40);
    EXPECT_EQ(op.Save(small, path, false, 2), 30603245);
    // This refusal leaves no end line in the log, while the unknown modes below log both start and
    // end. take() also empties the log, so the next check sees only the two later saves.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067"}));
    EXPECT_EQ(op.Save(small, path, false, 3), 30603242);
    EXPECT_EQ(op.Save(small, path, false, -1), 30603242);
    EXPECT_FALSE(kivtest::fileExists(dir.file("a.srt")));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067", "end Save 1184", "start Save 1067",
                                                     "end Save 1184"}));
    // 900 samples are accepted where 800 were not, so the refusal above comes from the image and
    // not from mode 2 itself.
    KivRangeImage enough = makeImage(CV_16U, 30, 30);
    EXPECT_EQ(op.Save(enough, path, false, 2), 0);
}

TEST(RangeSrt, OlderVersionsAndMalformedFiles)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string f = dir.file("o.srt");
    KivVar path(f.c_str());
    // Version 2: doubles, the largest float marks a missing sample.
    std::string raw(16, '\0');
    const double two[2] = {kFloatMarkerForTest(), 1.5};
    std::memcpy(&raw[0], two, 16);
    for (int version : {2, 1}) {
        // Version 1 whose field in the height place of version 3 (here the
        // low half of the X resolution 0.5) is 0 reads as version 2.
        std::string b = srtOld(2, 0, 2, 1, lzfLiterals(raw));
        b[0] = static_cast<char>(version);
        kivtest::writeFileBytes(f, b);
        KivRangeImage img;
        // The type is set to 1 beforehand to prove that loading an old file, which has no type
        // field, puts it back to 0.
        img.SetType(1);
        ASSERT_EQ(op.Load(&img, path, false), 0) << version;
        ASSERT_EQ(img.Mat().type(), CV_64F);
        EXPECT_EQ(img.Mat().at<double>(0, 0), -DBL_MAX);
        EXPECT_EQ(img.Mat().at<double>(0, 1), 1.5);
        EXPECT_EQ(img.Type(), 0);
        // The Z offset is the last of the six calibration doubles that srtOld writes.
        EXPECT_EQ(img.OffsetZ(), 3.0);
    }
    // Version 3: its depth, LZF.
    kivtest::writeFileBytes(f, srtOld(3, CV_8U, 3, 1, lzfLiterals("\x01\x02\x03")));
    KivRangeImage v3;
    ASSERT_EQ(op.Load(&v3, path, false), 0);
    EXPECT_EQ(v3.Mat().type(), CV_8U);
    EXPECT_EQ(v3.Mat().at<uint8_t>(0, 2), 3);

    // A type-1 file with a parameter not above 0.
    KivRangeImage model = makeImage(CV_8U);
    model.SetType(1);
    KivVarArray pars;
    for (double v : {1.0, 1.0, 1.0, 1.0})
        pars.Append(KivVar(v));
    model.SetInfo(pars);
    const std::string good = dir.file("g.srt");
    KivVar goodPath(good.c_str());
    ASSERT_EQ(op.Save(model, goodPath, false, 0), 0);
    std::string typeOne = kivtest::readFileBytes(good);
    const double zero = 0.0;
    // Byte 84 is the start of one of the four model parameters; only this field differs from a
    // valid file.
    std::memcpy(&typeOne[84], &zero, 8);
    // This has to be read before the next save, which writes a mode 1 file over the same path.
    const std::string intact = kivtest::readFileBytes(good);
    ASSERT_EQ(op.Save(model, goodPath, false, 1), 0);
    std::string zstdHuge = kivtest::readFileBytes(good);
    // A height of 1048576 goes into the mode 1 file while its body still holds three rows, so the
    // size claimed by the header has to be checked against what the body can give.
    const int32_t tall = 1 << 20;
    std::memcpy(&zstdHuge[12], &tall, 4);
    // Works on a copy of the intact file, so each case below differs from a valid file in one
    // 32-bit field.
    auto patched = [&](size_t at, int32_t v) {
        std::string b = intact;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // The patched offsets are 0 version, 4 depth, 8 width, 12 height, 100 type, 104 mode and 108
    // packed length. Width 5 needs 15 samples where the body holds 12 and gives 30603243, while an
    // enormous width gives 30603103. An unknown mode gives the same code as on saving. Cutting six
    // bytes takes the four closing bytes and two of the body.
    const struct {
        std::string bytes;
        long code;
    } cases[] = {
        {"", 30603103},
        {"\x05\0\0", 30603103},
        {typeOne, 30603104},
        {patched(100, 2), 30603104},
        {patched(0, 6), 30603103},
        {patched(0, 0), 30603103},
        {patched(4, 7), 30603103},
        {patched(104, 3), 30603242},
        {patched(108, 0), 30603103},
        {patched(108, 100000), 30603103},
        {patched(8, 5), 30603243},
        {patched(12, -3), 30603103},
        {patched(8, 1 << 20), 30603103},
        {patched(12, 1 << 20), 30603103},
        {zstdHuge, 30603103},
        {intact.substr(0, intact.size() - 6), 30603103},
        {srtOld(3, CV_8U, 4, 1, lzfLiterals("\x01\x02\x03")), 30603103},
        {srtOld(3, CV_8U, 3, 1, std::string()), 30603103},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        kivtest::writeFileBytes(f, cases[i].bytes);
        // CV_16U differs from the depth of the files in the table, so a load that replaced the
        // image before failing would be noticed.
        KivRangeImage kept = makeImage(CV_16U);
        EXPECT_EQ(op.Load(&kept, path, true), cases[i].code) << i;
        EXPECT_EQ(kept.Mat().type(), CV_16U) << i;
        EXPECT_EQ(kept.ResolutionZ(), 0.5) << i;
    }
}
