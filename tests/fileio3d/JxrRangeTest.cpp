// JPEG XR range images: the front's load and save, the codec drivers, and
// files exchanged with the JPEG XR reference tools (JxrEncApp, JxrDecApp).
#include "FileIoTestUtil.h"
#include "FileOperationImpl.h"
#include "JxrCodec.h"
#include "KernelFilter.h"
#include "KivFastLoggerPrivate.h"
#include "PathText.h"
#include "RangeJxrFormat.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <tiffio.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace fiotest;

extern char** environ;

namespace {

// A 5 x 7 range image of the given depth: distinct samples, missing ones at
// (1, 2) and (4, 6), X and Y offsets that put the grid's origin inside it.
// Every stored coordinate and height has few significant bits, so the
// codec's float mapping keeps it exactly.
KivRangeImage makeGridImage(int depth)
{
    KivRangeImage img;
    cv::Mat m(5, 7, CV_64F);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<double>(r, c) = 10 + r * m.cols + c;
    m.convertTo(img.Mat(), depth);
    markMissing(img.Mat(), 1, 2);
    markMissing(img.Mat(), 4, 6);
    // Z resolution, Z offset, X resolution, X offset, Y resolution, Y offset.
    img.SetInfo(0.5, 4.0, 0.5, 1.5, 0.25, -2.0);
    return img;
}

float expectedHeight(int r, int c)
{
    return static_cast<float>((10 + r * 7 + c - 4.0) * 0.5);
}

// The float samples of a TIFF written by the reference decoder.
cv::Mat readFloatTiff(const std::string& path)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return {};
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bits = 0, format = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    cv::Mat out;
    if (bits == 32 && format == SAMPLEFORMAT_IEEEFP && spp >= 1 && spp <= 4) {
        out.create(static_cast<int>(h), static_cast<int>(w), CV_32FC(spp));
        for (uint32_t r = 0; r < h; ++r) {
            if (TIFFReadScanline(t, out.ptr(static_cast<int>(r)), r) < 0) {
                out.release();
                break;
            }
        }
    }
    TIFFClose(t);
    return out;
}

bool sameBits(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    for (int r = 0; r < a.rows; ++r) {
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0)
            return false;
    }
    return true;
}

// A program beside this test's.
std::string besideThisTest(const char* name)
{
    return testProgramFolder() + "/" + name;
}

// Puts the decoder's test seam back however the test ends.
struct SeamReset {
    ~SeamReset() { kiv3dio::setJxrDecodeTestSeam("", "", std::chrono::milliseconds(0)); }
};

std::string encoded(const cv::Mat& pixels, int kind)
{
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(kiv3dio::encodeJxr(bytes, pixels.cols, pixels.rows, kind, pixels.data));
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(RangeJxr, RoundTripPerDepthKeepsGridOffsetsAndMissingSamples)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    for (int depth = 0; depth <= 6; ++depth) {
        const KivRangeImage img = makeGridImage(depth);
        KivVar path(dir.file("r" + std::to_string(depth) + (depth % 2 ? ".JXR" : ".jxr")).c_str());
        ASSERT_EQ(op.Save(const_cast<KivRangeImage&>(img), path, false, 0), 0) << depth;
        KivRangeImage back;
        back.SetType(0);
        ASSERT_EQ(op.Load(&back, path, false), 0) << depth;
        ASSERT_EQ(back.Mat().type(), CV_32F);
        ASSERT_EQ(back.Height(), 5);
        ASSERT_EQ(back.Width(), 7);
        EXPECT_EQ(back.ResolutionX(), 0.5);
        EXPECT_EQ(back.ResolutionY(), 0.25);
        EXPECT_EQ(back.OffsetX(), 1.5);
        EXPECT_EQ(back.OffsetY(), -2.0);
        EXPECT_EQ(back.ResolutionZ(), 1.0);
        EXPECT_EQ(back.OffsetZ(), 0.0);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 7; ++c) {
                const float got = back.Mat().at<float>(r, c);
                const bool missing = (r == 1 && c == 2) || (r == 4 && c == 6);
                EXPECT_EQ(got, missing ? -FLT_MAX : expectedHeight(r, c)) << depth << " " << r << "," << c;
            }
    }
    // "JPEG-XR" is a suffix to save under, not to load.
    KivRangeImage img = makeGridImage(CV_16U);
    KivVar long_(dir.file("l.JPEG-XR").c_str());
    EXPECT_EQ(op.Save(img, long_, false, 0), 0);
    KivRangeImage back;
    EXPECT_EQ(op.Load(&back, long_, false), 30603101);
    KivVar renamed(dir.file("l.jxr").c_str());
    ASSERT_EQ(std::rename(dir.file("l.JPEG-XR").c_str(), dir.file("l.jxr").c_str()), 0);
    EXPECT_EQ(op.Load(&back, renamed, false), 0);
    EXPECT_EQ(back.Mat().at<float>(0, 0), expectedHeight(0, 0));
}

TEST(RangeJxr, LoadsAnswerWithoutTheEndRecord)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    std::mutex mutex;
    std::vector<std::string> records;
    KivFastLoggerPrivate::SetCaptureHook([&](const KivLogRecord& r) {
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(r.tag + " " + r.function + " " + std::to_string(r.line));
    });
    KivRangeImage img = makeGridImage(CV_32F);
    KivVar path(dir.file("a.jxr").c_str());
    KivVar missing(dir.file("none.JXR").c_str());
    EXPECT_EQ(op.Save(img, path, false, 0), 0);
    EXPECT_EQ(op.Load(&img, path, false), 0);
    EXPECT_EQ(op.Load(&img, missing, false), 30603240);
    KivFastLoggerPrivate::SetCaptureHook({});
    EXPECT_EQ(records, (std::vector<std::string>{"start Save 1067", "end Save 1184", "start Load 873",
                                                  "start Load 873"}));
}

