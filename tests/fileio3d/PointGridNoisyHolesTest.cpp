// Whole scans whose holes are written as tiny values among the grid's own
// points near 0: a 640 x 480 scan in metres, cells of 2 to 8 times T, a
// share of its points (10 to 90 %) holes of each coordinate uniform within
// T of 0, the others with a writer's noise uniform within a share of a cell
// on x and y. Below four times T no power of two lies empty between the
// holes and the points: the holes are told from the grid alone, and where
// they are most of a line's points, from the powers of two above them. And
// close-range scans whose x and y run from ten to a hundred times T, in
// cells of a seventh and a fifth of T: their holes lie many cells from 0,
// below the scan's points. The file loads with each end of each axis
// within half a cell of where it was written, every measured point at
// least eight times T from 0 (on its farther axis) with its height, those
// nearer with theirs or missing, and every hole missing but for one that
// lies at the place of the origin's point of the grid loaded (or of one of
// the four about 0 where the origin lies between them), which cannot be
// told from a measured point there. Each row of the whole scans puts the
// origin at a place of its own: the middle of the image, between four
// points, near a corner and near an edge.
#include "FileIoTestUtil.h"
#include "NoisyHoleScan.h"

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
constexpr int kRows = NoisyHoleScan::kRows, kCols = NoisyHoleScan::kCols;
constexpr double kTiny = 1e-4;

struct NoisyHoles {
    const char* name;
    // The cell in T (across the rows, and down the columns where not 0), the
    // writer's noise in cells, the share of holes.
    double cells;
    double cellsDown;
    double noise;
    double holes;
    int seed;
    // Where the origin lies, in columns and rows.
    double originCol, originRow;
};

void PrintTo(const NoisyHoles& c, std::ostream* os)
{
    *os << c.name;
}

class PointGridNoisyHoles : public ::testing::TestWithParam<NoisyHoles> {};

TEST_P(PointGridNoisyHoles, LoadsEveryPointFarFromTheHoles)
{
    const NoisyHoles& c = GetParam();
    const double cell = c.cells * kTiny, cellDown = (c.cellsDown > 0.0 ? c.cellsDown : c.cells) * kTiny;
    cv::RNG rng(static_cast<uint64_t>(c.seed) * 104729u + static_cast<uint64_t>(c.cells * 10) * 131u +
                static_cast<uint64_t>(c.noise * 100) * 17u + static_cast<uint64_t>(c.holes * 100));
    const fiotest::NoisyHoleScan scan(rng, cell, cellDown, kTiny, c.holes, c.noise, c.originCol, c.originRow);
    const cv::Mat& points = scan.points;
    const cv::Mat& measured = scan.measured;
    kivtest::TempDir dir;
    const std::string file = dir.file("p.tif");
    writeFloatTiff(file, points, 8);
    KivRangeImage image;
    KivVar path(file.c_str());
    const long status = Kiv3DFileOperation().Load(&image, path, false);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(image.Height(), kRows);
    ASSERT_EQ(image.Width(), kCols);
    for (int col : {0, kCols - 1})
        EXPECT_LE(std::fabs((col - image.OffsetX()) * image.ResolutionX() - (col - c.originCol) * cell), 0.5 * cell)
            << "column " << col;
    for (int r : {0, kRows - 1})
        EXPECT_LE(std::fabs((r - image.OffsetY()) * image.ResolutionY() - (r - c.originRow) * cellDown), 0.5 * cellDown)
            << "row " << r;
    const cv::Mat& z = image.Mat();
    // A hole within half a cell of a place within a cell of 0 on both axes
    // (the origin's, or one of the four about 0 where it lies between them)
    // cannot be told from a measured point there.
    const auto besideZero = [&](int col, int r, const cv::Vec3f& p) {
        const double px = (col - image.OffsetX()) * image.ResolutionX(), py = (r - image.OffsetY()) * image.ResolutionY();
        return std::fabs(px) < image.ResolutionX() && std::fabs(py) < image.ResolutionY() &&
               std::fabs(p[0] - px) <= 0.5 * image.ResolutionX() && std::fabs(p[1] - py) <= 0.5 * image.ResolutionY();
    };
    // Far points missing, near ones that load a wrong height, holes that
    // load, points that load more than half a cell from their place.
    long long farLost = 0, wrongHeight = 0, holesKept = 0, offPlace = 0;
    for (int r = 0; r < kRows; ++r)
        for (int col = 0; col < kCols; ++col) {
            const float h = z.at<float>(r, col);
            const cv::Vec3f p = points.at<cv::Vec3f>(r, col);
            if (!measured.at<uchar>(r, col)) {
                holesKept += h != kLowest && !besideZero(col, r, p);
                continue;
            }
            if (h == kLowest) {
                farLost += std::max(std::fabs(p[0]), std::fabs(p[1])) >= 8.0 * kTiny;
                continue;
            }
            wrongHeight += h != p[2];
            offPlace += !(std::fabs(p[0] - (col - image.OffsetX()) * image.ResolutionX()) <= 0.5 * image.ResolutionX() &&
                          std::fabs(p[1] - (r - image.OffsetY()) * image.ResolutionY()) <= 0.5 * image.ResolutionY());
        }
    EXPECT_EQ(farLost, 0);
    EXPECT_EQ(wrongHeight, 0);
    EXPECT_EQ(holesKept, 0);
    EXPECT_EQ(offPlace, 0);
}

