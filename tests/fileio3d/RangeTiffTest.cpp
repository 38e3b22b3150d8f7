// Range images in TIFF files, ours and those libtiff writes.
#include "FileIoTestUtil.h"
#include "LogCapture.h"
#include "RangeImageTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace fiotest;
using kivtest::LogCapture;
using rangetest::makeImage;

// Saves each depth from CV_8U (0) to CV_64F (6) and loads it back. The file holds float points, so
// the result is CV_32F whatever went in, with the Z calibration already worked into the heights
// and the X and Y grid found again from the coordinates.
TEST(RangeTiff, RoundTripPerDepthKeepsGridAndMissingSamples)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    for (int depth = 0; depth <= 6; ++depth) {
        KivRangeImage img = makeImage(depth, 4, 5);
        // SetInfo takes resolution then offset, for Z, X and Y in turn. The steps are powers of
        // two, so the coordinates are exact in float and the grid can be compared with EXPECT_EQ.
        // The missing sample at row 1, column 2 lies on the origin: (2 - 2.0) * 0.5 = 0 and (1 -
        // 1.0) * 0.25 = 0.
        img.SetInfo(0.5, 2.0, 0.5, 2.0, 0.25, 1.0);
        KivVar path(dir.file("r" + std::to_string(depth) + ".tiff").c_str());
        ASSERT_EQ(op.Save(img, path, false, 0), 0) << depth;
        KivRangeImage back;
        ASSERT_EQ(op.Load(&back, path, false), 0) << depth;
        ASSERT_EQ(back.Mat().type(), CV_32F);
        EXPECT_EQ(back.ResolutionX(), 0.5);
        EXPECT_EQ(back.ResolutionY(), 0.25);
        EXPECT_EQ(back.OffsetX(), 2.0);
        EXPECT_EQ(back.OffsetY(), 1.0);
        EXPECT_EQ(back.ResolutionZ(), 1.0);
        EXPECT_EQ(back.OffsetZ(), 0.0);
        // The first sample, 10, must come back as (10 - 2) * 0.5 = 4, and the last, 29, as 13.5.
        // Whatever marks a missing sample in the source depth, it comes back as the lowest float.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) {
                const float got = back.Mat().at<float>(r, c);
                if (r == 1 && c == 2)
                    EXPECT_EQ(got, -FLT_MAX) << depth;
                else
                    EXPECT_EQ(got, static_cast<float>((10 + r * 5 + c - 2.0) * 0.5)) << depth;
            }
        KivRangeImage plain;
        KivVar p2(dir.file("r" + std::to_string(depth) + ".tiff").c_str());
        // Loadtif takes its calibration from the caller instead of from the points. Its arguments
        // start with the X resolution and end with the Z offset, unlike SetInfo, which starts with
        // Z. The samples must still equal those of Load.
        ASSERT_EQ(op.Loadtif(&plain, nullptr, p2, 3, 4, 5, 6, 7, 8, false), 0);
        EXPECT_EQ(cv::norm(plain.Mat(), back.Mat(), cv::NORM_INF), 0);
        EXPECT_EQ(plain.ResolutionX(), 3);
        EXPECT_EQ(plain.OffsetZ(), 8);
    }
}

