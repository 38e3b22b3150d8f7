// Point files as other programs write them: float noise of their
// arithmetic, coordinates drifting along the rows, holes written as
// (0, 0, -0) or tiny values over most of the points, and lossy JPEG XR from
// the reference encoder. Each file is judged by the grid's own measure: the
// measured heights that load missing (those whose point lies more than half
// a cell from its place on the grid loaded, and no other), every hole
// missing, and each end of each axis within half a cell; and each loads the
// same, bit for bit, every time, on one thread or on all of them.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <tbb/global_control.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace fiotest;

namespace {

constexpr float kLowest = std::numeric_limits<float>::lowest();

struct Grid {
    int rows, cols;
    double resX, offX, resY, offY;
};

// The table's TIFF grid, its sparse one and its JPEG XR one.
constexpr Grid kCamera{480, 640, 0.05, 320, 0.1, 240};
constexpr Grid kSparse{40, 64, 0.1, 32, 0.2, 20};
constexpr Grid kCoded{128, 256, 0.05, 128, 0.1, 64};
// A wide camera's, and a tall one's.
constexpr Grid kWide{3000, 4096, 0.05, 2048, 0.1, 1500};
constexpr Grid kTall{1024, 640, 0.05, 320, 0.1, 512};
// A microscope's, of cells of a few micrometres.
constexpr Grid kFine{480, 640, 0.002, 320, 0.003, 240};

// Points of a grid as another program writes them, which of them are
// measured (the rest are holes) and, where the file places some measured
// points off the grid on purpose, which.
struct PointFile {
    cv::Mat points;
    cv::Mat measured;
    cv::Mat off;
};

PointFile exactPoints(const Grid& g)
{
    PointFile f{cv::Mat(g.rows, g.cols, CV_32FC3), cv::Mat(g.rows, g.cols, CV_8U, cv::Scalar(1)), cv::Mat()};
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c)
            f.points.at<cv::Vec3f>(r, c) = cv::Vec3f(static_cast<float>((c - g.offX) * g.resX),
                                                     static_cast<float>((r - g.offY) * g.resY),
                                                     static_cast<float>(5 + r / 100.0 + c / 1000.0));
    return f;
}

// Gaussian noise of `cells` of a cell on x and y.
std::function<PointFile()> noise(double cells)
{
    return [cells] {
        PointFile f = exactPoints(kCamera);
        cv::RNG rng(68);
        for (int r = 0; r < kCamera.rows; ++r)
            for (int c = 0; c < kCamera.cols; ++c) {
                cv::Vec3f& p = f.points.at<cv::Vec3f>(r, c);
                p[0] = static_cast<float>(p[0] + rng.gaussian(cells * kCamera.resX));
                p[1] = static_cast<float>(p[1] + rng.gaussian(cells * kCamera.resY));
            }
        return f;
    };
}

// A scan that measures only some rows and columns: noise of 1e-3 of a cell
// on x and y, holes (0, 0, 0) elsewhere; the rows that offRow names lie two
// cells off in x.
std::function<PointFile()> measuredLines(const Grid& g, std::function<bool(int row, int col)> measured,
                                         std::function<bool(int row)> offRow = nullptr)
{
    return [=] {
        PointFile f = exactPoints(g);
        f.off = cv::Mat(g.rows, g.cols, CV_8U, cv::Scalar(0));
        cv::RNG rng(74);
        for (int r = 0; r < g.rows; ++r) {
            cv::Vec3f* p = f.points.ptr<cv::Vec3f>(r);
            uchar* kept = f.measured.ptr<uchar>(r);
            const bool off = offRow && offRow(r);
            for (int c = 0; c < g.cols; ++c) {
                if (!measured(r, c)) {
                    kept[c] = 0;
                    p[c] = cv::Vec3f(0.0f, 0.0f, 0.0f);
                    continue;
                }
                p[c][0] = static_cast<float>(p[c][0] + (off ? 2.0 * g.resX : 0.0) + rng.gaussian(1e-3 * g.resX));
                p[c][1] = static_cast<float>(p[c][1] + rng.gaussian(1e-3 * g.resY));
                f.off.at<uchar>(r, c) = off;
            }
        }
        return f;
    };
}

// A scan measured in a band of `count` rows (or columns) from `first`, with
// Gaussian noise of `cells` of a cell on x and y; its holes are written as
// tiny values, picked per point: x among 1e-7, -1e-7, 3e-9 and 0, y among
// 1e-7, -2e-8 and 0, z among 1e-8, -1e-9, 0 and -0 (a point of 0, 0, 0 is
// a missing sample in any case).
std::function<PointFile()> tinyHoleBand(const Grid& g, bool rows, int first, int count, double cells)
{
    return [=] {
        PointFile f = exactPoints(g);
        cv::RNG rng(static_cast<uint64_t>(first * 10 + count) + (rows ? 1000 : 0) + static_cast<uint64_t>(cells * 1e4));
        const float xs[] = {1e-7f, -1e-7f, 3e-9f, 0.0f};
        const float ys[] = {1e-7f, -2e-8f, 0.0f};
        const float zs[] = {1e-8f, -1e-9f, 0.0f, -0.0f};
        for (int r = 0; r < g.rows; ++r) {
            cv::Vec3f* p = f.points.ptr<cv::Vec3f>(r);
            uchar* kept = f.measured.ptr<uchar>(r);
            for (int c = 0; c < g.cols; ++c) {
                const int at = rows ? r : c;
                if (at < first || at >= first + count) {
                    kept[c] = 0;
                    p[c] = cv::Vec3f(xs[rng.uniform(0, 4)], ys[rng.uniform(0, 3)], zs[rng.uniform(0, 4)]);
                    continue;
                }
                if (cells > 0.0) {
                    p[c][0] = static_cast<float>(p[c][0] + rng.gaussian(cells * g.resX));
                    p[c][1] = static_cast<float>(p[c][1] + rng.gaussian(cells * g.resY));
                }
            }
        }
        return f;
    };
}

