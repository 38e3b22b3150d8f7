// The JPEG XR codec drivers, and files exchanged with the JPEG XR reference
// tools (JxrEncApp, JxrDecApp).
#include "FileIoTestUtil.h"
#include "JxrCodec.h"
#include "JxrTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace fiotest;
using namespace jxrtest;

namespace {

// The float samples of a TIFF written by the reference decoder.
cv::Mat readFloatTiff(const std::string& path)
{
    // An unreadable file, a sample layout the code below doesn't take, or a failed row gives an
    // empty matrix. Its type is CV_8U, so a caller that asserts a float type stops there.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return {};
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bits = 0, format = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // The defaulted getter fills in the TIFF default when a file omits the tag, for example 1 for
    // the samples per pixel, so a grey file without that tag still reads.
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    cv::Mat out;
    // CV_32FC(spp) covers one to four channels here, so a matrix row holds w * spp * 4 bytes, the
    // length of a scanline of interleaved floats, and TIFFReadScanline can write straight into it.
    if (bits == 32 && format == SAMPLEFORMAT_IEEEFP && spp >= 1 && spp <= 4) {
        out.create(static_cast<int>(h), static_cast<int>(w), CV_32FC(spp));
        for (uint32_t r = 0; r < h; ++r) {
            if (TIFFReadScanline(t, out.ptr(static_cast<int>(r)), r) < 0) {
                // Drops the rows read so far, so that a partly read image isn't compared as if it
                // were whole.
                out.release();
                break;
            }
        }
    }
    TIFFClose(t);
    return out;
}

} // namespace

TEST(JxrCodec, ColourFilesDecodeAsBlueGreenRedAndOpaque)
{
    const std::string enc = findTool("JxrEncApp");
    if (enc.empty())
        GTEST_SKIP() << "JxrEncApp is not installed (Debian package libjxr-tools)";
    kivtest::TempDir dir;
    // A 3 x 2 24-bit BMP, rows bottom-up, blue first.
    std::string bmp = std::string("BM") + std::string(52, '\0');
    // The header takes 54 bytes. Each row has 3 pixels of 3 bytes, 9 in all, padded to 12, which
    // makes 54 + 24 = 78 bytes.
    const uint32_t fileSize = 54 + 2 * 12;
    // memcpy is used because fields at offsets such as 2 and 10 aren't aligned for a uint32_t. It
    // writes the host's byte order, which must be little-endian to match the BMP format.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, 3);
    // A positive height marks the rows as stored bottom-up, which the expected pixels below depend
    // on.
    put32(22, 2);
    // The plane count and the bits per pixel are 16-bit fields. Setting the low byte is enough,
    // since the high byte is already zero.
    bmp[26] = 1;
    bmp[28] = 24;
    // Byte b of file row f is 10 * b + 20 * f, and the three padding bytes are 0. In file row 1
    // the pixel at column 1 covers bytes 3 to 5, giving 50, 60, 70. The largest value is 100, so
    // it fits a signed char.
    for (int i = 0; i < 2 * 12; ++i)
        bmp.push_back(static_cast<char>(i % 12 < 9 ? 10 * (i % 12) + 20 * (i / 12) : 0));
    kivtest::writeFileBytes(dir.file("c.bmp"), bmp);
    // Quality 1 encodes without loss, so the pixels below can be compared for equality.
    ASSERT_EQ(runTool(enc, {"-i", dir.file("c.bmp"), "-o", dir.file("c.jxr"), "-q", "1"}), 0);
    int w = 0, h = 0, layout = -1;
    cv::Mat pixels;
    ASSERT_TRUE(kiv3dio::decodeJxr(dir.file("c.jxr"), w, h, layout, pixels));
    // The layout and type are asserted before the pixels are read, because at<cv::Vec4b> is valid
    // just for a four-channel byte matrix.
    ASSERT_EQ(layout, kiv3dio::JxrColour8);
    ASSERT_EQ(pixels.type(), CV_8UC4);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // Top row = the second row of the file; the pixel at column 1.
    EXPECT_EQ(pixels.at<cv::Vec4b>(0, 1), cv::Vec4b(50, 60, 70, 255));
    // The bottom row of the image is the first row of the file, so its first pixel is bytes 0 to
    // 2.
    EXPECT_EQ(pixels.at<cv::Vec4b>(1, 0), cv::Vec4b(0, 10, 20, 255));

    Kiv3DFileOperation op;
    KivRangeImage img;
    KivVar path(dir.file("c.jxr").c_str());
    // The codec decodes this file, but the range loader must turn it down with this code and leave
    // the image without rows.
    EXPECT_EQ(op.Load(&img, path, false), 30603103);
    EXPECT_EQ(img.Height(), 0);
}

