// TIFF and JPEG XR store every point's x, y and z, and the reader finds the
// grid from them: from all the points, to the precision the file keeps,
// whatever odd points or holes other programs leave among them. Grids are
// judged here by their own measure: each end of each axis within half a
// cell of the image's, and the step to the file's precision.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

using namespace fiotest;

namespace {

constexpr float kLowest = std::numeric_limits<float>::lowest();

// How closely a file keeps a coordinate of magnitude v: half a float's step
// in TIFF (and PCD); JPEG XR's codec keeps 16 bits of the mantissa at the
// least, and tiny values to 2^-24.
double keptWithin(const std::string& suffix, double v)
{
    const int bits = suffix == "jxr" ? 17 : 24;
    const double relative = std::ldexp(1.0, std::ilogb(v == 0.0 ? 1.0 : v) - bits);
    return suffix == "jxr" ? std::max(relative, std::ldexp(1.0, -24)) : relative;
}

// Empty when the loaded axis places the image's: each end within half a
// cell and the step to the file's precision; an axis of one position keeps
// its coordinate, with step 1.
std::string axisAgrees(const std::string& suffix, const char* axis, int count, double offset, double resolution,
                       double loadedOffset, double loadedResolution)
{
    std::ostringstream s;
    s.precision(12);
    const double first = -offset * resolution, last = (count - 1 - offset) * resolution;
    const double precision = keptWithin(suffix, std::max(std::fabs(first), std::fabs(last)));
    if (count == 1) {
        if (loadedResolution != 1.0 || !(std::fabs(-loadedOffset - first) <= precision))
            s << axis << " of one position: " << first << " came back as step " << loadedResolution << ", offset "
              << loadedOffset;
        return s.str();
    }
    for (int i : {0, count - 1}) {
        const double want = (i - offset) * resolution, got = (i - loadedOffset) * loadedResolution;
        if (!(std::fabs(want - got) <= 0.5 * resolution)) {
            s << axis << " " << i << ": " << want << " came back as " << got << " (step " << loadedResolution
              << ", offset " << loadedOffset << ")";
            return s.str();
        }
    }
    if (!(std::fabs(loadedResolution - resolution) * (count - 1) <= 4 * precision))
        s << axis << " step " << resolution << " came back as " << loadedResolution;
    return s.str();
}

std::string gridAgrees(const std::string& suffix, const KivRangeImage& img, const KivRangeImage& back)
{
    std::string x = axisAgrees(suffix, "x", img.Width(), img.OffsetX(), img.ResolutionX(), back.OffsetX(),
                               back.ResolutionX());
    return x.empty() ? axisAgrees(suffix, "y", img.Height(), img.OffsetY(), img.ResolutionY(), back.OffsetY(),
                                  back.ResolutionY())
                     : x;
}

// Points (c - offsetX) * resX, (r - offsetY) * resY, height 5 + r / 100 + c / 1000.
cv::Mat gridPoints(int rows, int cols, double resX, double offsetX, double resY, double offsetY)
{
    cv::Mat points(rows, cols, CV_32FC3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            points.at<cv::Vec3f>(r, c) = cv::Vec3f(static_cast<float>((c - offsetX) * resX),
                                                   static_cast<float>((r - offsetY) * resY),
                                                   static_cast<float>(5 + r / 100.0 + c / 1000.0));
    return points;
}

// A float image of heights 5 + r / 100 + c / 1000 on the given grid.
KivRangeImage gridImage(int rows, int cols, double resX, double offsetX, double resY, double offsetY)
{
    KivRangeImage img;
    img.Mat() = cv::Mat(rows, cols, CV_32F);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            img.Mat().at<float>(r, c) = static_cast<float>(5 + r / 100.0 + c / 1000.0);
    img.SetInfo(1.0, 0.0, resX, offsetX, resY, offsetY);
    return img;
}

// Empty when every height of img came back within `within` of itself, and
// every missing sample missing.
std::string heightsAgree(const KivRangeImage& img, const KivRangeImage& back, double within)
{
    if (back.Mat().size() != img.Mat().size() || back.Mat().type() != CV_32F)
        return "size or type";
    for (int r = 0; r < img.Height(); ++r)
        for (int c = 0; c < img.Width(); ++c) {
            const float want = img.Mat().at<float>(r, c), got = back.Mat().at<float>(r, c);
            const bool missing = want == kLowest || !std::isfinite(want);
            if (missing ? got != kLowest : !(std::fabs(got - want) <= within * std::fabs(want)))
                return "height at " + std::to_string(r) + ", " + std::to_string(c) + ": " + std::to_string(want) +
                       " came back as " + std::to_string(got);
        }
    return "";
}

// Saves img: status 0, and it loads back with its grid and heights.
void savesAndLoadsBack(const std::string& suffix, const KivRangeImage& img)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivVar path(dir.file("r." + suffix).c_str());
    ASSERT_EQ(op.Save(const_cast<KivRangeImage&>(img), path, false, 0), 0);
    KivRangeImage back;
    ASSERT_EQ(op.Load(&back, path, false), 0);
    EXPECT_EQ(gridAgrees(suffix, img, back), "");
    EXPECT_EQ(heightsAgree(img, back, suffix == "jxr" ? 1.0 / (1 << 16) : 0.0), "");
}

// Saves img: refused with 30603104, no file made, an earlier file left.
void isRefused(const std::string& suffix, const KivRangeImage& img)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string file = dir.file("r." + suffix);
    KivVar path(file.c_str());
    EXPECT_EQ(op.Save(const_cast<KivRangeImage&>(img), path, false, 0), 30603104);
    EXPECT_TRUE(folderEntries(dir.path()).empty());
    kivtest::writeFileBytes(file, "an earlier save");
    EXPECT_EQ(op.Save(const_cast<KivRangeImage&>(img), path, false, 0), 30603104);
    EXPECT_EQ(kivtest::readFileBytes(file), "an earlier save");
}

} // namespace