// Uniform noise of 0.2 of a cell on x and y, 1 % of the points 20 cells
// off in x and y and 10 % holes written as tiny values, all picked per
// point; the origin's own point is measured.
PointFile oddPointsAndTinyHolesOn(const Grid& g)
{
    PointFile f = exactPoints(g);
    cv::RNG rng(81);
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            cv::Vec3f& p = f.points.at<cv::Vec3f>(r, c);
            const double pick = rng.uniform(0.0, 1.0);
            if (pick < 0.1 && !(r == int(g.offY) && c == int(g.offX))) {
                f.measured.at<uchar>(r, c) = 0;
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<float>(rng.uniform(-1e-6, 1e-6));
                continue;
            }
            const double away = pick < 0.11 ? 20.0 : 0.0;
            p[0] = static_cast<float>(p[0] + (away + rng.uniform(-0.2, 0.2)) * g.resX);
            p[1] = static_cast<float>(p[1] + (away + rng.uniform(-0.2, 0.2)) * g.resY);
        }
    return f;
}

PointFile oddPointsAndTinyHoles()
{
    return oddPointsAndTinyHolesOn(kCamera);
}

// x drifting `perRow` of itself per row.
std::function<PointFile()> drift(double perRow)
{
    return [perRow] {
        PointFile f = exactPoints(kCamera);
        for (int r = 0; r < kCamera.rows; ++r)
            for (int c = 0; c < kCamera.cols; ++c) {
                cv::Vec3f& p = f.points.at<cv::Vec3f>(r, c);
                p[0] = static_cast<float>(p[0] * (1.0 + perRow * r));
            }
        return f;
    };
}

// x one float step up on every odd row, or y on every odd column.
std::function<PointFile()> oneStepUp(int axis)
{
    return [axis] {
        PointFile f = exactPoints(kCamera);
        for (int r = 0; r < kCamera.rows; ++r)
            for (int c = 0; c < kCamera.cols; ++c) {
                float& v = f.points.at<cv::Vec3f>(r, c)[axis];
                if ((axis == 0 ? r : c) % 2 == 1)
                    v = std::nextafter(v, std::numeric_limits<float>::max());
            }
        return f;
    };
}

// A sparse scan: `holes` of its points (or all but `kept` of them) holes
// written as (0, 0, -0) or as tiny values near the origin; the origin's
// own point is measured.
std::function<PointFile()> sparse(double holes, int kept, bool tiny)
{
    return [=] {
        PointFile f = exactPoints(kSparse);
        cv::RNG rng(kept * 1000 + static_cast<int>(holes * 100) + tiny);
        std::vector<int> order(size_t(kSparse.rows * kSparse.cols));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        for (size_t i = order.size() - 1; i > 0; --i)
            std::swap(order[i], order[size_t(rng.uniform(0, static_cast<int>(i) + 1))]);
        const int origin = static_cast<int>(kSparse.offY) * kSparse.cols + static_cast<int>(kSparse.offX);
        const size_t measured = kept > 0 ? size_t(kept) : size_t(std::lround(order.size() * (1.0 - holes)));
        for (size_t i = measured; i < order.size(); ++i) {
            if (order[i] == origin)
                continue;
            const int r = order[i] / kSparse.cols, c = order[i] % kSparse.cols;
            f.measured.at<uchar>(r, c) = 0;
            f.points.at<cv::Vec3f>(r, c) =
                tiny ? cv::Vec3f(static_cast<float>(rng.uniform(-1e-6, 1e-6)),
                                 static_cast<float>(rng.uniform(-1e-6, 1e-6)),
                                 static_cast<float>(rng.uniform(-1e-6, 1e-6)))
                     : cv::Vec3f(0.0f, 0.0f, -0.0f);
        }
        return f;
    };
}

// How a program writes the holes of a scan: (0, 0, 0), (0, 0, -0), NaN,
// tiny values (as tinyHoleBand picks them), or a mix of all four picked
// per point.
enum class HoleKind { Zero, NegativeZero, NaN, Tiny, Mixed };

// A scan of a few points only, at `at` (row, column) of the grid, exact;
// every other point a hole of that kind.
std::function<PointFile()> fewPoints(const Grid& g, std::vector<std::pair<int, int>> at, HoleKind kind)
{
    return [=] {
        PointFile f = exactPoints(g);
        cv::RNG rng(static_cast<uint64_t>(at.size() * 10 + static_cast<size_t>(kind)));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float xs[] = {1e-7f, -1e-7f, 3e-9f, 0.0f};
        const float ys[] = {1e-7f, -2e-8f, 0.0f};
        const float zs[] = {1e-8f, -1e-9f, 0.0f, -0.0f};
        const auto tiny = [&] { return cv::Vec3f(xs[rng.uniform(0, 4)], ys[rng.uniform(0, 3)], zs[rng.uniform(0, 4)]); };
        const cv::Vec3f fixed[] = {cv::Vec3f(0.0f, 0.0f, 0.0f), cv::Vec3f(0.0f, 0.0f, -0.0f), cv::Vec3f(nan, nan, nan)};
        f.measured.setTo(0);
        for (const auto& rc : at)
            f.measured.at<uchar>(rc.first, rc.second) = 1;
        for (int r = 0; r < g.rows; ++r) {
            cv::Vec3f* p = f.points.ptr<cv::Vec3f>(r);
            const uchar* kept = f.measured.ptr<uchar>(r);
            for (int c = 0; c < g.cols; ++c) {
                if (kept[c])
                    continue;
                const int pick = kind == HoleKind::Mixed ? rng.uniform(0, 4) : static_cast<int>(kind);
                p[c] = pick < 3 ? fixed[pick] : tiny();
            }
        }
        return f;
    };
}