TEST(JxrInterop, ReferenceEncoderFilesLoad)
{
    const std::string enc = findTool("JxrEncApp");
    if (enc.empty())
        GTEST_SKIP() << "JxrEncApp is not installed (Debian package libjxr-tools)";
    kivtest::TempDir dir;
    Kiv3DFileOperation op;

    // Points as this library stores them, encoded by the reference tool.
    cv::Mat points(6, 9, CV_32FC4);
    // Coordinates and heights are multiples of 1/8, which floats hold exactly, so the loaded
    // values can be tested with equality. With x = (c - 2) * 0.5 and y = (r + 1) * 0.25, the
    // loader must find resolutions 0.5 and 0.25 and offsets 2 and -1.
    for (int r = 0; r < points.rows; ++r)
        for (int c = 0; c < points.cols; ++c)
            points.at<cv::Vec4f>(r, c) = cv::Vec4f((c - 2) * 0.5f, (r + 1) * 0.25f, 0.125f * (r * 9 + c), FLT_MAX);
    // A point with x, y and z all 0 stands for a sample without a height; on the grid this one
    // would have been at x = 1, y = 1. The point at (0, 0) also has height 0 but a non-zero x and
    // y, so it must stay valid.
    points.at<cv::Vec4f>(3, 4) = cv::Vec4f(0, 0, 0, FLT_MAX);
    writeFloatTiff(dir.file("p.tif"), points);
    ASSERT_EQ(runTool(enc, {"-i", dir.file("p.tif"), "-o", dir.file("p.jxr"), "-c", "28", "-q", "1"}), 0);
    KivRangeImage img;
    KivVar path(dir.file("p.jxr").c_str());
    ASSERT_EQ(op.Load(&img, path, false), 0);
    ASSERT_EQ(img.Height(), 6);
    ASSERT_EQ(img.Width(), 9);
    EXPECT_EQ(img.ResolutionX(), 0.5);
    EXPECT_EQ(img.OffsetX(), 2.0);
    EXPECT_EQ(img.ResolutionY(), 0.25);
    EXPECT_EQ(img.OffsetY(), -1.0);
    // The zeroed point loads as -FLT_MAX, the marker of a missing height, while the other 53 keep
    // their exact heights.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 9; ++c)
            EXPECT_EQ(img.Mat().at<float>(r, c), r == 3 && c == 4 ? -FLT_MAX : 0.125f * (r * 9 + c)) << r << "," << c;

    // Grey float heights.
    const cv::Mat grey = (cv::Mat_<float>(2, 3) << 1.5f, -2.25f, 0.0f, 1000.0f, 7.0f, -0.125f);
    // A grey file has no coordinates to mark a missing sample with, so the 0 among these heights
    // must come back as a plain height. The upper-case extension of the encoded file must be
    // accepted too.
    writeFloatTiff(dir.file("g.tif"), grey);
    ASSERT_EQ(runTool(enc, {"-i", dir.file("g.tif"), "-o", dir.file("g.JXR"), "-c", "8", "-q", "1"}), 0);
    KivRangeImage heights;
    KivVar greyPath(dir.file("g.JXR").c_str());
    ASSERT_EQ(op.Load(&heights, greyPath, false), 0);
    EXPECT_TRUE(sameBits(heights.Mat(), grey));
}