// Files our writers saved before (TIFF and JPEG XR, grids left of, right
// of and around the origin, a line scan far from it, missing samples, NaN
// and infinite heights, a measured height of 0 at the origin's point) and
// TIFFs of other programs with (0, 0, 0) and NaN holes: each loads with
// the heights it loaded with before, bit for bit, and with its grid.
TEST(PointGrid, EarlierFilesLoadWithTheSameHeightsAndTheirGrid)
{
    const std::string dir = KIV_POINT_GRID_FIXTURES;
    std::ifstream manifest(dir + "/manifest.txt");
    ASSERT_TRUE(manifest.good());
    std::string name;
    int rows = 0, cols = 0, files = 0;
    double grid[4];
    while (manifest >> name >> rows >> cols >> grid[0] >> grid[1] >> grid[2] >> grid[3]) {
        SCOPED_TRACE(name);
        ++files;
        KivRangeImage back;
        KivVar path((dir + "/" + name).c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, false), 0);
        ASSERT_EQ(back.Height(), rows);
        ASSERT_EQ(back.Width(), cols);
        const std::string heights = kivtest::readFileBytes(dir + "/" + name + ".heights");
        ASSERT_EQ(heights.size(), size_t(rows) * cols * 4);
        EXPECT_EQ(std::memcmp(back.Mat().data, heights.data(), heights.size()), 0);
        KivRangeImage img;
        img.Mat() = cv::Mat(rows, cols, CV_32F);
        img.SetInfo(1.0, 0.0, grid[0], grid[1], grid[2], grid[3]);
        const std::string suffix = name.substr(name.rfind('.') + 1);
        // The first JPEG XR line scan far from the origin lies on rows its
        // codec merged (a save of it is refused now): its grid is placed
        // within the step of the stored values there.
        if (name.rfind("line-scan-far", 0) == 0 && suffix == "jxr") {
            EXPECT_NEAR(back.ResolutionY(), grid[2], 0.2 * grid[2]);
            EXPECT_EQ(axisAgrees(suffix, "x", cols, grid[1], grid[0], back.OffsetX(), back.ResolutionX()), "");
            continue;
        }
        EXPECT_EQ(gridAgrees(suffix, img, back), "");
    }
    EXPECT_EQ(files, 34);
}

