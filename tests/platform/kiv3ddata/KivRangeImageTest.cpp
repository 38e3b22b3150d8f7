/*
 * Checks a range image that holds a one-channel sample matrix, a separate colour matrix, a
 * calibration per axis and six free parameter values. The first tests set those parts directly and
 * read them back, also through const access and through copies. The later ones send pictures
 * through Save and Load by way of a temporary directory, then compare the samples and colours with
 * what OpenCV itself decodes. Refused calls matter as much as accepted ones: they must return
 * false, leave the object as it was and create no file.
 */
#include "KivRangeImage.h"

#include "CodecJpeg.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>

#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace KIVNS;

namespace {

// Widens byte by byte, which is right for ASCII text alone. Tests that need other characters
// therefore append them on the wide side instead of passing them through here.
std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

KivVarArray numbers(std::initializer_list<double> values)
{
    KivVarArray array;
    // Sized before the loop, because operator[] reaches existing slots and does not grow the
    // array.
    array.SetSize(static_cast<int>(values.size()));
    int i = 0;
    for (double v : values)
        array[i++] = KivVar(v);
    return array;
}

// Turns the string of encoded bytes into the uchar vector that cv::imdecode takes; the conversion
// keeps each bit pattern, also for bytes above 127.
std::vector<uchar> asBytes(const std::string& bytes)
{
    return std::vector<uchar>(bytes.begin(), bytes.end());
}

} // namespace

TEST(KivRangeImage, StartsEmptyWithUnitCalibration)
{
    const KivRangeImage image;
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.DataType(), -1);
    EXPECT_EQ(image.Type(), 0);
    EXPECT_EQ(image.ResolutionX(), 1.0);
    EXPECT_EQ(image.ResolutionY(), 1.0);
    EXPECT_EQ(image.ResolutionZ(), 1.0);
    EXPECT_EQ(image.OffsetX(), 0.0);
    // Without samples there is no depth to take a missing value from, so the answer is -1 and not
    // the lowest value of a type.
    EXPECT_EQ(image.GetValue(0, 0), -1.0);
    EXPECT_EQ(image.ColorMat().empty(), true);

    KivRangeImage noRows;
    // OpenCV keeps cols at 4 and the 16-bit type for a matrix without rows. Width and DataType
    // must therefore ask whether the matrix is empty; returning its fields would give 4 and
    // CV_16U.
    noRows.Mat() = cv::Mat(0, 4, CV_16UC1);
    EXPECT_EQ(noRows.Width(), 0);
    EXPECT_EQ(noRows.DataType(), KIV_DATA_NONE);
}

TEST(KivRangeImage, SetInfoTakesZThenXThenY)
{
    KivRangeImage image;
    // Six different numbers, so that two swapped arguments cannot cancel out. Resolution comes
    // before offset within each axis.
    image.SetInfo(1.5, 2.5, 3.5, 4.5, 5.5, 6.5);
    EXPECT_EQ(image.ResolutionZ(), 1.5);
    EXPECT_EQ(image.OffsetZ(), 2.5);
    EXPECT_EQ(image.ResolutionX(), 3.5);
    EXPECT_EQ(image.OffsetX(), 4.5);
    EXPECT_EQ(image.ResolutionY(), 5.5);
    EXPECT_EQ(image.OffsetY(), 6.5);
}