TEST(JxrInterop, ReferenceDecoderReadsOurFiles)
{
    const std::string dec = findTool("JxrDecApp");
    if (dec.empty())
        GTEST_SKIP() << "JxrDecApp is not installed (Debian package libjxr-tools)";
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img = makeGridImage(CV_16S);
    KivVar path(dir.file("o.jxr").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    ASSERT_EQ(runTool(dec, {"-i", dir.file("o.jxr"), "-o", dir.file("o.tif"), "-c", "28"}), 0);
    const cv::Mat theirs = readFloatTiff(dir.file("o.tif"));
    // A failed read gives an empty matrix of another type and stops the test here, before
    // at<cv::Vec4f> reads it.
    ASSERT_EQ(theirs.type(), CV_32FC4);
    int w = 0, h = 0, layout = -1;
    cv::Mat ours;
    ASSERT_TRUE(kiv3dio::decodeJxr(dir.file("o.jxr"), w, h, layout, ours));
    ASSERT_EQ(theirs.size(), ours.size());
    // First the two decoders must agree on all four values of each point. The next loop compares
    // the reference decoder's points with the known grid, so an error that both decoders reproduce
    // from the file would still show.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(theirs.at<cv::Vec4f>(r, c), ours.at<cv::Vec4f>(r, c)) << r << "," << c;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c) {
            const cv::Vec4f p = theirs.at<cv::Vec4f>(r, c);
            // The two samples of the grid image without a height are written as points with x, y
            // and z all 0, so they have no grid position to check.
            if ((r == 1 && c == 2) || (r == 4 && c == 6)) {
                EXPECT_EQ(cv::Vec3f(p[0], p[1], p[2]), cv::Vec3f(0, 0, 0));
                continue;
            }
            // Resolution 0.5 and offset 1.5 put column 0 at x = -0.75; resolution 0.25 and offset
            // -2 put row 0 at y = 0.5. These products are exact in a float, so equality is the
            // right test.
            EXPECT_EQ(p[0], static_cast<float>((c - 1.5) * 0.5));
            EXPECT_EQ(p[1], static_cast<float>((r + 2.0) * 0.25));
            EXPECT_EQ(p[2], expectedHeight(r, c));
        }
}

namespace {

// Points as the range writer stores them: x and y on a grid, a height from
// `height`, the largest float as the fourth value.
template <typename Height>
cv::Mat gridPoints(int rows, int cols, double resolution, double offset, Height height)
{
    // Rows and columns share one resolution and one offset. The products are formed in double and
    // rounded once to float: with 0.0123 and 5, column 0 gets x = -0.0615.
    cv::Mat points(rows, cols, CV_32FC4);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            points.at<cv::Vec4f>(r, c) = cv::Vec4f(static_cast<float>((c - offset) * resolution),
                                                   static_cast<float>((r - offset) * resolution), height(r, c),
                                                   FLT_MAX);
    return points;
}

// The bound the README states for a mantissa of `bits` bits.
double allowedError(float v, int bits)
{
    // The relative part counts from a magnitude of 1/8 up; below that the fixed part is larger.
    // For 191 and 20 bits the bound is 191 * 2^-21, about 9.1e-5. For 22 bits it never falls below
    // 2^-26, about 1.5e-8.
    return std::max(std::ldexp(std::fabs(static_cast<double>(v)), -(bits + 1)), std::ldexp(1.0, -(bits + 4)));
}

} // namespace