// A line scanner's image far along Y, saved as TIFF: each y holds to half a
// float step, and the step comes back from the far-apart rows to about 1e-6.
TEST(PointGrid, LineScansFarFromTheOriginLoadWithTheirGrid)
{
    // 640 x 1000 at y about 10 m; 10000 rows at y about 100 m.
    savesAndLoadsBack("tif", gridImage(1000, 640, 0.05, 320, 0.01, -1e6));
    savesAndLoadsBack("tif", gridImage(10000, 16, 0.05, 8, 0.01, -1e7));
}

// The same line scan as JPEG XR: the codec's values merge neighbouring rows,
// so the file could not place the grid and the save is refused.
TEST(PointGrid, AJpegXrLineScanItsCodecCannotPlaceIsRefused)
{
    isRefused("jxr", gridImage(1000, 640, 0.05, 320, 0.01, -1e6));
}

// JPEG XR grids of steps of 1e-7, and with the origin far left or right of
// the region: each loads within half a cell at each end and as near as the
// decoded values allow, or is refused.
TEST(PointGrid, JpegXrGridsOfTinyStepsOrFarOriginsLoadWithinHalfACell)
{
    const KivRangeImage images[] = {
        gridImage(64, 64, 1e-7, 32, 1e-7, 32),
        gridImage(8, 2048, 0.01, 10240, 0.02, 4),
        gridImage(8, 2048, 0.01, -8192, 0.02, 4),
    };
    for (const KivRangeImage& img : images) {
        SCOPED_TRACE(std::to_string(img.ResolutionX()) + " " + std::to_string(img.OffsetX()));
        kivtest::TempDir dir;
        Kiv3DFileOperation op;
        KivVar path(dir.file("r.jxr").c_str());
        KivRangeImage toSave = img;
        const long status = op.Save(toSave, path, false, 0);
        if (status != 0) {
            EXPECT_EQ(status, 30603104);
            EXPECT_TRUE(folderEntries(dir.path()).empty());
            continue;
        }
        KivRangeImage back;
        ASSERT_EQ(op.Load(&back, path, false), 0);
        EXPECT_EQ(gridAgrees("jxr", img, back), "");
        EXPECT_EQ(heightsAgree(img, back, 1.0 / (1 << 16)), "");
    }
}

// A point of tiny coordinates in the column beside the origin's does not
// lie on the grid: it loads missing, the grid from the rest.
TEST(PointGrid, AnOddPointBesideTheOriginLoadsMissing)
{
    kivtest::TempDir dir;
    cv::Mat points = gridPoints(40, 64, 0.1, 32, 0.2, 20);
    points.at<cv::Vec3f>(20, 33) = cv::Vec3f(1e-7f, 1e-7f, 1e-8f);
    writeFloatTiff(dir.file("p.tif"), points, 1);
    KivRangeImage back;
    KivVar path(dir.file("p.tif").c_str());
    ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, false), 0);
    KivRangeImage img = gridImage(40, 64, 0.1, 32, 0.2, 20);
    img.Mat().at<float>(20, 33) = kLowest;
    EXPECT_EQ(gridAgrees("tif", img, back), "");
    EXPECT_EQ(heightsAgree(img, back, 0.0), "");
}

