// Sparse scans among holes written as tiny values: 1 to 9 measured points
// (in one row, one column or a small patch) of a 640 x 480 file whose other
// points are holes of tiny values up to T on x, y and z (the largest of
// them exactly T). The reader samples some rows and columns only, and
// which of the points lie in them must not decide what loads: each case
// moves the points over the image, a different first row and column at
// each load, and the cases of one grid, hole size and noise together put
// the first point in every seventh column and spread over the rows. Every
// measured point at least eight times as far from 0 as T (on its farther
// axis) loads with its height, and the grid with each end of an axis of
// more than one place within half a cell of where it was written; every
// hole loads missing, but for one at the origin's point of the grid
// loaded, which cannot be told from a measured point there.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace fiotest;

namespace {

constexpr float kLowest = std::numeric_limits<float>::lowest();
constexpr int kRows = 480, kCols = 640;
// The columns (rows) a set of points spans at most, and the loads of a case.
constexpr int kSpan = 51;
constexpr int kLoads = 12;

enum class Shape { Row, Column, Patch };

struct Sparse {
    const char* name;
    int count;
    Shape shape;
    double tiny;
    bool metres;
    // Noise a writer left in x and y, up to a tenth of a cell (none on the
    // first point at the origin's place: it lies k T off it).
    bool noisy;
    // The first point at the origin's place, k T from 0 (else one cell
    // right of and below it).
    bool atOrigin;
    double k;
    // This case's share of the positions of its grid, hole size and noise:
    // `share` of `shares`.
    int share;
    int shares;
};

void PrintTo(const Sparse& s, std::ostream* os)
{
    *os << s.name;
}

// The column and row of point i of a set, from the first point's: in a
// row (column), the last kSpan - 1 from the first and the others 6 apart
// before it (two points 50 apart); a patch of three columns.
cv::Point offsetOf(int count, Shape shape, int i)
{
    const int along = i == 0 ? 0 : kSpan - 1 - (count - 1 - i) * 6;
    switch (shape) {
    case Shape::Row:
        return {along, 0};
    case Shape::Column:
        return {0, along};
    case Shape::Patch:
        break;
    }
    return {i % 3, i / 3};
}

class PointGridSparse : public ::testing::TestWithParam<Sparse> {};

TEST_P(PointGridSparse, EveryPointFarFromHolesLoads)
{
    const Sparse& s = GetParam();
    const double resX = s.metres ? 5e-5 : 0.05, resY = s.metres ? 1e-4 : 0.1;
    kivtest::TempDir dir;
    const std::string file = dir.file("p.tif");
    for (int load = 0; load < kLoads; ++load) {
        const int at = s.share + s.shares * load;
        const int c0 = (at * 7) % (kCols - kSpan), r0 = (at * 211 + 5) % (kRows - kSpan);
        SCOPED_TRACE("first point at row " + std::to_string(r0) + ", column " + std::to_string(c0));
        cv::RNG rng(static_cast<uint64_t>(at) * 7919u + static_cast<uint64_t>(s.tiny * 1e12) + (s.metres ? 3u : 0u));
        cv::Mat points(kRows, kCols, CV_32FC3);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                for (int k = 0; k < 3; ++k)
                    points.at<cv::Vec3f>(r, c)[k] = static_cast<float>(rng.uniform(-s.tiny, s.tiny));
        // The largest hole, somewhere away from the points.
        points.at<cv::Vec3f>((r0 + kSpan + 3) % kRows, (c0 + kSpan + 9) % kCols)[1] = static_cast<float>(-s.tiny);
        // The origin's place: at the first point, or a cell before it on
        // both axes; every place moved by (-k T, k T / 2).
        const int originCol = s.atOrigin ? c0 : c0 - 1, originRow = s.atOrigin ? r0 : r0 - 1;
        const double shiftX = -s.k * s.tiny, shiftY = 0.5 * s.k * s.tiny;
        std::vector<cv::Point> at0;
        std::vector<bool> mustLoad;
        for (int i = 0; i < s.count; ++i) {
            const cv::Point p = cv::Point(c0, r0) + offsetOf(s.count, s.shape, i);
            double x = (p.x - originCol) * resX + shiftX, y = (p.y - originRow) * resY + shiftY;
            if (s.noisy && !(s.atOrigin && i == 0)) {
                x += rng.uniform(-0.1, 0.1) * resX;
                y += rng.uniform(-0.1, 0.1) * resY;
            }
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            points.at<cv::Vec3f>(p) = cv::Vec3f(fx, fy, 3.0f + float(i));
            at0.push_back(p);
            mustLoad.push_back(std::max(std::fabs(fx), std::fabs(fy)) >= 8.0 * s.tiny);
        }
        writeFloatTiff(file, points, 8);
        KivRangeImage image;
        KivVar path(file.c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&image, path, false), 0);
        const cv::Mat& z = image.Mat();
        const int gridCol = static_cast<int>(std::lround(image.OffsetX()));
        const int gridRow = static_cast<int>(std::lround(image.OffsetY()));
        int wrong = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const auto found = std::find(at0.begin(), at0.end(), cv::Point(c, r));
                const float h = z.at<float>(r, c);
                if (found == at0.end()) {
                    if (h != kLowest && !(r == gridRow && c == gridCol) && wrong++ < 3)
                        ADD_FAILURE() << "hole at " << r << ", " << c << " loads " << h;
                    continue;
                }
                const size_t i = size_t(found - at0.begin());
                if (!(h == 3.0f + float(i) || (!mustLoad[i] && h == kLowest)) && wrong++ < 3)
                    ADD_FAILURE() << "point " << i << " at " << r << ", " << c << " loads " << h;
            }
        ASSERT_EQ(wrong, 0);
        // Each end of an axis of more than one place of the points that
        // load, within half a cell.
        int firstCol = kCols, lastCol = -1, firstRow = kRows, lastRow = -1;
        for (size_t i = 0; i < at0.size(); ++i) {
            if (!mustLoad[i])
                continue;
            const cv::Point& p = at0[i];
            firstCol = std::min(firstCol, p.x);
            lastCol = std::max(lastCol, p.x);
            firstRow = std::min(firstRow, p.y);
            lastRow = std::max(lastRow, p.y);
        }
        for (int c : {firstCol, lastCol}) {
            if (firstCol < lastCol) {
                ASSERT_LE(std::fabs((c - image.OffsetX()) * image.ResolutionX() - ((c - originCol) * resX + shiftX)),
                          0.5 * resX)
                    << "column " << c;
            }
        }
        for (int r : {firstRow, lastRow}) {
            if (firstRow < lastRow) {
                ASSERT_LE(std::fabs((r - image.OffsetY()) * image.ResolutionY() - ((r - originRow) * resY + shiftY)),
                          0.5 * resY)
                    << "row " << r;
            }
        }
    }
}