namespace {

// Float pixels of many magnitudes and the mantissa the codec keeps of them.
struct MantissaRow {
    const char* name;
    cv::Mat pixels;
    // The mantissa that jxrFloatCoding must choose for these pixels, and the one the error bound
    // is worked out from.
    int bits;
};

std::vector<MantissaRow> mantissaRows()
{
    // Heights between 190.63 and 191.37, so they share one power of two and differ in their lower
    // bits.
    auto smooth = [](int r, int c) { return static_cast<float>(191.0 + 0.37 * std::sin(0.3 * r + 0.17 * c)); };
    cv::Mat tiny = gridPoints(24, 32, 0.0123, 5, [](int r, int c) { return 0.75f + 0.01f * r - 0.02f * c; });
    // Puts 1e-12 and -3e-20 in turn along the diagonal. Both are far below the fixed part of the
    // bound, so coming back as 0 is within it.
    for (int i = 0; i < 24; ++i)
        tiny.at<cv::Vec4f>(i, i)[2] = (i % 2 ? 1e-12f : -3e-20f);
    // Two huge heights among ordinary ones. The mantissa is chosen for the image as a whole, so
    // these two lower it to 16 bits for the other points as well.
    cv::Mat extremes = gridPoints(16, 16, 0.5, 3, smooth);
    extremes.at<cv::Vec4f>(4, 4)[2] = 3e38f;
    extremes.at<cv::Vec4f>(9, 2)[2] = -1e30f;
    cv::Mat grey(20, 30, CV_32F);
    for (int r = 0; r < grey.rows; ++r)
        for (int c = 0; c < grey.cols; ++c)
            grey.at<float>(r, c) = smooth(r, c);
    // The expected bits fall as the largest coded magnitude grows: 22 below 1, 20 at 191 or 600,
    // 19 at a million and 16 at 3e38.
    return {
        {"coordinates below 1", gridPoints(24, 32, 0.0123, 5, [](int r, int c) { return 0.5f + 0.01f * (r - c); }), 22},
        {"heights near 191", gridPoints(48, 64, 0.0123, 2, smooth), 20},
        {"grey heights near 191", grey, 20},
        {"heights near a million", gridPoints(32, 32, 7.5, 0, [](int r, int c) { return 1e6f + 3.0f * r * c; }), 19},
        {"the largest floats", extremes, 16},
        // With 22 bits these overflow the codec and end the process.
        {"opposite signs in large blocks", cv::Mat(96, 96, CV_32FC4, cv::Scalar(600, 600, -600, FLT_MAX)), 20},
        {"values too small to keep", tiny, 22},
    };
}

// How many channels of a pixel count for the mantissa and the comparison. The fourth value of a
// point is left out: it is FLT_MAX and would otherwise outweigh the real coordinates.
int coded(const MantissaRow& row)
{
    return row.pixels.channels() == 1 ? 1 : 3;
}

std::string encoded(const MantissaRow& row)
{
    // The qualified name is needed: inside this namespace the one-argument function hides the one
    // that the using directive brings in.
    return jxrtest::encoded(row.pixels, row.pixels.channels() == 1 ? kiv3dio::JxrElementGreyFloat
                                                          : kiv3dio::JxrElementRgbaFloat);
}

cv::Mat decoded(const std::string& bytes)
{
    int w = 0, h = 0, layout = -1;
    cv::Mat back;
    // EXPECT is used because ASSERT can't return from a function that gives back a matrix. After a
    // failure the caller goes on with whatever is in back, so it has to check the size before
    // reading pixels.
    EXPECT_TRUE(kiv3dio::decodeJxr(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), w, h, layout,
                                   back));
    return back;
}

} // namespace