// Holes other programs write as (0, 0, -0), (0, 0, 1e-9), (1e-9, 1e-9,
// 1e-9) or tiny values near the origin, among 0.1 to 30 % of the points,
// with the origin left of, inside or right of the region: the grid comes
// back, every hole loads missing and every measured height is kept.
TEST(PointGrid, HolesOtherProgramsWriteLoadMissing)
{
    struct Holes {
        const char* name;
        // One in `every` points is a hole; with every 0, a share drawn at random.
        int every;
        double share;
    };
    const Holes patterns[] = {{"(0, 0, -0)", 7, 0}, {"(0, 0, 1e-9)", 7, 0}, {"(1e-9, 1e-9, 1e-9)", 7, 0},
                              {"tiny, 0.1 %", 0, 0.001}, {"tiny, 10 %", 0, 0.1}, {"tiny, 30 %", 0, 0.3}};
    cv::RNG rng(60);
    kivtest::TempDir dir;
    for (const Holes& h : patterns) {
        for (double offsetX : {-20.0, 31.5, 32.0, 90.0}) {
            SCOPED_TRACE(std::string(h.name) + ", X offset " + std::to_string(offsetX));
            cv::Mat points = gridPoints(40, 64, 0.1, offsetX, 0.1, 20);
            KivRangeImage img = gridImage(40, 64, 0.1, offsetX, 0.1, 20);
            for (int r = 0; r < 40; ++r)
                for (int c = 0; c < 64; ++c) {
                    const bool hole = h.every != 0 ? (r * 64 + c) % h.every == 0 : rng.uniform(0.0, 1.0) < h.share;
                    // Where the origin falls on a point, (0, 0) is that point.
                    if (!hole || (c - offsetX == 0 && r == 20))
                        continue;
                    cv::Vec3f& p = points.at<cv::Vec3f>(r, c);
                    if (std::string(h.name) == "(0, 0, -0)")
                        p = cv::Vec3f(0, 0, -0.0f);
                    else if (std::string(h.name) == "(0, 0, 1e-9)")
                        p = cv::Vec3f(0, 0, 1e-9f);
                    else if (std::string(h.name) == "(1e-9, 1e-9, 1e-9)")
                        p = cv::Vec3f(1e-9f, 1e-9f, 1e-9f);
                    else
                        p = cv::Vec3f(static_cast<float>(rng.uniform(-1e-6, 1e-6)),
                                      static_cast<float>(rng.uniform(-1e-6, 1e-6)),
                                      static_cast<float>(rng.uniform(-1e-6, 1e-6)));
                    img.Mat().at<float>(r, c) = kLowest;
                }
            writeFloatTiff(dir.file("h.tif"), points, 1);
            KivRangeImage back;
            KivVar path(dir.file("h.tif").c_str());
            ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, false), 0);
            EXPECT_EQ(gridAgrees("tif", img, back), "");
            EXPECT_EQ(heightsAgree(img, back, 0.0), "");
        }
    }
}

// An image of a few megabytes is read in runs of strips on several
// threads, the points looked at again the same way when holes lie among
// them: the holes load missing, the rest as they were, and the grid comes
// back, however the threads take the runs.
TEST(PointGrid, LargeFilesWithHolesReadInRunsAlike)
{
    kivtest::TempDir dir;
    const int rows = 300, cols = 1000;
    cv::Mat points = gridPoints(rows, cols, 0.02, 500, 0.05, 150);
    KivRangeImage img = gridImage(rows, cols, 0.02, 500, 0.05, 150);
    cv::RNG rng(62);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (rng.uniform(0, 10) != 0 || (r == 150 && c == 500))
                continue;
            points.at<cv::Vec3f>(r, c) = cv::Vec3f(static_cast<float>(rng.uniform(-1e-6, 1e-6)),
                                                   static_cast<float>(rng.uniform(-1e-6, 1e-6)), 1e-7f);
            img.Mat().at<float>(r, c) = kLowest;
        }
    writeFloatTiff(dir.file("big.tif"), points, 1);
    for (int round = 0; round < 5; ++round) {
        KivRangeImage back;
        KivVar path(dir.file("big.tif").c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, false), 0);
        EXPECT_EQ(gridAgrees("tif", img, back), "");
        EXPECT_EQ(heightsAgree(img, back, 0.0), "");
    }
}

// Points on no grid (an organised cloud whose every point lies elsewhere)
// are refused, as before.
TEST(PointGrid, PointsOnNoGridAreRefused)
{
    kivtest::TempDir dir;
    cv::Mat points(20, 30, CV_32FC3);
    cv::RNG rng(61);
    rng.fill(points, cv::RNG::UNIFORM, -50.0, 50.0);
    writeFloatTiff(dir.file("cloud.tif"), points, 1);
    KivRangeImage back;
    KivVar path(dir.file("cloud.tif").c_str());
    EXPECT_EQ(Kiv3DFileOperation().Load(&back, path, false), 30603104);
}