TEST(RangeJxr, StoredPointsMarkMissingSamplesAtTheOrigin)
{
    // Each pixel: x from the column, y from the row, the height, and the
    // largest float; a missing or infinite sample is the point (0, 0, 0).
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img;
    img.Mat() = (cv::Mat_<float>(3, 3) << 1, -FLT_MAX, 3, std::numeric_limits<float>::infinity(), 5, 6, 7, 8, 9);
    img.SetInfo(1.0, 0.0, 0.5, -1.0, 0.25, -1.0);
    KivVar path(dir.file("p.jxr").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    int w = 0, h = 0, layout = -1;
    cv::Mat pixels;
    ASSERT_TRUE(kiv3dio::decodeJxr(dir.file("p.jxr"), w, h, layout, pixels));
    ASSERT_EQ(layout, kiv3dio::JxrPointsFloat);
    ASSERT_EQ(pixels.type(), CV_32FC4);
    EXPECT_EQ(pixels.at<cv::Vec4f>(0, 0), cv::Vec4f(0.5f, 0.25f, 1, pixels.at<cv::Vec4f>(0, 0)[3]));
    EXPECT_EQ(pixels.at<cv::Vec4f>(0, 1), cv::Vec4f(0, 0, 0, pixels.at<cv::Vec4f>(0, 1)[3]));
    EXPECT_EQ(pixels.at<cv::Vec4f>(1, 0), cv::Vec4f(0, 0, 0, pixels.at<cv::Vec4f>(1, 0)[3]));
    EXPECT_EQ(pixels.at<cv::Vec4f>(1, 2), cv::Vec4f(1.5f, 0.5f, 6, pixels.at<cv::Vec4f>(1, 2)[3]));
    KivRangeImage back;
    ASSERT_EQ(op.Load(&back, path, false), 0);
    EXPECT_EQ(back.Mat().at<float>(0, 1), -FLT_MAX);
    EXPECT_EQ(back.Mat().at<float>(1, 0), -FLT_MAX);
    EXPECT_EQ(back.Mat().at<float>(1, 1), 5.0f);
    // The grid from the first neighbours that are both whole points.
    EXPECT_NEAR(back.ResolutionX(), 0.5, 1e-6);
    EXPECT_NEAR(back.OffsetX(), -1.0, 1e-5);
    EXPECT_NEAR(back.ResolutionY(), 0.25, 1e-6);
    EXPECT_NEAR(back.OffsetY(), -1.0, 1e-5);
}

TEST(RangeJxr, GreyFloatFilesKeepTheImageCalibration)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const cv::Mat heights = (cv::Mat_<float>(2, 3) << 1.5f, -2.25f, 0.0f, 1000.0f, 7.0f, -0.125f);
    kivtest::writeFileBytes(dir.file("g.jxr"), encoded(heights, kiv3dio::JxrElementGreyFloat));
    KivRangeImage img;
    img.SetType(1);
    img.SetInfo(0.5, 2.0, 0.125, 3.0, 0.0625, 4.0);
    KivVar path(dir.file("g.jxr").c_str());
    ASSERT_EQ(op.Load(&img, path, false), 0);
    EXPECT_TRUE(sameBits(img.Mat(), heights));
    EXPECT_EQ(img.Type(), 1);
    EXPECT_EQ(img.ResolutionZ(), 0.5);
    EXPECT_EQ(img.OffsetZ(), 2.0);
    EXPECT_EQ(img.ResolutionX(), 0.125);
    EXPECT_EQ(img.OffsetY(), 4.0);

    // Each load owns its samples.
    KivRangeImage second;
    ASSERT_EQ(op.Load(&second, path, false), 0);
    second.Mat().at<float>(0, 0) = 99.0f;
    EXPECT_EQ(img.Mat().at<float>(0, 0), 1.5f);
}

TEST(RangeJxr, RefusedLayoutsAndTypes)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage kept = makeGridImage(CV_8U);
    const cv::Mat before = kept.Mat().clone();

    // Three floats a pixel: a float format the reader does not take.
    const cv::Mat rgb(2, 3, CV_32FC3, cv::Scalar(1, 2, 3));
    kivtest::writeFileBytes(dir.file("rgb.jxr"), encoded(rgb, kiv3dio::JxrElementRgbFloat));
    KivVar rgbPath(dir.file("rgb.jxr").c_str());
    EXPECT_EQ(op.Load(&kept, rgbPath, false), 30603104);
    int w = -1, h = -1, layout = -7;
    cv::Mat pixels;
    EXPECT_TRUE(kiv3dio::decodeJxr(dir.file("rgb.jxr"), w, h, layout, pixels));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(layout, -7);
    EXPECT_TRUE(pixels.empty());
    EXPECT_TRUE(sameBits(kept.Mat(), before));

    // Range images of the parameter model cannot be stored.
    KivRangeImage model = makeGridImage(CV_16U);
    model.SetType(1);
    KivVarArray pars;
    for (double v : {1.0, 1.0, 1.0, 1.0})
        pars.Append(KivVar(v));
    model.SetInfo(pars);
    KivVar path(dir.file("m.jxr").c_str());
    EXPECT_EQ(op.Save(model, path, false, 0), 11100029);
    EXPECT_FALSE(kivtest::fileExists(dir.file("m.jxr")));

    // Kinds the encoder does not know.
    std::vector<unsigned char> bytes;
    const float one[4] = {1, 2, 3, 4};
    EXPECT_TRUE(kiv3dio::encodeJxr(bytes, 1, 1, 4, one));
    EXPECT_TRUE(kiv3dio::encodeJxr(bytes, 1, 1, -1, one));
    EXPECT_FALSE(kiv3dio::encodeJxr(bytes, 1, 1, 0, one));
    EXPECT_TRUE(kiv3dio::encodeJxr(dir.file("k.jxr"), 1, 1, 4, one));
    EXPECT_FALSE(kivtest::fileExists(dir.file("k.jxr")));
}

