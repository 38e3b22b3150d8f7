/*
 * Exercises an image class from construction through sharing to loading from disk. Pixels enter as
 * a sized zero image, through SetMat, by assignment through the reference that Mat returns, or
 * from a file with ReadImage, and are read back through ImageData and Mat. Patterned matrices from
 * rampMat and the exact comparison in sameMat expose misplaced or rounded samples. The file tests
 * first write into a temporary directory and then read by wide path, and the failure tests reuse
 * one small image to show that a refused picture leaves it as it was.
 */
#include "KivImage.h"

#include "CodecJpeg.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

namespace {

// Widens byte by byte, which is right for ASCII alone: a two-byte UTF-8 letter would become two
// wide characters. Temporary paths passed through here must therefore be ASCII.
std::wstring widenAscii(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Fills a matrix with a ramp that runs on across rows and channels, so shifted rows or swapped
// channels change the values. The steps 7 and 997 share no factor with 256 and 65536, so no value
// repeats before the whole range is used; 8-bit samples run 7, 14, ... 252, 3. Depths other than
// CV_16U are written as bytes, so pass just 8-bit or 16-bit unsigned types.
cv::Mat rampMat(int rows, int cols, int type)
{
    cv::Mat mat(rows, cols, type);
    const int depth = CV_MAT_DEPTH(type);
    const int step = depth == CV_16U ? 997 : 7;
    int value = 0;
    for (int r = 0; r < rows; ++r) {
        // The loop counts samples, not pixels: a row of 9 three-channel pixels takes 27 steps.
        for (int c = 0; c < cols * mat.channels(); ++c) {
            value = (value + step) % (depth == CV_16U ? 65536 : 256);
            if (depth == CV_16U)
                mat.ptr<unsigned short>(r)[c] = static_cast<unsigned short>(value);
            else
                mat.ptr<unsigned char>(r)[c] = static_cast<unsigned char>(value);
        }
    }
    return mat;
}

// Size and type are compared first because cv::norm raises an error on matrices that differ in
// either. A largest absolute difference of zero means every sample is equal.
bool sameMat(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

} // namespace

TEST(KivImage, EmptyImagesKeepTheirDepth)
{
    KivImage image;
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.Channels(), 0);
    EXPECT_EQ(image.BitDepth(), KIV_IMAGE_8U);
    EXPECT_EQ(image.ImageData(), nullptr);
    EXPECT_TRUE(image.Mat().empty());

    // An empty matrix that still carries a type reports that type's depth.
    ASSERT_TRUE(image.SetMat(cv::Mat(0, 0, CV_16UC3)));
    EXPECT_EQ(image.BitDepth(), KIV_IMAGE_16U);
    ASSERT_TRUE(image.SetMat(cv::Mat(0, 0, CV_32FC1)));
    EXPECT_EQ(image.BitDepth(), KIV_IMAGE_32F);
    // The last matrix has a one-channel type, yet the count is 0: an empty image keeps its depth
    // but not its channels.
    EXPECT_EQ(image.Channels(), 0);

    // A matrix of no rows still counts its columns; the image counts none.
    ASSERT_TRUE(image.SetMat(cv::Mat(0, 5, CV_8UC1)));
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
}

TEST(KivImage, SizedConstructorReportsItsShapeOrStaysEmpty)
{
    struct Case {
        int width, height;
        // Held as int so that the table can carry values such as 7 and -1, which the constructor
        // must refuse.
        int type;
        int channels;
        bool valid;
    };
    const Case cases[] = {
        {4, 3, KIV_IMAGE_8U, 1, true},  {5, 2, KIV_IMAGE_16U, 3, true}, {1, 1, KIV_IMAGE_64F, 4, true},
        {0, 3, KIV_IMAGE_8U, 1, false}, {3, -1, KIV_IMAGE_8U, 1, false}, {3, 3, 7, 1, false},
        {3, 3, -1, 1, false},           {3, 3, KIV_IMAGE_8U, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " type " << c.type << " ch " << c.channels);
        KivImage image(c.width, c.height, static_cast<KivImageType>(c.type), c.channels);
        if (c.valid) {
            EXPECT_EQ(image.Width(), c.width);
            EXPECT_EQ(image.Height(), c.height);
            EXPECT_EQ(image.Channels(), c.channels);
            EXPECT_EQ(image.BitDepth(), c.type);
            // This holds only while the KivImageType values equal OpenCV's depth codes, since
            // c.type goes straight into CV_MAKETYPE.
            EXPECT_EQ(image.Mat().type(), CV_MAKETYPE(c.type, c.channels));
            // countNonZero takes a single channel, so reshape(1) spreads the channels over
            // columns: the 5 x 2 image of 3 channels becomes 2 rows of 15 samples. A new image
            // must be all zero.
            EXPECT_EQ(cv::countNonZero(image.Mat().reshape(1)), 0);
        } else {
            EXPECT_TRUE(image.Mat().empty());
            EXPECT_EQ(image.Width() * image.Height(), 0);
        }
    }
}

TEST(KivImage, CopiesSharePixelsAndDeepCopyDoesNot)
{
    KivImage source(6, 4, KIV_IMAGE_16U, 1);
    KivImage copied(source);
    KivImage assigned;
    assigned = source;
    // The deep copy has to be taken before the write below; its sample 5 then stays 0 while the
    // sharing copies see 4242.
    KivImage deep = source.DeepCopy();

    // ImageData yields bytes, so the cast makes index 5 count 16-bit samples. With a width of 6
    // that is the last pixel of the first row.
    reinterpret_cast<unsigned short*>(source.ImageData())[5] = 4242;

    EXPECT_EQ(copied.ImageData(), source.ImageData());
    EXPECT_EQ(reinterpret_cast<const unsigned short*>(copied.ImageData())[5], 4242);
    EXPECT_EQ(reinterpret_cast<const unsigned short*>(assigned.ImageData())[5], 4242);
    EXPECT_NE(deep.ImageData(), source.ImageData());
    EXPECT_EQ(reinterpret_cast<const unsigned short*>(deep.ImageData())[5], 0);
    EXPECT_EQ(deep.Width(), 6);
    EXPECT_EQ(deep.Height(), 4);
    EXPECT_EQ(deep.BitDepth(), KIV_IMAGE_16U);

    // Self-assignment keeps the pixels.
    KivImage& alias = source;
    source = alias;
    EXPECT_EQ(reinterpret_cast<const unsigned short*>(source.ImageData())[5], 4242);
}

TEST(KivImage, ImageDataPointsAtRowsWithoutPadding)
{
    const cv::Mat big = rampMat(10, 12, CV_8UC3);
    // Rows of the view start 12 * 3 = 36 bytes apart but hold only 5 * 3 = 15 bytes, so SetMat has
    // to pack them to make ImageData indexable without a stride.
    const cv::Mat view = big(cv::Rect(2, 3, 5, 4));
    ASSERT_FALSE(view.isContinuous());

    KivImage image;
    ASSERT_TRUE(image.SetMat(view));
    EXPECT_TRUE(image.Mat().isContinuous());
    EXPECT_TRUE(sameMat(image.Mat(), view));
    // Sample c of pixel (x, y) is sample (y * W + x) * C + c.
    EXPECT_EQ(image.ImageData()[(3 * 5 + 4) * 3 + 2], view.at<cv::Vec3b>(3, 4)[2]);
    // A copy, not a view: the source is not written through the image.
    image.ImageData()[0] = static_cast<unsigned char>(view.at<cv::Vec3b>(0, 0)[0] + 1);
    // The cast wraps 255 + 1 to 0, so the written value differs from the source sample whatever
    // that was. Equality would mean both share memory.
    EXPECT_NE(image.ImageData()[0], view.at<cv::Vec3b>(0, 0)[0]);

    // A continuous matrix is shared, not copied.
    cv::Mat whole = rampMat(3, 3, CV_8UC1);
    ASSERT_TRUE(image.SetMat(whole));
    EXPECT_EQ(image.ImageData(), whole.data);

    // Matrices of three dimensions are refused.
    const int sizes[] = {2, 2, 2};
    EXPECT_FALSE(image.SetMat(cv::Mat(3, sizes, CV_8UC1)));
    // The refused matrix must not disturb the one set before it.
    EXPECT_EQ(image.ImageData(), whole.data);
}

TEST(KivImage, MatrixAssignedThroughReferenceIsMadeContinuousAgain)
{
    const cv::Mat big = rampMat(8, 8, CV_16UC1);
    const cv::Mat view = big(cv::Rect(1, 1, 4, 5));

    KivImage image;
    // Assigning a cv::Mat shares its memory and row stride, so this puts a padded view into the
    // image without passing through SetMat. Copying the image and calling ImageData must both
    // still give packed rows.
    image.Mat() = view;
    const KivImage copy(image);
    EXPECT_TRUE(copy.Mat().isContinuous());
    EXPECT_TRUE(sameMat(copy.Mat(), view));

    unsigned char* data = image.ImageData();
    EXPECT_TRUE(image.Mat().isContinuous());
    // A different address shows that the rows were packed into new memory rather than the view
    // being handed out.
    EXPECT_NE(data, view.data);
    EXPECT_TRUE(sameMat(image.Mat(), view));
}

TEST(KivImage, ReadImageRoundTripsThroughWidePaths)
{
    struct Case {
        const char* name; // UTF-8
        const wchar_t* wideName;
        int type;
        // False for JPEG, whose samples may change slightly; shape, depth and channels are still
        // checked.
        bool lossless;
    };
    const Case cases[] = {
        {"grey8.png", L"grey8.png", CV_8UC1, true},
        {"grey16.png", L"grey16.png", CV_16UC1, true},
        {"colour8.png", L"colour8.png", CV_8UC3, true},
        {"colour16.png", L"colour16.png", CV_16UC3, true},
        {"grey16.tif", L"grey16.tif", CV_16UC1, true},
        {"colour8.tiff", L"colour8.tiff", CV_8UC3, true},
        {"colour8.bmp", L"colour8.bmp", CV_8UC3, true},
        {"grey8.jpg", L"grey8.jpg", CV_8UC1, false},
        {"bild_\xC3\xA4\xC3\xB6\xC3\xBC_\xE5\x9B\xBE\xE5\x83\x8F.png", L"bild_\u00E4\u00F6\u00FC_\u56FE\u50CF.png", CV_16UC1,
         true},
        {"\xE6\xB7\xB1\xE5\xBA\xA6.tif", L"\u6DF1\u5EA6.tif", CV_8UC1, true},
    };
    kivtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unequal sides, 7 rows by 9 columns, make a swap of width and height visible.
        const cv::Mat written = rampMat(7, 9, c.type);
        ASSERT_TRUE(cv::imwrite(dir.file(c.name), written));

        KivImage image;
        const std::wstring path = widenAscii(dir.path()) + L"/" + c.wideName;
        ASSERT_TRUE(image.ReadImage(path.c_str()));
        EXPECT_EQ(image.Width(), 9);
        EXPECT_EQ(image.Height(), 7);
        EXPECT_EQ(image.Channels(), CV_MAT_CN(c.type));
        EXPECT_EQ(image.BitDepth(), CV_MAT_DEPTH(c.type));
        EXPECT_TRUE(image.Mat().isContinuous());
        if (c.lossless) {
            EXPECT_TRUE(sameMat(image.Mat(), written));
        }
    }
}

