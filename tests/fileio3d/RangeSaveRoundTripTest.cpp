// Every range-image writer, every sample depth and calibrations from the
// plain to the extreme: a save either loads back with what its format
// keeps of the image, judged by its heights (v - OffsetZ) * ResolutionZ and
// its X and Y coordinates, or is refused with no file made and an earlier
// file left as it was.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace fiotest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// How closely a format keeps what it stores: heights within abs + rel * |h|,
// coordinates within the larger of rel * the largest coordinate of the axis
// and abs.
struct Precision {
    double heightAbs;
    double heightRel;
    double coordinateRel;
    double coordinateAbs = 0.0;
    // Whether a missing sample may come back as a sample near it, and back.
    bool missingIsASample = false;
};

constexpr Precision kExact{0.0, 0.0, 0.0};
// Floats below the normal ones keep their value to the smallest float.
constexpr Precision kFloats{0.0, 1.2e-7, 1.2e-7, 1.5e-45};
constexpr Precision kDoubles{0.0, 4e-16, 0.0};
// The codec keeps 16 bits of a float's mantissa at the least, and nothing
// below 2^-20.
constexpr Precision kJxr{1.0 / (1 << 20), 1.0 / (1 << 16), 1.0 / (1 << 16), 1.0 / (1 << 19)};
// Heights in units of 1e-5, truncated, from the height rounded to float.
constexpr Precision kEcd{1e-5, 1.2e-7, 0.0};
// JPEG's quantisation of grey levels, missing samples (0) among them.
constexpr Precision kJpeg{12.0, 0.0, 0.0, 0.0, true};

// What a format keeps of an image.
enum class Keeps {
    Everything,
    // Heights and X and Y resolutions: X and Y offsets load as 0.
    HeightsAndResolutions,
    // The samples: they load with resolutions 1 and offsets 0.
    Samples,
};

struct Writer {
    const char* suffix;
    Precision precision;
    // The depths the format stores its samples in as they are; others are
    // stored as float heights.
    std::vector<int> rawDepths;
    Keeps keeps = Keeps::Everything;
    // The depths a picture stores.
    std::vector<int> pictureDepths = {};
    // A height the reader takes for a missing sample.
    double missingMark = std::numeric_limits<double>::quiet_NaN();
};

const Writer kWriters[] = {
    {"tif", kFloats, {}},
    {"jxr", kJxr, {}},
    {"csv", kFloats, {CV_32F}},
    {"ecd", kEcd, {}, Keeps::HeightsAndResolutions},
    // The largest float, as older files marked a missing height.
    {"mri", kDoubles, {}, Keeps::HeightsAndResolutions, {}, 3.4028234663852886e38},
    {"srt", kExact, {CV_8U, CV_8S, CV_16U, CV_16S, CV_32S, CV_32F, CV_64F}},
    {"pcd", kFloats, {}},
    {"png", kExact, {}, Keeps::Samples, {CV_8U, CV_16U}},
    {"bmp", kExact, {}, Keeps::Samples, {CV_8U}},
    {"jpg", kJpeg, {}, Keeps::Samples, {CV_8U}},
};

bool stores(const Writer& w, int depth)
{
    return w.keeps != Keeps::Samples
           || std::find(w.pictureDepths.begin(), w.pictureDepths.end(), depth) != w.pictureDepths.end();
}

double sampleAt(const cv::Mat& m, int r, int c);

// The image as its format keeps it.
KivRangeImage keptOf(const KivRangeImage& img, const Writer& w)
{
    KivRangeImage kept = img;
    for (int r = 0; r < kept.Height(); ++r)
        for (int c = 0; c < kept.Width(); ++c)
            if ((sampleAt(kept.Mat(), r, c) - kept.OffsetZ()) * kept.ResolutionZ() == w.missingMark)
                markMissing(kept.Mat(), r, c);
    const Keeps keeps = w.keeps;
    if (keeps == Keeps::HeightsAndResolutions) {
        kept.SetInfo(img.ResolutionZ(), img.OffsetZ(), img.ResolutionX(), 0.0, img.ResolutionY(), 0.0);
    } else if (keeps == Keeps::Samples) {
        kept.SetType(0);
        kept.SetInfo(1.0, 0.0, 1.0, 0.0, 1.0, 0.0);
    }
    return kept;
}