TEST(RangeTiff, OffsetsAndNegativeCoordinates)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img;
    img.Mat() = cv::Mat(4, 5, CV_32F, cv::Scalar(-1.0f));
    // With an X offset of 2.7, column 0 lies at (0 - 2.7) * 0.5 = -1.35, which a float can only
    // approximate. The X grid is therefore compared within 1e-6, while the Y step of 0.25 stays
    // exact.
    img.SetInfo(1.0, 0.0, 0.5, 2.7, 0.25, 1.0);
    KivVar path(dir.file("o.tif").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    KivRangeImage back;
    ASSERT_EQ(op.Load(&back, path, false), 0);
    // Points at negative x, y and heights stay valid, the fraction of the
    // offset is kept.
    EXPECT_EQ(back.Mat().at<float>(0, 0), -1.0f);
    EXPECT_NEAR(back.OffsetX(), 2.7, 1e-6);
    EXPECT_NEAR(back.ResolutionX(), 0.5, 1e-6);
    EXPECT_EQ(back.ResolutionY(), 0.25);

    // The stored points pair each offset with its own axis: x from the
    // column, y from the row.
    TIFF* t = TIFFOpen(dir.file("o.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<float> row(15);
    // Strip 3 exists in a four-row image only if each row is a strip of its own. One row is 5
    // points of 3 floats of 4 bytes, 60 bytes in all.
    ASSERT_EQ(TIFFReadEncodedStrip(t, 3, row.data(), 60), 60);
    TIFFClose(t);
    EXPECT_EQ(row[0], static_cast<float>((0 - 2.7) * 0.5));
    EXPECT_EQ(row[1], static_cast<float>((3 - 1.0) * 0.25));
    EXPECT_EQ(row[2], -1.0f);
    // Index 12 is the x of column 4, as each point takes three floats: (4 - 2.7) * 0.5 = 0.65.
    EXPECT_EQ(row[12], static_cast<float>((4 - 2.7) * 0.5));
}

TEST(RangeTiff, RefusalsAndColours)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    LogCapture log;
    KivRangeImage model = makeImage(CV_16U);
    model.SetType(1);
    KivVarArray pars;
    for (double v : {1.0, 1.0, 1.0, 1.0})
        pars.Append(KivVar(v));
    model.SetInfo(pars);
    KivVar path(dir.file("m.TIF").c_str());
    // An image of type 1 is refused before any file appears. The same path serves the successful
    // save below, so the upper-case suffix is not what causes the refusal.
    EXPECT_EQ(op.Save(model, path, false, 0), 11100029);
    EXPECT_FALSE(kivtest::fileExists(dir.file("m.TIF")));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067"}));

    KivRangeImage img = makeImage(CV_16U, 2, 3);
    // A grid right of and below the origin, which the point reader finds.
    img.SetInfo(0.5, 2.0, 0.25, -1.0, 0.125, -3.0);
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    KivImage colours;
    ASSERT_TRUE(colours.SetMat(cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3))));
    KivRangeImage withColours;
    // The picture has the image's 2 rows and 3 columns, so its pixels are taken over as the
    // colours, with their channels in the same order.
    ASSERT_EQ(op.Loadtif(&withColours, &colours, path, 1, 1, 1, 0, 0, 0, true), 0);
    ASSERT_EQ(withColours.ColorMat().rows, 2);
    EXPECT_EQ(withColours.ColorMat().at<cv::Vec3b>(1, 2), cv::Vec3b(1, 2, 3));
    // A picture of another size gives no colours rather than a short read.
    KivImage small;
    ASSERT_TRUE(small.SetMat(cv::Mat(1, 1, CV_8UC3, cv::Scalar(9, 9, 9))));
    KivRangeImage noColours;
    // The size mismatch is not an error: the load still returns 0 and only the colours stay empty.
    ASSERT_EQ(op.Loadtif(&noColours, &small, path, 1, 1, 1, 0, 0, 0, true), 0);
    EXPECT_TRUE(noColours.ColorMat().empty());
    // Drops the lines logged by the save and the loads, so that the next comparison sees only
    // those of read_tiff_head.
    log.take();

    int bits = -1, samples = -1;
    // The image was CV_16U, yet the head shows 32 bits and 3 samples, because a save writes x, y
    // and z as floats. Starting both values at -1 shows that the call fills them in.
    EXPECT_EQ(op.read_tiff_head(path, &bits, &samples), 0);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(samples, 3);
    // The first two bytes, 'n' (0x6e) and 'o' (0x6f), read as a little-endian number give 0x6f6e =
    // 28526, the magic number in the expected log line.
    kivtest::writeFileBytes(dir.file("x.tiff"), "not a tiff");
    KivVar notTiff(dir.file("x.tiff").c_str());
    EXPECT_EQ(op.read_tiff_head(notTiff, &bits, &samples), 30603235);
    KivVar csv(dir.file("x.csv").c_str());
    // A path with another suffix and a value that is no string share one code. Neither adds a
    // libtiff line to the log, and x.csv is never created, so the code does not depend on the
    // file's content.
    EXPECT_EQ(op.read_tiff_head(csv, &bits, &samples), 30603101);
    KivVar number(3.0);
    EXPECT_EQ(op.read_tiff_head(number, &bits, &samples), 30603101);
    // What libtiff says of a file that is none goes to the log as an error.
    const std::string notTiffLine =
        "ERROR TIFF " + dir.file("x.tiff") + ": Not a TIFF or MDI file, bad magic number 28526 (0x6f6e) 0";
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start read_tiff_head 2170", "start read_tiff_head 2170",
                                                     notTiffLine, "start read_tiff_head 2170",
                                                     "start read_tiff_head 2170"}));

    KivRangeImage kept = makeImage(CV_8U);
    // Load has its own code for a file libtiff can't open, different from read_tiff_head's, and
    // leaves the caller's image with its three rows.
    EXPECT_EQ(op.Load(&kept, notTiff, false), 30603103);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Load 873", notTiffLine, "end Load 985"}));
    EXPECT_EQ(kept.Height(), 3);
}