// A line scanner's images ever farther along Y (to 1e5 mm at 0.01 to 0.05
// mm a row), with the origin's column in the middle and five widths left or
// right of the region: each save in TIFF and JPEG XR loads back with its
// grid and heights, or is refused leaving no file.
TEST(PointGrid, FarOffsetsSaveAndLoadBackOrAreRefused)
{
    const int rows = 200, cols = 64;
    for (const char* suffix : {"tif", "jxr"}) {
        int saved = 0, refused = 0;
        for (double y : {10.0, 1e3, 1e4, 3e4, 1e5, -1e5}) {
            for (double resY : {0.01, 0.02, 0.05}) {
                for (double offsetX : {cols / 2.0, -5.0 * cols, 6.0 * cols}) {
                    const KivRangeImage img = gridImage(rows, cols, 0.05, offsetX, resY, -y / resY);
                    std::ostringstream what;
                    what << suffix << ", y " << y << ", Y step " << resY << ", X offset " << offsetX;
                    SCOPED_TRACE(what.str());
                    kivtest::TempDir dir;
                    Kiv3DFileOperation op;
                    KivVar path(dir.file(std::string("r.") + suffix).c_str());
                    KivRangeImage toSave = img;
                    const long status = op.Save(toSave, path, false, 0);
                    if (status != 0) {
                        ++refused;
                        EXPECT_EQ(status, 30603104);
                        EXPECT_TRUE(folderEntries(dir.path()).empty());
                        continue;
                    }
                    ++saved;
                    KivRangeImage back;
                    ASSERT_EQ(op.Load(&back, path, false), 0);
                    EXPECT_EQ(gridAgrees(suffix, img, back), "");
                    EXPECT_EQ(heightsAgree(img, back, std::string(suffix) == "jxr" ? 1.0 / (1 << 16) : 0.0), "");
                }
            }
        }
        // TIFF holds every one of them; the codec only the nearer ones.
        EXPECT_EQ(saved + refused, 6 * 3 * 3);
        if (std::string(suffix) == "tif")
            EXPECT_EQ(refused, 0);
        else
            EXPECT_GT(refused, 0);
        EXPECT_GT(saved, 0);
    }
}

// A single profile of a line scanner, and a single column, save in TIFF,
// JPEG XR and PCD and load back with every point where it was: the step the
// file cannot show loads as 1, with the offset that keeps the row (column)
// where it lies.
TEST(PointGrid, SingleProfilesAndColumnsKeepEveryPoint)
{
    KivRangeImage profile = gridImage(1, 2048, 0.02, 1024, 0.01, -123456);
    profile.Mat().at<float>(0, 7) = kLowest;
    KivRangeImage column = gridImage(500, 1, 0.05, 3.5, 0.02, 250);
    column.Mat().at<float>(9, 0) = kLowest;
    KivRangeImage point = gridImage(1, 1, 0.05, -2, 0.02, 3);
    for (const char* suffix : {"tif", "jxr", "pcd"}) {
        for (const KivRangeImage* img : {&profile, &column, &point}) {
            SCOPED_TRACE(std::string(suffix) + ", " + std::to_string(img->Height()) + " x " +
                         std::to_string(img->Width()));
            kivtest::TempDir dir;
            Kiv3DFileOperation op;
            KivVar path(dir.file(std::string("r.") + suffix).c_str());
            KivRangeImage toSave = *img;
            ASSERT_EQ(op.Save(toSave, path, false, 0), 0);
            KivRangeImage back;
            ASSERT_EQ(op.Load(&back, path, false), 0);
            EXPECT_EQ(gridAgrees(suffix, *img, back), "");
            EXPECT_EQ(heightsAgree(*img, back, std::string(suffix) == "jxr" ? 1.0 / (1 << 16) : 0.0), "");
        }
    }
}

