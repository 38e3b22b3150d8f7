#include "CodecJpeg.h"
#include "FileIoTestUtil.h"
#include "KivImage.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>
#include <vector>

using namespace KIVNS;

namespace {

enum class Content { Flat, Checkerboard, Halftone, Gradient, Noise, DetailAtTheTop };

const char* contentName(Content content)
{
    switch (content) {
    case Content::Flat: return "flat";
    case Content::Checkerboard: return "one-pixel checkerboard";
    case Content::Halftone: return "50 % halftone";
    case Content::Gradient: return "gradient";
    case Content::Noise: return "noise";
    case Content::DetailAtTheTop: return "detail at the top only";
    }
    return "";
}

cv::Mat noise(int width, int height, int channels)
{
    cv::Mat picture(height, width, CV_8UC(channels));
    cv::RNG(width * 31 + height).fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

// A grey tile repeated over the picture, in every channel.
cv::Mat tiled(const cv::Mat& tile, int width, int height, int channels)
{
    cv::Mat grey;
    cv::repeat(tile, height / tile.rows + 1, width / tile.cols + 1, grey);
    cv::Mat out;
    cv::merge(std::vector<cv::Mat>(size_t(channels), grey(cv::Rect(0, 0, width, height))), out);
    return out;
}

cv::Mat picture(Content content, int width, int height, int channels)
{
    const int type = CV_8UC(channels);
    switch (content) {
    case Content::Flat:
        return cv::Mat(height, width, type, cv::Scalar(140, 90, 200));
    case Content::Checkerboard:
        return tiled((cv::Mat_<uchar>(2, 2) << 0, 255, 255, 0), width, height, channels);
    case Content::Halftone:
        // Ordered dither of a 50 % grey: half of each 4 x 4 cell is ink.
        return tiled((cv::Mat_<uchar>(4, 4) << 255, 0, 255, 0, 0, 255, 0, 255, 255, 0, 255, 0, 0, 255, 0, 255), width,
                     height, channels);
    case Content::Gradient: {
        cv::Mat out(height, width, type);
        for (int y = 0; y < height; ++y) {
            uchar* row = out.ptr<uchar>(y);
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < channels; ++c)
                    row[x * channels + c] = static_cast<uchar>((x * 255 / width + y * 255 / height * c / 2) & 255);
            }
        }
        return out;
    }
    case Content::Noise:
        return noise(width, height, channels);
    case Content::DetailAtTheTop: {
        cv::Mat out(height, width, type, cv::Scalar(200, 200, 200));
        const int rows = std::max(1, height / 10);
        noise(width, rows, channels).copyTo(out.rowRange(0, rows));
        return out;
    }
    }
    return {};
}

std::string codingName(const kivtest::JpegCoding& coding)
{
    std::string name = coding.arithmetic ? "arithmetic" : "Huffman";
    name += coding.progressive ? ", progressive" : ", sequential";
    if (coding.restartRows > 0)
        name += ", restart markers";
    if (coding.fullChroma)
        name += ", full chroma";
    return name + ", quality " + std::to_string(coding.quality);
}

// Loads the file through the range image loader and the picture reader,
// and checks each against what the codec itself decodes from the file.
void expectLoadsAs(const std::string& file, const cv::Mat& decoded, const std::string& name)
{
    SCOPED_TRACE(name);
    KivRangeImage range;
    KivVar path(file.c_str());
    ASSERT_EQ(Kiv3DFileOperation().Load(&range, path, true), 0);
    cv::Mat grey = decoded;
    if (decoded.channels() == 3) {
        cv::cvtColor(decoded, grey, cv::COLOR_BGR2GRAY);
        ASSERT_EQ(range.ColorMat().size(), decoded.size());
        EXPECT_EQ(cv::norm(range.ColorMat(), decoded, cv::NORM_INF), 0.0);
    }
    ASSERT_EQ(range.Mat().size(), grey.size());
    EXPECT_EQ(cv::norm(range.Mat(), grey, cv::NORM_INF), 0.0);

    KivImage image;
    const std::wstring wide(file.begin(), file.end());
    ASSERT_TRUE(image.ReadImage(wide.c_str()));
    ASSERT_EQ(image.Mat().size(), decoded.size());
    ASSERT_EQ(image.Mat().type(), decoded.type());
    EXPECT_EQ(cv::norm(image.Mat(), decoded, cv::NORM_INF), 0.0);
}