TEST(RangeJxr, MalformedFilesGiveAStatusAndLeaveTheImage)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string good = encoded(cv::Mat(37, 21, CV_32FC4, cv::Scalar(1, 2, 3, 4)), 3);
    ASSERT_GT(good.size(), 64u);
    // The codestream stores width - 1 and height - 1 right after its
    // signature and flags; here as two 16-bit numbers.
    const size_t sig = good.find("WMPHOTO");
    ASSERT_NE(sig, std::string::npos);
    const size_t dims = good.find(std::string("\x00\x14\x00\x24", 4), sig);
    ASSERT_NE(dims, std::string::npos);
    std::string huge = good;
    huge[dims] = huge[dims + 1] = huge[dims + 2] = huge[dims + 3] = '\xFF';

    const struct {
        const char* name;
        std::string bytes;
        long status;
    } cases[] = {
        {"empty", "", 30603240},
        {"text", "not a JPEG XR file at all", 30603240},
        {"header only", good.substr(0, 40), 30603240},
        {"truncated", good.substr(0, good.size() / 2), 30603240},
        {"65536 x 65536", huge, 30603240},
    };
    for (const auto& c : cases) {
        kivtest::writeFileBytes(dir.file("bad.jxr"), c.bytes);
        KivRangeImage img = makeGridImage(CV_8U);
        const cv::Mat before = img.Mat().clone();
        KivVar path(dir.file("bad.jxr").c_str());
        EXPECT_EQ(op.Load(&img, path, false), c.status) << c.name;
        EXPECT_TRUE(sameBits(img.Mat(), before)) << c.name;
        EXPECT_EQ(img.ResolutionX(), 0.5) << c.name;
    }
    KivRangeImage img;
    KivVar folder(dir.file("").c_str());
    KivVar missing(dir.file("none.jxr").c_str());
    EXPECT_EQ(op.Load(&img, missing, false), 30603240);
    ASSERT_EQ(::mkdir(dir.file("d.jxr").c_str(), 0700), 0);
    KivVar isDir(dir.file("d.jxr").c_str());
    EXPECT_EQ(op.Load(&img, isDir, false), 30603240);
}