namespace {

// A small grey or colour TIFF written with libtiff itself.
void writeTiff(const std::string& path, int spp, int bits, int format)
{
    // A failed ASSERT in a helper ends only the helper, so the calling test would go on to load
    // whatever is at the path.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    // Format 0 leaves the tag out, and readers then fall back on the TIFF default of unsigned
    // integers.
    if (format != 0)
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    // Six pixels of spp samples: 3 samples of 16 bits make 6 * 3 * 16 / 8 = 36 bytes. They all go
    // into strip 0, as a strip holds both rows.
    std::vector<unsigned char> bytes(static_cast<size_t>(6 * spp * bits / 8));
    // The bytes count up from 1, so the first byte of a loaded image is 1 at any depth.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    TIFFWriteEncodedStrip(t, 0, bytes.data(), static_cast<tmsize_t>(bytes.size()));
    TIFFClose(t);
}

} // namespace

// Only single-channel files of 8 or 16 unsigned bits or 32-bit floats load here, and they keep
// their depth. The other layouts return a code that tells some of them apart, and Load and Loadtif
// must agree on it.
TEST(RangeTiff, SampleLayoutsGiveTheirCodes)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const struct {
        int spp, bits, format;
        long code;
        int depth;
    } cases[] = {
        {1, 8, 0, 0, CV_8U},       {1, 16, 0, 0, CV_16U},         {1, 32, 3, 0, CV_32F},
        {1, 32, 2, 30603238, -1},  {1, 32, 1, 30603104, -1},      {3, 8, 0, 30603237, -1},
        {3, 16, 0, 30603237, -1},  {3, 32, 2, 30603104, -1},      {4, 8, 0, 30603239, -1},
        {2, 8, 0, 30603104, -1},   {1, 64, 3, 30603104, -1},
    };
    // Each case overwrites the same file. A depth of -1 is never compared, since it stands only
    // beside a code other than 0.
    for (const auto& c : cases) {
        const std::string f = dir.file("l.tif");
        writeTiff(f, c.spp, c.bits, c.format);
        KivRangeImage img = makeImage(CV_8U);
        KivVar path(f.c_str());
        EXPECT_EQ(op.Load(&img, path, false), c.code) << c.spp << "x" << c.bits << "/" << c.format;
        KivRangeImage plain = makeImage(CV_8U);
        EXPECT_EQ(op.Loadtif(&plain, nullptr, path, 1, 1, 1, 0, 0, 0, false), c.code);
        if (c.code == 0) {
            EXPECT_EQ(img.Mat().type(), c.depth);
            EXPECT_EQ(img.Height(), 2);
            EXPECT_EQ(img.Width(), 3);
            EXPECT_EQ(img.Mat().data[0], 1);
        } else {
            // The file has two rows and makeImage gives three, so a height of 3 shows that the
            // refused load left both images alone.
            EXPECT_EQ(img.Height(), 3);
            EXPECT_EQ(plain.Height(), 3);
        }
    }
}