// Names of the cases, kept for the cases' lifetime.
const char* keptName(std::string name)
{
    static std::vector<std::unique_ptr<std::string>> names;
    for (char& ch : name)
        ch = ch == '.' ? '_' : ch;
    names.push_back(std::make_unique<std::string>(std::move(name)));
    return names.back()->c_str();
}

std::vector<NoisyHoles> noisyHolesCases()
{
    const struct {
        const char* name;
        double col, row;
    } origins[] = {{"Middle", 320, 240}, {"BetweenPoints", 319.5, 239.5}, {"NearACorner", 37, 451}, {"NearAnEdge", 600, 200}};
    std::vector<NoisyHoles> cases;
    // The origins in turn, over the first shares of holes and over 60 and
    // 70 % apart, where each group of four rows starts one origin on.
    int at[2] = {0, 0};
    for (double cells : {2.0, 2.2, 2.6, 3.0, 4.0, 5.0, 8.0})
        for (double noise : {0.0, 0.1, 0.25, 0.3})
            for (double holes : {0.1, 0.45, 0.5, 0.6, 0.7, 0.9})
                for (int seed : {1, 2}) {
                    const bool more = holes == 0.6 || holes == 0.7;
                    int& next = at[more ? 1 : 0];
                    const auto& origin = origins[size_t((more ? next / 4 + next : next) % 4)];
                    ++next;
                    char name[128];
                    std::snprintf(name, sizeof name, "Cells%gTNoise%gHoles%gPercentSeed%dOrigin%s", cells, noise,
                                  holes * 100, seed, origin.name);
                    cases.push_back({keptName(name), cells, 0.0, noise, holes, seed, origin.col, origin.row});
                }
    // Close range: x and y from 0.001 to 0.01 (ten to a hundred times T),
    // cells of 14 and 19 micrometres.
    const double across = 90.0 / (kCols - 1), down = 90.0 / (kRows - 1);
    for (double noise : {0.0, 0.2})
        for (double holes : {0.5, 0.7, 0.9})
            for (int seed : {1, 2}) {
                char name[128];
                std::snprintf(name, sizeof name, "CloseRangeNoise%gHoles%gPercentSeed%d", noise, holes * 100, seed);
                cases.push_back({keptName(name), across, down, noise, holes, seed, -10.0 / across, -10.0 / down});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ScansAmongNoisyTinyHoles, PointGridNoisyHoles, ::testing::ValuesIn(noisyHolesCases()),
                         [](const ::testing::TestParamInfo<NoisyHoles>& info) { return std::string(info.param.name); });

} // namespace