void expectRefused(const std::string& file, const std::string& name)
{
    SCOPED_TRACE(name);
    KivRangeImage range;
    KivVar path(file.c_str());
    EXPECT_EQ(Kiv3DFileOperation().Load(&range, path, true), 30603103);
    EXPECT_EQ(range.Height(), 0);
    KivImage image(3, 2, KIV_IMAGE_8U, 1);
    const std::wstring wide(file.begin(), file.end());
    EXPECT_FALSE(image.ReadImage(wide.c_str()));
    EXPECT_EQ(image.Width(), 3);
}

// Where each scan starts: its marker.
std::vector<size_t> scanStarts(const std::string& jpeg)
{
    std::vector<size_t> starts;
    for (size_t at = jpeg.find("\xFF\xDA"); at != std::string::npos; at = jpeg.find("\xFF\xDA", at + 2))
        starts.push_back(at);
    return starts;
}

// Where the coded data of the last scan starts: behind its header.
size_t lastScanData(const std::string& jpeg)
{
    const size_t start = scanStarts(jpeg).back();
    return start + 2 + (size_t(uchar(jpeg[start + 2])) << 8 | uchar(jpeg[start + 3]));
}

struct EncoderRow {
    Content content;
    int width;
    int height;
    int channels;
    kivtest::JpegCoding coding;
};

std::string rowName(const EncoderRow& r)
{
    return std::string(contentName(r.content)) + " " + std::to_string(r.width) + " x " + std::to_string(r.height)
           + (r.channels == 1 ? " grey, " : " colour, ") + codingName(r.coding);
}

void PrintTo(const EncoderRow& r, std::ostream* out)
{
    *out << rowName(r);
}

std::vector<EncoderRow> everyEncoderOutput()
{
    std::vector<EncoderRow> rows;
    for (const Content content : {Content::Flat, Content::Checkerboard, Content::Halftone, Content::Gradient,
                                  Content::Noise, Content::DetailAtTheTop}) {
        for (const int channels : {1, 3}) {
            for (const bool arithmetic : {false, true}) {
                rows.push_back({content, 640, 480, channels, {arithmetic, false}});
                rows.push_back({content, 640, 480, channels, {arithmetic, true}});
                rows.push_back({content, 640, 480, channels, {arithmetic, false, false, false, 1}});
            }
        }
    }
    const kivtest::JpegCoding arithmetic{true};
    const kivtest::JpegCoding arithmeticProgressive{true, true};
    rows.insert(rows.end(), {
        {Content::Halftone, 1024, 768, 1, arithmeticProgressive},
        {Content::Halftone, 1024, 768, 3, arithmeticProgressive},
        {Content::Checkerboard, 1024, 768, 3, {true, true, true, false, 0, 100}},
        {Content::Checkerboard, 1920, 1080, 1, {true, true, false, false, 0, 5}},
        {Content::Gradient, 1920, 1080, 3, {true, true, true, false, 0, 100}},
        {Content::Flat, 4000, 3000, 1, arithmetic},
        {Content::Flat, 4000, 3000, 3, arithmetic},
        {Content::Checkerboard, 4000, 3000, 1, {true, false, false, false, 0, 5}},
        {Content::Gradient, 4000, 3000, 1, {true, true, false, false, 1, 5}},
        {Content::DetailAtTheTop, 4000, 3000, 1, {true, true, false, false, 0, 90}},
        {Content::Halftone, 4000, 3000, 1, {false, true}},
    });
    return rows;
}

} // namespace

class JpegEncoderOutput : public ::testing::TestWithParam<EncoderRow> {};

// Whatever the codec's encoder writes, with any of its options and of any
// content, loads as the codec itself decodes it, through both readers. An
// arithmetic coder codes a run of alike blocks in next to no bytes, so
// that a whole scan can end its coded data long before its last block,
// and a frame of millions of flat pixels takes a hundred-odd bytes.
TEST_P(JpegEncoderOutput, LoadsAsTheCodecDecodesIt)
{
    const EncoderRow& r = GetParam();
    kivtest::TempDir dir;
    const std::string file = dir.file("picture.jpg");
    const std::string name = rowName(r);
    const std::string jpeg = kivtest::codecJpeg(picture(r.content, r.width, r.height, r.channels), r.coding);
    kivtest::writeFileBytes(file, jpeg);
    const cv::Mat decoded = kivtest::codecDecode(jpeg);
    ASSERT_FALSE(decoded.empty()) << name;
    expectLoadsAs(file, decoded, name + " (" + std::to_string(jpeg.size()) + " bytes)");
}