// The x, y and z of every point of a float TIFF of 3 or 4 samples a pixel.
cv::Mat readPoints(const std::string& path)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return {};
    uint32_t w = 0, h = 0;
    uint16_t spp = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    cv::Mat pixels(static_cast<int>(h), static_cast<int>(w), CV_32FC(spp));
    for (uint32_t r = 0; r < h; ++r) {
        if (TIFFReadScanline(t, pixels.ptr(static_cast<int>(r)), r) < 0)
            pixels.release();
        if (pixels.empty())
            break;
    }
    TIFFClose(t);
    if (pixels.empty() || spp == 3)
        return pixels;
    cv::Mat points(pixels.rows, pixels.cols, CV_32FC3);
    const int fromTo[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&pixels, 1, &points, 1, fromTo, 3);
    return points;
}

// One load: its status, heights and grid.
struct Loaded {
    long status = -1;
    KivRangeImage image;

    bool sameAs(const Loaded& o) const
    {
        const cv::Mat& a = image.Mat();
        const cv::Mat& b = o.image.Mat();
        const double grid[] = {image.ResolutionX(), image.OffsetX(), image.ResolutionY(), image.OffsetY()};
        const double other[] = {o.image.ResolutionX(), o.image.OffsetX(), o.image.ResolutionY(),
                                o.image.OffsetY()};
        return status == o.status && a.size() == b.size() && a.type() == b.type() &&
               std::memcmp(grid, other, sizeof grid) == 0 &&
               (a.empty() || std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0);
    }
};

Loaded load(const std::string& file)
{
    Loaded l;
    KivVar path(file.c_str());
    l.status = Kiv3DFileOperation().Load(&l.image, path, false);
    return l;
}

struct Case {
    const char* name;
    Grid grid;
    std::function<PointFile()> make;
    // JPEG XR through the reference encoder at this quality; 0: TIFF.
    double quality = 0.0;
    // Whether the table asks for every measured height: no point of the
    // file lies more than half a cell from its place.
    bool everyHeight = true;
    // Whether each axis is held to half a cell only over the columns and
    // rows that hold measured points: a band of a few rows shows nothing of
    // the far end of the axis across it.
    bool measuredSpanOnly = false;
    // Loads on one thread and on all after the first.
    int rounds = 20;
};

// Cases are named by their row of the table.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Empty when positions first and last of an axis load within half a cell
// of their place.
std::string axisSpan(const char* axis, int first, int last, double offset, double resolution, double loadedOffset,
                     double loadedResolution)
{
    for (int i : {first, last}) {
        const double want = (i - offset) * resolution, got = (i - loadedOffset) * loadedResolution;
        if (!(std::fabs(want - got) <= 0.5 * resolution))
            return std::string(axis) + " " + std::to_string(i) + ": " + std::to_string(want) + " came back as " +
                   std::to_string(got);
    }
    return "";
}

std::string axisEnds(const char* axis, int count, double offset, double resolution, double loadedOffset,
                     double loadedResolution)
{
    return axisSpan(axis, 0, count - 1, offset, resolution, loadedOffset, loadedResolution);
}

class PointGridNoise : public ::testing::TestWithParam<Case> {};