TEST(JxrCodec, FloatsComeBackWithinTheBoundOfTheirMantissa)
{
    for (const MantissaRow& row : mantissaRows()) {
        SCOPED_TRACE(row.name);
        // Pins the chosen mantissa first, since the bound below is computed from row.bits and not
        // from the coding in use.
        EXPECT_EQ(kiv3dio::jxrFloatCoding(row.pixels.ptr<float>(), row.pixels.total(), row.pixels.channels(),
                                          coded(row))
                      .mantissaBits,
                  row.bits);
        const cv::Mat back = decoded(encoded(row));
        ASSERT_EQ(back.size(), row.pixels.size());
        ASSERT_EQ(back.channels(), row.pixels.channels());
        // From 1 in magnitude up the codec's rounding is known exactly.
        const kiv3dio::JxrFloatCoding coding =
            kiv3dio::jxrFloatCoding(row.pixels.ptr<float>(), row.pixels.total(), row.pixels.channels(), coded(row));
        // Values outside the bound and values unlike the model are counted apart. Each kind prints
        // its first three cases; the totals are tested after the loops, so one bad image doesn't
        // flood the log.
        int outside = 0, unlikeModel = 0;
        for (int r = 0; r < back.rows; ++r) {
            const float* want = row.pixels.ptr<float>(r);
            const float* got = back.ptr<float>(r);
            for (int i = 0; i < back.cols * back.channels(); ++i) {
                // Skips the fourth value of each point, such as i = 3 or 7. In a grey image i % 1
                // is 0, so nothing is skipped.
                if (i % back.channels() >= coded(row))
                    continue;
                // The comparison is written as a negated <= so that a NaN that came back counts as
                // outside; with a plain > it would pass unseen.
                if (!(std::fabs(static_cast<double>(got[i]) - want[i]) <= allowedError(want[i], row.bits)) &&
                    ++outside <= 3)
                    ADD_FAILURE() << r << "," << i << ": " << want[i] << " came back as " << got[i];
                if (std::fabs(want[i]) >= 1.0f && got[i] != kiv3dio::jxrCodedFloat(want[i], coding) &&
                    ++unlikeModel <= 3)
                    ADD_FAILURE() << r << "," << i << ": " << want[i] << " came back as " << got[i] << ", not "
                                  << kiv3dio::jxrCodedFloat(want[i], coding);
            }
        }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(unlikeModel, 0);
    }
}

TEST(JxrInterop, ReferenceDecoderReadsOurFloatsAsWeDo)
{
    const std::string dec = findTool("JxrDecApp");
    if (dec.empty())
        GTEST_SKIP() << "JxrDecApp is not installed (Debian package libjxr-tools)";
    for (const MantissaRow& row : mantissaRows()) {
        SCOPED_TRACE(row.name);
        // The same bytes go to the file for the reference decoder and to our decoder in memory, so
        // a difference can't come from two encodings.
        const std::string bytes = encoded(row);
        // A new folder for each row keeps an f.tif of an earlier row from being taken for the
        // output of this one.
        kivtest::TempDir dir;
        kivtest::writeFileBytes(dir.file("f.jxr"), bytes);
        ASSERT_EQ(runTool(dec, {"-i", dir.file("f.jxr"), "-o", dir.file("f.tif"), "-c", coded(row) == 1 ? "8" : "28"}),
                  0);
        EXPECT_TRUE(sameBits(readFloatTiff(dir.file("f.tif")), decoded(bytes)));
    }
}