struct Calibration {
    const char* name;
    // Z resolution, Z offset, X resolution, X offset, Y resolution, Y offset.
    double info[6];
    int type = 0;
    // Replaces the samples, as doubles, before they take the float depths
    // (5 and 6); the missing sample is marked after.
    std::function<void(cv::Mat&)> floatSamples;
    // Whether the sample at row 1, column 2 is missing.
    bool hole;
};

// Samples 100 + 7 r + c as doubles.
cv::Mat ramp()
{
    cv::Mat m(4, 5, CV_64F);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<double>(r, c) = 100 + 7 * r + c;
    return m;
}

const std::vector<Calibration>& calibrations()
{
    static const std::vector<Calibration> all = {
        {"identity", {1, 0, 1, 0, 1, 0}, 0, nullptr, true},
        {"identity without a missing sample", {1, 0, 1, 0, 1, 0}, 0, nullptr, false},
        {"normal", {0.5, 10, 0.25, -1, 0.125, -2}, 0, nullptr, true},
        {"normal without X and Y offsets", {0.5, 10, 0.25, 0, 0.125, 0}, 0, nullptr, true},
        {"tiny X resolution 1e-7", {0.5, 10, 1e-7, -1, 0.125, -2}, 0, nullptr, true},
        {"tiny X resolution 1e-20", {0.5, 10, 1e-20, -1, 0.125, -2}, 0, nullptr, true},
        {"tiny X resolution 1e-40", {0.5, 10, 1e-40, -1, 0.125, -2}, 0, nullptr, true},
        {"tiny Y resolution 1e-9", {0.5, 10, 0.25, -1, 1e-9, -2}, 0, nullptr, true},
        {"huge X resolution 900", {0.5, 10, 900, -1, 0.125, -2}, 0, nullptr, true},
        {"huge X resolution 1e30", {0.5, 10, 1e30, -1, 0.125, -2}, 0, nullptr, true},
        {"tiny Z resolution 1e-30", {1e-30, 10, 0.25, 0, 0.125, 0}, 0, nullptr, true},
        {"huge Z resolution 1e35", {1e35, 10, 0.25, 0, 0.125, 0}, 0, nullptr, true},
        {"huge Z resolution 1e37", {1e37, 10, 0.25, 0, 0.125, 0}, 0, nullptr, true},
        {"huge X offset 1e30", {0.5, 10, 0.25, 1e30, 0.125, -2}, 0, nullptr, true},
        {"huge X offset -1e30", {0.5, 10, 0.25, -1e30, 0.125, -2}, 0, nullptr, true},
        {"huge X offset 1e39", {0.5, 10, 0.25, 1e39, 0.125, -2}, 0, nullptr, true},
        {"huge X offset -1e6", {0.5, 10, 0.25, -1e6, 0.125, -2}, 0, nullptr, true},
        {"huge Y offset -1e9", {0.5, 10, 0.25, -1, 0.125, -1e9}, 0, nullptr, true},
        {"huge Z offset 1e30", {0.5, 1e30, 0.25, 0, 0.125, 0}, 0, nullptr, true},
        {"grid left of the origin", {0.5, 10, 0.25, 10, 0.125, -2}, 0, nullptr, true},
        {"X resolution NaN", {0.5, 10, kNaN, -1, 0.125, -2}, 0, nullptr, true},
        {"X offset infinite", {0.5, 10, 0.25, kInf, 0.125, -2}, 0, nullptr, true},
        {"Z resolution NaN", {kNaN, 10, 0.25, 0, 0.125, 0}, 0, nullptr, true},
        {"Z offset -infinite", {0.5, -kInf, 0.25, 0, 0.125, 0}, 0, nullptr, true},
        {"negative Z resolution", {-0.5, 10, 0.25, 0, 0.125, 0}, 0, nullptr, true},
        {"negative Z resolution, parameter model", {-0.5, 10, 0.25, 0, 0.125, 0}, 1, nullptr, true},
        {"samples 1e39", {1, 0, 0.25, 0, 0.125, 0}, 0, [](cv::Mat& m) { m.setTo(1e39); }, true},
        {"samples 1e39 scaled into floats", {1e-10, 0, 0.25, 0, 0.125, 0}, 0,
         [](cv::Mat& m) { m.setTo(1e39); }, true},
        {"samples -3.4028235e38", {1, 0, 0.25, 0, 0.125, 0}, 0,
         [](cv::Mat& m) { m.setTo(-3.4028234663852886e38); }, true},
        {"samples near a large Z offset", {0.5, 1e10, 0.25, 0, 0.125, 0}, 0,
         [](cv::Mat& m) { m = m * 0.5 + 1e10; }, true},
        {"a height at ECD's missing mark", {1, 0, 0.25, 0, 0.125, 0}, 0,
         [](cv::Mat& m) { m.at<double>(0, 3) = -9999.99999; }, true},
        {"a height at MRI's old missing mark", {1, 0, 0.25, 0, 0.125, 0}, 0,
         [](cv::Mat& m) { m.at<double>(0, 3) = 3.4028234663852886e38; }, true},
        {"samples NaN and infinite", {0.5, 10, 0.25, 0, 0.125, 0}, 0,
         [](cv::Mat& m) {
             m.at<double>(0, 3) = kNaN;
             m.at<double>(2, 0) = kInf;
             m.at<double>(3, 4) = -kInf;
         },
         true},
    };
    return all;
}

