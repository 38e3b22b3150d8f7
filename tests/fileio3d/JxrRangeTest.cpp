// JPEG XR range images: the front's load and save, and the decoder's own
// process. The codec drivers and the reference tools have a file of their own.
#include "FileIoTestUtil.h"
#include "FileOperationImpl.h"
#include "JxrCodec.h"
#include "JxrTestUtil.h"
#include "KernelFilter.h"
#include "KivFastLoggerPrivate.h"
#include "PathText.h"
#include "RangeJxrFormat.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace fiotest;
using namespace jxrtest;

extern char** environ;

namespace {

// A program beside this test's.
std::string besideThisTest(const char* name)
{
    return testProgramFolder() + "/" + name;
}

// Puts the decoder's test seam back however the test ends.
struct SeamReset {
    ~SeamReset() { kiv3dio::setJxrDecodeTestSeam("", "", std::chrono::milliseconds(0)); }
};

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