TEST(RangeJxr, ADecoderThatNeverEndsIsKilledInTime)
{
    using namespace std::chrono;
    kivtest::TempDir dir;
    // Points on a grid right of and below the origin.
    cv::Mat points(5, 7, CV_32FC4);
    for (int r = 0; r < points.rows; ++r)
        for (int c = 0; c < points.cols; ++c)
            points.at<cv::Vec4f>(r, c) = cv::Vec4f(c + 1.0f, r + 1.0f, 3, 4);
    kivtest::writeFileBytes(dir.file("h.jxr"), encoded(points, 3));
    const std::wstring path = kiv3dio::wideFromUtf8(dir.file("h.jxr"));
    SeamReset reset;
    const milliseconds allowed(500);
    const std::string standIn = besideThisTest("jxr_decode_stand_in");
    // A busy decoder is ended once it has used its processor time; one
    // asleep once the clock has run many times that. Both are reaped and
    // the file refused.
    for (const char* step : {"sleep", "spin"}) {
        SCOPED_TRACE(step);
        kiv3dio::setJxrDecodeTestSeam(standIn, step, allowed);
        kiv3dio::FileOperationImpl work;
        kiv3dio::RangeBuffers out;
        const auto start = steady_clock::now();
        EXPECT_EQ(kiv3dio::readRangeImageJxr(work, out, path, false), 30603240);
        const auto took = steady_clock::now() - start;
        EXPECT_GE(took, std::string(step) == "sleep" ? allowed * kiv3dio::kJxrIdleFactor : allowed);
        EXPECT_LT(took, seconds(60));
        EXPECT_TRUE(out.samples.empty());
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    // The decoder also runs under a processor time limit the kernel keeps,
    // should this process not be there to end it; it ends here without a
    // report, which is refused.
    kiv3dio::setJxrDecodeTestSeam(standIn, "limit=" + dir.file("limit"), seconds(5));
    {
        kiv3dio::FileOperationImpl work;
        kiv3dio::RangeBuffers out;
        EXPECT_EQ(kiv3dio::readRangeImageJxr(work, out, path, false), 30603240);
        EXPECT_TRUE(out.samples.empty());
    }
    const long long limit = std::stoll("0" + kivtest::readFileBytes(dir.file("limit")));
    EXPECT_GE(limit, 1);
    EXPECT_LE(limit, 10);

    // A decoder that gets the processor late, for longer than the time it
    // may use, still decodes the file. Its time is well above what starting
    // an instrumented decoder costs on a busy machine, and well below the
    // wait.
    kiv3dio::setJxrDecodeTestSeam(standIn, "late=" + besideThisTest("kiv-jxr-decode"), seconds(2));
    {
        kiv3dio::FileOperationImpl work;
        kiv3dio::RangeBuffers out;
        EXPECT_EQ(kiv3dio::readRangeImageJxr(work, out, path, false), 0);
        EXPECT_EQ(out.samples.size(), cv::Size(7, 5));
    }

    // Without the seam the same file loads.
    kiv3dio::setJxrDecodeTestSeam("", "", milliseconds(0));
    kiv3dio::FileOperationImpl work;
    kiv3dio::RangeBuffers out;
    EXPECT_EQ(kiv3dio::readRangeImageJxr(work, out, path, false), 0);
    EXPECT_EQ(out.samples.size(), cv::Size(7, 5));
}

// The same where the kernel lacks process descriptors: the test above runs
// again in a child of this test under a seccomp filter that makes the
// kernel lack them (KernelFilter.h), so its decoders are known by number.
class JxrKernelLacks : public ::testing::TestWithParam<const char*> {};

TEST_P(JxrKernelLacks, ADecoderThatNeverEndsIsKilledInTime)
{
    const kivtest::KernelFilter filter(GetParam());
    ASSERT_TRUE(filter.valid());
    std::string program = besideThisTest("test_fileio3d_jxr");
    std::string only = "--gtest_filter=RangeJxr.ADecoderThatNeverEndsIsKilledInTime";
    char* const argv[] = {&program[0], &only[0], nullptr};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // System calls only until the program runs again.
        if (filter.install())
            ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

INSTANTIATE_TEST_SUITE_P(Filters, JxrKernelLacks, ::testing::Values("clone-eperm", "waitid-einval"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(RangeJxr, ADecoderThatCannotStartKeepsTheStatusesAndIsNamedInTheLog)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img = makeGridImage(CV_32F);
    KivVar path(dir.file("a.jxr").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    kiv3dio::RangeHeader header;
    header.resolutionZ = 0.5;
    header.offsetZ = 4.0;
    header.resolutionX = 0.5;
    header.offsetX = 1.5;
    header.resolutionY = 0.25;
    header.offsetY = -2.0;
    const cv::Mat noColours;
    const kiv3dio::RangeSource source {img.Mat(), noColours, header};
    kivtest::writeFileBytes(dir.file("not-executable"), "#!/bin/true\n");
    const struct {
        const char* name;
        std::string program;
        const char* reason;
    } cases[] = {
        {"missing", dir.file("kiv-jxr-decode"), "No such file or directory"},
        {"not executable", dir.file("not-executable"), "Permission denied"},
    };
    SeamReset reset;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::vector<std::string> errors;
        KivFastLoggerPrivate::SetCaptureHook([&](const KivLogRecord& r) {
            std::lock_guard<std::mutex> lock(mutex);
            if (r.tag == "ERROR")
                errors.push_back(r.module + ": " + r.function);
        });
        kiv3dio::setJxrDecodeTestSeam(c.program, "", std::chrono::milliseconds(0));
        kiv3dio::FileOperationImpl work;
        kiv3dio::RangeBuffers out;
        EXPECT_EQ(kiv3dio::readRangeImageJxr(work, out, kiv3dio::wideFromUtf8(dir.file("a.jxr")), false), 30603240);
        EXPECT_EQ(kiv3dio::writeRangeImageJxr(work, source, kiv3dio::wideFromUtf8(dir.file("b.jxr")), false, 0),
                  30603241);
        EXPECT_FALSE(kivtest::fileExists(dir.file("b.jxr")));
        KivFastLoggerPrivate::SetCaptureHook({});
        const std::string line =
            "Kiv3DFileOperation: The JPEG XR decoder could not be started: " + c.program + ": " + c.reason;
        EXPECT_EQ(errors, (std::vector<std::string> {line, line}));
    }
}

TEST(RangeJxr, FailedSaveLeavesTheOldFile)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    kivtest::writeFileBytes(dir.file("keep.jxr"), "old");
    // Samples of two channels cannot be stored.
    KivRangeImage img;
    img.Mat() = cv::Mat(2, 2, CV_32FC2, cv::Scalar(1, 2));
    KivVar path(dir.file("keep.jxr").c_str());
    EXPECT_EQ(op.Save(img, path, false, 0), 30603241);
    EXPECT_EQ(kivtest::readFileBytes(dir.file("keep.jxr")), "old");
    // A folder that does not exist.
    KivRangeImage good = makeGridImage(CV_32F);
    KivVar nowhere(dir.file("no/such/x.jxr").c_str());
    EXPECT_EQ(op.Save(good, nowhere, false, 0), 30603241);
}

TEST(RangeJxr, ConcurrentLoadsKeepTheirOwnSamples)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    for (int i = 0; i < 2; ++i) {
        KivRangeImage img;
        img.Mat() = cv::Mat(64, 48, CV_32F, cv::Scalar(1.0f + i));
        img.SetInfo(1.0, 0.0, 0.5, 0.0, 0.5, 0.0);
        KivVar path(dir.file("c" + std::to_string(i) + ".jxr").c_str());
        ASSERT_EQ(op.Save(img, path, false, 0), 0);
    }
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            Kiv3DFileOperation own;
            const std::string file = dir.file("c" + std::to_string(t % 2) + ".jxr");
            for (int k = 0; k < 10; ++k) {
                KivRangeImage img;
                KivVar path(file.c_str());
                if (own.Load(&img, path, false) != 0 || img.Mat().at<float>(10, 10) != 1.0f + t % 2)
                    ++wrong[t];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(JxrCodec, ColourFilesDecodeAsBlueGreenRedAndOpaque)
{
    const std::string enc = findTool("JxrEncApp");
    if (enc.empty())
        GTEST_SKIP() << "JxrEncApp is not installed (Debian package libjxr-tools)";
    kivtest::TempDir dir;
    // A 3 x 2 24-bit BMP, rows bottom-up, blue first.
    std::string bmp = std::string("BM") + std::string(52, '\0');
    const uint32_t fileSize = 54 + 2 * 12;
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, 3);
    put32(22, 2);
    bmp[26] = 1;
    bmp[28] = 24;
    for (int i = 0; i < 2 * 12; ++i)
        bmp.push_back(static_cast<char>(i % 12 < 9 ? 10 * (i % 12) + 20 * (i / 12) : 0));
    kivtest::writeFileBytes(dir.file("c.bmp"), bmp);
    ASSERT_EQ(runTool(enc, {"-i", dir.file("c.bmp"), "-o", dir.file("c.jxr"), "-q", "1"}), 0);
    int w = 0, h = 0, layout = -1;
    cv::Mat pixels;
    ASSERT_TRUE(kiv3dio::decodeJxr(dir.file("c.jxr"), w, h, layout, pixels));
    ASSERT_EQ(layout, kiv3dio::JxrColour8);
    ASSERT_EQ(pixels.type(), CV_8UC4);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // Top row = the second row of the file; the pixel at column 1.
    EXPECT_EQ(pixels.at<cv::Vec4b>(0, 1), cv::Vec4b(50, 60, 70, 255));
    EXPECT_EQ(pixels.at<cv::Vec4b>(1, 0), cv::Vec4b(0, 10, 20, 255));

    Kiv3DFileOperation op;
    KivRangeImage img;
    KivVar path(dir.file("c.jxr").c_str());
    EXPECT_EQ(op.Load(&img, path, false), 30603103);
    EXPECT_EQ(img.Height(), 0);
}

TEST(JxrInterop, ReferenceEncoderFilesLoad)
{
    const std::string enc = findTool("JxrEncApp");
    if (enc.empty())
        GTEST_SKIP() << "JxrEncApp is not installed (Debian package libjxr-tools)";
    kivtest::TempDir dir;
    Kiv3DFileOperation op;

    // Points as this library stores them, encoded by the reference tool.
    cv::Mat points(6, 9, CV_32FC4);
    for (int r = 0; r < points.rows; ++r)
        for (int c = 0; c < points.cols; ++c)
            points.at<cv::Vec4f>(r, c) = cv::Vec4f((c - 2) * 0.5f, (r + 1) * 0.25f, 0.125f * (r * 9 + c), FLT_MAX);
    points.at<cv::Vec4f>(3, 4) = cv::Vec4f(0, 0, 0, FLT_MAX);
    writeFloatTiff(dir.file("p.tif"), points);
    ASSERT_EQ(runTool(enc, {"-i", dir.file("p.tif"), "-o", dir.file("p.jxr"), "-c", "28", "-q", "1"}), 0);
    KivRangeImage img;
    KivVar path(dir.file("p.jxr").c_str());
    ASSERT_EQ(op.Load(&img, path, false), 0);
    ASSERT_EQ(img.Height(), 6);
    ASSERT_EQ(img.Width(), 9);
    EXPECT_EQ(img.ResolutionX(), 0.5);
    EXPECT_EQ(img.OffsetX(), 2.0);
    EXPECT_EQ(img.ResolutionY(), 0.25);
    EXPECT_EQ(img.OffsetY(), -1.0);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 9; ++c)
            EXPECT_EQ(img.Mat().at<float>(r, c), r == 3 && c == 4 ? -FLT_MAX : 0.125f * (r * 9 + c)) << r << "," << c;

    // Grey float heights.
    const cv::Mat grey = (cv::Mat_<float>(2, 3) << 1.5f, -2.25f, 0.0f, 1000.0f, 7.0f, -0.125f);
    writeFloatTiff(dir.file("g.tif"), grey);
    ASSERT_EQ(runTool(enc, {"-i", dir.file("g.tif"), "-o", dir.file("g.JXR"), "-c", "8", "-q", "1"}), 0);
    KivRangeImage heights;
    KivVar greyPath(dir.file("g.JXR").c_str());
    ASSERT_EQ(op.Load(&heights, greyPath, false), 0);
    EXPECT_TRUE(sameBits(heights.Mat(), grey));
}

TEST(JxrInterop, ReferenceDecoderReadsOurFiles)
{
    const std::string dec = findTool("JxrDecApp");
    if (dec.empty())
        GTEST_SKIP() << "JxrDecApp is not installed (Debian package libjxr-tools)";
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img = makeGridImage(CV_16S);
    KivVar path(dir.file("o.jxr").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    ASSERT_EQ(runTool(dec, {"-i", dir.file("o.jxr"), "-o", dir.file("o.tif"), "-c", "28"}), 0);
    const cv::Mat theirs = readFloatTiff(dir.file("o.tif"));
    ASSERT_EQ(theirs.type(), CV_32FC4);
    int w = 0, h = 0, layout = -1;
    cv::Mat ours;
    ASSERT_TRUE(kiv3dio::decodeJxr(dir.file("o.jxr"), w, h, layout, ours));
    ASSERT_EQ(theirs.size(), ours.size());
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(theirs.at<cv::Vec4f>(r, c), ours.at<cv::Vec4f>(r, c)) << r << "," << c;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c) {
            const cv::Vec4f p = theirs.at<cv::Vec4f>(r, c);
            if ((r == 1 && c == 2) || (r == 4 && c == 6)) {
                EXPECT_EQ(cv::Vec3f(p[0], p[1], p[2]), cv::Vec3f(0, 0, 0));
                continue;
            }
            EXPECT_EQ(p[0], static_cast<float>((c - 1.5) * 0.5));
            EXPECT_EQ(p[1], static_cast<float>((r + 2.0) * 0.25));
            EXPECT_EQ(p[2], expectedHeight(r, c));
        }
}

namespace {

// Points as the range writer stores them: x and y on a grid, a height from
// `height`, the largest float as the fourth value.
template <typename Height>
cv::Mat gridPoints(int rows, int cols, double resolution, double offset, Height height)
{
    cv::Mat points(rows, cols, CV_32FC4);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            points.at<cv::Vec4f>(r, c) = cv::Vec4f(static_cast<float>((c - offset) * resolution),
                                                   static_cast<float>((r - offset) * resolution), height(r, c),
                                                   FLT_MAX);
    return points;
}

// The bound the README states for a mantissa of `bits` bits.
double allowedError(float v, int bits)
{
    return std::max(std::ldexp(std::fabs(static_cast<double>(v)), -(bits + 1)), std::ldexp(1.0, -(bits + 4)));
}

} // namespace

namespace {

// Float pixels of many magnitudes and the mantissa the codec keeps of them.
struct MantissaRow {
    const char* name;
    cv::Mat pixels;
    int bits;
};

std::vector<MantissaRow> mantissaRows()
{
    auto smooth = [](int r, int c) { return static_cast<float>(191.0 + 0.37 * std::sin(0.3 * r + 0.17 * c)); };
    cv::Mat tiny = gridPoints(24, 32, 0.0123, 5, [](int r, int c) { return 0.75f + 0.01f * r - 0.02f * c; });
    for (int i = 0; i < 24; ++i)
        tiny.at<cv::Vec4f>(i, i)[2] = (i % 2 ? 1e-12f : -3e-20f);
    cv::Mat extremes = gridPoints(16, 16, 0.5, 3, smooth);
    extremes.at<cv::Vec4f>(4, 4)[2] = 3e38f;
    extremes.at<cv::Vec4f>(9, 2)[2] = -1e30f;
    cv::Mat grey(20, 30, CV_32F);
    for (int r = 0; r < grey.rows; ++r)
        for (int c = 0; c < grey.cols; ++c)
            grey.at<float>(r, c) = smooth(r, c);
    return {
        {"coordinates below 1", gridPoints(24, 32, 0.0123, 5, [](int r, int c) { return 0.5f + 0.01f * (r - c); }), 22},
        {"heights near 191", gridPoints(48, 64, 0.0123, 2, smooth), 20},
        {"grey heights near 191", grey, 20},
        {"heights near a million", gridPoints(32, 32, 7.5, 0, [](int r, int c) { return 1e6f + 3.0f * r * c; }), 19},
        {"the largest floats", extremes, 16},
        // With 22 bits these overflow the codec and end the process.
        {"opposite signs in large blocks", cv::Mat(96, 96, CV_32FC4, cv::Scalar(600, 600, -600, FLT_MAX)), 20},
        {"values too small to keep", tiny, 22},
    };
}

int coded(const MantissaRow& row)
{
    return row.pixels.channels() == 1 ? 1 : 3;
}

std::string encoded(const MantissaRow& row)
{
    return encoded(row.pixels, row.pixels.channels() == 1 ? kiv3dio::JxrElementGreyFloat
                                                          : kiv3dio::JxrElementRgbaFloat);
}

cv::Mat decoded(const std::string& bytes)
{
    int w = 0, h = 0, layout = -1;
    cv::Mat back;
    EXPECT_TRUE(kiv3dio::decodeJxr(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), w, h, layout,
                                   back));
    return back;
}

} // namespace

