// Range-image saves of calibrations a format cannot hold: each writer
// refuses them before its file is touched, and still saves the extreme
// calibrations its file does hold.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace fiotest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Field { ResolutionX, ResolutionY, ResolutionZ, OffsetX, OffsetY, OffsetZ, P0, P2 };

const char* nameOf(Field f)
{
    switch (f) {
    case Field::ResolutionX: return "X resolution";
    case Field::ResolutionY: return "Y resolution";
    case Field::ResolutionZ: return "Z resolution";
    case Field::OffsetX: return "X offset";
    case Field::OffsetY: return "Y offset";
    case Field::OffsetZ: return "Z offset";
    case Field::P0: return "P0";
    case Field::P2: return "P2";
    }
    return "";
}

// A 4 x 5 range image, samples 100 to 126 and one missing at (1, 2), of a
// camera's calibration every writer takes; type 1 with model parameters
// every writer takes.
KivRangeImage calibratedImage(int depth, int type)
{
    KivRangeImage img;
    cv::Mat m(4, 5, CV_64F);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<double>(r, c) = 100 + 7 * r + c;
    m.convertTo(img.Mat(), depth);
    markMissing(img.Mat(), 1, 2);
    img.SetType(type);
    KivVarArray pars;
    for (double v : {2.0, 1.5, 0.01, 0.02, 0.5, 10.0})
        pars.Append(KivVar(v));
    img.SetInfo(pars);
    // Z resolution, Z offset, X resolution, X offset, Y resolution, Y offset.
    img.SetInfo(0.5, 10.0, 0.25, -1.0, 0.125, -2.0);
    return img;
}

void setField(KivRangeImage& img, Field f, double v)
{
    if (f == Field::P0 || f == Field::P2) {
        KivVarArray pars;
        for (int i = 0; i < 6; ++i)
            pars.Append(KivVar(i == (f == Field::P0 ? 0 : 2) ? v : img.GetParaValue(i).D()));
        img.SetInfo(pars);
        return;
    }
    double value[6] = {img.ResolutionZ(), img.OffsetZ(), img.ResolutionX(),
                       img.OffsetX(),     img.ResolutionY(), img.OffsetY()};
    switch (f) {
    case Field::ResolutionZ: value[0] = v; break;
    case Field::OffsetZ: value[1] = v; break;
    case Field::ResolutionX: value[2] = v; break;
    case Field::OffsetX: value[3] = v; break;
    case Field::ResolutionY: value[4] = v; break;
    case Field::OffsetY: value[5] = v; break;
    default: break;
    }
    img.SetInfo(value[0], value[1], value[2], value[3], value[4], value[5]);
}

double fieldOf(const KivRangeImage& img, Field f)
{
    switch (f) {
    case Field::ResolutionX: return img.ResolutionX();
    case Field::ResolutionY: return img.ResolutionY();
    case Field::ResolutionZ: return img.ResolutionZ();
    case Field::OffsetX: return img.OffsetX();
    case Field::OffsetY: return img.OffsetY();
    case Field::OffsetZ: return img.OffsetZ();
    case Field::P0: return img.GetParaValue(0).D();
    case Field::P2: return img.GetParaValue(2).D();
    }
    return kNaN;
}

struct Case {
    const char* suffix;
    int depth;
    int type;
    Field field;
    double value;
};

std::string describe(const Case& c)
{
    std::ostringstream s;
    s << c.suffix << ", depth " << c.depth << ", type " << c.type << ": " << nameOf(c.field) << " " << c.value;
    return s.str();
}

KivRangeImage imageOf(const Case& c)
{
    KivRangeImage img = calibratedImage(c.depth, c.type);
    setField(img, c.field, c.value);
    return img;
}

} // namespace