TEST_P(PointGridNoise, LoadsWithItsGridAndEveryPointWithinHalfACell)
{
    const Case& c = GetParam();
    const Grid& g = c.grid;
    kivtest::TempDir dir;
    const PointFile f = c.make();
    std::string file = dir.file("p.tif");
    // The coordinates as the file gives them back.
    cv::Mat stored = f.points;
    if (c.quality > 0.0) {
        const std::string enc = findTool("JxrEncApp"), dec = findTool("JxrDecApp");
        if (enc.empty() || dec.empty())
            GTEST_SKIP() << "JxrEncApp or JxrDecApp is not installed (Debian package libjxr-tools)";
        cv::Mat four(g.rows, g.cols, CV_32FC4);
        const int fromTo[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&f.points, 1, &four, 1, fromTo, 3);
        for (int r = 0; r < g.rows; ++r)
            for (int col = 0; col < g.cols; ++col)
                four.at<cv::Vec4f>(r, col)[3] = 1.0f;
        writeFloatTiff(dir.file("in.tif"), four, 1);
        file = dir.file("p.jxr");
        const std::string quality = std::to_string(c.quality);
        ASSERT_EQ(runTool(enc, {"-i", dir.file("in.tif"), "-o", file, "-c", "28", "-q", quality}), 0);
        ASSERT_EQ(runTool(dec, {"-i", file, "-o", dir.file("back.tif"), "-c", "28"}), 0);
        stored = readPoints(dir.file("back.tif"));
        ASSERT_EQ(stored.size(), f.points.size());
    } else {
        writeFloatTiff(file, f.points, 1);
    }

    const Loaded first = load(file);
    ASSERT_EQ(first.status, 0);
    const KivRangeImage& back = first.image;
    ASSERT_EQ(back.Height(), g.rows);
    ASSERT_EQ(back.Width(), g.cols);
    if (c.measuredSpanOnly) {
        // The measured columns and rows [first, last] of each axis.
        int colSpan[2] = {g.cols, -1}, rowSpan[2] = {g.rows, -1};
        for (int r = 0; r < g.rows; ++r)
            for (int col = 0; col < g.cols; ++col) {
                if (!f.measured.at<uchar>(r, col))
                    continue;
                colSpan[0] = std::min(colSpan[0], col);
                colSpan[1] = std::max(colSpan[1], col);
                rowSpan[0] = std::min(rowSpan[0], r);
                rowSpan[1] = std::max(rowSpan[1], r);
            }
        ASSERT_LE(colSpan[0], colSpan[1]);
        EXPECT_EQ(axisSpan("x", colSpan[0], colSpan[1], g.offX, g.resX, back.OffsetX(), back.ResolutionX()), "");
        EXPECT_EQ(axisSpan("y", rowSpan[0], rowSpan[1], g.offY, g.resY, back.OffsetY(), back.ResolutionY()), "");
    } else {
        EXPECT_EQ(axisEnds("x", g.cols, g.offX, g.resX, back.OffsetX(), back.ResolutionX()), "");
        EXPECT_EQ(axisEnds("y", g.rows, g.offY, g.resY, back.OffsetY(), back.ResolutionY()), "");
    }

    // Measured points farther than half a cell from their place on the grid
    // loaded, measured heights that load missing, the measured ones within
    // half a cell among them, holes that load with a height.
    // Where the file places points off the grid: those that are missing
    // and not off, or off and not missing.
    long long far = 0, missing = 0, missingNear = 0, holesKept = 0, missingNotOff = 0;
    for (int r = 0; r < g.rows; ++r)
        for (int col = 0; col < g.cols; ++col) {
            const float height = back.Mat().at<float>(r, col);
            if (!f.measured.at<uchar>(r, col)) {
                holesKept += height != kLowest;
                continue;
            }
            if (!f.off.empty())
                missingNotOff += (height == kLowest) != (f.off.at<uchar>(r, col) != 0);
            const cv::Vec3f p = stored.at<cv::Vec3f>(r, col);
            const bool near =
                std::fabs(p[0] - (col - back.OffsetX()) * back.ResolutionX()) <= 0.5 * back.ResolutionX() &&
                std::fabs(p[1] - (r - back.OffsetY()) * back.ResolutionY()) <= 0.5 * back.ResolutionY();
            far += !near;
            if (height == kLowest) {
                ++missing;
                missingNear += near;
            } else {
                EXPECT_EQ(height, p[2]) << r << ", " << col;
            }
        }
    EXPECT_EQ(holesKept, 0);
    EXPECT_EQ(missingNotOff, 0);
    EXPECT_EQ(missingNear, 0);
    EXPECT_EQ(missing, far);
    if (c.everyHeight) {
        EXPECT_EQ(far, 0);
    }
    RecordProperty("missing", std::to_string(missing));
    RecordProperty("grid", std::to_string(back.ResolutionX()) + " " + std::to_string(back.OffsetX()) + " " +
                               std::to_string(back.ResolutionY()) + " " + std::to_string(back.OffsetY()));

    // The same answer every time, on one thread and on all of them.
    for (int threads : {1, static_cast<int>(std::max(2u, std::thread::hardware_concurrency()))}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(std::to_string(threads) + " threads, load " + std::to_string(round));
            ASSERT_TRUE(load(file).sameAs(first));
        }
    }
}

const Case kCases[] = {
    {"XDrifting1e8PerRow", kCamera, drift(1e-8)},
    {"Noise3e4OfACell", kCamera, noise(3e-4)},
    {"XOneStepUpOnOddRows", kCamera, oneStepUp(0)},
    {"YOneStepUpOnOddColumns", kCamera, oneStepUp(1)},
    {"Noise1e3OfACell", kCamera, noise(1e-3)},
    {"Noise2e2OfACell", kCamera, noise(2e-2)},
    {"Noise1e4OfACell", kCamera, noise(1e-4)},
    {"XDrifting1e9PerRow", kCamera, drift(1e-9)},
    {"XDrifting3e7PerRow", kCamera, drift(3e-7)},
    {"HalfHolesAtZero", kSparse, sparse(0.5, 0, false)},
    {"HolesAtZero95Percent", kSparse, sparse(0.95, 0, false)},
    {"HalfHolesTiny", kSparse, sparse(0.5, 0, true)},
    {"HolesTiny95Percent", kSparse, sparse(0.95, 0, true)},
    {"ThreeMeasuredAmongHolesAtZero", kSparse, sparse(0.0, 3, false)},
    {"ThreeMeasuredAmongTinyHoles", kSparse, sparse(0.0, 3, true)},
    {"TwelveMeasuredAmongHolesAtZero", kSparse, sparse(0.0, 12, false)},
    {"TwelveMeasuredAmongTinyHoles", kSparse, sparse(0.0, 12, true)},
    {"JpegXrQuality1", kCoded, [] { return exactPoints(kCoded); }, 1.0},
    {"JpegXrQuality099", kCoded, [] { return exactPoints(kCoded); }, 0.99},
    {"JpegXrQuality095", kCoded, [] { return exactPoints(kCoded); }, 0.95},
    {"JpegXrQuality08", kCoded, [] { return exactPoints(kCoded); }, 0.8},
    {"JpegXrQuality07", kCoded, [] { return exactPoints(kCoded); }, 0.7, false},
    {"OddPointsAndTinyHoles", kCamera, oddPointsAndTinyHoles, 0.0, false},
    // Cells so fine that points near the origin lie as near 0 as holes.
    {"OddPointsAndTinyHolesOnAFineGrid", kFine, [] { return oddPointsAndTinyHolesOn(kFine); }, 0.0, false},
};