// Names of the cases, kept for the cases' lifetime.
const char* keptName(std::string name)
{
    static std::vector<std::unique_ptr<std::string>> names;
    for (char& ch : name)
        ch = ch == '.' || ch == '-' ? '_' : ch;
    names.push_back(std::make_unique<std::string>(std::move(name)));
    return names.back()->c_str();
}

std::vector<Sparse> sparseCases()
{
    struct Set {
        int count;
        Shape shape;
        bool atOrigin;
    };
    const Set sets[] = {{1, Shape::Row, true},    {2, Shape::Row, true},     {2, Shape::Row, false},
                        {3, Shape::Row, true},    {5, Shape::Row, false},    {9, Shape::Row, true},
                        {2, Shape::Column, true}, {4, Shape::Column, false}, {9, Shape::Column, true},
                        {4, Shape::Patch, true},  {6, Shape::Patch, false},  {9, Shape::Patch, true}};
    const char* shapes[] = {"Row", "Column", "Patch"};
    constexpr int kShares = int(sizeof sets / sizeof sets[0]);
    const double distances[] = {8.0, 10.0, 30.0, 100.0};
    std::vector<Sparse> cases;
    for (bool metres : {false, true})
        for (double tiny : {1e-9, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3})
            for (bool noisy : {false, true}) {
                const double cell = metres ? 5e-5 : 0.05;
                // A point one cell from 0 lies eight times T away.
                if (8.0 * tiny > cell)
                    continue;
                for (int share = 0; share < kShares; ++share) {
                    const Set& set = sets[share];
                    // At the origin's place, k T from it within a third of a
                    // cell, and no nearer than eight times T.
                    double k = distances[share % 4];
                    while (k > 8.0 && k * tiny > cell / 3)
                        k = std::max(8.0, k / 3);
                    if (set.atOrigin && k * tiny > cell / 3)
                        continue;
                    char name[128];
                    std::snprintf(name, sizeof name, "%s%d%sHoles%g%sFirst%gT%s", shapes[int(set.shape)],
                                  set.count, metres ? "Metres" : "Millimetres", tiny, noisy ? "Noisy" : "", k,
                                  set.atOrigin ? "AtOrigin" : "NextToOrigin");
                    cases.push_back({keptName(name), set.count, set.shape, tiny, metres, noisy, set.atOrigin, k,
                                     share, kShares});
                }
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SparseScansAmongTinyHoles, PointGridSparse, ::testing::ValuesIn(sparseCases()),
                         [](const ::testing::TestParamInfo<Sparse>& info) { return std::string(info.param.name); });

// Two to nine measured points of a 1280 x 1024 scan in metres, cells of
// 5e-5 x 1e-4, among holes written as tiny values up to T: the first at
// the origin's place, k T from 0 (k at least eight), the others with a
// writer's noise of up to a fifth of a cell on x and y. Each case moves the
// set over the image, the first point every 37th column from 0 on and
// spread over the rows, a row of the table taking a few of those places:
// every point loads with its height where it lies, within half a cell,
// and no other point loads.
struct MetresScan {
    const char* name;
    int count;
    Shape shape;
    double tiny;
    double k;
    // Of the places of the case, the first this row takes; and the rows
    // the case starts from.
    int firstPlace;
    int rowShift;
};

void PrintTo(const MetresScan& s, std::ostream* os)
{
    *os << s.name;
}

constexpr int kBigRows = 1024, kBigCols = 1280;
constexpr int kColumnStep = 37;
constexpr int kPlaces = (kBigCols - kSpan) / kColumnStep + 1;
constexpr int kPlacesPerRow = 3;

class PointGridMetresScan : public ::testing::TestWithParam<MetresScan> {};

TEST_P(PointGridMetresScan, EveryPointLoadsWhereItLies)
{
    const MetresScan& s = GetParam();
    constexpr double resX = 5e-5, resY = 1e-4;
    kivtest::TempDir dir;
    const std::string file = dir.file("p.tif");
    const int lastPlace = std::min(kPlaces, s.firstPlace + kPlacesPerRow);
    for (int place = s.firstPlace; place < lastPlace; ++place) {
        // Rows 29 apart over the places of a case, in an order of their own.
        const int c0 = place * kColumnStep, r0 = (place * 11 % kPlaces * 29 + s.rowShift) % (kBigRows - kSpan);
        SCOPED_TRACE("first point at row " + std::to_string(r0) + ", column " + std::to_string(c0));
        cv::RNG rng(static_cast<uint64_t>(place) * 7919u + static_cast<uint64_t>(s.tiny * 1e12) +
                    uint64_t(s.count) * 3u + uint64_t(s.shape));
        cv::Mat points(kBigRows, kBigCols, CV_32FC3);
        rng.fill(points, cv::RNG::UNIFORM, cv::Scalar::all(-s.tiny), cv::Scalar::all(s.tiny));
        points.at<cv::Vec3f>((r0 + kSpan + 3) % kBigRows, (c0 + kSpan + 9) % kBigCols)[1] = static_cast<float>(-s.tiny);
        struct Written {
            cv::Point at;
            float x, y;
        };
        std::vector<Written> written;
        for (int i = 0; i < s.count; ++i) {
            const cv::Point p = cv::Point(c0, r0) + offsetOf(s.count, s.shape, i);
            double x = (p.x - c0) * resX - s.k * s.tiny, y = (p.y - r0) * resY + 0.5 * s.k * s.tiny;
            if (i > 0) {
                x += rng.uniform(-0.2, 0.2) * resX;
                y += rng.uniform(-0.2, 0.2) * resY;
            }
            written.push_back({p, static_cast<float>(x), static_cast<float>(y)});
            points.at<cv::Vec3f>(p) = cv::Vec3f(written.back().x, written.back().y, 3.0f + float(i));
        }
        writeFloatTiff(file, points, 8);
        KivRangeImage image;
        KivVar path(file.c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&image, path, false), 0);
        const cv::Mat& z = image.Mat();
        for (size_t i = 0; i < written.size(); ++i) {
            const Written& w = written[i];
            SCOPED_TRACE("point " + std::to_string(i) + " at row " + std::to_string(w.at.y) + ", column " +
                         std::to_string(w.at.x));
            EXPECT_EQ(z.at<float>(w.at), 3.0f + float(i));
            EXPECT_LE(std::fabs((w.at.x - image.OffsetX()) * image.ResolutionX() - w.x), 0.5 * resX);
            EXPECT_LE(std::fabs((w.at.y - image.OffsetY()) * image.ResolutionY() - w.y), 0.5 * resY);
        }
        ASSERT_FALSE(HasFailure());
        std::vector<cv::Point> loaded;
        cv::findNonZero(z != kLowest, loaded);
        int madeUp = 0;
        for (const cv::Point& p : loaded)
            if (std::none_of(written.begin(), written.end(), [&](const Written& w) { return w.at == p; }) &&
                madeUp++ < 3)
                ADD_FAILURE() << "hole at row " << p.y << ", column " << p.x << " loads " << z.at<float>(p);
        ASSERT_EQ(madeUp, 0);
    }
}