TEST(JxrCodec, FloatsComeBackWithinTheBoundOfTheirMantissa)
{
    for (const MantissaRow& row : mantissaRows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kiv3dio::jxrFloatCoding(row.pixels.ptr<float>(), row.pixels.total(), row.pixels.channels(),
                                          coded(row))
                      .mantissaBits,
                  row.bits);
        const cv::Mat back = decoded(encoded(row));
        ASSERT_EQ(back.size(), row.pixels.size());
        ASSERT_EQ(back.channels(), row.pixels.channels());
        // From 1 in magnitude up the codec's rounding is known exactly.
        const kiv3dio::JxrFloatCoding coding =
            kiv3dio::jxrFloatCoding(row.pixels.ptr<float>(), row.pixels.total(), row.pixels.channels(), coded(row));
        int outside = 0, unlikeModel = 0;
        for (int r = 0; r < back.rows; ++r) {
            const float* want = row.pixels.ptr<float>(r);
            const float* got = back.ptr<float>(r);
            for (int i = 0; i < back.cols * back.channels(); ++i) {
                if (i % back.channels() >= coded(row))
                    continue;
                if (!(std::fabs(static_cast<double>(got[i]) - want[i]) <= allowedError(want[i], row.bits)) &&
                    ++outside <= 3)
                    ADD_FAILURE() << r << "," << i << ": " << want[i] << " came back as " << got[i];
                if (std::fabs(want[i]) >= 1.0f && got[i] != kiv3dio::jxrCodedFloat(want[i], coding) &&
                    ++unlikeModel <= 3)
                    ADD_FAILURE() << r << "," << i << ": " << want[i] << " came back as " << got[i] << ", not "
                                  << kiv3dio::jxrCodedFloat(want[i], coding);
            }
        }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(unlikeModel, 0);
    }
}