TEST(KivImage, ReadImageDropsAlpha)
{
    kivtest::TempDir dir;
    cv::Mat rgba(4, 4, CV_8UC4, cv::Scalar(10, 20, 30, 128));
    ASSERT_TRUE(cv::imwrite(dir.file("alpha.png"), rgba));
    KivImage image;
    ASSERT_TRUE(image.ReadImage((widenAscii(dir.path()) + L"/alpha.png").c_str()));
    EXPECT_EQ(image.Channels(), 3);
    // The colour samples must come back unchanged; blending with the alpha of 128 would roughly
    // halve them.
    EXPECT_EQ(image.Mat().at<cv::Vec3b>(2, 2), cv::Vec3b(10, 20, 30));
}

// A picture the decoder would complete with made-up pixels, or whose header
// asks for far more pixels than its bytes hold, is no picture. An
// arithmetic decoder reads on past the end of a cut stream's coded data
// with zero bits, as it does in a whole scan whose last blocks are alike:
// there the cut shows where a restart marker or a progressive scan is
// missing. An arithmetic frame is bounded by the pixel cap alone.
TEST(KivImage, ReadImageRefusesDamagedAndInflatedPictures)
{
    kivtest::TempDir dir;
    cv::Mat noise(400, 400, CV_8UC1);
    cv::Mat colourNoise(400, 400, CV_8UC3);
    cv::randu(noise, 0, 256);
    cv::randu(colourNoise, 0, 256);
    std::vector<uchar> encoded;
    ASSERT_TRUE(cv::imencode(".jpg", noise, encoded));
    const kivtest::JpegCoding restarts{true, false, false, false, 1};
    const kivtest::JpegCoding progressiveRestarts{true, true, false, false, 1};
    const struct {
        const char* name;
        std::string bytes;
        // Expected from ReadImage for the undamaged stream.
        int channels;
        // Where the stream is cut: the arithmetic-coded stream without
        // restart markers only where whole scans are lost.
        std::vector<int> cuts;
        // The frame size given to the stream, none for 0.
        int inflatedWidth;
        int inflatedHeight;
    } wholes[] = {
        {"huffman", std::string(encoded.begin(), encoded.end()), 1, {50, 90}, 30000, 30000},
        {"arithmetic grey, restart markers", kivtest::codecJpeg(noise, restarts), 1, {50, 90}, 40000, 30000},
        {"arithmetic colour, restart markers", kivtest::codecJpeg(colourNoise, restarts), 3, {50, 90}, 0, 0},
        {"arithmetic progressive grey", kivtest::codecJpeg(noise, {true, true}), 1, {50}, 0, 0},
        {"arithmetic progressive grey, restart markers", kivtest::codecJpeg(noise, progressiveRestarts), 1,
         {50, 90}, 0, 0},
        {"arithmetic progressive colour, restart markers", kivtest::codecJpeg(colourNoise, progressiveRestarts), 3,
         {50, 90}, 0, 0},
    };
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases;
    for (const auto& w : wholes) {
        const std::string name = std::string(w.name) + ", ";
        for (const int percent : w.cuts) {
            cases.push_back({name + "cut at " + std::to_string(percent) + " % with its end marker.jpg",
                             kivtest::cutWithEnd(w.bytes, percent)});
        }
        // A frame of 30000 x 30000 claims 900 million pixels, 5625 times the 400 x 400 that were
        // encoded. The arithmetic stream gets 1.2 billion, as the pixel cap alone must stop it.
        if (w.inflatedWidth > 0) {
            cases.push_back({name + "frame of " + std::to_string(w.inflatedWidth) + " x "
                                 + std::to_string(w.inflatedHeight) + ".jpg",
                             kivtest::withFrameSize(w.bytes, w.inflatedWidth, w.inflatedHeight)});
        }
    }
    // One image serves the whole loop. A width still at 3 after each refusal shows that no part of
    // a 400-pixel picture reached it.
    KivImage image(3, 2, KIV_IMAGE_8U, 1);
    for (const Case& c : cases) {
        kivtest::writeFileBytes(dir.file(c.name), c.bytes);
        // Keeps decoder messages out of the test output. googletest allows one stderr capture at a
        // time, so the matching GetCapturedStderr must run on each pass; an ASSERT in between
        // could return with the capture still open.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(image.ReadImage(widenAscii(dir.file(c.name)).c_str())) << c.name;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(image.Width(), 3) << c.name;
    }
    // The same streams undamaged must load, which ties the refusals above to the cuts and frame
    // sizes rather than to the coding.
    for (const auto& w : wholes) {
        kivtest::writeFileBytes(dir.file("whole.jpg"), w.bytes);
        ASSERT_TRUE(image.ReadImage(widenAscii(dir.file("whole.jpg")).c_str())) << w.name;
        EXPECT_EQ(image.Width(), 400) << w.name;
        EXPECT_EQ(image.Channels(), w.channels) << w.name;
    }
}