std::vector<MetresScan> metresScanCases()
{
    struct Set {
        int count;
        Shape shape;
    };
    const Set sets[] = {{2, Shape::Row}, {3, Shape::Row}, {9, Shape::Row}, {2, Shape::Column}, {9, Shape::Column},
                        {9, Shape::Patch}};
    const char* shapes[] = {"Row", "Column", "Patch"};
    // k T within a third of a cell of 5e-5 of the origin's place.
    const std::pair<double, double> holes[] = {{1e-9, 100.0}, {1e-7, 30.0}, {1e-6, 10.0}};
    std::vector<MetresScan> cases;
    int rowShift = 0;
    for (const Set& set : sets)
        for (const auto& [tiny, k] : holes) {
            rowShift = (rowShift + 11) % 29;
            for (int first = 0; first < kPlaces; first += kPlacesPerRow) {
                char name[128];
                std::snprintf(name, sizeof name, "%s%dHoles%gFirst%gTPlaces%dTo%d", shapes[int(set.shape)],
                              set.count, tiny, k, first, std::min(kPlaces, first + kPlacesPerRow) - 1);
                cases.push_back({keptName(name), set.count, set.shape, tiny, k, first, rowShift});
            }
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(MetresScansAmongTinyHoles, PointGridMetresScan, ::testing::ValuesIn(metresScanCases()),
                         [](const ::testing::TestParamInfo<MetresScan>& info) { return std::string(info.param.name); });

// A scan of a tenth of the points of a 640 x 480 grid about the origin,
// of cells `cells` times T, among holes written as tiny values up to T;
// the grid's points within one cell of 0 are holes too, so the measured
// points nearest 0 lie `cells` times T from it. From four times T on,
// powers of two lie empty between the holes and the scan: the file loads
// with its grid and every measured point, whatever the seed.
struct NearScan {
    const char* name;
    double tiny;
    double cells;
    int firstSeed;
};

void PrintTo(const NearScan& s, std::ostream* os)
{
    *os << s.name;
}

class PointGridNearScan : public ::testing::TestWithParam<NearScan> {};

constexpr int kNearScanSeeds = 3;

TEST_P(PointGridNearScan, LoadsEveryMeasuredPoint)
{
    const NearScan& s = GetParam();
    const double cell = s.cells * s.tiny;
    kivtest::TempDir dir;
    const std::string file = dir.file("p.tif");
    for (int seed = s.firstSeed; seed < s.firstSeed + kNearScanSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        cv::RNG rng(static_cast<uint64_t>(seed) * 104729u + static_cast<uint64_t>(s.cells));
        cv::Mat points(kRows, kCols, CV_32FC3);
        cv::Mat measured(kRows, kCols, CV_8U, cv::Scalar(0));
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                cv::Vec3f& p = points.at<cv::Vec3f>(r, c);
                const bool nearZero = std::abs(c - kCols / 2) < 1 && std::abs(r - kRows / 2) < 1;
                if (nearZero || rng.uniform(0.0, 1.0) >= 0.1) {
                    for (int k = 0; k < 3; ++k)
                        p[k] = static_cast<float>(rng.uniform(-s.tiny, s.tiny));
                    continue;
                }
                p = cv::Vec3f(static_cast<float>((c - kCols / 2) * cell), static_cast<float>((r - kRows / 2) * cell),
                              2.0f + 0.001f * float(r));
                measured.at<uchar>(r, c) = 1;
            }
        points.at<cv::Vec3f>(3, 5) = cv::Vec3f(static_cast<float>(s.tiny), 0.0f, 0.0f);
        measured.at<uchar>(3, 5) = 0;
        writeFloatTiff(file, points, 8);
        KivRangeImage image;
        KivVar path(file.c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&image, path, false), 0);
        const cv::Mat& z = image.Mat();
        int wrong = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const float h = z.at<float>(r, c);
                const bool right = measured.at<uchar>(r, c) ? h == 2.0f + 0.001f * float(r)
                                                            : h == kLowest || (r == kRows / 2 && c == kCols / 2);
                if (!right && wrong++ < 3)
                    ADD_FAILURE() << "height " << h << " at " << r << ", " << c;
            }
        ASSERT_EQ(wrong, 0);
        for (int c : {0, kCols - 1})
            ASSERT_LE(std::fabs((c - image.OffsetX()) * image.ResolutionX() - (c - kCols / 2) * cell), 0.5 * cell);
        for (int r : {0, kRows - 1})
            ASSERT_LE(std::fabs((r - image.OffsetY()) * image.ResolutionY() - (r - kRows / 2) * cell), 0.5 * cell);
    }
}

std::vector<NearScan> nearScanCases()
{
    std::vector<NearScan> cases;
    for (double tiny : {5e-4, 2e-5, 1e-6})
        for (double cells : {4.0, 5.0, 8.0})
            for (int first = 0; first < 12; first += kNearScanSeeds) {
                char name[96];
                std::snprintf(name, sizeof name, "Holes%gCells%gTimesSeeds%dTo%d", tiny, cells, first,
                              first + kNearScanSeeds - 1);
                cases.push_back({keptName(name), tiny, cells, first});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ScansNearTinyHoles, PointGridNearScan, ::testing::ValuesIn(nearScanCases()),
                         [](const ::testing::TestParamInfo<NearScan>& info) { return std::string(info.param.name); });

} // namespace