TEST(JxrInterop, ReferenceDecoderReadsOurFloatsAsWeDo)
{
    const std::string dec = findTool("JxrDecApp");
    if (dec.empty())
        GTEST_SKIP() << "JxrDecApp is not installed (Debian package libjxr-tools)";
    for (const MantissaRow& row : mantissaRows()) {
        SCOPED_TRACE(row.name);
        const std::string bytes = encoded(row);
        kivtest::TempDir dir;
        kivtest::writeFileBytes(dir.file("f.jxr"), bytes);
        ASSERT_EQ(runTool(dec, {"-i", dir.file("f.jxr"), "-o", dir.file("f.tif"), "-c", coded(row) == 1 ? "8" : "28"}),
                  0);
        EXPECT_TRUE(sameBits(readFloatTiff(dir.file("f.tif")), decoded(bytes)));
    }
}

namespace {

// Samples without a height placed along the diagonal of a float image.
struct InvalidSamples {
    const char* name;
    std::vector<float> values;
};

const InvalidSamples kInvalidSamples[] = {
    {"every sample valid", {}},
    {"one NaN", {std::nanf("")}},
    {"infinities", {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}},
    {"the invalid marker and a NaN", {std::numeric_limits<float>::lowest(), -std::nanf("")}},
};

// A float range image with a resolution and offsets of many digits.
KivRangeImage manyDigitsImage(const InvalidSamples& invalid)
{
    KivRangeImage img;
    img.Mat() = cv::Mat(48, 64, CV_32F);
    for (int r = 0; r < 48; ++r)
        for (int col = 0; col < 64; ++col)
            img.Mat().at<float>(r, col) = static_cast<float>(191.0 + 0.37 * std::sin(0.3 * r + 0.17 * col));
    for (size_t i = 0; i < invalid.values.size(); ++i)
        img.Mat().at<float>(int(7 + 5 * i), int(9 + 5 * i)) = invalid.values[i];
    img.SetInfo(1.0, 0.0, 0.0123, 2.0, 0.0123, 2.0);
    return img;
}

// Runs body on the image of each row of kInvalidSamples, saved as f.jxr in
// a folder of its own.
template <typename Body>
void forEachSavedManyDigitsImage(Body&& body)
{
    for (const InvalidSamples& c : kInvalidSamples) {
        SCOPED_TRACE(c.name);
        kivtest::TempDir dir;
        KivRangeImage img = manyDigitsImage(c);
        KivVar path(dir.file("f.jxr").c_str());
        ASSERT_EQ(Kiv3DFileOperation().Save(img, path, false, 0), 0);
        body(img, dir, path);
    }
}

} // namespace

// Heights, resolutions and offsets of many digits come back within the
// bound of 20 bits, also beside samples without a height, which come back
// as such.
TEST(RangeJxr, FloatHeightsAndCalibrationComeBackWithinTheBound)
{
    forEachSavedManyDigitsImage([](const KivRangeImage& img, const kivtest::TempDir&, KivVar& path) {
        KivRangeImage back;
        ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, false), 0);
        ASSERT_EQ(back.Mat().size(), img.Mat().size());
        double worst = 0;
        for (int r = 0; r < 48; ++r)
            for (int col = 0; col < 64; ++col) {
                const double want = img.Mat().at<float>(r, col);
                const float got = back.Mat().at<float>(r, col);
                if (std::isfinite(want) && want != std::numeric_limits<float>::lowest())
                    worst = std::max(worst, std::fabs(got - want) / want);
                else
                    EXPECT_EQ(got, std::numeric_limits<float>::lowest()) << r << "," << col;
            }
        EXPECT_LE(worst, std::ldexp(1.0, -21));
        // Found again from neighbouring coordinates, each within 2^-21 of its
        // value, and stored as floats.
        EXPECT_NEAR(back.ResolutionX(), 0.0123, 0.0123 * 2e-6);
        EXPECT_NEAR(back.ResolutionY(), 0.0123, 0.0123 * 2e-6);
        EXPECT_NEAR(back.OffsetX(), 2.0, 1e-5);
        EXPECT_NEAR(back.OffsetY(), 2.0, 1e-5);
    });
}

TEST(JxrInterop, ReferenceDecoderReadsOurPointsAsWeDo)
{
    const std::string dec = findTool("JxrDecApp");
    if (dec.empty())
        GTEST_SKIP() << "JxrDecApp is not installed (Debian package libjxr-tools)";
    forEachSavedManyDigitsImage([&dec](const KivRangeImage&, const kivtest::TempDir& dir, KivVar&) {
        ASSERT_EQ(runTool(dec, {"-i", dir.file("f.jxr"), "-o", dir.file("f.tif"), "-c", "28"}), 0);
        int w = 0, h = 0, layout = -1;
        cv::Mat ours;
        ASSERT_TRUE(kiv3dio::decodeJxr(dir.file("f.jxr"), w, h, layout, ours));
        EXPECT_TRUE(sameBits(readFloatTiff(dir.file("f.tif")), ours));
    });
}