TEST(KivImage, ReadImageFailureKeepsTheImage)
{
    kivtest::TempDir dir;
    // The explicit length of 18 covers the 8 signature bytes and the 10 characters after them, so
    // the file looks like a PNG until its first chunk is read.
    kivtest::writeFileBytes(dir.file("broken.png"), std::string("\x89PNG\r\n\x1a\nnot really", 18));
    kivtest::writeFileBytes(dir.file("empty.tif"), std::string());
    // A lone surrogate in the wide path must not open the file named by its replacement.
    ASSERT_TRUE(cv::imwrite(dir.file("x\xEF\xBF\xBD.png"), rampMat(2, 2, CV_8UC1)));
    // Encoding that replaced the surrogate with U+FFFD and carried on would name the file just
    // written, and the read would wrongly succeed.
    const std::wstring loneSurrogate = std::wstring(L"x") + static_cast<wchar_t>(0xD800) + L".png";

    KivImage image(3, 2, KIV_IMAGE_8U, 1);
    // Comparing the address also catches an image replaced by another of the same size.
    const unsigned char* before = image.ImageData();
    const std::wstring base = widenAscii(dir.path()) + L"/";
    // The empty last name leaves the directory itself as the path.
    for (const std::wstring& name : {std::wstring(L"missing.png"), std::wstring(L"broken.png"), std::wstring(L"empty.tif"),
                                     loneSurrogate, std::wstring()}) {
        EXPECT_FALSE(image.ReadImage((base + name).c_str()));
        EXPECT_EQ(image.ImageData(), before);
    }
    EXPECT_FALSE(image.ReadImage(nullptr));
    EXPECT_FALSE(image.ReadImage(L""));
    EXPECT_EQ(image.Width(), 3);
}