namespace {

// A TIFF of x, y, z float points, rows × cols, written by libtiff with the
// given strip height and compression.
void writePointTiff(const std::string& path, int rows, int cols, int rowsPerStrip, int compression,
                    const std::vector<float>& points)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, cols);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const size_t rowFloats = size_t(cols) * 3;
    // The last strip may be short: 250 rows in strips of 7 give 35 full strips and one of 5 rows.
    // Its byte count must follow n, or the write would read past the end of points.
    for (int r = 0, s = 0; r < rows; r += rowsPerStrip, ++s) {
        const int n = std::min(rowsPerStrip, rows - r);
        // libtiff takes the data through a non-const pointer, hence the cast.
        ASSERT_GE(TIFFWriteEncodedStrip(t, static_cast<uint32_t>(s), const_cast<float*>(&points[r * rowFloats]),
                                        static_cast<tmsize_t>(n * rowFloats * 4)),
                  0);
    }
    TIFFClose(t);
}

} // namespace

// An image of a few megabytes is read in runs of strips on several threads,
// or row by row when its one strip is large: heights, missing points and
// the grid come out the same whichever way, also when the first pair of
// rows that shows the Y resolution straddles two runs.
TEST(RangeTiff, LargePointImagesReadInRunsFindTheirGrid)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const int rows = 250, cols = 800;
    // 250 * 800 points of 12 bytes make 2.4 million bytes. Points left at all zeros count as
    // missing, which is how rows 0 to 48 become missing without being written.
    std::vector<float> points(size_t(rows) * cols * 3, 0.0f);
    cv::Mat want(rows, cols, CV_32F, cv::Scalar(-FLT_MAX));
    // Rows above 49 are missing; x = (c - 10) * 0.25, y = (r - 48) * 0.5.
    for (int r = 49; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            float* p = &points[(size_t(r) * cols + c) * 3];
            p[0] = (c - 10) * 0.25f;
            p[1] = (r - 48) * 0.5f;
            p[2] = 100.0f + r * 0.01f + c * 0.001f;
            want.at<float>(r, c) = p[2];
        }
    }
    // Two kinds of missing point inside the valid area: one with all three values zero, and one
    // that keeps its x and y but has NaN as its height. Both must load as the lowest float.
    std::fill_n(&points[(size_t(100) * cols + 5) * 3], 3, 0.0f);
    want.at<float>(100, 5) = -FLT_MAX;
    points[(size_t(120) * cols + 7) * 3 + 2] = std::numeric_limits<float>::quiet_NaN();
    want.at<float>(120, 7) = -FLT_MAX;

    // The strip heights give 250 strips, 36 strips or a single one, the last two both plain and
    // LZW-compressed.
    const struct {
        int rowsPerStrip, compression;
    } cases[] = {{1, COMPRESSION_NONE}, {7, COMPRESSION_NONE}, {7, COMPRESSION_LZW}, {rows, COMPRESSION_NONE},
                 {rows, COMPRESSION_LZW}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rowsPerStrip) + "/" + std::to_string(c.compression));
        const std::string f = dir.file("big.tif");
        writePointTiff(f, rows, cols, c.rowsPerStrip, c.compression, points);
        KivVar path(f.c_str());
        KivRangeImage img;
        ASSERT_EQ(op.Load(&img, path, false), 0);
        ASSERT_EQ(img.Mat().type(), CV_32F);
        EXPECT_EQ(cv::norm(img.Mat(), want, cv::NORM_INF), 0);
        // The grid must come from the valid points alone. Column 0 at x = -2.5 gives an offset of
        // 2.5 / 0.25 = 10. Row 49 at y = 0.5 puts the Y offset at 49 - 0.5 / 0.5 = 48, a row that
        // is itself missing.
        EXPECT_EQ(img.ResolutionX(), 0.25);
        EXPECT_EQ(img.OffsetX(), 10.0);
        EXPECT_EQ(img.ResolutionY(), 0.5);
        EXPECT_EQ(img.OffsetY(), 48.0);
        KivRangeImage plain;
        // With the caller's resolutions the heights and missing points stay the same, and the X
        // resolution is the 2 passed in, not the 0.25 of the points.
        ASSERT_EQ(op.Loadtif(&plain, nullptr, path, 2, 3, 1, 0, 0, 0, false), 0);
        EXPECT_EQ(cv::norm(plain.Mat(), want, cv::NORM_INF), 0);
        EXPECT_EQ(plain.ResolutionX(), 2.0);
    }
}