// Each of these would save with status 0 into a file that loads back
// without the samples, with another calibration, or not at all.
TEST(RangeCalibrationSave, ValuesAFileCannotHoldAreRefusedAndTheFileLeftAlone)
{
    const Case cases[] = {
        // Points of floats, from whose neighbours the reader takes the grid
        // back, refusing steps above 1000.
        {"jxr", CV_32F, 0, Field::ResolutionZ, kNaN},
        {"jxr", CV_16U, 0, Field::ResolutionX, 1e38},
        {"jxr", CV_16U, 0, Field::ResolutionX, kNaN},
        {"jxr", CV_16U, 0, Field::ResolutionY, kInf},
        {"jxr", CV_16U, 0, Field::ResolutionX, 1000.5},
        {"jxr", CV_16U, 0, Field::OffsetX, kNaN},
        {"jxr", CV_16U, 0, Field::OffsetY, -kInf},
        {"jxr", CV_16U, 0, Field::OffsetX, -1e36},
        // Neighbours this far out round to one float.
        {"jxr", CV_16U, 0, Field::OffsetY, -1e9},
        {"jxr", CV_16U, 0, Field::OffsetZ, kNaN},
        {"jxr", CV_16U, 0, Field::ResolutionZ, 1e37},
        {"JPEG-XR", CV_8U, 2, Field::ResolutionX, -0.5},
        {"tif", CV_16U, 0, Field::ResolutionX, 1e38},
        {"tif", CV_16U, 0, Field::ResolutionY, kInf},
        {"tiff", CV_32F, 0, Field::ResolutionX, 1000.5},
        {"TIF", CV_16U, 0, Field::OffsetX, kInf},
        {"TIFF", CV_16U, 0, Field::OffsetY, kNaN},
        {"tif", CV_16U, 0, Field::OffsetX, -1e9},
        {"tif", CV_16S, 0, Field::OffsetZ, -kInf},
        {"tif", CV_32S, 0, Field::ResolutionZ, 1e37},
        // Two resolutions the reader checks, heights in 1e-5 units.
        {"ecd", CV_16U, 0, Field::ResolutionX, 1e38},
        {"ecd", CV_16U, 0, Field::ResolutionX, kNaN},
        {"ecd", CV_16U, 0, Field::ResolutionY, kInf},
        {"ecd", CV_16U, 0, Field::ResolutionY, 1000.5},
        {"ecd", CV_32F, 0, Field::ResolutionZ, kNaN},
        {"ecd", CV_16U, 0, Field::OffsetZ, kNaN},
        {"ecd", CV_8U, 2, Field::ResolutionX, 0.0},
        // Heights alone, in doubles.
        {"mri", CV_16U, 0, Field::ResolutionZ, kNaN},
        {"mri", CV_64F, 0, Field::OffsetZ, kInf},
        {"mri", CV_16U, 0, Field::ResolutionZ, 1e307},
        // Heights of integer samples alone, in floats.
        {"csv", CV_16U, 0, Field::ResolutionZ, kNaN},
        {"csv", CV_8U, 1, Field::OffsetZ, -kInf},
        {"csv", CV_32S, 0, Field::ResolutionZ, 1e37},
        // Points of floats, missing where a coordinate is not finite.
        {"pcd", CV_16U, 0, Field::ResolutionX, kNaN},
        {"pcd", CV_16U, 0, Field::ResolutionY, kInf},
        {"PCD", CV_16U, 0, Field::ResolutionX, 1e38},
        {"pcd", CV_16U, 0, Field::OffsetY, kNaN},
        {"pcd", CV_16U, 0, Field::ResolutionZ, kNaN},
        {"pcd", CV_32F, 0, Field::ResolutionZ, kNaN},
        {"pcd", CV_16U, 0, Field::ResolutionZ, 1e37},
        {"pcd", CV_32F, 0, Field::OffsetX, -kInf},
        {"pcd", CV_16U, 1, Field::P0, kNaN},
        {"pcd", CV_16U, 1, Field::P2, 1e38},
        // Model parameters the reader refuses.
        {"srt", CV_16U, 1, Field::P0, kNaN},
        {"srt", CV_16U, 1, Field::P2, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c));
        kivtest::TempDir dir;
        Kiv3DFileOperation op;
        KivRangeImage img = imageOf(c);
        const std::string file = dir.file(std::string("r.") + c.suffix);
        KivVar path(file.c_str());
        EXPECT_EQ(op.Save(img, path, false, 0), 30603104);
        EXPECT_TRUE(folderEntries(dir.path()).empty());
        kivtest::writeFileBytes(file, "an earlier save");
        EXPECT_EQ(op.Save(img, path, false, 0), 30603104);
        EXPECT_EQ(kivtest::readFileBytes(file), "an earlier save");
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{std::string("r.") + c.suffix});
    }
}

TEST(RangeCalibrationSave, ATypeTheSrtReaderRefusesIsNotSaved)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img = calibratedImage(CV_16U, 2);
    const std::string file = dir.file("r.srt");
    KivVar path(file.c_str());
    EXPECT_EQ(op.Save(img, path, false, 0), 30603104);
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