namespace {

// A 24-bit BMP of blue, green, red pixels (rows bottom-up, each padded to
// four bytes), as the reference tools take and write them.
void writeBmp24(const std::string& path, const cv::Mat& bgr)
{
    const uint32_t rowBytes = (static_cast<uint32_t>(bgr.cols) * 3 + 3) & ~3u;
    std::string bmp(54, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, 54 + rowBytes * bgr.rows);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(bgr.cols));
    put32(22, static_cast<uint32_t>(bgr.rows));
    bmp[26] = 1;
    bmp[28] = 24;
    for (int r = bgr.rows - 1; r >= 0; --r) {
        std::string row(reinterpret_cast<const char*>(bgr.ptr(r)), bgr.cols * 3);
        row.resize(rowBytes, '\0');
        bmp += row;
    }
    kivtest::writeFileBytes(path, bmp);
}

cv::Mat readBmp24(const std::string& path)
{
    const std::string bmp = kivtest::readFileBytes(path);
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M' || bmp[28] != 24)
        return {};
    int32_t width = 0, height = 0;
    uint32_t start = 0;
    std::memcpy(&start, &bmp[10], 4);
    std::memcpy(&width, &bmp[18], 4);
    std::memcpy(&height, &bmp[22], 4);
    const bool bottomUp = height > 0;
    height = std::abs(height);
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    if (width < 1 || start + rowBytes * height > bmp.size())
        return {};
    cv::Mat out(height, width, CV_8UC3);
    for (int r = 0; r < height; ++r)
        std::memcpy(out.ptr(bottomUp ? height - 1 - r : r), &bmp[start + rowBytes * r], width * 3);
    return out;
}

} // namespace

// Files of each pixel format the range reader takes, encoded with loss by
// the reference encoder: our decoder gives what the reference decoder
// gives, bit for bit, and the front loads those samples.
TEST(JxrInterop, ReferenceEncoderFilesDecodeAsTheReferenceDecoderDoes)
{
    const std::string enc = findTool("JxrEncApp");
    const std::string dec = findTool("JxrDecApp");
    if (enc.empty() || dec.empty())
        GTEST_SKIP() << "JxrEncApp or JxrDecApp is not installed (Debian package libjxr-tools)";
    kivtest::TempDir dir;
    cv::Mat colour(21, 35, CV_8UC3), grey(21, 35, CV_32F), points(21, 35, CV_32FC4);
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 35; ++c) {
            colour.at<cv::Vec3b>(r, c) = cv::Vec3b(static_cast<uchar>(7 * r + c), static_cast<uchar>(255 - 5 * c),
                                                   static_cast<uchar>(100 + 60 * std::sin(0.4 * (r + c))));
            grey.at<float>(r, c) = static_cast<float>(191.0 + 3.7 * std::sin(0.3 * r + 0.17 * c));
            points.at<cv::Vec4f>(r, c) = cv::Vec4f((c - 2) * 0.0123f, (r - 2) * 0.0123f, grey.at<float>(r, c), 1.0f);
        }
    writeBmp24(dir.file("colour.bmp"), colour);
    writeFloatTiff(dir.file("grey.tif"), grey);
    writeFloatTiff(dir.file("points.tif"), points);
    const struct {
        const char* name;
        const char* input;
        const char* format;
        const char* output;
        int layout;
    } rows[] = {
        {"24bppBGR", "colour.bmp", "0", "colour-back.bmp", kiv3dio::JxrColour8},
        {"32bppGrayFloat", "grey.tif", "8", "grey-back.tif", kiv3dio::JxrGreyFloat},
        {"128bppRGBAFloat", "points.tif", "28", "points-back.tif", kiv3dio::JxrPointsFloat},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir.file(std::string(row.name) + ".jxr");
        ASSERT_EQ(runTool(enc, {"-i", dir.file(row.input), "-o", file, "-c", row.format, "-q", "0.8"}), 0);
        ASSERT_EQ(runTool(dec, {"-i", file, "-o", dir.file(row.output), "-c", row.format}), 0);
        int w = 0, h = 0, layout = -1;
        cv::Mat ours;
        ASSERT_TRUE(kiv3dio::decodeJxr(file, w, h, layout, ours));
        ASSERT_EQ(layout, row.layout);
        ASSERT_EQ(cv::Size(w, h), colour.size());
        if (row.layout == kiv3dio::JxrColour8) {
            const cv::Mat theirs = readBmp24(dir.file(row.output));
            ASSERT_EQ(theirs.size(), ours.size());
            cv::Mat opaque(theirs.size(), CV_8UC4);
            for (int r = 0; r < theirs.rows; ++r)
                for (int c = 0; c < theirs.cols; ++c) {
                    const cv::Vec3b p = theirs.at<cv::Vec3b>(r, c);
                    opaque.at<cv::Vec4b>(r, c) = cv::Vec4b(p[0], p[1], p[2], 255);
                }
            EXPECT_TRUE(sameBits(ours, opaque));
            EXPECT_FALSE(sameBits(theirs, colour)) << "the encoding lost nothing";
            continue;
        }
        const cv::Mat theirs = readFloatTiff(dir.file(row.output));
        ASSERT_EQ(theirs.type(), ours.type());
        for (int i = 0, shown = 0; i < static_cast<int>(ours.total() * ours.channels()) && shown < 5; ++i)
            if (ours.ptr<float>()[i] != theirs.ptr<float>()[i] && ++shown)
                ADD_FAILURE() << i << ": " << ours.ptr<float>()[i] << " " << theirs.ptr<float>()[i];
        EXPECT_TRUE(sameBits(ours, theirs));
        KivRangeImage img;
        KivVar path(file.c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&img, path, false), 0);
        cv::Mat heights = theirs;
        if (row.layout == kiv3dio::JxrPointsFloat)
            cv::extractChannel(theirs, heights, 2);
        EXPECT_TRUE(sameBits(img.Mat(), heights));
    }
}