INSTANTIATE_TEST_SUITE_P(EveryOptionAndContent, JpegEncoderOutput, ::testing::ValuesIn(everyEncoderOutput()),
                         [](const ::testing::TestParamInfo<EncoderRow>& info) {
                             return kivtest::caseName(rowName(info.param));
                         });

// A cut the file itself shows is refused: the coded data of a Huffman
// scan runs out before its last block, a restart marker is missing where
// the interval puts one, or a scan of a progressive sequence is missing.
TEST(JpegPictures, CutsTheFileShowsAreRefused)
{
    kivtest::TempDir dir;
    const struct {
        const char* name;
        kivtest::JpegCoding coding;
    } codings[] = {
        {"Huffman", {}},
        {"Huffman, progressive", {false, true}},
        {"Huffman, restart markers", {false, false, false, false, 1}},
        {"arithmetic, restart markers", {true, false, false, false, 1}},
        {"arithmetic, progressive, restart markers", {true, true, false, false, 1}},
    };
    const std::string file = dir.file("cut.jpg");
    for (const int channels : {1, 3}) {
        const cv::Mat picture = noise(256, 256, channels);
        for (const auto& c : codings) {
            const std::string jpeg = kivtest::codecJpeg(picture, c.coding);
            for (const int percent : {25, 50, 75}) {
                kivtest::writeFileBytes(file, kivtest::cutWithEnd(jpeg, percent));
                expectRefused(file, std::string(c.name) + (channels == 1 ? ", grey" : ", colour") + ", cut at "
                                        + std::to_string(percent) + " %");
            }
        }
        // Whole scans missing, the file cut before each scan after the first.
        for (const kivtest::JpegCoding& coding : {kivtest::JpegCoding{true, true}, kivtest::JpegCoding{false, true}}) {
            const std::string jpeg = kivtest::codecJpeg(picture, coding);
            const std::vector<size_t> starts = scanStarts(jpeg);
            ASSERT_GE(starts.size(), 3u);
            for (size_t k = 1; k < starts.size(); ++k) {
                kivtest::writeFileBytes(file, jpeg.substr(0, starts[k]) + "\xFF\xD9");
                expectRefused(file, codingName(coding) + (channels == 1 ? ", grey" : ", colour")
                                        + ", cut before scan " + std::to_string(k));
            }
        }
    }
}

// An arithmetic-coded scan without restart markers, cut and given back its
// end marker, reads on past its data with zero bits, as a whole scan whose
// last blocks are alike does: the file loads as the codec decodes it, or is
// refused where the codec finds a code no encoder writes.
TEST(JpegPictures, ArithmeticScansCutWithoutRestartMarkersLoadAsTheCodecDecodesThem)
{
    kivtest::TempDir dir;
    const std::string file = dir.file("cut.jpg");
    int loaded = 0;
    for (const int channels : {1, 3}) {
        for (const bool progressive : {false, true}) {
            const kivtest::JpegCoding coding{true, progressive};
            const std::string jpeg = kivtest::codecJpeg(noise(256, 256, channels), coding);
            const size_t lastScan = lastScanData(jpeg);
            for (int percent = 5; percent < 100; percent += 5) {
                const std::string cut = kivtest::cutWithEnd(jpeg, percent);
                // A cut before the last scan's data leaves a scan out.
                if (cut.size() - 2 <= lastScan)
                    continue;
                kivtest::writeFileBytes(file, cut);
                const std::string name = codingName(coding) + (channels == 1 ? ", grey" : ", colour") + ", cut at "
                                         + std::to_string(percent) + " %";
                const cv::Mat decoded = kivtest::codecDecode(cut);
                if (decoded.empty()) {
                    expectRefused(file, name);
                } else {
                    expectLoadsAs(file, decoded, name);
                    ++loaded;
                }
            }
        }
    }
    EXPECT_GT(loaded, 10);
}