namespace {

// Samples without a height placed along the diagonal of a float image.
struct InvalidSamples {
    const char* name;
    // Value i replaces the height at row 7 + 5i and column 9 + 5i; an empty list leaves the image
    // fully valid.
    std::vector<float> values;
};

const InvalidSamples kInvalidSamples[] = {
    {"every sample valid", {}},
    {"one NaN", {std::nanf("")}},
    {"infinities", {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}},
    {"the invalid marker and a NaN", {std::numeric_limits<float>::lowest(), -std::nanf("")}},
};

// A float range image with a resolution and offsets of many digits.
KivRangeImage manyDigitsImage(const InvalidSamples& invalid)
{
    KivRangeImage img;
    img.Mat() = cv::Mat(48, 64, CV_32F);
    for (int r = 0; r < 48; ++r)
        for (int col = 0; col < 64; ++col)
            img.Mat().at<float>(r, col) = static_cast<float>(191.0 + 0.37 * std::sin(0.3 * r + 0.17 * col));
    // The first value goes to (7, 9), the second to (12, 14). With 48 rows there is room for nine
    // values; a tenth would land on row 52, outside the image.
    for (size_t i = 0; i < invalid.values.size(); ++i)
        img.Mat().at<float>(int(7 + 5 * i), int(9 + 5 * i)) = invalid.values[i];
    // 0.0123 has no exact binary form, so the resolution and offset have to survive rounding in
    // the stored coordinates. Both axes get the same values.
    img.SetInfo(1.0, 0.0, 0.0123, 2.0, 0.0123, 2.0);
    return img;
}

// Runs body on the image of each row of kInvalidSamples, saved as f.jxr in
// a folder of its own.
template <typename Body>
void forEachSavedManyDigitsImage(Body&& body)
{
    for (const InvalidSamples& c : kInvalidSamples) {
        SCOPED_TRACE(c.name);
        kivtest::TempDir dir;
        KivRangeImage img = manyDigitsImage(c);
        KivVar path(dir.file("f.jxr").c_str());
        // This ASSERT leaves the whole function, so the rows after a failed save aren't run. An
        // ASSERT inside body leaves just body, and the loop goes on to the next row.
        ASSERT_EQ(Kiv3DFileOperation().Save(img, path, false, 0), 0);
        body(img, dir, path);
    }
}

} // namespace

// Heights, resolutions and offsets of many digits come back within the
// bound of 20 bits, also beside samples without a height, which come back
// as such.
TEST(RangeJxr, FloatHeightsAndCalibrationComeBackWithinTheBound)
{
    forEachSavedManyDigitsImage([](const KivRangeImage& img, const kivtest::TempDir&, KivVar& path) {
        KivRangeImage back;
        ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, false), 0);
        ASSERT_EQ(back.Mat().size(), img.Mat().size());
        double worst = 0;
        for (int r = 0; r < 48; ++r)
            for (int col = 0; col < 64; ++col) {
                const double want = img.Mat().at<float>(r, col);
                const float got = back.Mat().at<float>(r, col);
                // lowest() is finite, so it needs a test of its own beside isfinite. The valid
                // heights are near 191, so dividing by want is safe from zero and needs no
                // absolute value.
                if (std::isfinite(want) && want != std::numeric_limits<float>::lowest())
                    worst = std::max(worst, std::fabs(got - want) / want);
                else
                    EXPECT_EQ(got, std::numeric_limits<float>::lowest()) << r << "," << col;
            }
        // A mantissa of 20 bits allows a relative error of 2^-21, about 4.8e-7, or about 9.1e-5 on
        // a height of 191.
        EXPECT_LE(worst, std::ldexp(1.0, -21));
        // Found again from neighbouring coordinates, each within 2^-21 of its
        // value, and stored as floats.
        EXPECT_NEAR(back.ResolutionX(), 0.0123, 0.0123 * 2e-6);
        EXPECT_NEAR(back.ResolutionY(), 0.0123, 0.0123 * 2e-6);
        // Offsets are in pixels: 1e-5 of a pixel at this resolution is about 1.2e-7 in x.
        EXPECT_NEAR(back.OffsetX(), 2.0, 1e-5);
        EXPECT_NEAR(back.OffsetY(), 2.0, 1e-5);
    });
}

TEST(JxrInterop, ReferenceDecoderReadsOurPointsAsWeDo)
{
    const std::string dec = findTool("JxrDecApp");
    if (dec.empty())
        GTEST_SKIP() << "JxrDecApp is not installed (Debian package libjxr-tools)";
    forEachSavedManyDigitsImage([&dec](const KivRangeImage&, const kivtest::TempDir& dir, KivVar&) {
        ASSERT_EQ(runTool(dec, {"-i", dir.file("f.jxr"), "-o", dir.file("f.tif"), "-c", "28"}), 0);
        int w = 0, h = 0, layout = -1;
        cv::Mat ours;
        ASSERT_TRUE(kiv3dio::decodeJxr(dir.file("f.jxr"), w, h, layout, ours));
        // Compares whole points, so the coordinates and the points of invalid samples must match
        // too, not just the heights.
        EXPECT_TRUE(sameBits(readFloatTiff(dir.file("f.tif")), ours));
    });
}