KivRangeImage imageOf(int depth, const Calibration& cal)
{
    KivRangeImage img;
    cv::Mat values = ramp();
    if (cal.floatSamples && (depth == CV_32F || depth == CV_64F))
        cal.floatSamples(values);
    values.convertTo(img.Mat(), depth);
    if (cal.hole)
        markMissing(img.Mat(), 1, 2);
    img.SetType(cal.type);
    KivVarArray pars;
    for (double v : {2.0, 1.5, 0.01, 0.02, cal.info[0], cal.info[1]})
        pars.Append(KivVar(v));
    img.SetInfo(pars);
    img.SetInfo(cal.info[0], cal.info[1], cal.info[2], cal.info[3], cal.info[4], cal.info[5]);
    return img;
}

double sampleAt(const cv::Mat& m, int r, int c)
{
    cv::Mat cell;
    m(cv::Rect(c, r, 1, 1)).convertTo(cell, CV_64F);
    return cell.at<double>(0, 0);
}

bool missingAt(const cv::Mat& m, int r, int c)
{
    const double v = sampleAt(m, r, c);
    switch (m.depth()) {
    case CV_8U:
    case CV_16U: return v == 0;
    case CV_8S: return v == -128;
    case CV_16S: return v == -32768;
    case CV_32S: return v == INT32_MIN;
    case CV_32F: return v == -FLT_MAX || !std::isfinite(v);
    default: return v == -DBL_MAX || !std::isfinite(v);
    }
}

bool near(double want, double got, double tolerance)
{
    if (std::isnan(want) || std::isnan(got))
        return std::isnan(want) && std::isnan(got);
    if (!std::isfinite(want) || !std::isfinite(got))
        return want == got;
    return std::fabs(want - got) <= tolerance;
}

// One axis of both images, by the grid's own measure: each end within half
// a cell of the saved image's, and the step within what the file's
// precision at the axis's largest coordinate allows across the axis. An
// axis of one position keeps its coordinate.
std::string compareAxis(const char* axis, int count, double offset, double resolution, double loadedOffset,
                        double loadedResolution, const Precision& p)
{
    const double first = -offset * resolution, last = (count - 1 - offset) * resolution;
    const double largest = std::max(std::fabs(first), std::fabs(last));
    // Coordinates that are no number or infinite come back as they are.
    const double precision = std::isfinite(largest) ? std::max(p.coordinateRel * largest, p.coordinateAbs) : 0.0;
    std::ostringstream s;
    s.precision(9);
    for (int i : {0, count - 1}) {
        const double want = (i - offset) * resolution;
        const double got = (i - loadedOffset) * loadedResolution;
        const double within = count == 1 ? precision : 0.5 * resolution;
        if (!near(want, got, within)) {
            s << axis << " " << i << ": " << want << " came back as " << got << " (resolution " << loadedResolution
              << ", offset " << loadedOffset << ")";
            return s.str();
        }
    }
    if (count > 1 && !near(resolution, loadedResolution, 4 * precision / (count - 1)))
        s << axis << " resolution " << resolution << " came back as " << loadedResolution;
    return s.str();
}

