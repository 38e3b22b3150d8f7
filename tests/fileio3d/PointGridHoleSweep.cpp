// A measurement, not a check: whole 640 x 480 scans in metres whose points
// all lie far from 0 (the origin 71 to 1000 cells before the image on one
// axis or on both), among holes written as tiny values up to 1e-3, swept
// over the cell beside the largest hole, the writer's noise, the share of
// holes, the origin and the seed. Each file is loaded once; each row of the
// table counts the files refused, the files that load with status 0 but
// with measured points at least eight times the largest hole from 0
// missing, and those points. It prints the table the file-format page
// takes its figures from and fails nothing (some 20 minutes):
//
//     test_fileio3d_point_grid_noisy_holes --gtest_also_run_disabled_tests \
//         --gtest_filter='PointGridHoleSweep.*'
//
// KIV_HOLE_SWEEP_SEEDS sets the files a row (16 unless set).
#include "FileIoTestUtil.h"
#include "NoisyHoleScan.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

using namespace fiotest;

namespace {

constexpr float kLowest = std::numeric_limits<float>::lowest();
constexpr int kRows = NoisyHoleScan::kRows, kCols = NoisyHoleScan::kCols;
// The largest hole, in metres.
constexpr double kHole = 1e-3;

struct Scan {
    double cells;   // the cell, in largest holes
    double noise;   // the writer's noise, in cells
    double holes;   // the share of holes
    int seed;
    double originCol, originRow;
};

struct Outcome {
    long status = 0;
    long long farLost = 0;
};

Outcome loadScan(const Scan& s, const std::string& file)
{
    const double cell = s.cells * kHole;
    cv::RNG rng(static_cast<uint64_t>(s.seed) * 7919u + static_cast<uint64_t>(s.cells * 10) * 131u +
                static_cast<uint64_t>(s.noise * 100) * 17u + static_cast<uint64_t>(s.holes * 100));
    const fiotest::NoisyHoleScan scan(rng, cell, cell, kHole, s.holes, s.noise, s.originCol, s.originRow);
    const cv::Mat& points = scan.points;
    const cv::Mat& measured = scan.measured;
    writeFloatTiff(file, points, 8);
    KivRangeImage image;
    KivVar path(file.c_str());
    Outcome out;
    out.status = Kiv3DFileOperation().Load(&image, path, false);
    if (out.status != 0 || image.Height() != kRows || image.Width() != kCols)
        return out;
    const cv::Mat& z = image.Mat();
    for (int r = 0; r < kRows; ++r)
        for (int col = 0; col < kCols; ++col) {
            const cv::Vec3f p = points.at<cv::Vec3f>(r, col);
            if (measured.at<uchar>(r, col) && std::max(std::fabs(p[0]), std::fabs(p[1])) >= 8.0 * kHole)
                out.farLost += z.at<float>(r, col) == kLowest;
        }
    return out;
}

TEST(PointGridHoleSweep, DISABLED_FarPointsLostAmongNoisyHoles)
{
    int seeds = 16;
    if (const char* set = std::getenv("KIV_HOLE_SWEEP_SEEDS"))
        seeds = std::max(1, std::atoi(set));
    const struct {
        const char* name;
        double col, row;
    } origins[] = {{"320 columns before, a third down", -320, 160},
                   {"320 rows before, a third across", 213, -320},
                   {"1000 columns before, halfway down", -1000, 240},
                   {"320 columns and 240 rows before", -320, -240},
                   {"71 columns and 53 rows before", -71, -53}};
    kivtest::TempDir dir;
    const std::string file = dir.file("scan.tif");
    int files = 0, allRefused = 0, allLossy = 0;
    std::printf("| Cell / largest hole | Noise (cells) | Holes | Origin | Files | Refused | Far points lost (files) | "
                "Far points lost (each file) |\n| --- | --- | --- | --- | --- | --- | --- | --- |\n");
    for (double cells : {0.5, 1.0, 2.0})
        for (double noise : {0.1, 0.2, 0.25, 0.3})
            for (int percent = 10; percent <= 90; percent += 5)
                for (const auto& origin : origins) {
                    int refused = 0, lossy = 0;
                    std::string each;
                    for (int seed = 1; seed <= seeds; ++seed) {
                        const Outcome o = loadScan({cells, noise, percent / 100.0, seed, origin.col, origin.row}, file);
                        refused += o.status != 0;
                        if (o.status == 0 && o.farLost > 0) {
                            ++lossy;
                            each += (each.empty() ? "" : ", ") + std::to_string(o.farLost);
                        }
                    }
                    std::printf("| %g | %g | %d %% | %s | %d | %d | %d | %s |\n", cells, noise, percent, origin.name,
                                seeds, refused, lossy, each.c_str());
                    std::fflush(stdout);
                    files += seeds;
                    allRefused += refused;
                    allLossy += lossy;
                }
    std::printf("%d files: %d refused, %d with far points lost\n", files, allRefused, allLossy);
}

} // namespace