namespace {

// A 24-bit BMP of blue, green, red pixels (rows bottom-up, each padded to
// four bytes), as the reference tools take and write them.
void writeBmp24(const std::string& path, const cv::Mat& bgr)
{
    // Rounds the row length up to a multiple of 4: 35 pixels take 105 bytes and are stored as 108.
    const uint32_t rowBytes = (static_cast<uint32_t>(bgr.cols) * 3 + 3) & ~3u;
    // Header fields not set below stay 0, among them the compression field, where 0 means plain
    // pixels.
    std::string bmp(54, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, 54 + rowBytes * bgr.rows);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(bgr.cols));
    put32(22, static_cast<uint32_t>(bgr.rows));
    bmp[26] = 1;
    bmp[28] = 24;
    for (int r = bgr.rows - 1; r >= 0; --r) {
        // Each row is taken through its own pointer, so a matrix with gaps between its rows is
        // written correctly. The resize then adds the zero padding.
        std::string row(reinterpret_cast<const char*>(bgr.ptr(r)), bgr.cols * 3);
        row.resize(rowBytes, '\0');
        bmp += row;
    }
    kivtest::writeFileBytes(path, bmp);
}

cv::Mat readBmp24(const std::string& path)
{
    const std::string bmp = kivtest::readFileBytes(path);
    // The size is tested first, so the header bytes read here and below exist.
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M' || bmp[28] != 24)
        return {};
    int32_t width = 0, height = 0;
    uint32_t start = 0;
    std::memcpy(&start, &bmp[10], 4);
    std::memcpy(&width, &bmp[18], 4);
    std::memcpy(&height, &bmp[22], 4);
    // The sign of the height gives the row order and has to be noted before abs removes it.
    const bool bottomUp = height > 0;
    height = std::abs(height);
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    // A width below 1 is turned down before rowBytes, which was computed from it, is used. The
    // second test makes sure that the last row lies inside the file.
    if (width < 1 || start + rowBytes * height > bmp.size())
        return {};
    cv::Mat out(height, width, CV_8UC3);
    // In a bottom-up file of 21 rows, file row 0 goes to image row 20. Copying width * 3 bytes
    // leaves the padding behind.
    for (int r = 0; r < height; ++r)
        std::memcpy(out.ptr(bottomUp ? height - 1 - r : r), &bmp[start + rowBytes * r], width * 3);
    return out;
}

} // namespace