// What differs between the saved image and the loaded one; empty when the
// same image came back.
std::string differences(const KivRangeImage& saved, const KivRangeImage& loaded, const Precision& p)
{
    std::ostringstream s;
    s.precision(9);
    if (loaded.Height() != saved.Height() || loaded.Width() != saved.Width()) {
        s << "size " << loaded.Width() << " x " << loaded.Height();
        return s.str();
    }
    if (loaded.Type() != saved.Type()) {
        s << "type " << loaded.Type();
        return s.str();
    }
    for (int r = 0; r < saved.Height(); ++r) {
        for (int c = 0; c < saved.Width(); ++c) {
            const bool wasMissing = missingAt(saved.Mat(), r, c);
            const bool isMissing = missingAt(loaded.Mat(), r, c);
            const double want = (sampleAt(saved.Mat(), r, c) - saved.OffsetZ()) * saved.ResolutionZ();
            const double got = (sampleAt(loaded.Mat(), r, c) - loaded.OffsetZ()) * loaded.ResolutionZ();
            const double tolerance = p.heightAbs + p.heightRel * std::fabs(want);
            if (p.missingIsASample && near(want, got, tolerance))
                continue;
            if (wasMissing != isMissing || (!wasMissing && !near(want, got, tolerance))) {
                s << "height at " << r << ", " << c << ": " << (wasMissing ? "missing" : std::to_string(want))
                  << " came back " << (isMissing ? "missing" : std::to_string(got));
                return s.str();
            }
        }
    }
    if (saved.Type() == 1) {
        for (int i = 0; i < 4; ++i) {
            if (loaded.GetParaValue(i).D() != saved.GetParaValue(i).D())
                return "model parameter " + std::to_string(i);
        }
        return "";
    }
    std::string axis = compareAxis("x", saved.Width(), saved.OffsetX(), saved.ResolutionX(), loaded.OffsetX(),
                                   loaded.ResolutionX(), p);
    if (axis.empty())
        axis = compareAxis("y", saved.Height(), saved.OffsetY(), saved.ResolutionY(), loaded.OffsetY(),
                           loaded.ResolutionY(), p);
    return axis;
}

// Loads a save of img in w's format: what the format keeps of img, within p.
void loadsBack(Kiv3DFileOperation& op, KivVar& path, const Writer& w, const KivRangeImage& img, const Precision& p)
{
    KivRangeImage back;
    const long loaded =
        std::string(w.suffix) == "ecd" ? op.Load(&back, path, 0.0, 0.0, 1.0) : op.Load(&back, path, false);
    ASSERT_EQ(loaded, 0) << "saved with 0, loads with " << loaded;
    EXPECT_EQ(differences(keptOf(img, w), back, p), "") << "saved with 0";
}

struct Tally {
    int saved = 0;
    int refused = 0;
};

// One save: equal after loading, or refused leaving no file and an earlier
// file as it was.
void roundTrip(const Writer& w, int depth, const Calibration& cal, Tally& tally)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const KivRangeImage img = imageOf(depth, cal);
    const std::string name = std::string("r.") + w.suffix;
    const std::string file = dir.file(name);
    KivVar path(file.c_str());
    KivRangeImage toSave = img;
    const long status = op.Save(toSave, path, false, 0);
    if (status != 0) {
        ++tally.refused;
        EXPECT_TRUE(folderEntries(dir.path()).empty()) << "refused with " << status << " but left a file";
        kivtest::writeFileBytes(file, "an earlier save");
        EXPECT_EQ(op.Save(toSave, path, false, 0), status);
        EXPECT_EQ(kivtest::readFileBytes(file), "an earlier save");
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{name});
        return;
    }
    ++tally.saved;
    const bool raw = std::find(w.rawDepths.begin(), w.rawDepths.end(), depth) != w.rawDepths.end();
    loadsBack(op, path, w, img, raw ? kExact : w.precision);
}