// SetInfo has two overloads with separate targets: six doubles write the calibration, while an
// array writes the parameter values that GetParaValue reads.
TEST(KivRangeImage, ParameterValuesAreKeptApartFromTheCalibration)
{
    KivRangeImage image;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(image.GetParaValue(i).D(), 0.0) << i;
    // Gives the calibration known values first. If the array overload wrote there as well,
    // ResolutionZ would read 10 afterwards instead of 0.25.
    image.SetInfo(0.25, 7.0, 1.0, 0.0, 1.0, 0.0);
    image.SetInfo(numbers({10.0, 20.0, 0.001, 0.002, 3.0, -4.0}));
    EXPECT_EQ(image.GetParaValue(0).D(), 10.0);
    EXPECT_EQ(image.GetParaValue(1).D(), 20.0);
    EXPECT_EQ(image.GetParaValue(2).D(), 0.001);
    EXPECT_EQ(image.GetParaValue(3).D(), 0.002);
    EXPECT_EQ(image.GetParaValue(4).D(), 3.0);
    EXPECT_EQ(image.GetParaValue(5).D(), -4.0);
    EXPECT_EQ(image.ResolutionZ(), 0.25);
    EXPECT_EQ(image.OffsetZ(), 7.0);

    // A short array sets what it reaches; extra values are ignored.
    image.SetInfo(numbers({-1.0, -2.0}));
    // The two-element array replaced slots 0 and 1; slot 2 still holds 0.001 from the call before.
    EXPECT_EQ(image.GetParaValue(1).D(), -2.0);
    EXPECT_EQ(image.GetParaValue(2).D(), 0.001);
    // Six slots exist, so the sixth value lands in slot 5 and the seventh has nowhere to go.
    image.SetInfo(numbers({1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(image.GetParaValue(5).D(), 6.0);

    // The denormal default of the file front survives exactly.
    const double denormal = 4.24399e-314;
    image.SetInfo(numbers({denormal, denormal, denormal, denormal, 1.0, 0.0}));
    // Compared exactly: a detour through float, or flushing subnormal numbers to zero, would turn
    // this value into 0.
    EXPECT_EQ(image.GetParaValue(3).D(), denormal);

    // An index outside 0 to 5 yields an empty variant. Its D() is 0.0 just like that of a stored
    // zero, so ValType is what tells the two apart.
    for (int index : {-1, 6, 100}) {
        EXPECT_EQ(image.GetParaValue(index).ValType(), KIV_VAR_EMPTY) << index;
        EXPECT_EQ(image.GetParaValue(index).D(), 0.0) << index;
    }
    EXPECT_EQ(image.GetParaValue(0).ValType(), KIV_VAR_DOUBLE);
}

TEST(KivRangeImage, CalibrationAndRangeAreAddressable)
{
    KivRangeImage image;
    // The non-const accessors return references into the object, so their addresses can be kept
    // and written through. Each field gets its own number from 10 to 17, and the const overloads
    // must then find the same number under the same name.
    double* values[] = {&image.MinValue(), &image.MaxValue(), &image.ResolutionX(), &image.ResolutionY(),
                        &image.ResolutionZ(), &image.OffsetX(), &image.OffsetY(), &image.OffsetZ()};
    for (int i = 0; i < 8; ++i)
        *values[i] = 10.0 + i;
    const KivRangeImage& view = image;
    EXPECT_EQ(view.MinValue(), 10.0);
    EXPECT_EQ(view.MaxValue(), 11.0);
    EXPECT_EQ(view.ResolutionX(), 12.0);
    EXPECT_EQ(view.ResolutionY(), 13.0);
    EXPECT_EQ(view.ResolutionZ(), 14.0);
    EXPECT_EQ(view.OffsetX(), 15.0);
    EXPECT_EQ(view.OffsetY(), 16.0);
    EXPECT_EQ(view.OffsetZ(), 17.0);
}

TEST(KivRangeImage, GetValueReadsEveryDepthAndAnswersMissingOutside)
{
    // For each depth, missing is the lowest value the type can hold: 0 for unsigned types, -128
    // for CV_8S. For float and double that is minus max(), since numeric_limits min() is the
    // smallest positive normal number.
    struct Case {
        int depth;
        double sample;
        double missing;
    };
    const std::vector<Case> cases = {
        {CV_8U, 200.0, 0.0},
        {CV_8S, -100.0, -128.0},
        {CV_16U, 65000.0, 0.0},
        {CV_16S, -30000.0, -32768.0},
        {CV_32S, -2000000000.0, -2147483648.0},
        {CV_32F, 1.5, -static_cast<double>(std::numeric_limits<float>::max())},
        {CV_64F, -1e300, -std::numeric_limits<double>::max()},
    };
    for (const Case& c : cases) {
        KivRangeImage image;
        image.Mat() = cv::Mat::zeros(3, 4, CV_MAKETYPE(c.depth, 1));
        // Every pixel holds the sample, so an index that was clamped or wrapped into the matrix
        // would return the sample and fail the checks for missing values below.
        image.Mat().setTo(cv::Scalar(c.sample));
        EXPECT_EQ(image.DataType(), c.depth);
        EXPECT_EQ(image.Width(), 4);
        EXPECT_EQ(image.Height(), 3);
        // Row comes first. With 3 rows and 4 columns, (2, 3) is the last pixel, while swapped
        // arguments would ask for row 3 and get the missing value.
        EXPECT_EQ(image.GetValue(2, 3), c.sample) << c.depth;
        // One step beyond each of the four edges: above, left, below and right.
        for (const auto& [row, column] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 4}})
            EXPECT_EQ(image.GetValue(row, column), c.missing) << c.depth << " " << row << "," << column;
    }
}

TEST(KivRangeImage, CopiesAreDeep)
{
    // A plain copy of a cv::Mat shares its pixels, so copying the image has to clone both
    // matrices. The checks write on one side and read the other.
    KivRangeImage original;
    original.Mat() = cv::Mat(2, 2, CV_16UC1, cv::Scalar(100));
    // New colour pixels start at zero, which the checks on the original's colours rely on.
    ASSERT_TRUE(original.SetColorSize(2, 2, 3));
    original.SetType(1);
    original.SetInfo(2.0, 3.0, 4.0, 5.0, 6.0, 7.0);
    original.SetInfo(numbers({1, 2, 3, 4}));

    KivRangeImage copy = original;
    copy.Mat().at<ushort>(0, 0) = 7;
    copy.ColorData()[0] = 9;
    EXPECT_EQ(original.GetValue(0, 0), 100.0);
    EXPECT_EQ(original.ColorMat().at<cv::Vec3b>(0, 0)[0], 0);
    EXPECT_EQ(copy.Type(), 1);
    EXPECT_EQ(copy.OffsetY(), 7.0);
    EXPECT_EQ(copy.GetParaValue(3).D(), 4.0);

    // Assignment is a path of its own beside copy construction. Here the original is changed
    // afterwards, so sharing would show in the assigned image.
    KivRangeImage assigned;
    assigned = original;
    original.Mat().at<ushort>(1, 1) = 1;
    EXPECT_EQ(assigned.GetValue(1, 1), 100.0);

    cv::Mat colours = original.DeepCopyColors();
    colours.at<cv::Vec3b>(1, 1)[2] = 5;
    EXPECT_EQ(original.ColorMat().at<cv::Vec3b>(1, 1)[2], 0);
}

TEST(KivRangeImage, ColourRowsAreCopiedFromAPicture)
{
    KivRangeImage image;
    EXPECT_EQ(image.ColorData(), nullptr);
    // Three rows of two pixels with three bytes each, packed without padding: a row takes 6 bytes.
    const std::vector<unsigned char> picture = {1, 2, 3, 4, 5, 6,  //
                                                7, 8, 9, 10, 11, 12, //
                                                13, 14, 15, 16, 17, 18};
    // No colour matrix exists yet, so there is nothing to copy into and the call is refused.
    EXPECT_FALSE(image.SetColorValue(picture.data(), 0, 3, 0, 2));
    EXPECT_FALSE(image.SetColorSize(2, 3, 5));
    // Width comes before height here, the reverse of the order in the cv::Mat constructor.
    ASSERT_TRUE(image.SetColorSize(2, 3, 3));
    EXPECT_EQ(image.ColorMat().rows, 3);
    EXPECT_EQ(image.ColorMat().cols, 2);

    // Rows 0 and 1 only: the last row keeps its zeros.
    ASSERT_TRUE(image.SetColorValue(picture.data(), 0, 3, 0, 1));
    // The last row argument is inclusive. Pixel (1, 1) starts at byte (1 * 2 + 1) * 3 = 9 of the
    // picture, which holds 10.
    EXPECT_EQ(image.ColorMat().at<cv::Vec3b>(1, 1), cv::Vec3b(10, 11, 12));
    EXPECT_EQ(image.ColorMat().at<cv::Vec3b>(2, 0), cv::Vec3b(0, 0, 0));
    // Starts at column 1 of row 2, so pixel (2, 0) keeps its zeros. The source is addressed by the
    // same position as the target: (2 * 2 + 1) * 3 = 15, where 16, 17, 18 stand, not from the
    // start of the buffer.
    ASSERT_TRUE(image.SetColorValue(picture.data(), 1, 3, 2, 2));
    EXPECT_EQ(image.ColorMat().at<cv::Vec3b>(2, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(image.ColorMat().at<cv::Vec3b>(2, 1), cv::Vec3b(16, 17, 18));

    struct Bad {
        const unsigned char* data;
        int firstColumn, channels, firstRow, lastRow;
    };
    // In order: no data, a channel count unlike the matrix, a last row past the end, a negative
    // first row, reversed rows, a first column equal to the width of 2, and a negative column.
    for (const Bad& b : {Bad{nullptr, 0, 3, 0, 2}, Bad{picture.data(), 0, 4, 0, 2}, Bad{picture.data(), 0, 3, 0, 3},
                         Bad{picture.data(), 0, 3, -1, 1}, Bad{picture.data(), 0, 3, 2, 1},
                         Bad{picture.data(), 2, 3, 0, 0}, Bad{picture.data(), -1, 3, 0, 0}})
        EXPECT_FALSE(image.SetColorValue(b.data, b.firstColumn, b.channels, b.firstRow, b.lastRow))
            << b.firstColumn << " " << b.channels << " " << b.firstRow << " " << b.lastRow;
    EXPECT_EQ(image.ColorMat().at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
}

TEST(KivRangeImage, PicturesRoundTripThroughPngAndBmp)
{
    kivtest::TempDir dir;
    KivRangeImage image;
    image.Mat() = cv::Mat(4, 5, CV_8UC1);
    // The upper bound of randu is exclusive, so 256 lets samples reach 255.
    cv::randu(image.Mat(), 0, 256);
    image.SetType(1);
    const std::wstring bmp = wide(dir.file("grey.bmp"));
    ASSERT_TRUE(image.Save(bmp.c_str()));

    KivRangeImage loaded;
    ASSERT_TRUE(loaded.Load(bmp.c_str(), 0.5, -2.0));
    // BMP and PNG are lossless, so the largest difference of any pixel must be exactly zero.
    EXPECT_EQ(cv::norm(loaded.Mat(), image.Mat(), cv::NORM_INF), 0.0);
    EXPECT_EQ(loaded.ResolutionZ(), 0.5);
    EXPECT_EQ(loaded.OffsetZ(), -2.0);
    EXPECT_EQ(loaded.ResolutionX(), 1.0);
    EXPECT_EQ(loaded.OffsetY(), 0.0);
    // Load also fills the value range from the samples. The expected limits are measured, because
    // twenty random samples need not contain 0 or 255.
    double low = 0, high = 0;
    cv::minMaxLoc(image.Mat(), &low, &high);
    EXPECT_EQ(loaded.MinValue(), low);
    EXPECT_EQ(loaded.MaxValue(), high);
    EXPECT_TRUE(loaded.ColorMat().empty());

    KivRangeImage deep;
    deep.Mat() = cv::Mat(3, 3, CV_16UC1, cv::Scalar(60000));
    // The upper-case extension must still select PNG, and 60000 does not fit in 8 bits, so a
    // narrowed picture would show. Loading into the same object also replaces its earlier 8-bit
    // samples.
    const std::wstring png = wide(dir.file("deep.PNG"));
    ASSERT_TRUE(deep.Save(png.c_str()));
    ASSERT_TRUE(loaded.Load(png.c_str(), 1.0, 0.0));
    EXPECT_EQ(loaded.DataType(), CV_16U);
    EXPECT_EQ(loaded.GetValue(2, 2), 60000.0);
}

TEST(KivRangeImage, ColourPicturesGiveGreySamplesAndColours)
{
    kivtest::TempDir dir;
    const std::string path = dir.file("colour.png");
    cv::Mat picture(2, 2, CV_8UC3, cv::Scalar(30, 60, 90));
    ASSERT_TRUE(cv::imwrite(path, picture));
    KivRangeImage image;
    const std::wstring file = wide(path);
    ASSERT_TRUE(image.Load(file.c_str(), 1.0, 0.0));
    EXPECT_EQ(image.Mat().channels(), 1);
    EXPECT_EQ(image.DataType(), CV_8U);
    // The scalar is in blue, green, red order: 3.42 + 35.22 + 26.91 = 65.55, with a tolerance of 1
    // for rounding. Swapped red and blue would give about 54.
    EXPECT_NEAR(image.GetValue(1, 1), 0.114 * 30 + 0.587 * 60 + 0.299 * 90, 1.0);
    ASSERT_EQ(image.ColorMat().type(), CV_8UC3);
    EXPECT_EQ(image.ColorMat().at<cv::Vec3b>(1, 0), cv::Vec3b(30, 60, 90));
}

// JPEGs of every layout load as the usual picture reader decodes them: the
// same grey samples and the same colours, pixel for pixel.
TEST(KivRangeImage, JpegPicturesLoadAsThePictureReaderDecodesThem)
{
    kivtest::TempDir dir;
    // Neither 37 nor 53 is a multiple of 8, so the blocks at the right and bottom edges are partly
    // filled. Noise gives the coefficients varied values, which makes decoding differences
    // visible.
    cv::Mat grey(37, 53, CV_8UC1);
    cv::Mat colour(37, 53, CV_8UC3);
    cv::Mat cmyk(37, 53, CV_8UC4);
    cv::randu(grey, 0, 256);
    cv::randu(colour, 0, 256);
    cv::randu(cmyk, 0, 256);
    // An arithmetic coder leaves out the zero bytes its code ends with, all
    // the code of a blank part at the bottom: the decoder reads on with
    // zero bits, as it does in a stream cut short.
    cv::Mat greyBlankBelow = grey.clone();
    cv::Mat colourBlankBelow = colour.clone();
    // Rows 0 to 8 keep their noise and the rest is constant, so the block rows from 16 down are
    // wholly blank.
    greyBlankBelow.rowRange(9, 37) = 0;
    colourBlankBelow.rowRange(9, 37) = cv::Scalar(255, 255, 255);
    // The flags are positional. As the cases below use them, they switch arithmetic coding,
    // progressive mode, full chroma and a scan per component, followed by a restart interval.
    const kivtest::JpegCoding fullChroma{false, false, true};
    const kivtest::JpegCoding arithmetic{true, false, true};
    const kivtest::JpegCoding scanPerComponent{false, false, true, true};
    // The pictures are held by reference, so the matrices above must outlive the table. The
    // options are flat key and value pairs for cv::imencode; coding is read where byCodec is true,
    // options where it is false.
    const struct {
        const char* name;
        const cv::Mat& picture;
        std::vector<int> options;
        bool byCodec;
        kivtest::JpegCoding coding;
    } cases[] = {
        {"grey", grey, {}, false, {}},
        {"colour, chroma halved", colour, {}, false, {}},
        {"colour, full chroma", colour, {}, true, fullChroma},
        {"grey, progressive", grey, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}, false, {}},
        {"colour, progressive", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}, false, {}},
        {"colour, restart markers", colour, {cv::IMWRITE_JPEG_RST_INTERVAL, 2}, false, {}},
        {"colour, optimised tables", colour, {cv::IMWRITE_JPEG_OPTIMIZE, 1, cv::IMWRITE_JPEG_QUALITY, 30}, false,
         {}},
        {"colour, arithmetic coding", colour, {}, true, arithmetic},
        {"grey, arithmetic coding, blank below", greyBlankBelow, {}, true, {true}},
        {"colour, arithmetic coding, blank below", colourBlankBelow, {}, true, {true}},
        {"grey, arithmetic coding, progressive, blank below", greyBlankBelow, {}, true, {true, true}},
        {"colour, arithmetic coding, progressive, blank below", colourBlankBelow, {}, true, {true, true}},
        {"colour, arithmetic coding, restart markers, blank below", colourBlankBelow, {}, true, {true, false, false, false, 1}},
        {"colour, a scan per component", colour, {}, true, scanPerComponent},
        {"cmyk", cmyk, {}, true, fullChroma},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uchar> bytes;
        if (c.byCodec)
            bytes = asBytes(kivtest::codecJpeg(c.picture, c.coding));
        else
            ASSERT_TRUE(cv::imencode(".jpg", c.picture, bytes, c.options));
        const std::string file = dir.file("picture.jpg");
        kivtest::writeFileBytes(file, std::string(bytes.begin(), bytes.end()));
        // The reference is the decoded JPEG and not the source picture, because the coding is
        // lossy. Keeping the channels unchanged lets grey files be told from colour files below.
        const cv::Mat expected = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(expected.empty());

        KivRangeImage image;
        const std::wstring path = wide(file);
        ASSERT_TRUE(image.Load(path.c_str(), 1.0, 0.0));
        if (expected.channels() == 1) {
            EXPECT_EQ(cv::norm(image.Mat(), expected, cv::NORM_INF), 0.0);
            EXPECT_TRUE(image.ColorMat().empty());
            continue;
        }
        cv::Mat expectedGrey;
        // The expected grey is computed from the decoded colours. Asking the decoder for grey
        // directly can round differently, and the comparison allows no difference at all.
        cv::cvtColor(expected, expectedGrey, cv::COLOR_BGR2GRAY);
        EXPECT_EQ(cv::norm(image.Mat(), expectedGrey, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(image.ColorMat(), expected, cv::NORM_INF), 0.0);
    }
}

// A JPEG of several scans cut behind a whole scan, its end marker put back,
// is refused: its decoder would give the picture without the components
// or the coefficient bits of the scans that are missing.
TEST(KivRangeImage, JpegsCutBehindAWholeScanAreRefused)
{
    kivtest::TempDir dir;
    cv::Mat colour(37, 53, CV_8UC3);
    cv::randu(colour, 0, 256);
    std::vector<uchar> progressive;
    ASSERT_TRUE(cv::imencode(".jpg", colour, progressive, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
    const struct {
        const char* name;
        std::vector<uchar> bytes;
    } files[] = {
        {"progressive", progressive},
        {"a scan per component", asBytes(kivtest::codecJpeg(colour, {false, false, true, true}))},
    };
    for (const auto& f : files) {
        const std::string bytes(f.bytes.begin(), f.bytes.end());
        std::vector<size_t> scans;
        // FF DA marks the start of a scan. Inside coded data an FF byte is followed by 00 or a
        // restart marker, so the search does not match there.
        for (size_t at = bytes.find("\xFF\xDA"); at != std::string::npos; at = bytes.find("\xFF\xDA", at + 2))
            scans.push_back(at);
        ASSERT_GE(scans.size(), 3u) << f.name;
        // Starts at 1 so that the first scan stays in each file. With three scans, k = 1 keeps one
        // and k = 2 keeps two.
        for (size_t k = 1; k < scans.size(); ++k) {
            const std::string file = dir.file("cut.jpg");
            // FF D9 is the end marker. With it in place the file ends properly, so the refusal has
            // to come from noticing the absent scans.
            kivtest::writeFileBytes(file, bytes.substr(0, scans[k]) + "\xFF\xD9");
            KivRangeImage image;
            const std::wstring path = wide(file);
            EXPECT_FALSE(image.Load(path.c_str(), 1.0, 0.0)) << f.name << ", cut before scan " << k;
            EXPECT_EQ(image.Height(), 0) << f.name << ", cut before scan " << k;
        }
    }
}

TEST(KivRangeImage, RefusedPicturesLeaveTheImageAndTheDiskAlone)
{
    kivtest::TempDir dir;
    KivRangeImage image;
    // Float samples and a calibration unlike the Load arguments serve as a mark: a refused load
    // that changed either would be noticed further down.
    image.Mat() = cv::Mat(2, 2, CV_32FC1, cv::Scalar(1.5f));
    image.SetInfo(3.0, 4.0, 5.0, 6.0, 7.0, 8.0);

    const std::wstring missing = wide(dir.file("missing.png"));
    EXPECT_FALSE(image.Load(missing.c_str(), 1.0, 0.0));
    const std::string garbage = dir.file("garbage.jpg");
    // The name promises a JPEG, so it is the content that has to be refused.
    kivtest::writeFileBytes(garbage, "not a picture");
    const std::wstring garbageWide = wide(garbage);
    EXPECT_FALSE(image.Load(garbageWide.c_str(), 1.0, 0.0));
    EXPECT_FALSE(image.Load(nullptr, 1.0, 0.0));
    // A lone surrogate must not reach the file named by its replacement.
    ASSERT_TRUE(cv::imwrite(dir.file("x\xEF\xBF\xBD.png"), cv::Mat(2, 2, CV_8UC1, cv::Scalar(9))));
    // EF BF BD is the UTF-8 form of U+FFFD, the usual replacement for an invalid character. A
    // valid PNG waits under that name, so a lenient conversion of the path would load it and fail
    // the test.
    const std::wstring loneSurrogate = wide(dir.path()) + L"/x" + static_cast<wchar_t>(0xD800) + L".png";
    EXPECT_FALSE(image.Load(loneSurrogate.c_str(), 1.0, 0.0));
    // After four refused loads the samples are still float and ResolutionZ is still 3, not the 1.0
    // passed to Load.
    EXPECT_EQ(image.DataType(), CV_32F);
    EXPECT_EQ(image.ResolutionZ(), 3.0);

    // Float samples fit no picture format; 16-bit samples fit PNG only.
    const std::wstring floatPng = wide(dir.file("float.png"));
    EXPECT_FALSE(image.Save(floatPng.c_str()));
    EXPECT_FALSE(kivtest::fileExists(dir.file("float.png")));
    image.Mat() = cv::Mat(2, 2, CV_16UC1, cv::Scalar(7));
    // The last name has no extension, so there is nothing to choose a format by.
    for (const char* name : {"deep.bmp", "deep.jpg", "deep"}) {
        const std::wstring path = wide(dir.file(name));
        EXPECT_FALSE(image.Save(path.c_str())) << name;
        EXPECT_FALSE(kivtest::fileExists(dir.file(name))) << name;
    }
    EXPECT_FALSE(KivRangeImage().Save(floatPng.c_str()));
    EXPECT_FALSE(image.Save(nullptr));
    // The 16-bit samples would fit a PNG, so the unpaired low surrogate in the name is the one
    // reason left to refuse.
    const std::wstring surrogatePng = wide(dir.path()) + L"/y" + static_cast<wchar_t>(0xDC00) + L".png";
    EXPECT_FALSE(image.Save(surrogatePng.c_str()));
    EXPECT_FALSE(kivtest::fileExists(dir.file("y\xEF\xBF\xBD.png")));
}