// Files of each pixel format the range reader takes, encoded with loss by
// the reference encoder: our decoder gives what the reference decoder
// gives, bit for bit, and the front loads those samples.
TEST(JxrInterop, ReferenceEncoderFilesDecodeAsTheReferenceDecoderDoes)
{
    const std::string enc = findTool("JxrEncApp");
    const std::string dec = findTool("JxrDecApp");
    if (enc.empty() || dec.empty())
        GTEST_SKIP() << "JxrEncApp or JxrDecApp is not installed (Debian package libjxr-tools)";
    kivtest::TempDir dir;
    // Neither 21 nor 35 is a multiple of 16, the side of a JPEG XR macroblock, so the decoders
    // must also crop the partly filled blocks at the edges.
    cv::Mat colour(21, 35, CV_8UC3), grey(21, 35, CV_32F), points(21, 35, CV_32FC4);
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 35; ++c) {
            // The three channels stay within 0 to 174, 85 to 255 and 40 to 160, so the casts don't
            // wrap.
            colour.at<cv::Vec3b>(r, c) = cv::Vec3b(static_cast<uchar>(7 * r + c), static_cast<uchar>(255 - 5 * c),
                                                   static_cast<uchar>(100 + 60 * std::sin(0.4 * (r + c))));
            grey.at<float>(r, c) = static_cast<float>(191.0 + 3.7 * std::sin(0.3 * r + 0.17 * c));
            points.at<cv::Vec4f>(r, c) = cv::Vec4f((c - 2) * 0.0123f, (r - 2) * 0.0123f, grey.at<float>(r, c), 1.0f);
        }
    writeBmp24(dir.file("colour.bmp"), colour);
    writeFloatTiff(dir.file("grey.tif"), grey);
    writeFloatTiff(dir.file("points.tif"), points);
    // The format code is passed to both the encoder and the decoder, and the layout is what
    // decodeJxr must report for that file.
    const struct {
        const char* name;
        const char* input;
        const char* format;
        const char* output;
        int layout;
    } rows[] = {
        {"24bppBGR", "colour.bmp", "0", "colour-back.bmp", kiv3dio::JxrColour8},
        {"32bppGrayFloat", "grey.tif", "8", "grey-back.tif", kiv3dio::JxrGreyFloat},
        {"128bppRGBAFloat", "points.tif", "28", "points-back.tif", kiv3dio::JxrPointsFloat},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir.file(std::string(row.name) + ".jxr");
        ASSERT_EQ(runTool(enc, {"-i", dir.file(row.input), "-o", file, "-c", row.format, "-q", "0.8"}), 0);
        ASSERT_EQ(runTool(dec, {"-i", file, "-o", dir.file(row.output), "-c", row.format}), 0);
        int w = 0, h = 0, layout = -1;
        cv::Mat ours;
        ASSERT_TRUE(kiv3dio::decodeJxr(file, w, h, layout, ours));
        ASSERT_EQ(layout, row.layout);
        ASSERT_EQ(cv::Size(w, h), colour.size());
        if (row.layout == kiv3dio::JxrColour8) {
            const cv::Mat theirs = readBmp24(dir.file(row.output));
            ASSERT_EQ(theirs.size(), ours.size());
            // The reference decoder writes three channels and ours gives four, so its pixels get
            // an alpha of 255 before the comparison.
            cv::Mat opaque(theirs.size(), CV_8UC4);
            for (int r = 0; r < theirs.rows; ++r)
                for (int c = 0; c < theirs.cols; ++c) {
                    const cv::Vec3b p = theirs.at<cv::Vec3b>(r, c);
                    opaque.at<cv::Vec4b>(r, c) = cv::Vec4b(p[0], p[1], p[2], 255);
                }
            EXPECT_TRUE(sameBits(ours, opaque));
            // Makes sure that this encoding did lose something; with exact samples the match above
            // would say little about how the decoders round.
            EXPECT_FALSE(sameBits(theirs, colour)) << "the encoding lost nothing";
            // The range loader turns colour files down, so this row ends before the Load check.
            continue;
        }
        const cv::Mat theirs = readFloatTiff(dir.file(row.output));
        ASSERT_EQ(theirs.type(), ours.type());
        // Lists at most five differing samples to help find a fault. ++shown is non-zero after a
        // mismatch, so it serves to count and doesn't change the condition.
        for (int i = 0, shown = 0; i < static_cast<int>(ours.total() * ours.channels()) && shown < 5; ++i)
            if (ours.ptr<float>()[i] != theirs.ptr<float>()[i] && ++shown)
                ADD_FAILURE() << i << ": " << ours.ptr<float>()[i] << " " << theirs.ptr<float>()[i];
        EXPECT_TRUE(sameBits(ours, theirs));
        KivRangeImage img;
        KivVar path(file.c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&img, path, false), 0);
        cv::Mat heights = theirs;
        // A grey file's samples are the heights themselves; in a point file they are the third
        // channel. extractChannel allocates a new one-channel matrix for heights, so theirs isn't
        // overwritten although the two shared their data.
        if (row.layout == kiv3dio::JxrPointsFloat)
            cv::extractChannel(theirs, heights, 2);
        EXPECT_TRUE(sameBits(img.Mat(), heights));
    }
}