// Saves img in w's format: status 0, and what the format keeps loads back.
void savesAndLoadsBack(const Writer& w, const KivRangeImage& img)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivVar path(dir.file(std::string("r.") + w.suffix).c_str());
    KivRangeImage toSave = img;
    ASSERT_EQ(op.Save(toSave, path, false, 0), 0);
    loadsBack(op, path, w, img, w.precision);
}

void PrintTo(const Writer& w, std::ostream* out)
{
    *out << w.suffix;
}

} // namespace

// One case for each writer.
class RangeSaveRoundTrip : public ::testing::TestWithParam<Writer> {};

INSTANTIATE_TEST_SUITE_P(EveryWriter, RangeSaveRoundTrip, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.suffix); });

TEST_P(RangeSaveRoundTrip, EverySaveLoadsBackTheSameImageOrIsRefused)
{
    const Writer& w = GetParam();
    Tally tally;
    for (int depth = CV_8U; depth <= CV_64F; ++depth) {
        for (const Calibration& cal : calibrations()) {
            // MRI and PCD take a parameter-model image as heights and as
            // its points, which load back as a grid.
            const std::string suffix = w.suffix;
            if (cal.type == 1 && (suffix == "mri" || suffix == "pcd"))
                continue;
            SCOPED_TRACE(std::string(w.suffix) + ", depth " + std::to_string(depth) + ", " + cal.name);
            roundTrip(w, depth, cal, tally);
        }
    }
    // Neither side of the table is empty for any writer.
    EXPECT_GT(tally.saved, 0) << w.suffix;
    EXPECT_GT(tally.refused, 0) << w.suffix;
}

// The readers of grids refuse a file in which they find none: every image
// of a grid the formats hold, of many sizes, depths and calibrations, left
// of, right of, above, below and around the origin, saves in every format
// and loads back with what the format keeps. The images of every writer
// come in turn from one generator, so that each writer's case draws the
// same images whichever case runs.
TEST_P(RangeSaveRoundTrip, GoodGridsOfEveryShapeSaveAndLoadBack)
{
    cv::RNG rng(50);
    const auto logUniform = [&rng](double low, double high) {
        return std::exp(rng.uniform(std::log(low), std::log(high)));
    };
    for (const Writer& w : kWriters) {
        const std::string suffix = w.suffix;
        for (int k = 0; k < 40; ++k) {
            const int rows = rng.uniform(2, 48), cols = rng.uniform(2, 48);
            const int depth = w.keeps == Keeps::Samples
                                  ? w.pictureDepths[size_t(rng.uniform(0, int(w.pictureDepths.size())))]
                                  : rng.uniform(CV_8U, CV_64F + 1);
            cv::Mat values(rows, cols, CV_64F);
            if (suffix == "jpg") {
                // A smooth surface, as JPEG keeps it near its value.
                const double a = rng.uniform(60.0, 120.0), b = rng.uniform(-1.0, 1.0), c = rng.uniform(-1.0, 1.0);
                for (int r = 0; r < rows; ++r)
                    for (int col = 0; col < cols; ++col)
                        values.at<double>(r, col) = a + b * r + c * col;
            } else {
                rng.fill(values, cv::RNG::UNIFORM, 1.0, 120.0);
            }
            cv::Mat samples;
            values.convertTo(samples, depth);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    if ((r >= 2 || c >= 2) && rng.uniform(0, 10) == 0)
                        markMissing(samples, r, c);
            KivRangeImage img;
            img.Mat() = samples;
            img.SetInfo(logUniform(1e-3, 10.0), rng.uniform(-100.0, 100.0), logUniform(1e-3, 10.0),
                        rng.uniform(-20.0, cols + 20.0), logUniform(1e-3, 10.0), rng.uniform(-20.0, rows + 20.0));
            std::ostringstream what;
            what.precision(17);
            what << suffix << " " << rows << " x " << cols << ", depth " << depth << ", Z " << img.ResolutionZ()
                 << " " << img.OffsetZ() << ", X " << img.ResolutionX() << " " << img.OffsetX() << ", Y "
                 << img.ResolutionY() << " " << img.OffsetY();
            if (suffix != GetParam().suffix)
                continue;
            SCOPED_TRACE(what.str());
            savesAndLoadsBack(w, img);
        }
    }
}