INSTANTIATE_TEST_SUITE_P(OtherProgramsFiles, PointGridNoise, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Scans whose measured points lie in some rows or columns only.
const Case kLineCases[] = {
    {"EvenRowsAllHoles", kCamera, measuredLines(kCamera, [](int r, int) { return r % 2 == 1; })},
    {"EveryThirdColumnHoles", kCamera, measuredLines(kCamera, [](int, int c) { return c % 3 != 0; })},
    {"Columns1009To1023Of4096", kWide, measuredLines(kWide, [](int, int c) { return c >= 1009 && c <= 1023; })},
    {"Rows1201To1211Of3000", kWide, measuredLines(kWide, [](int r, int) { return r >= 1201 && r <= 1211; })},
    {"EveryFourthRowTwoCellsOffInX", kTall, measuredLines(kTall, [](int, int) { return true; },
                                                          [](int r) { return r % 4 == 0; }), 0.0, false},
};

INSTANTIATE_TEST_SUITE_P(MeasuredLines, PointGridNoise, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Wide scans measured in a band of five rows or five columns, their holes
// tiny values: clean, and with noise of 0.01 and 0.3 of a cell; the origin
// outside the image, or inside it and in the band. Far from the band an
// axis is extrapolated and is not held to half a cell.
constexpr Grid kWideAway{3000, 4096, 0.05, -500, 0.1, -300};
constexpr int kBandRounds = 2;

Case bandCase(const char* name, const Grid& g, bool rows, int first, double cells)
{
    return {name, g, tinyHoleBand(g, rows, first, 5, cells), 0.0, cells < 0.1, true, kBandRounds};
}

const Case kBandCases[] = {
    bandCase("FiveRowsClean", kWideAway, true, 1201, 0.0),
    bandCase("FiveRowsNoise001", kWideAway, true, 1201, 0.01),
    bandCase("FiveRowsNoise03", kWideAway, true, 1201, 0.3),
    bandCase("FiveColumnsClean", kWideAway, false, 1009, 0.0),
    bandCase("FiveColumnsNoise001", kWideAway, false, 1009, 0.01),
    bandCase("FiveColumnsNoise03", kWideAway, false, 1009, 0.3),
    bandCase("FiveRowsCleanAroundTheOrigin", kWide, true, 1498, 0.0),
    bandCase("FiveRowsNoise001AroundTheOrigin", kWide, true, 1498, 0.01),
    bandCase("FiveRowsNoise03AroundTheOrigin", kWide, true, 1498, 0.3),
    bandCase("FiveColumnsCleanAroundTheOrigin", kWide, false, 2046, 0.0),
    bandCase("FiveColumnsNoise001AroundTheOrigin", kWide, false, 2046, 0.01),
    bandCase("FiveColumnsNoise03AroundTheOrigin", kWide, false, 2046, 0.3),
};

INSTANTIATE_TEST_SUITE_P(TinyHoleBands, PointGridNoise, ::testing::ValuesIn(kBandCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The sparsest scans of a wide field: one point, three points of one row,
// four of one column, among holes of each kind. An axis of one measured
// index shows no step and loads as 1, as when the holes are (0, 0, 0).
constexpr int kSparsestRounds = 1;

Case sparsestCase(const char* name, std::vector<std::pair<int, int>> at, HoleKind kind)
{
    return {name, kWide, fewPoints(kWide, std::move(at), kind), 0.0, true, true, kSparsestRounds};
}

const std::vector<std::pair<int, int>> kOnePoint{{1201, 1009}};
const std::vector<std::pair<int, int>> kThreeInARow{{1201, 1009}, {1201, 1013}, {1201, 1020}};
const std::vector<std::pair<int, int>> kFourInAColumn{{1201, 1009}, {1205, 1009}, {1210, 1009}, {1290, 1009}};

const Case kSparsestCases[] = {
    sparsestCase("OnePointAmongZeroHoles", kOnePoint, HoleKind::Zero),
    sparsestCase("OnePointAmongNegativeZeroHoles", kOnePoint, HoleKind::NegativeZero),
    sparsestCase("OnePointAmongNaNHoles", kOnePoint, HoleKind::NaN),
    sparsestCase("OnePointAmongTinyHoles", kOnePoint, HoleKind::Tiny),
    sparsestCase("OnePointAmongMixedHoles", kOnePoint, HoleKind::Mixed),
    sparsestCase("ThreeInARowAmongZeroHoles", kThreeInARow, HoleKind::Zero),
    sparsestCase("ThreeInARowAmongNegativeZeroHoles", kThreeInARow, HoleKind::NegativeZero),
    sparsestCase("ThreeInARowAmongNaNHoles", kThreeInARow, HoleKind::NaN),
    sparsestCase("ThreeInARowAmongTinyHoles", kThreeInARow, HoleKind::Tiny),
    sparsestCase("ThreeInARowAmongMixedHoles", kThreeInARow, HoleKind::Mixed),
    sparsestCase("FourInAColumnAmongZeroHoles", kFourInAColumn, HoleKind::Zero),
    sparsestCase("FourInAColumnAmongNegativeZeroHoles", kFourInAColumn, HoleKind::NegativeZero),
    sparsestCase("FourInAColumnAmongNaNHoles", kFourInAColumn, HoleKind::NaN),
    sparsestCase("FourInAColumnAmongTinyHoles", kFourInAColumn, HoleKind::Tiny),
    sparsestCase("FourInAColumnAmongMixedHoles", kFourInAColumn, HoleKind::Mixed),
};

INSTANTIATE_TEST_SUITE_P(SparsestScans, PointGridNoise, ::testing::ValuesIn(kSparsestCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Single profiles whose line passes through the origin, as other programs
// write them: one row or one column alone, every point measured or 1 % of
// them, or one row among rows of holes. The origin's own point is measured
// and carries the writer's noise, `cells` of a cell on x and y in the
// direction `sign` gives, as from float or double arithmetic; the other
// measured points carry 1e-3 of a cell; holes of one kind.
struct Profile {
    Grid grid;
    int line;       // the measured row (column) of a profile of rows (columns)
    bool rows;
    double measured; // share of the line's points measured
};

constexpr Profile kOneRow{{1, 2048, 0.05, 1000, 0.1, 0}, 0, true, 1.0};
constexpr Profile kOneColumn{{2048, 1, 0.05, 0, 0.1, 1000}, 0, false, 1.0};
constexpr Profile kSparseRow{{1, 2048, 0.05, 1000, 0.1, 0}, 0, true, 0.01};
constexpr Profile kSparseColumn{{2048, 1, 0.05, 0, 0.1, 1000}, 0, false, 0.01};
constexpr Profile kRowAmongHoles{{64, 2048, 0.05, 1000, 0.1, 21}, 21, true, 1.0};
constexpr Profile kSparseRowAmongHoles{{64, 2048, 0.05, 1000, 0.1, 21}, 21, true, 0.01};

std::function<PointFile()> profileThroughOrigin(const Profile& pr, double cells, int sign, bool doubles, HoleKind kind)
{
    return [=] {
        const Grid& g = pr.grid;
        PointFile f = exactPoints(g);
        cv::RNG rng(static_cast<uint64_t>(cells * 1e7) + static_cast<uint64_t>(kind) * 10 + (doubles ? 5 : 0) + (sign > 0));
        const float xs[] = {1e-7f, -1e-7f, 3e-9f, 0.0f};
        const float ys[] = {1e-7f, -2e-8f, 0.0f};
        const float zs[] = {1e-8f, -1e-9f, 0.0f, -0.0f};
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const cv::Vec3f fixed[] = {cv::Vec3f(0.0f, 0.0f, 0.0f), cv::Vec3f(0.0f, 0.0f, -0.0f), cv::Vec3f(nan, nan, nan)};
        const int originRow = int(g.offY), originCol = int(g.offX);
        // x (y) of index i as the writer computes it.
        const auto at = [doubles](int i, double offset, double resolution, double noise) {
            if (doubles)
                return static_cast<float>((i - offset) * resolution + noise);
            return float(i) * float(resolution) - float(offset) * float(resolution) + float(noise);
        };
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c) {
                cv::Vec3f& p = f.points.at<cv::Vec3f>(r, c);
                const bool origin = r == originRow && c == originCol;
                const bool onLine = (pr.rows ? r : c) == pr.line;
                if (!origin && !(onLine && (pr.measured >= 1.0 || rng.uniform(0.0, 1.0) < pr.measured))) {
                    f.measured.at<uchar>(r, c) = 0;
                    const int pick = kind == HoleKind::Mixed ? rng.uniform(0, 4) : static_cast<int>(kind);
                    p = pick < 3 ? fixed[pick]
                                 : cv::Vec3f(xs[rng.uniform(0, 4)], ys[rng.uniform(0, 3)], zs[rng.uniform(0, 4)]);
                    continue;
                }
                const double nx = origin ? -sign * cells : rng.uniform(-1e-3, 1e-3);
                const double ny = origin ? sign * cells : rng.uniform(-1e-3, 1e-3);
                p[0] = at(c, g.offX, g.resX, nx * g.resX);
                p[1] = at(r, g.offY, g.resY, ny * g.resY);
            }
        return f;
    };
}

// Names of the cases made from tables, kept for the cases' lifetime.
const char* keptName(std::string name)
{
    static std::vector<std::unique_ptr<std::string>> names;
    names.push_back(std::make_unique<std::string>(std::move(name)));
    return names.back()->c_str();
}

std::vector<Case> profileCases()
{
    const struct {
        const char* name;
        Profile profile;
        bool holes;
    } shapes[] = {
        {"OneRow", kOneRow, false},
        {"OneColumn", kOneColumn, false},
        {"SparseRow", kSparseRow, true},
        {"SparseColumn", kSparseColumn, true},
        {"RowAmongHoles", kRowAmongHoles, true},
        {"SparseRowAmongHoles", kSparseRowAmongHoles, true},
    };
    // The origin's point off its place: float rounding, a thousandth and
    // 0.45 of a cell.
    const struct {
        const char* name;
        double cells;
    } noises[] = {{"Rounding", 2e-6}, {"Milli", 1e-3}, {"NearlyHalf", 0.45}};
    const struct {
        const char* name;
        HoleKind kind;
    } kinds[] = {{"ZeroHoles", HoleKind::Zero},
                 {"NegativeZeroHoles", HoleKind::NegativeZero},
                 {"NaNHoles", HoleKind::NaN},
                 {"TinyHoles", HoleKind::Tiny}};
    std::vector<Case> cases;
    for (const auto& shape : shapes)
        for (const auto& noise : noises)
            for (int sign : {1, -1})
                for (bool doubles : {false, true})
                    for (const auto& kind : kinds) {
                        if (!shape.holes && kind.kind != HoleKind::Zero)
                            continue;
                        const std::string name = std::string(shape.name) + noise.name + (sign > 0 ? "Up" : "Down") +
                                                 (doubles ? "Double" : "Float") + (shape.holes ? kind.name : "");
                        cases.push_back({keptName(name), shape.profile.grid,
                                         profileThroughOrigin(shape.profile, noise.cells, sign, doubles, kind.kind), 0.0,
                                         true, true, 2});
                    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ProfilesThroughTheOrigin, PointGridNoise, ::testing::ValuesIn(profileCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Three measured points in one row of a 640 x 480 file whose holes are
// tiny values up to T: the first k T from 0 on its farther axis (x or y),
// the others 5 and 10 mm farther along x. The far two are no holes: the
// file loads with both where they are, as does the first from eight times
// T on; nearer 0 than that the first may load missing. Every hole loads
// missing, but for one at the origin's point of the grid loaded, which
// cannot be told from a measured point there. The reader samples
// some columns and rows only: each case moves the first point over a run
// of consecutive columns, to a different row at each, which puts each of
// the three in sampled columns and not in every mix.
struct NearHoles {
    const char* name;
    double tiny;
    double k;
    bool xFarther;
    int firstCol;
};

void PrintTo(const NearHoles& c, std::ostream* os)
{
    *os << c.name;
}

class PointGridNearHoles : public ::testing::TestWithParam<NearHoles> {};

constexpr int kNearHolesColumns = 40;

TEST_P(PointGridNearHoles, FarPointsLoadWhereTheyAre)
{
    const NearHoles& c = GetParam();
    kivtest::TempDir dir;
    const std::string file = dir.file("p.tif");
    for (int firstCol = c.firstCol; firstCol < c.firstCol + kNearHolesColumns; ++firstCol) {
        const int row = (firstCol * 37 + int(c.k * 10)) % 480;
        SCOPED_TRACE("first point at row " + std::to_string(row) + ", column " + std::to_string(firstCol));
        cv::Mat points(480, 640, CV_32FC3);
        cv::RNG rng(static_cast<uint64_t>(c.k * 100 + c.tiny * 1e5) + (c.xFarther ? 1 : 0) + uint64_t(firstCol));
        for (int r = 0; r < points.rows; ++r)
            for (int col = 0; col < points.cols; ++col)
                for (int k = 0; k < 3; ++k)
                    points.at<cv::Vec3f>(r, col)[k] = static_cast<float>(rng.uniform(-c.tiny, c.tiny));
        const double first = c.k * c.tiny, other = 0.5 * first;
        for (int i = 0; i < 3; ++i)
            points.at<cv::Vec3f>(row, firstCol + 100 * i) =
                cv::Vec3f(static_cast<float>((c.xFarther ? first : other) + 5.0 * i),
                          static_cast<float>(c.xFarther ? other : first), 7.0f + float(i));
        writeFloatTiff(file, points, 8);
        const Loaded l = load(file);
        ASSERT_EQ(l.status, 0);
        const cv::Mat& z = l.image.Mat();
        // A hole at the origin's point of the grid loaded cannot be told
        // from a measured point there.
        const int originCol = static_cast<int>(std::lround(l.image.OffsetX()));
        const int originRow = static_cast<int>(std::lround(l.image.OffsetY()));
        int wrong = 0;
        for (int r = 0; r < z.rows; ++r)
            for (int col = 0; col < z.cols; ++col) {
                const int i = r == row && col >= firstCol && col <= firstCol + 200 && (col - firstCol) % 100 == 0
                                  ? (col - firstCol) / 100
                                  : -1;
                const float h = z.at<float>(r, col);
                const bool right = i < 0 ? h == kLowest || (r == originRow && col == originCol)
                                         : h == 7.0f + float(i) || (i == 0 && c.k < 8.0 && h == kLowest);
                if (!right && wrong++ < 3)
                    ADD_FAILURE() << "height " << h << " at " << r << ", " << col << " (point " << i << ")";
            }
        ASSERT_EQ(wrong, 0);
    }
}

std::vector<NearHoles> nearHolesCases()
{
    std::vector<NearHoles> cases;
    constexpr int kCases = 3 * 6 * 2;
    int at = 0;
    for (double tiny : {1e-3, 2e-3, 3e-3})
        for (double k : {1.0, 2.0, 4.0, 7.9, 8.0, 20.0})
            for (bool xFarther : {true, false}) {
                // Runs spread evenly: together they cover every first column
                // of three in a row, several times over.
                const int firstCol = at++ * (640 - 200 - kNearHolesColumns) / (kCases - 1);
                char name[96];
                std::snprintf(name, sizeof name, "Holes%gMicrometresFirst%gTimesAwayIn%sFromColumn%d", tiny * 1e3, k,
                              xFarther ? "X" : "Y", firstCol);
                std::string n(name);
                for (char& ch : n)
                    ch = ch == '.' ? '_' : ch;
                cases.push_back({keptName(n), tiny, k, xFarther, firstCol});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ThreePointsAmongTinyHoles, PointGridNearHoles, ::testing::ValuesIn(nearHolesCases()),
                         [](const ::testing::TestParamInfo<NearHoles>& info) { return std::string(info.param.name); });

// A single profile (one row, or one column) of 3000 points, 0.025 mm apart
// along it, whose writer moved its points across the line, as a laser
// line's jitter: of every eight, two on the line, three `cells` cells of
// that step to one side and three to the other. The step across cannot be
// known from the file: every measured point loads with its height however
// far across it lies, and the line where most of them lie. Holes written
// at 0, as (0, 0, 0), (0, 0, -0) or tiny values, beside and at the origin's
// place along the line and all along it, load missing; but for the one at
// the origin's point, where the line passes within half a cell of 0, which
// cannot be told from a measured point there.
struct Jittered {
    const char* name;
    bool row;
    double place; // the line's coordinate across it
    double cells;
};

void PrintTo(const Jittered& j, std::ostream* os)
{
    *os << j.name;
}

class PointGridJitteredProfile : public ::testing::TestWithParam<Jittered> {};

TEST_P(PointGridJitteredProfile, KeepsEveryMeasuredPoint)
{
    const Jittered& j = GetParam();
    constexpr int kLength = 3000, kOrigin = 1200;
    constexpr double kStep = 0.025;
    const int sides[8] = {0, 1, -1, 1, 0, -1, 1, -1};
    cv::Mat points(j.row ? 1 : kLength, j.row ? kLength : 1, CV_32FC3);
    std::vector<char> hole(kLength, 0);
    for (int i = 0; i < kLength; ++i) {
        hole[size_t(i)] = i % 97 == 0 || std::abs(i - kOrigin) <= 2;
        cv::Vec3f& p = points.at<cv::Vec3f>(j.row ? 0 : i, j.row ? i : 0);
        if (hole[size_t(i)]) {
            const float tiny[] = {1e-7f, -3e-8f, 2e-9f};
            p = i % 3 == 0 ? cv::Vec3f(0.0f, 0.0f, 0.0f)
                           : i % 3 == 1 ? cv::Vec3f(0.0f, 0.0f, -0.0f) : cv::Vec3f(tiny[i % 2], tiny[1], tiny[2]);
            continue;
        }
        const float along = static_cast<float>((i - kOrigin) * kStep);
        const float across = static_cast<float>(j.place + sides[i % 8] * j.cells * kStep);
        p = cv::Vec3f(j.row ? along : across, j.row ? across : along, 2.0f + 0.001f * float(i));
    }
    kivtest::TempDir dir;
    writeFloatTiff(dir.file("p.tif"), points, 8);
    const Loaded l = load(dir.file("p.tif"));
    ASSERT_EQ(l.status, 0);
    const cv::Mat& z = l.image.Mat();
    const bool throughOrigin = std::fabs(j.place) <= 0.5 * kStep;
    int wrong = 0;
    for (int i = 0; i < kLength; ++i) {
        const float h = z.at<float>(j.row ? 0 : i, j.row ? i : 0);
        const bool right = hole[size_t(i)] ? h == kLowest || (throughOrigin && i == kOrigin)
                                           : h == 2.0f + 0.001f * float(i);
        if (!right && wrong++ < 3)
            ADD_FAILURE() << "height " << h << " at " << i << (hole[size_t(i)] ? " (a hole)" : "");
    }
    EXPECT_EQ(wrong, 0);
    // Along: the grid written, within half a cell at each end; across: step
    // 1, the line where it lies.
    const double resAlong = j.row ? l.image.ResolutionX() : l.image.ResolutionY();
    const double offAlong = j.row ? l.image.OffsetX() : l.image.OffsetY();
    for (int i : {0, kLength - 1})
        EXPECT_LE(std::fabs((i - offAlong) * resAlong - (i - kOrigin) * kStep), 0.5 * kStep) << "end " << i;
    EXPECT_EQ(j.row ? l.image.ResolutionY() : l.image.ResolutionX(), 1.0);
    EXPECT_LE(std::fabs(-(j.row ? l.image.OffsetY() : l.image.OffsetX()) - j.place), 0.5 * kStep);
}

std::vector<Jittered> jitteredCases()
{
    std::vector<Jittered> cases;
    for (bool row : {true, false})
        for (double place : {0.0, 0.3, 5.0, -7.0})
            for (double cells : {1.0, 19.0, 21.0, 100.0, 2000.0}) {
                char name[96];
                std::snprintf(name, sizeof name, "%sAt%gJitter%gCells", row ? "Row" : "Column", place, cells);
                std::string n(name);
                for (char& ch : n)
                    ch = ch == '.' ? '_' : ch == '-' ? 'm' : ch;
                cases.push_back({keptName(n), row, place, cells});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(JitteredProfiles, PointGridJitteredProfile, ::testing::ValuesIn(jitteredCases()),
                         [](const ::testing::TestParamInfo<Jittered>& info) { return std::string(info.param.name); });

// The points of a file in strips of `rows` rows (0: one strip), compressed
// as `compression` says.
struct StripLayout {
    const char* name;
    int rows;
    uint16_t compression;
};

void PrintTo(const StripLayout& l, std::ostream* os)
{
    *os << l.name;
}

class PointGridStrips : public ::testing::TestWithParam<StripLayout> {};

// Rows the reader looks at again are read from the file again: in strips
// of one row or many, in one strip of the whole image, read row by row,
// plain or compressed, a file of noise, odd points and tiny holes, and one
// of noise of 1e-3 of a cell (whose rows near 0 are looked at again), load
// as they do in strips of one row each, on one thread and on all.
TEST_P(PointGridStrips, NoisyPointsLoadAsInStripsOfOneRow)
{
    for (const cv::Mat& points : {oddPointsAndTinyHoles().points, noise(1e-3)().points}) {
        kivtest::TempDir dir;
        writeFloatTiff(dir.file("rows.tif"), points, 1);
        writeFloatTiff(dir.file("p.tif"), points, GetParam().rows, GetParam().compression);
        const Loaded want = load(dir.file("rows.tif"));
        ASSERT_EQ(want.status, 0);
        for (int threads : {1, static_cast<int>(std::max(2u, std::thread::hardware_concurrency()))}) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(std::to_string(threads) + " threads, load " + std::to_string(round));
                ASSERT_TRUE(load(dir.file("p.tif")).sameAs(want));
            }
        }
    }
}

const StripLayout kLayouts[] = {
    {"SixteenRowsAStrip", 16, COMPRESSION_NONE},
    {"OneStrip", 0, COMPRESSION_NONE},
    {"OneRowAStripDeflate", 1, COMPRESSION_ADOBE_DEFLATE},
    {"SevenRowsAStripDeflate", 7, COMPRESSION_ADOBE_DEFLATE},
    {"OneStripDeflate", 0, COMPRESSION_ADOBE_DEFLATE},
    {"OneStripLzw", 0, COMPRESSION_LZW},
    {"SixtyRowsAStripDeflate", 60, COMPRESSION_ADOBE_DEFLATE},
    {"ThreeHundredRowsAStripDeflate", 300, COMPRESSION_ADOBE_DEFLATE},
};

INSTANTIATE_TEST_SUITE_P(Layouts, PointGridStrips, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<StripLayout>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