// The extremes a file does hold still go through: the readers' largest
// grid step, huge coordinates that stay floats, and values that formats
// storing the calibration as it is keep even when they are no number.
TEST(RangeCalibrationSave, ExtremeValuesAFileHoldsSaveAndLoadBack)
{
    struct RoundTrip {
        Case save;
        // The value the load gives the field back, within relative tolerance.
        double loaded;
        double tolerance;
    };
    const RoundTrip cases[] = {
        {{"jxr", CV_16U, 0, Field::ResolutionX, 1000.0}, 1000.0, 0.0},
        {{"jxr", CV_16U, 0, Field::ResolutionY, 1000.0}, 1000.0, 0.0},
        {{"jxr", CV_16U, 0, Field::OffsetX, -1e6}, -1e6, 1e-6},
        {{"tif", CV_16U, 0, Field::ResolutionX, 1000.0}, 1000.0, 0.0},
        {{"tif", CV_16U, 0, Field::ResolutionY, 1e-4}, 1e-4, 1e-6},
        // The missing marker, -32768, would be carried past the floats.
        {{"tif", CV_16S, 0, Field::ResolutionZ, 5e34}, 1.0, 0.0},
        {{"csv", CV_16S, 0, Field::ResolutionZ, 5e34}, 1.0, 0.0},
        {{"ecd", CV_16U, 0, Field::ResolutionX, 1000.0}, 1000.0, 0.0},
        {{"mri", CV_16U, 0, Field::ResolutionX, kNaN}, kNaN, 0.0},
        {{"mri", CV_16U, 0, Field::ResolutionY, kInf}, kInf, 0.0},
        {{"mri", CV_16U, 0, Field::ResolutionZ, 1e300}, 1.0, 0.0},
        {{"csv", CV_32F, 0, Field::ResolutionZ, kNaN}, kNaN, 0.0},
        {{"csv", CV_16U, 0, Field::OffsetX, -kInf}, -kInf, 0.0},
        {{"srt", CV_16U, 0, Field::OffsetX, kInf}, kInf, 0.0},
        {{"srt", CV_16U, 0, Field::ResolutionZ, kNaN}, kNaN, 0.0},
        {{"pcd", CV_16U, 0, Field::ResolutionY, 1e30}, 1e30, 1e-5},
        // A picture keeps the samples alone, whatever the calibration.
        {{"png", CV_8U, 0, Field::ResolutionX, kNaN}, 1.0, 0.0},
        {{"bmp", CV_8U, 0, Field::OffsetZ, 0.5}, 0.0, 0.0},
        {{"jpg", CV_8U, 0, Field::OffsetY, -3.5}, 0.0, 0.0},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(describe(c.save));
        kivtest::TempDir dir;
        Kiv3DFileOperation op;
        KivRangeImage img = imageOf(c.save);
        KivVar path(dir.file(std::string("r.") + c.save.suffix).c_str());
        ASSERT_EQ(op.Save(img, path, false, 0), 0);
        KivRangeImage back;
        const long loaded = std::string(c.save.suffix) == "ecd" ? op.Load(&back, path, 0.0, 0.0, 1.0)
                                                                : op.Load(&back, path, false);
        ASSERT_EQ(loaded, 0);
        EXPECT_EQ(back.Height(), 4);
        EXPECT_EQ(back.Width(), 5);
        const double got = fieldOf(back, c.save.field);
        if (std::isnan(c.loaded))
            EXPECT_TRUE(std::isnan(got)) << got;
        else if (std::isinf(c.loaded) || c.tolerance == 0.0)
            EXPECT_EQ(got, c.loaded);
        else
            EXPECT_NEAR(got, c.loaded, std::fabs(c.loaded) * c.tolerance);
    }
}

// Just below the readers' limit of 1000 the stored floats decide: the
// reader takes the step between the first and the last coordinate of a
// row, and a save goes through exactly when it finds that step within the
// limit. TIFF stores the floats as they are, so the step is known here;
// JPEG XR rounds them to the codec's mantissa first.
TEST(RangeCalibrationSave, AResolutionAtTheLimitSavesExactlyWhenItsFileLoads)
{
    for (const char* suffix : {"tif", "jxr"}) {
        SCOPED_TRACE(suffix);
        const bool exactFloats = std::string(suffix) == "tif";
        cv::RNG rng(3);
        int saved = 0, refused = 0;
        for (int k = 0; k < (exactFloats ? 40 : 16); ++k) {
            const double resolution = 1000.0 - rng.uniform(0.0, exactFloats ? 1e-5 : 1e-4);
            const double offset = -rng.uniform(0.01, 1.0);
            std::ostringstream what;
            what.precision(17);
            what << resolution << " " << offset;
            SCOPED_TRACE(what.str());
            kivtest::TempDir dir;
            Kiv3DFileOperation op;
            KivRangeImage img;
            img.Mat() = cv::Mat(4, 1024, CV_16U, cv::Scalar(500));
            img.SetInfo(0.5, 10.0, resolution, offset, 0.125, -2.0);
            KivVar path(dir.file(std::string("r.") + suffix).c_str());
            const long status = op.Save(img, path, false, 0);
            if (exactFloats) {
                const double first = static_cast<float>(-offset * resolution);
                const double last = static_cast<float>((1023 - offset) * resolution);
                EXPECT_EQ(status, (last - first) / 1023 <= 1000.0 ? 0 : 30603104);
            }
            if (status != 0) {
                EXPECT_EQ(status, 30603104);
                EXPECT_TRUE(folderEntries(dir.path()).empty());
                ++refused;
                continue;
            }
            ++saved;
            KivRangeImage back;
            ASSERT_EQ(op.Load(&back, path, false), 0);
            EXPECT_NEAR(back.ResolutionX(), resolution, 1e-2);
        }
        EXPECT_GT(saved, 0);
        EXPECT_GT(refused, 0);
    }
}