// Images as 3D cameras deliver them: samples of 8 and 16 bits with missing
// samples 0, floats with missing samples of the lowest float and NaN,
// doubles; X and Y resolutions of 0.02 to 0.5 with the origin in the
// middle of the region, left of it and right of it (all X and Y
// coordinates positive or all negative); Z resolutions of 0.001 to 0.02
// with Z offset 0 or mid-range; and planes at height 0 through the origin.
// Each saves in every format that stores its depth and loads back with what
// the format keeps.
TEST_P(RangeSaveRoundTrip, CameraImagesSaveInEveryFormatAndLoadBack)
{
    constexpr int kRows = 12, kCols = 16;
    struct Grid {
        const char* name;
        double resolutionX, offsetX, resolutionY, offsetY;
    };
    const Grid grids[] = {
        {"origin in the middle", 0.02, kCols / 2, 0.05, kRows / 2},
        {"origin in the middle, between columns", 0.1, 7.5, 0.1, 5.5},
        {"region right of and below the origin", 0.5, -40, 0.25, -100},
        {"region left of and above the origin", 0.05, 120, 0.5, 30},
        {"region left of the origin, an X offset past it", 0.1, 37, 0.02, 3},
    };
    struct Depth {
        int depth;
        // Mid-range Z offset.
        double middle;
        // The lowest sample of the tilted surface, and its rise.
        double low, step;
    };
    const Depth depths[] = {
        {CV_8U, 128, 20, 9}, {CV_16U, 32768, 2000, 2500}, {CV_32F, 500, 100, 37.5}, {CV_64F, 500, 100, 37.5}};
    std::vector<std::pair<std::string, KivRangeImage>> images;
    for (const Depth& d : depths) {
        // A tilted surface over most of the depth's range.
        cv::Mat values(kRows, kCols, CV_64F);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                values.at<double>(r, c) = d.low + d.step * (0.7 * r + 0.4 * c) / 2.0;
        for (const Grid& g : grids) {
            for (double resolutionZ : {0.001, 0.02}) {
                for (bool midRange : {false, true}) {
                    KivRangeImage img;
                    values.convertTo(img.Mat(), d.depth);
                    markMissing(img.Mat(), 3, 5);
                    markMissing(img.Mat(), kRows - 1, 0);
                    if (d.depth == CV_32F)
                        img.Mat().at<float>(7, 9) = std::numeric_limits<float>::quiet_NaN();
                    img.SetInfo(resolutionZ, midRange ? d.middle : 0.0, g.resolutionX, g.offsetX, g.resolutionY,
                                g.offsetY);
                    std::ostringstream name;
                    name << "depth " << d.depth << ", " << g.name << ", Z " << resolutionZ << " "
                         << img.OffsetZ();
                    images.emplace_back(name.str(), img);
                }
            }
        }
        // The plane at height 0 through the origin's point, which lies in the
        // region, with a missing sample beside it.
        KivRangeImage plane;
        plane.Mat() = cv::Mat(kRows, kCols, d.depth, cv::Scalar(d.middle));
        markMissing(plane.Mat(), kRows / 2, kCols / 2 + 1);
        plane.SetInfo(0.01, d.middle, 0.1, kCols / 2, 0.1, kRows / 2);
        images.emplace_back("depth " + std::to_string(d.depth) + ", a plane at height 0", plane);
        // The same plane with its origin's sample missing.
        markMissing(plane.Mat(), kRows / 2, kCols / 2);
        images.emplace_back("depth " + std::to_string(d.depth) + ", a plane at height 0 missing at the origin",
                            plane);
    }
    const Writer& w = GetParam();
    for (const auto& [name, img] : images) {
        if (!stores(w, img.Mat().depth()))
            continue;
        SCOPED_TRACE(std::string(w.suffix) + ", " + name);
        savesAndLoadsBack(w, img);
    }
}