// A TIFF or JPEG XR file of points from which the reader finds no grid, or
// a grid of no step, is refused rather than loaded with X or Y resolution
// 0; points on a grid load with it, whatever the sign of their
// coordinates, as earlier saves and other programs wrote a region left of
// the origin, and so do a single column or row.
TEST(RangeJxr, PointFilesWithoutAGridAreRefused)
{
    struct Case {
        const char* name;
        int rows, cols;
        float (*x)(int r, int c);
        float (*y)(int r, int c);
        long status;
        // The grid it loads with: X resolution and offset, Y resolution and
        // offset.
        double grid[4];
    };
    const Case cases[] = {
        {"a grid", 4, 5, [](int, int c) { return c + 1.0f; }, [](int r, int) { return 0.5f * r + 0.5f; }, 0,
         {1.0, -1.0, 0.5, -1.0}},
        {"one x", 4, 5, [](int, int) { return 1.0f; }, [](int r, int) { return 0.5f * r + 0.5f; }, 30603104, {}},
        {"one y", 4, 5, [](int, int c) { return c + 1.0f; }, [](int, int) { return 2.0f; }, 30603104, {}},
        {"left of the origin", 4, 5, [](int, int c) { return c - 10.0f; }, [](int r, int) { return r + 1.0f; }, 0,
         {1.0, 10.0, 1.0, -1.0}},
        {"a left half, x from -10 to -3.7", 6, 64, [](int, int c) { return static_cast<float>(-10.0 + 0.1 * c); },
         [](int r, int) { return static_cast<float>(-0.25 * (6 - r)); }, 0, {0.1, 100.0, 0.25, 6.0}},
        // One column (row) shows no step across it: resolution 1, and the
        // offset that keeps its coordinate.
        {"one column", 4, 1, [](int, int c) { return c + 3.0f; }, [](int r, int) { return r + 1.0f; }, 0,
         {1.0, -3.0, 1.0, -1.0}},
        {"one row", 1, 5, [](int, int c) { return c + 1.0f; }, [](int r, int) { return r - 2.5f; }, 0,
         {1.0, -1.0, 1.0, 2.5}},
    };
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat points3(c.rows, c.cols, CV_32FC3), points4(c.rows, c.cols, CV_32FC4);
        for (int r = 0; r < c.rows; ++r) {
            for (int col = 0; col < c.cols; ++col) {
                points3.at<cv::Vec3f>(r, col) = cv::Vec3f(c.x(r, col), c.y(r, col), 7.0f);
                points4.at<cv::Vec4f>(r, col) = cv::Vec4f(c.x(r, col), c.y(r, col), 7.0f, FLT_MAX);
            }
        }
        writeFloatTiff(dir.file("p.tif"), points3);
        kivtest::writeFileBytes(dir.file("p.jxr"), encoded(points4, kiv3dio::JxrElementRgbaFloat));
        for (const char* name : {"p.tif", "p.jxr"}) {
            SCOPED_TRACE(name);
            KivRangeImage img;
            KivVar path(dir.file(name).c_str());
            EXPECT_EQ(op.Load(&img, path, false), c.status);
            if (c.status != 0)
                continue;
            // Within the step that the floats of the nearest two
            // neighbours give, as the codec rounds them in JPEG XR.
            const double rel = std::string(name) == "p.jxr" ? 1e-5 : 1e-6;
            EXPECT_NEAR(img.ResolutionX(), c.grid[0], rel * c.grid[0]);
            EXPECT_NEAR(img.OffsetX(), c.grid[1], 100 * rel * c.cols);
            EXPECT_NEAR(img.ResolutionY(), c.grid[2], rel * c.grid[2]);
            EXPECT_NEAR(img.OffsetY(), c.grid[3], 100 * rel * c.rows);
            EXPECT_EQ(img.Mat().at<float>(c.rows - 1, c.cols - 1), 7.0f);
        }
    }
}

// A missing sample is the point (0, 0, 0) wherever it lies, the origin's
// point included, as the first writers stored it; a height of 0 measured at
// the origin's point is stored as (0, 0, -0) and loads as that height.
TEST(RangeJxr, PointFilesTellAHeightOf0AtTheOriginFromAMissingSample)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    cv::Mat points(3, 4, CV_32FC3);
    for (int r = 0; r < points.rows; ++r)
        for (int c = 0; c < points.cols; ++c)
            points.at<cv::Vec3f>(r, c) = cv::Vec3f(0.5f * (c - 2), 0.25f * (r - 1), 3.0f);
    points.at<cv::Vec3f>(1, 2) = cv::Vec3f(0, 0, 0);
    points.at<cv::Vec3f>(0, 0) = cv::Vec3f(0, 0, 0);
    writeFloatTiff(dir.file("old.tif"), points);
    points.at<cv::Vec3f>(1, 2) = cv::Vec3f(0, 0, -0.0f);
    writeFloatTiff(dir.file("new.tif"), points);
    for (const char* name : {"old.tif", "new.tif"}) {
        SCOPED_TRACE(name);
        KivRangeImage img;
        KivVar path(dir.file(name).c_str());
        ASSERT_EQ(op.Load(&img, path, false), 0);
        EXPECT_EQ(img.Mat().at<float>(0, 0), -FLT_MAX);
        EXPECT_EQ(img.Mat().at<float>(1, 2), std::string(name) == "old.tif" ? -FLT_MAX : 0.0f);
        EXPECT_EQ(img.ResolutionX(), 0.5);
        EXPECT_EQ(img.OffsetX(), 2.0);
    }

    // The writers store a plane at height 0 through the origin so, and a
    // missing sample at the origin as the mark.
    KivRangeImage plane;
    plane.Mat() = cv::Mat(3, 4, CV_16U, cv::Scalar(100));
    plane.Mat().at<uint16_t>(0, 0) = 0;
    plane.SetInfo(0.01, 100.0, 0.5, 2.0, 0.25, 1.0);
    for (const char* name : {"plane.tif", "plane.jxr"}) {
        SCOPED_TRACE(name);
        KivVar path(dir.file(name).c_str());
        ASSERT_EQ(op.Save(plane, path, false, 0), 0);
        KivRangeImage back;
        ASSERT_EQ(op.Load(&back, path, false), 0);
        // JPEG XR stores it as the smallest height its codec keeps.
        EXPECT_NEAR(back.Mat().at<float>(1, 2), 0.0f, std::string(name) == "plane.jxr" ? 1.0 / (1 << 20) : 0.0);
        EXPECT_EQ(back.Mat().at<float>(0, 0), -FLT_MAX);
    }
    plane.Mat().at<uint16_t>(1, 2) = 0;
    KivVar path(dir.file("missing.tif").c_str());
    ASSERT_EQ(op.Save(plane, path, false, 0), 0);
    KivRangeImage back;
    ASSERT_EQ(op.Load(&back, path, false), 0);
    EXPECT_EQ(back.Mat().at<float>(1, 2), -FLT_MAX);
}