namespace {

// How a point TIFF the reader refuses is written.
struct RefusedTiff {
    const char* name;
    // Samples per point and bits per sample.
    int samples = 3;
    int bits = 32;
    bool tiled = false;
    bool separatePlanes = false;
    // The step of x along a row and of y down the image.
    double stepX = 0.05;
    double stepY = 0.1;
    long status = 30603104;
};

// The points of a 32 x 16 grid as such a TIFF, through libtiff.
void writeRefusedTiff(const std::string& path, const RefusedTiff& f)
{
    const int rows = 16, cols = 32;
    const cv::Mat grid = gridPoints(rows, cols, f.stepX, 16, f.stepY, 8);
    // Point after point, or plane after plane.
    std::vector<double> values;
    for (int plane = 0; plane < (f.separatePlanes ? f.samples : 1); ++plane)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (int k = 0; k < (f.separatePlanes ? 1 : f.samples); ++k) {
                    const int sample = f.separatePlanes ? plane : k;
                    values.push_back(sample < 3 ? grid.at<cv::Vec3f>(r, c)[sample] : 1.0);
                }
    std::vector<unsigned char> bytes(values.size() * size_t(f.bits / 8));
    for (size_t i = 0; i < values.size(); ++i) {
        if (f.bits == 64) {
            std::memcpy(&bytes[i * 8], &values[i], 8);
        } else {
            const float v = static_cast<float>(values[i]);
            std::memcpy(&bytes[i * 4], &v, 4);
        }
    }
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, cols);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    if (f.samples == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_UNSPECIFIED};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, f.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (f.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        const size_t pointBytes = size_t(f.samples) * size_t(f.bits / 8);
        std::vector<unsigned char> tile(16 * 16 * pointBytes);
        for (int x = 0; x < cols; x += 16) {
            for (int r = 0; r < 16; ++r)
                std::memcpy(&tile[size_t(r) * 16 * pointBytes], &bytes[(size_t(r) * cols + size_t(x)) * pointBytes],
                            16 * pointBytes);
            ASSERT_GE(TIFFWriteTile(t, tile.data(), uint32_t(x), 0, 0, 0), 0);
        }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
        const size_t strips = f.separatePlanes ? size_t(f.samples) : 1;
        const size_t stripBytes = bytes.size() / strips;
        for (size_t s = 0; s < strips; ++s)
            ASSERT_GE(TIFFWriteEncodedStrip(t, uint32_t(s), &bytes[s * stripBytes], tmsize_t(stripBytes)), 0);
    }
    TIFFClose(t);
}

class PointTiffRefused : public ::testing::TestWithParam<RefusedTiff> {};

// The reader decodes strips of interleaved 32-bit samples, three to a
// point, on a grid of positive steps.
TEST_P(PointTiffRefused, WithItsStatus)
{
    const RefusedTiff& f = GetParam();
    kivtest::TempDir dir;
    const std::string file = dir.file("p.tif");
    writeRefusedTiff(file, f);
    KivRangeImage back;
    KivVar path(file.c_str());
    EXPECT_EQ(Kiv3DFileOperation().Load(&back, path, false), f.status);
}

RefusedTiff refused(const char* name)
{
    RefusedTiff f;
    f.name = name;
    return f;
}

std::ostream& operator<<(std::ostream& out, const RefusedTiff& tiff)
{
    return out << tiff.name;
}

const RefusedTiff kRefusedTiffs[] = {
    [] { RefusedTiff f = refused("XFallingAlongARow"); f.stepX = -0.05; return f; }(),
    [] { RefusedTiff f = refused("YFallingDownTheImage"); f.stepY = -0.1; return f; }(),
    [] { RefusedTiff f = refused("Tiled"); f.tiled = true; return f; }(),
    [] { RefusedTiff f = refused("SeparatePlanes"); f.separatePlanes = true; return f; }(),
    [] { RefusedTiff f = refused("SixtyFourBitFloats"); f.bits = 64; return f; }(),
    [] { RefusedTiff f = refused("FourFloatsAPoint"); f.samples = 4; f.status = 30603239; return f; }(),
};

INSTANTIATE_TEST_SUITE_P(PointTiffs, PointTiffRefused, ::testing::ValuesIn(kRefusedTiffs),
                         [](const ::testing::TestParamInfo<RefusedTiff>& info) { return std::string(info.param.name); });

} // namespace
