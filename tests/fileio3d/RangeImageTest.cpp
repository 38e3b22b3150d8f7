#include "FileIoTestUtil.h"
#include "KivFastLoggerPrivate.h"
#include "LZF.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace fiotest;

namespace {

class LogCapture {
public:
    LogCapture()
    {
        KivFastLoggerPrivate::SetCaptureHook([this](const KivLogRecord& r) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back(r.tag + " " + r.function + " " + std::to_string(r.line));
        });
    }
    ~LogCapture() { KivFastLoggerPrivate::SetCaptureHook({}); }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_records, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_records;
};

// A range image with distinct samples and one missing sample at (1, 2).
KivRangeImage makeImage(int depth, int rows = 3, int cols = 4)
{
    KivRangeImage img;
    cv::Mat m(rows, cols, CV_64F);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<double>(r, c) = 10 + r * cols + c;
    m.convertTo(img.Mat(), depth);
    markMissing(img.Mat(), 1, 2);
    img.SetInfo(0.5, 2.0, 0.25, 1.0, 0.125, 3.0);
    return img;
}

long loadCsvPlain(const std::string& path, int depth, KivRangeImage& img)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    return op.Loadcsv(&img, p, depth, 0.1, 0.2, 0.3);
}

} // namespace

TEST(RangeCsv, WriterFixtureIsByteExact)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img;
    img.Mat() = (cv::Mat_<uint8_t>(2, 3) << 10, 0, 12, 13, 14, 255);
    img.SetInfo(0.5, 2.0, 0.1, 0.0, 1e-7, -3.5);
    KivVar path(dir.file("a.csv").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    // Missing samples are the lowest float; resolutions keep every digit.
    // The samples are written as heights, so the header's Z calibration is
    // the identity.
    EXPECT_EQ(kivtest::readFileBytes(dir.file("a.csv")),
              "1, 0, 0.1, 1e-07, 1, 0, -3.5, 0\n"
              "4,-3.4028235e+38,5\n"
              "5.5,6,126.5\n");

    KivRangeImage model;
    model.Mat() = (cv::Mat_<float>(1, 2) << 1.25f, -FLT_MAX);
    model.SetType(1);
    KivVarArray pars;
    for (double v : {320.0, 240.0, 0.002, 0.003, 0.5, 1.0})
        pars.Append(KivVar(v));
    model.SetInfo(pars);
    model.SetInfo(0.5, 1.0, 1, 0, 1, 0);
    KivVar path2(dir.file("m.csv").c_str());
    ASSERT_EQ(op.Save(model, path2, false, 0), 0);
    EXPECT_EQ(kivtest::readFileBytes(dir.file("m.csv")), "2, 1, 320, 240, 0.002, 0.003, 0.5, 1\n1.25,-3.4028235e+38\n");
}

TEST(RangeCsv, HeaderFilesLoadWithTheirCalibration)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string f = dir.file("h.csv");
    kivtest::writeFileBytes(f, "1, 0, 0.1, 0.2, 0.001, 4, 5, 6\r\n1,2,3\r\n4,,5,6,\n");
    KivRangeImage img;
    KivVar path(f.c_str());
    ASSERT_EQ(op.Load(&img, path, true), 0);
    ASSERT_EQ(img.Mat().type(), CV_32F);
    ASSERT_EQ(img.Height(), 2);
    ASSERT_EQ(img.Width(), 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(img.Mat().at<float>(i / 3, i % 3), i + 1);
    EXPECT_EQ(img.Type(), 0);
    EXPECT_EQ(img.ResolutionX(), 0.1);
    EXPECT_EQ(img.ResolutionY(), 0.2);
    EXPECT_EQ(img.ResolutionZ(), 0.001);
    EXPECT_EQ(img.OffsetX(), 4);
    EXPECT_EQ(img.OffsetY(), 5);
    EXPECT_EQ(img.OffsetZ(), 6);
    EXPECT_EQ(img.GetParaValue(4).D(), 0.001);
    EXPECT_EQ(img.GetParaValue(5).D(), 6);

    // Model header: X and Y stay at the defaults; a non-number sample is 0.
    kivtest::writeFileBytes(f, "2, 1, 320, 240, 0.5, 0.25, 0.01, 7\nx, 2\n");
    KivRangeImage model;
    ASSERT_EQ(op.Load(&model, path, false), 0);
    EXPECT_EQ(model.Type(), 1);
    EXPECT_EQ(model.Mat().at<float>(0, 0), 0.0f);
    EXPECT_EQ(model.Mat().at<float>(0, 1), 2.0f);
    EXPECT_EQ(model.GetParaValue(0).D(), 320);
    EXPECT_EQ(model.GetParaValue(3).D(), 0.25);
    EXPECT_EQ(model.ResolutionZ(), 0.01);
    EXPECT_EQ(model.OffsetZ(), 7);
    EXPECT_EQ(model.ResolutionX(), 1);
    EXPECT_EQ(model.OffsetY(), 0);
}

TEST(RangeCsv, MalformedFilesGiveTheirCodeAndLeaveTheImage)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string f = dir.file("bad.csv");
    const struct {
        const char* text;
        long code;
    } cases[] = {
        {"", 30603104},
        {"1, 0, 1, 1, 1, 0, 0\n1,2\n", 30603103},
        {"2, 1, 1, 1, 1, 1, 1\n1,2\n", 30603103},
        {"1, 0, 1, 1, 1, 0, 0, 0, 9\n1,2\n", 30603103},
        {"3, 0, 1, 1, 1, 0, 0, 0\n1,2\n", 30603103},
        {"1, 0, 1, 1, 1, 0, 0, 0\n", 30603103},
        {"1, 0, 1, 1, 1, 0, 0, 0\n\n1,2\n", 30603103},
        {"1, 0, 1, 1, 1, 0, 0, 0\n1,2,3\n4,5\n", 30603103},
        {"1, 0, 1, 1, 1, 0, 0, 0\n1,2\n3,4,5\n", 30603103},
        {"1, 0, 1, 1, 1, 0, 0, 0\n1,2\n\n", 30603103},
        {"1, 2, 1, 1, 1, 0, 0, 0\n1,2\n", 11100029},
        {"2, -1, 1, 1, 1, 1, 1, 1\n1,2\n", 11100029},
        {"2, 1e300, 1, 1, 1, 1, 1, 1\n1,2\n", 11100029},
    };
    for (const auto& c : cases) {
        kivtest::writeFileBytes(f, c.text);
        KivRangeImage img = makeImage(CV_16U);
        const cv::Mat before = img.Mat().clone();
        KivVar path(f.c_str());
        EXPECT_EQ(op.Load(&img, path, false), c.code) << c.text;
        EXPECT_EQ(cv::norm(before, img.Mat(), cv::NORM_INF), 0) << c.text;
        EXPECT_EQ(img.Type(), 0);
        EXPECT_EQ(img.ResolutionZ(), 0.5);
    }
    KivRangeImage img;
    KivVar missing(dir.file("none.csv").c_str());
    EXPECT_EQ(op.Load(&img, missing, false), 30603102);
}

namespace {

// The numbers of a CSV row, its empty parts left out.
std::vector<float> numbersOf(const std::string& row)
{
    std::vector<float> numbers;
    std::istringstream fields(row);
    for (std::string field; std::getline(fields, field, ',');) {
        if (!field.empty())
            numbers.push_back(std::stof(field));
    }
    return numbers;
}

} // namespace

// The format holds no row count, and its first row gives the width: a file
// cut exactly at the end of a row is a whole file of fewer rows, one cut
// inside the last number of a row a whole file whose last number is
// shorter, and one cut inside its first row a whole file of one shorter
// row; each loads with status 0. A cut anywhere else in a later row leaves
// that row short of fields and is refused, the image left as it was.
TEST(RangeCsv, FilesCutShortLoadWhereTheCutCannotBeSeen)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string f = dir.file("cut.csv");
    KivVar path(f.c_str());
    const std::string head = "1, 0, 1, 1, 1, 0, 0, 0\n";
    const std::vector<std::string> rows = {"11895,22,3", "40,5,11895", "7,86,11895"};
    std::string text = head;
    for (const std::string& row : rows)
        text += row + "\n";
    for (size_t cut = head.size(); cut < text.size(); ++cut) {
        const std::string body = text.substr(head.size(), cut - head.size());
        const size_t whole = size_t(std::count(body.begin(), body.end(), '\n'));
        const std::string partial = body.substr(whole == 0 ? 0 : body.rfind('\n') + 1);
        const bool inLastNumber = !partial.empty() && partial.size() > rows[whole].rfind(',') + 1;
        const bool loads = partial.empty() ? whole > 0 : whole == 0 || inLastNumber;
        SCOPED_TRACE("cut after \"" + body + "\"");
        kivtest::writeFileBytes(f, text.substr(0, cut));
        KivRangeImage img = makeImage(CV_16U);
        const cv::Mat before = img.Mat().clone();
        const long status = op.Load(&img, path, false);
        if (!loads) {
            EXPECT_EQ(status, 30603103);
            EXPECT_EQ(cv::norm(before, img.Mat(), cv::NORM_INF), 0);
            continue;
        }
        ASSERT_EQ(status, 0);
        std::vector<std::string> loaded(rows.begin(), rows.begin() + std::ptrdiff_t(whole));
        if (!partial.empty())
            loaded.push_back(partial);
        ASSERT_EQ(img.Height(), int(loaded.size()));
        const std::vector<float> first = numbersOf(loaded[0]);
        ASSERT_EQ(img.Width(), int(first.size()));
        for (int r = 0; r < img.Height(); ++r) {
            const std::vector<float> want = numbersOf(loaded[size_t(r)]);
            for (int c = 0; c < img.Width(); ++c)
                EXPECT_EQ(img.Mat().at<float>(r, c), want[size_t(c)]) << r << ", " << c;
        }
    }
}

TEST(RangeCsv, RoundTripPerDepth)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    for (int depth = 0; depth <= 6; ++depth) {
        KivRangeImage img = makeImage(depth);
        KivVar path(dir.file("r" + std::to_string(depth) + ".csv").c_str());
        ASSERT_EQ(op.Save(img, path, false, 0), 0) << depth;
        KivRangeImage back;
        ASSERT_EQ(op.Load(&back, path, false), 0) << depth;
        ASSERT_EQ(back.Mat().type(), CV_32F);
        ASSERT_EQ(back.Mat().size(), img.Mat().size());
        EXPECT_EQ(back.ResolutionX(), 0.25);
        EXPECT_EQ(back.OffsetY(), 3.0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                const float got = back.Mat().at<float>(r, c);
                if (r == 1 && c == 2)
                    EXPECT_EQ(got, -FLT_MAX) << depth;
                else if (depth == CV_32F)
                    EXPECT_EQ(got, img.Mat().at<float>(r, c)) << depth;
                else
                    EXPECT_EQ(got, static_cast<float>((10 + r * 4 + c - 2.0) * 0.5)) << depth;
            }
    }
}

TEST(RangeCsv, SaveRefusalsLeaveNoFile)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    LogCapture log;
    KivVar path(dir.file("t.csv").c_str());
    KivRangeImage typeTwo = makeImage(CV_8U);
    typeTwo.SetType(2);
    EXPECT_EQ(op.Save(typeTwo, path, false, 0), 11100029);
    KivRangeImage flat = makeImage(CV_8U);
    flat.SetInfo(0.0, 0, 1, 0, 1, 0);
    EXPECT_EQ(op.Save(flat, path, false, 0), 30603104);
    KivRangeImage empty;
    EXPECT_EQ(op.Save(empty, path, false, 0), 30603104);
    EXPECT_FALSE(kivtest::fileExists(dir.file("t.csv")));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067", "end Save 1184", "start Save 1067",
                                                     "start Save 1067"}));
    // A failed save leaves an existing file as it was.
    kivtest::writeFileBytes(dir.file("t.csv"), "old");
    KivVar inFolder((dir.path() + "/missing/t.csv").c_str());
    KivRangeImage ok = makeImage(CV_8U);
    EXPECT_EQ(op.Save(ok, inFolder, false, 0), 30603102);
    EXPECT_EQ(op.Save(typeTwo, path, false, 0), 11100029);
    EXPECT_EQ(kivtest::readFileBytes(dir.file("t.csv")), "old");
}

TEST(RangeCsvPlain, KindsConvertAndSaturate)
{
    kivtest::TempDir dir;
    const std::string f = dir.file("p.csv");
    kivtest::writeFileBytes(f, "300, -5,+7\n70000,1.5,x\n");
    const struct {
        int depth;
        double expect[6];
    } cases[] = {
        {CV_8U, {255, 0, 7, 255, 0, 0}},
        {CV_8S, {127, -5, 7, 127, 0, 0}},
        {CV_16U, {300, 0, 7, 65535, 0, 0}},
        {CV_16S, {300, -5, 7, 32767, 0, 0}},
        {CV_32S, {300, -5, 7, 70000, 0, 0}},
        {CV_32F, {300, -5, 7, 70000, 1.5, 0}},
        {CV_64F, {300, -5, 7, 70000, 1.5, 0}},
    };
    for (const auto& c : cases) {
        KivRangeImage img;
        ASSERT_EQ(loadCsvPlain(f, c.depth, img), 0) << c.depth;
        ASSERT_EQ(img.Mat().type(), c.depth);
        ASSERT_EQ(img.Height(), 2);
        ASSERT_EQ(img.Width(), 3);
        cv::Mat d;
        img.Mat().convertTo(d, CV_64F);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(d.at<double>(i / 3, i % 3), c.expect[i]) << c.depth << " " << i;
        EXPECT_EQ(img.ResolutionX(), 0.1);
        EXPECT_EQ(img.ResolutionY(), 0.2);
        EXPECT_EQ(img.ResolutionZ(), 0.3);
        EXPECT_EQ(img.OffsetZ(), 0);
    }
}

TEST(RangeCsvPlain, RowsAndRefusals)
{
    kivtest::TempDir dir;
    const std::string f = dir.file("p.csv");
    KivRangeImage img;
    // The first line fixes the width; extra fields are ignored; no final
    // line end needed.
    kivtest::writeFileBytes(f, "1,,2\r\n3,4,9\n5,6");
    ASSERT_EQ(loadCsvPlain(f, CV_32S, img), 0);
    EXPECT_EQ(img.Height(), 3);
    EXPECT_EQ(img.Width(), 2);
    EXPECT_EQ(img.Mat().at<int32_t>(1, 1), 4);
    EXPECT_EQ(img.Mat().at<int32_t>(2, 0), 5);

    for (const char* text : {"", "\n1,2\n", "1,2\n3\n", "1,2\n\n3,4\n", "1,2\n3,4\n\n"}) {
        kivtest::writeFileBytes(f, text);
        KivRangeImage kept = makeImage(CV_8U);
        EXPECT_EQ(loadCsvPlain(f, CV_8U, kept), 30603103) << text;
        EXPECT_EQ(kept.Height(), 3);
        EXPECT_EQ(kept.ResolutionZ(), 0.5);
    }
    EXPECT_EQ(loadCsvPlain(dir.file("none.csv"), CV_8U, img), 30603102);
}

TEST(RangeFront, LogRecordsAndArgumentRefusals)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    LogCapture log;
    kivtest::writeFileBytes(dir.file("p.csv"), "1,2\n");
    KivVar csv(dir.file("p.csv").c_str());
    KivRangeImage img;
    EXPECT_EQ(op.Loadcsv(&img, csv, 7, 1, 1, 1), 11200001);
    EXPECT_EQ(op.Loadcsv(&img, csv, -1, 1, 1, 1), 11200001);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Loadcsv 811", "start Loadcsv 811"}));
    EXPECT_EQ(op.Loadcsv(&img, csv, 6, 1, 1, 1), 0);
    EXPECT_EQ(img.Mat().type(), CV_64F);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Loadcsv 811", "end Loadcsv 866"}));
    KivVar txt(dir.file("p.txt").c_str());
    EXPECT_EQ(op.Loadcsv(&img, txt, 0, 1, 1, 1), 30603101);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Loadcsv 811", "end Loadcsv 866"}));
    KivRangeImage model;
    model.SetType(1);
    EXPECT_EQ(op.Loadcsv(&model, csv, 0, 1, 1, 1), 11100029);
    EXPECT_EQ(op.Load(&model, csv, 1.0, 0.0, 1.0), 11100029);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Loadcsv 811", "start Load 734"}));

    // Suffixes without a format here, including those of other operations.
    KivRangeImage any = makeImage(CV_8U);
    for (const char* name : {"a.SRT", "a.Ecd", "a.MRI", "a.Jxr", "a.jpeg-xr", "a.Pcd", "a.CSV", "a.Tif", "a"}) {
        KivVar p(dir.file(name).c_str());
        EXPECT_EQ(op.Load(&any, p, false), 30603101) << name;
        EXPECT_EQ(op.Save(any, p, false, 0), 30603101) << name;
        EXPECT_EQ(op.Loadtif(&any, nullptr, p, 1, 1, 1, 0, 0, 0, false), 30603101) << name;
        EXPECT_EQ(log.take(), (std::vector<std::string>{"start Load 873", "start Save 1067", "start Loadtif 992"}))
            << name;
    }
    KivVar ecd(dir.file("a.ECD").c_str());
    EXPECT_EQ(op.Load(&any, ecd, 1.0, 0.0, 1.0), 30603101);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Load 734", "end Load 804"}));
    EXPECT_EQ(any.Height(), 3);
}

TEST(RangeFront, PicturesThroughTheImageType)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    LogCapture log;
    KivRangeImage img = makeImage(CV_8U);
    // A picture keeps the samples alone.
    img.SetInfo(1.0, 0.0, 1.0, 0.0, 1.0, 0.0);
    KivVar png(dir.file("a.png").c_str());
    ASSERT_EQ(op.Save(img, png, false, 0), 0);
    KivRangeImage back;
    back.SetType(1);
    ASSERT_EQ(op.Load(&back, png, false), 0);
    EXPECT_EQ(back.Type(), 0);
    EXPECT_EQ(cv::norm(back.Mat(), img.Mat(), cv::NORM_INF), 0);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067", "end Save 1135", "start Load 873",
                                                     "end Load 909"}));
    kivtest::writeFileBytes(dir.file("b.png"), "not a picture");
    KivVar bad(dir.file("b.png").c_str());
    KivRangeImage none;
    EXPECT_EQ(op.Load(&none, bad, false), 30603103);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Load 873"}));
    // A depth the picture writer cannot hold.
    KivRangeImage real = makeImage(CV_32F);
    real.SetInfo(1.0, 0.0, 1.0, 0.0, 1.0, 0.0);
    EXPECT_EQ(op.Save(real, png, false, 0), 30603100);
}

TEST(RangeTiff, RoundTripPerDepthKeepsGridAndMissingSamples)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    for (int depth = 0; depth <= 6; ++depth) {
        KivRangeImage img = makeImage(depth, 4, 5);
        img.SetInfo(0.5, 2.0, 0.5, 2.0, 0.25, 1.0);
        KivVar path(dir.file("r" + std::to_string(depth) + ".tiff").c_str());
        ASSERT_EQ(op.Save(img, path, false, 0), 0) << depth;
        KivRangeImage back;
        ASSERT_EQ(op.Load(&back, path, false), 0) << depth;
        ASSERT_EQ(back.Mat().type(), CV_32F);
        EXPECT_EQ(back.ResolutionX(), 0.5);
        EXPECT_EQ(back.ResolutionY(), 0.25);
        EXPECT_EQ(back.OffsetX(), 2.0);
        EXPECT_EQ(back.OffsetY(), 1.0);
        EXPECT_EQ(back.ResolutionZ(), 1.0);
        EXPECT_EQ(back.OffsetZ(), 0.0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) {
                const float got = back.Mat().at<float>(r, c);
                if (r == 1 && c == 2)
                    EXPECT_EQ(got, -FLT_MAX) << depth;
                else
                    EXPECT_EQ(got, static_cast<float>((10 + r * 5 + c - 2.0) * 0.5)) << depth;
            }
        KivRangeImage plain;
        KivVar p2(dir.file("r" + std::to_string(depth) + ".tiff").c_str());
        ASSERT_EQ(op.Loadtif(&plain, nullptr, p2, 3, 4, 5, 6, 7, 8, false), 0);
        EXPECT_EQ(cv::norm(plain.Mat(), back.Mat(), cv::NORM_INF), 0);
        EXPECT_EQ(plain.ResolutionX(), 3);
        EXPECT_EQ(plain.OffsetZ(), 8);
    }
}

TEST(RangeTiff, OffsetsAndNegativeCoordinates)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img;
    img.Mat() = cv::Mat(4, 5, CV_32F, cv::Scalar(-1.0f));
    img.SetInfo(1.0, 0.0, 0.5, 2.7, 0.25, 1.0);
    KivVar path(dir.file("o.tif").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    KivRangeImage back;
    ASSERT_EQ(op.Load(&back, path, false), 0);
    // Points at negative x, y and heights stay valid, the fraction of the
    // offset is kept.
    EXPECT_EQ(back.Mat().at<float>(0, 0), -1.0f);
    EXPECT_NEAR(back.OffsetX(), 2.7, 1e-6);
    EXPECT_NEAR(back.ResolutionX(), 0.5, 1e-6);
    EXPECT_EQ(back.ResolutionY(), 0.25);

    // The stored points pair each offset with its own axis: x from the
    // column, y from the row.
    TIFF* t = TIFFOpen(dir.file("o.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<float> row(15);
    ASSERT_EQ(TIFFReadEncodedStrip(t, 3, row.data(), 60), 60);
    TIFFClose(t);
    EXPECT_EQ(row[0], static_cast<float>((0 - 2.7) * 0.5));
    EXPECT_EQ(row[1], static_cast<float>((3 - 1.0) * 0.25));
    EXPECT_EQ(row[2], -1.0f);
    EXPECT_EQ(row[12], static_cast<float>((4 - 2.7) * 0.5));
}

TEST(RangeTiff, RefusalsAndColours)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    LogCapture log;
    KivRangeImage model = makeImage(CV_16U);
    model.SetType(1);
    KivVarArray pars;
    for (double v : {1.0, 1.0, 1.0, 1.0})
        pars.Append(KivVar(v));
    model.SetInfo(pars);
    KivVar path(dir.file("m.TIF").c_str());
    EXPECT_EQ(op.Save(model, path, false, 0), 11100029);
    EXPECT_FALSE(kivtest::fileExists(dir.file("m.TIF")));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067"}));

    KivRangeImage img = makeImage(CV_16U, 2, 3);
    // A grid right of and below the origin, which the point reader finds.
    img.SetInfo(0.5, 2.0, 0.25, -1.0, 0.125, -3.0);
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    KivImage colours;
    ASSERT_TRUE(colours.SetMat(cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3))));
    KivRangeImage withColours;
    ASSERT_EQ(op.Loadtif(&withColours, &colours, path, 1, 1, 1, 0, 0, 0, true), 0);
    ASSERT_EQ(withColours.ColorMat().rows, 2);
    EXPECT_EQ(withColours.ColorMat().at<cv::Vec3b>(1, 2), cv::Vec3b(1, 2, 3));
    // A picture of another size gives no colours rather than a short read.
    KivImage small;
    ASSERT_TRUE(small.SetMat(cv::Mat(1, 1, CV_8UC3, cv::Scalar(9, 9, 9))));
    KivRangeImage noColours;
    ASSERT_EQ(op.Loadtif(&noColours, &small, path, 1, 1, 1, 0, 0, 0, true), 0);
    EXPECT_TRUE(noColours.ColorMat().empty());
    log.take();

    int bits = -1, samples = -1;
    EXPECT_EQ(op.read_tiff_head(path, &bits, &samples), 0);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(samples, 3);
    kivtest::writeFileBytes(dir.file("x.tiff"), "not a tiff");
    KivVar notTiff(dir.file("x.tiff").c_str());
    EXPECT_EQ(op.read_tiff_head(notTiff, &bits, &samples), 30603235);
    KivVar csv(dir.file("x.csv").c_str());
    EXPECT_EQ(op.read_tiff_head(csv, &bits, &samples), 30603101);
    KivVar number(3.0);
    EXPECT_EQ(op.read_tiff_head(number, &bits, &samples), 30603101);
    // What libtiff says of a file that is none goes to the log as an error.
    const std::string notTiffLine =
        "ERROR TIFF " + dir.file("x.tiff") + ": Not a TIFF or MDI file, bad magic number 28526 (0x6f6e) 0";
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start read_tiff_head 2170", "start read_tiff_head 2170",
                                                     notTiffLine, "start read_tiff_head 2170",
                                                     "start read_tiff_head 2170"}));

    KivRangeImage kept = makeImage(CV_8U);
    EXPECT_EQ(op.Load(&kept, notTiff, false), 30603103);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Load 873", notTiffLine, "end Load 985"}));
    EXPECT_EQ(kept.Height(), 3);
}

namespace {

// A small grey or colour TIFF written with libtiff itself.
void writeTiff(const std::string& path, int spp, int bits, int format)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    if (format != 0)
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    std::vector<unsigned char> bytes(static_cast<size_t>(6 * spp * bits / 8));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    TIFFWriteEncodedStrip(t, 0, bytes.data(), static_cast<tmsize_t>(bytes.size()));
    TIFFClose(t);
}

} // namespace

TEST(RangeTiff, SampleLayoutsGiveTheirCodes)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const struct {
        int spp, bits, format;
        long code;
        int depth;
    } cases[] = {
        {1, 8, 0, 0, CV_8U},       {1, 16, 0, 0, CV_16U},         {1, 32, 3, 0, CV_32F},
        {1, 32, 2, 30603238, -1},  {1, 32, 1, 30603104, -1},      {3, 8, 0, 30603237, -1},
        {3, 16, 0, 30603237, -1},  {3, 32, 2, 30603104, -1},      {4, 8, 0, 30603239, -1},
        {2, 8, 0, 30603104, -1},   {1, 64, 3, 30603104, -1},
    };
    for (const auto& c : cases) {
        const std::string f = dir.file("l.tif");
        writeTiff(f, c.spp, c.bits, c.format);
        KivRangeImage img = makeImage(CV_8U);
        KivVar path(f.c_str());
        EXPECT_EQ(op.Load(&img, path, false), c.code) << c.spp << "x" << c.bits << "/" << c.format;
        KivRangeImage plain = makeImage(CV_8U);
        EXPECT_EQ(op.Loadtif(&plain, nullptr, path, 1, 1, 1, 0, 0, 0, false), c.code);
        if (c.code == 0) {
            EXPECT_EQ(img.Mat().type(), c.depth);
            EXPECT_EQ(img.Height(), 2);
            EXPECT_EQ(img.Width(), 3);
            EXPECT_EQ(img.Mat().data[0], 1);
        } else {
            EXPECT_EQ(img.Height(), 3);
            EXPECT_EQ(plain.Height(), 3);
        }
    }
}

namespace {

// A TIFF of x, y, z float points, rows × cols, written by libtiff with the
// given strip height and compression.
void writePointTiff(const std::string& path, int rows, int cols, int rowsPerStrip, int compression,
                    const std::vector<float>& points)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, cols);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const size_t rowFloats = size_t(cols) * 3;
    for (int r = 0, s = 0; r < rows; r += rowsPerStrip, ++s) {
        const int n = std::min(rowsPerStrip, rows - r);
        ASSERT_GE(TIFFWriteEncodedStrip(t, static_cast<uint32_t>(s), const_cast<float*>(&points[r * rowFloats]),
                                        static_cast<tmsize_t>(n * rowFloats * 4)),
                  0);
    }
    TIFFClose(t);
}

} // namespace

// An image of a few megabytes is read in runs of strips on several threads,
// or row by row when its one strip is large: heights, missing points and
// the grid come out the same whichever way, also when the first pair of
// rows that shows the Y resolution straddles two runs.
TEST(RangeTiff, LargePointImagesReadInRunsFindTheirGrid)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const int rows = 250, cols = 800;
    std::vector<float> points(size_t(rows) * cols * 3, 0.0f);
    cv::Mat want(rows, cols, CV_32F, cv::Scalar(-FLT_MAX));
    // Rows above 49 are missing; x = (c - 10) * 0.25, y = (r - 48) * 0.5.
    for (int r = 49; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            float* p = &points[(size_t(r) * cols + c) * 3];
            p[0] = (c - 10) * 0.25f;
            p[1] = (r - 48) * 0.5f;
            p[2] = 100.0f + r * 0.01f + c * 0.001f;
            want.at<float>(r, c) = p[2];
        }
    }
    std::fill_n(&points[(size_t(100) * cols + 5) * 3], 3, 0.0f);
    want.at<float>(100, 5) = -FLT_MAX;
    points[(size_t(120) * cols + 7) * 3 + 2] = std::numeric_limits<float>::quiet_NaN();
    want.at<float>(120, 7) = -FLT_MAX;

    const struct {
        int rowsPerStrip, compression;
    } cases[] = {{1, COMPRESSION_NONE}, {7, COMPRESSION_NONE}, {7, COMPRESSION_LZW}, {rows, COMPRESSION_NONE},
                 {rows, COMPRESSION_LZW}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rowsPerStrip) + "/" + std::to_string(c.compression));
        const std::string f = dir.file("big.tif");
        writePointTiff(f, rows, cols, c.rowsPerStrip, c.compression, points);
        KivVar path(f.c_str());
        KivRangeImage img;
        ASSERT_EQ(op.Load(&img, path, false), 0);
        ASSERT_EQ(img.Mat().type(), CV_32F);
        EXPECT_EQ(cv::norm(img.Mat(), want, cv::NORM_INF), 0);
        EXPECT_EQ(img.ResolutionX(), 0.25);
        EXPECT_EQ(img.OffsetX(), 10.0);
        EXPECT_EQ(img.ResolutionY(), 0.5);
        EXPECT_EQ(img.OffsetY(), 48.0);
        KivRangeImage plain;
        ASSERT_EQ(op.Loadtif(&plain, nullptr, path, 2, 3, 1, 0, 0, 0, false), 0);
        EXPECT_EQ(cv::norm(plain.Mat(), want, cv::NORM_INF), 0);
        EXPECT_EQ(plain.ResolutionX(), 2.0);
    }
}

namespace {

std::string mriFile(int32_t cols, int32_t rows, const std::vector<double>& heights, int32_t packedOverride = INT32_MIN,
                    size_t cut = 0)
{
    std::string packed(heights.size() * 8 * 2 + 16, '\0');
    const unsigned n = LZF::compress(heights.data(), static_cast<unsigned>(heights.size() * 8), &packed[0],
                                     static_cast<unsigned>(packed.size()));
    packed.resize(n);
    std::string f(160, '\0');
    auto put32 = [&](size_t at, int32_t v) { std::memcpy(&f[at], &v, 4); };
    auto putD = [&](size_t at, double v) { std::memcpy(&f[at], &v, 8); };
    put32(0, 1);
    put32(4, cols);
    put32(8, rows);
    putD(12, 0.05);
    putD(20, 0.1);
    for (int i = 0; i < 4; ++i)
        putD(28 + 40 * i, 1.0);
    put32(156, packedOverride != INT32_MIN ? packedOverride : static_cast<int32_t>(n));
    f += packed;
    f += std::string(4, '\0');
    return cut != 0 ? f.substr(0, f.size() - cut) : f;
}

} // namespace

TEST(RangeMri, WriterFixtureAndRoundTripPerDepth)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img;
    img.Mat() = (cv::Mat_<uint16_t>(1, 2) << 1500, 0);
    img.SetInfo(0.001, 0.0, 0.05, 0.0, 0.1, 0.0);
    KivVar path(dir.file("a.mri").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    const std::string bytes = kivtest::readFileBytes(dir.file("a.mri"));
    EXPECT_EQ(bytes, mriFile(2, 1, {1.5, -DBL_MAX}));
    // The identity matrix after the resolutions.
    double m[16];
    std::memcpy(m, bytes.data() + 28, sizeof m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0) << i;

    for (int depth = 0; depth <= 6; ++depth) {
        KivRangeImage src = makeImage(depth);
        // The file keeps no X or Y offset.
        src.SetInfo(0.5, 2.0, 0.25, 0.0, 0.125, 0.0);
        KivVar p(dir.file("r" + std::to_string(depth) + ".mri").c_str());
        ASSERT_EQ(op.Save(src, p, false, 0), 0) << depth;
        KivRangeImage back;
        ASSERT_EQ(op.Load(&back, p, false), 0) << depth;
        ASSERT_EQ(back.Mat().type(), CV_64F);
        EXPECT_EQ(back.ResolutionX(), 0.25);
        EXPECT_EQ(back.ResolutionY(), 0.125);
        EXPECT_EQ(back.ResolutionZ(), 1.0);
        EXPECT_EQ(back.OffsetZ(), 0.0);
        EXPECT_EQ(back.OffsetX(), 0.0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                const double expect =
                    r == 1 && c == 2 ? -DBL_MAX : (static_cast<double>(src.GetValue(r, c)) - 2.0) * 0.5;
                EXPECT_EQ(back.Mat().at<double>(r, c), expect) << depth;
            }
    }
}

TEST(RangeMri, ImagesOfManyPackedPiecesStayOneLzfStream)
{
    // Over 2 MB of heights: packed in several pieces, the body must still
    // decode as one stream by any LZF decoder.
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img;
    img.Mat().create(400, 700, CV_32F);
    for (int r = 0; r < 400; ++r)
        for (int c = 0; c < 700; ++c)
            img.Mat().at<float>(r, c) = (r * 7 + c) % 97 == 0 ? -FLT_MAX : static_cast<float>((r * 31 + c * 17) % 1009) * 0.25f;
    img.SetInfo(1.0, 0.0, 0.05, 0.0, 0.1, 0.0);
    KivVar path(dir.file("big.mri").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    const std::string bytes = kivtest::readFileBytes(dir.file("big.mri"));
    ASSERT_GT(bytes.size(), 164u);
    int32_t packed = 0;
    std::memcpy(&packed, bytes.data() + 156, 4);
    ASSERT_EQ(bytes.size(), 160u + static_cast<size_t>(packed) + 4u);
    std::vector<double> heights(400 * 700);
    ASSERT_EQ(LZF::decompress(bytes.data() + 160, static_cast<unsigned>(packed), heights.data(),
                              static_cast<unsigned>(heights.size() * 8)),
              heights.size() * 8);
    KivRangeImage back;
    ASSERT_EQ(op.Load(&back, path, false), 0);
    for (int r = 0; r < 400; ++r)
        for (int c = 0; c < 700; ++c) {
            const float v = img.Mat().at<float>(r, c);
            const double expect = v == -FLT_MAX ? -DBL_MAX : static_cast<double>(v);
            ASSERT_EQ(heights[static_cast<size_t>(r) * 700 + c], expect) << r << " " << c;
            ASSERT_EQ(back.Mat().at<double>(r, c), expect) << r << " " << c;
        }
}

TEST(RangeMri, StoredFloatMarkerAndMalformedFiles)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string f = dir.file("m.mri");
    KivVar path(f.c_str());
    kivtest::writeFileBytes(f, mriFile(2, 1, {3.4028234663852886e38, 2.5}));
    KivRangeImage img;
    ASSERT_EQ(op.Load(&img, path, false), 0);
    EXPECT_EQ(img.Mat().at<double>(0, 0), -DBL_MAX);
    EXPECT_EQ(img.Mat().at<double>(0, 1), 2.5);

    const std::vector<double> four{1, 2, 3, 4};
    const struct {
        std::string bytes;
        long code;
    } cases[] = {
        {"", 30603103},
        {mriFile(2, 2, four).substr(0, 159), 30603103},
        {mriFile(2, 2, four, 0), 30603103},
        {mriFile(2, 2, four, 100000), 30603103},
        {mriFile(2, 2, four, -5), 30603103},
        {mriFile(0, 2, four), 30603103},
        {mriFile(2, -2, four), 30603103},
        {mriFile(3, 2, four), 30603103},
        {mriFile(2, 1, four), 30603103},
        {mriFile(2, 2, four, INT32_MIN, 8), 30603103},
        {mriFile(2000000000, 2000000000, four), 30603103},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        kivtest::writeFileBytes(f, cases[i].bytes);
        KivRangeImage kept = makeImage(CV_8U);
        EXPECT_EQ(op.Load(&kept, path, false), cases[i].code) << i;
        EXPECT_EQ(kept.Mat().type(), CV_8U) << i;
        EXPECT_EQ(kept.ResolutionX(), 0.25) << i;
    }
}

namespace {

std::string ecdFile(int32_t cols, int32_t rows, double resX, double resY, const std::vector<int32_t>& words,
                    bool aligned = false)
{
    std::string f(10240, '\0');
    const uint32_t magic = 0x01346473;
    std::memcpy(&f[0], &magic, 4);
    std::memcpy(&f[4], &cols, 4);
    std::memcpy(&f[8], &rows, 4);
    std::memcpy(&f[aligned ? 16 : 12], &resX, 8);
    std::memcpy(&f[aligned ? 24 : 20], &resY, 8);
    f.append(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    return f;
}

} // namespace

TEST(RangeEcd, WriterFixtureAndRoundTripPerDepth)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    LogCapture log;
    KivRangeImage img;
    img.Mat() = (cv::Mat_<float>(1, 3) << 1.2345678f, -FLT_MAX, -0.000019f);
    img.SetInfo(1.0, 0.0, 0.05, 0.0, 0.1, 0.0);
    KivVar path(dir.file("a.ecd").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    // Five decimals kept, the rest cut toward zero.
    EXPECT_EQ(kivtest::readFileBytes(dir.file("a.ecd")), ecdFile(3, 1, 0.05, 0.1, {123456, -1000000000, -1}));
    KivRangeImage back;
    ASSERT_EQ(op.Load(&back, path, 0.0, 0.0, 0.001), 0);
    EXPECT_EQ(back.ResolutionX(), 0.05);
    EXPECT_EQ(back.ResolutionY(), 0.1);
    EXPECT_EQ(back.ResolutionZ(), 1.0);
    EXPECT_EQ(back.GetParaValue(4).D(), 1.0);
    EXPECT_EQ(back.Mat().at<float>(0, 0), static_cast<float>(123456 * 1e-5));
    EXPECT_EQ(back.Mat().at<float>(0, 1), -FLT_MAX);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067", "end Save 1184", "start Load 734",
                                                     "end Load 804"}));

    for (int depth = 0; depth <= 6; ++depth) {
        KivRangeImage src = makeImage(depth);
        // The file keeps no X or Y offset.
        src.SetInfo(0.5, 2.0, 0.25, 0.0, 0.125, 0.0);
        KivVar p(dir.file("r" + std::to_string(depth) + ".ecd").c_str());
        ASSERT_EQ(op.Save(src, p, false, 0), 0) << depth;
        EXPECT_EQ(kivtest::readFileBytes(dir.file("r" + std::to_string(depth) + ".ecd")).size(), 10240u + 48u);
        KivRangeImage loaded;
        ASSERT_EQ(op.Load(&loaded, p, 0, 0, 1), 0) << depth;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                const float expect = r == 1 && c == 2 ? -FLT_MAX : static_cast<float>((10 + r * 4 + c - 2.0) * 0.5);
                EXPECT_EQ(loaded.Mat().at<float>(r, c), expect) << depth;
            }
    }
}

TEST(RangeEcd, RefusalsAndMalformedFiles)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivVar path(dir.file("a.ecd").c_str());
    // Heights beyond the stored unit, and parameter-model images, leave no file.
    KivRangeImage high;
    high.Mat() = (cv::Mat_<float>(1, 2) << 1.0f, 30000.0f);
    EXPECT_EQ(op.Save(high, path, false, 0), 30603214);
    KivRangeImage model = makeImage(CV_8U);
    model.SetType(1);
    KivVarArray pars;
    for (double v : {1.0, 1.0, 1.0, 1.0})
        pars.Append(KivVar(v));
    model.SetInfo(pars);
    EXPECT_EQ(op.Save(model, path, false, 0), 11100029);
    EXPECT_FALSE(kivtest::fileExists(dir.file("a.ecd")));
    KivRangeImage nan;
    nan.Mat() = (cv::Mat_<double>(1, 1) << std::nan(""));
    ASSERT_EQ(op.Save(nan, path, false, 0), 0);
    KivRangeImage back;
    ASSERT_EQ(op.Load(&back, path, 0, 0, 1), 0);
    EXPECT_EQ(back.Mat().at<float>(0, 0), -FLT_MAX);

    const std::string f = dir.file("a.ecd");
    // The aligned layout is taken when the packed one is implausible.
    kivtest::writeFileBytes(f, ecdFile(2, 1, 0.05, 0.1, {100000, 200000}, true));
    KivRangeImage aligned;
    ASSERT_EQ(op.Load(&aligned, path, 0, 0, 1), 0);
    EXPECT_EQ(aligned.ResolutionX(), 0.05);
    EXPECT_EQ(aligned.ResolutionY(), 0.1);
    EXPECT_EQ(aligned.Mat().at<float>(0, 1), 2.0f);

    const struct {
        std::string bytes;
        long code;
    } cases[] = {
        {"", 30603103},
        {ecdFile(2, 1, 0.05, 0.1, {}).substr(0, 10000), 30603103},
        {ecdFile(0, 1, 0.05, 0.1, {1}), 30603103},
        {ecdFile(2, -1, 0.05, 0.1, {1, 2}), 30603103},
        {ecdFile(2, 2, 0.05, 0.1, {1, 2, 3}), 30603103},
        {ecdFile(2000000000, 2000000000, 0.05, 0.1, {1}), 30603103},
        {ecdFile(2, 1, 2000, 0.1, {1, 2}), 30603104},
        {ecdFile(2, 1, -1, 0.1, {1, 2}), 30603104},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        kivtest::writeFileBytes(f, cases[i].bytes);
        KivRangeImage kept = makeImage(CV_8U);
        EXPECT_EQ(op.Load(&kept, path, 0, 0, 1), cases[i].code) << i;
        EXPECT_EQ(kept.Mat().type(), CV_8U) << i;
        EXPECT_EQ(kept.ResolutionZ(), 0.5) << i;
    }
    KivVar missing(dir.file("none.ecd").c_str());
    KivRangeImage img;
    EXPECT_EQ(op.Load(&img, missing, 0, 0, 1), 30603102);
}

// Bytes that are no ECD file are unusable content, whatever their head's
// resolutions read as: the grid they name does not fit the file.
TEST(RangeEcd, RandomBytesAreUnusableContent)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivVar path(dir.file("r.ecd").c_str());
    cv::RNG rng(6);
    for (int size : {10240, 10244, 20000, 65536, 1 << 20}) {
        for (int k = 0; k < 20; ++k) {
            std::string bytes(static_cast<size_t>(size), '\0');
            for (char& b : bytes)
                b = static_cast<char>(rng.uniform(0, 256));
            kivtest::writeFileBytes(dir.file("r.ecd"), bytes);
            KivRangeImage img;
            EXPECT_EQ(op.Load(&img, path, 0, 0, 1), 30603103) << size << " " << k;
        }
    }
}

namespace {

double kFloatMarkerForTest()
{
    return 3.4028234663852886e38;
}

// A header of the given version up to and including N, then the payload.
std::string srtOld(int version, int depth, int width, int height, const std::string& payload)
{
    std::string f;
    auto i32 = [&](int32_t v) { f.append(reinterpret_cast<const char*>(&v), 4); };
    auto f64 = [&](double v) { f.append(reinterpret_cast<const char*>(&v), 8); };
    i32(version);
    if (version != 2)
        i32(depth);
    i32(width);
    i32(height);
    for (double v : {0.5, 0.25, 0.125, 1.0, 2.0, 3.0})
        f64(v);
    i32(1);
    i32(static_cast<int32_t>(payload.size()));
    f += payload;
    i32(0);
    return f;
}

// An LZF stream of literal runs.
std::string lzfLiterals(const std::string& raw)
{
    std::string out;
    for (size_t i = 0; i < raw.size(); i += 32) {
        const size_t n = std::min<size_t>(32, raw.size() - i);
        out += static_cast<char>(n - 1);
        out += raw.substr(i, n);
    }
    return out;
}

} // namespace

TEST(RangeSrt, HeaderFixtureAndRoundTripsPerDepthAndMode)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivRangeImage img = makeImage(CV_32F, 3, 4);
    KivVar path(dir.file("a.srt").c_str());
    ASSERT_EQ(op.Save(img, path, false, 0), 0);
    const std::string bytes = kivtest::readFileBytes(dir.file("a.srt"));
    ASSERT_GT(bytes.size(), 116u);
    int32_t ints[4];
    std::memcpy(ints, bytes.data(), 16);
    EXPECT_EQ(ints[0], 5);
    EXPECT_EQ(ints[1], 5);
    EXPECT_EQ(ints[2], 4);
    EXPECT_EQ(ints[3], 3);
    double cal[6];
    std::memcpy(cal, bytes.data() + 16, 48);
    EXPECT_EQ(cal[0], 0.25);
    EXPECT_EQ(cal[1], 0.125);
    EXPECT_EQ(cal[2], 0.5);
    EXPECT_EQ(cal[5], 2.0);
    int32_t tail[3];
    std::memcpy(tail, bytes.data() + 100, 12);
    EXPECT_EQ(tail[0], 0);
    EXPECT_EQ(tail[1], 0);
    EXPECT_EQ(bytes.size(), 112u + static_cast<uint32_t>(tail[2]) + 4u);

    for (int depth = 0; depth <= 6; ++depth)
        for (int mode = 0; mode <= 2; ++mode) {
            KivRangeImage src = makeImage(depth, 30, 31);
            src.SetType(1);
            KivVarArray pars;
            for (double v : {320.0, 240.0, 0.002, 0.003})
                pars.Append(KivVar(v));
            src.SetInfo(pars);
            ASSERT_TRUE(src.SetColorSize(31, 30, 3));
            src.ColorMat().row(4).setTo(cv::Scalar(1, 2, 3));
            const std::string name = dir.file("r" + std::to_string(depth) + std::to_string(mode) + ".srt");
            KivVar p(name.c_str());
            ASSERT_EQ(op.Save(src, p, true, mode), 0) << depth << mode;
            KivRangeImage back;
            ASSERT_EQ(op.Load(&back, p, true), 0) << depth << mode;
            EXPECT_EQ(back.Mat().type(), depth);
            EXPECT_EQ(cv::norm(back.Mat(), src.Mat(), cv::NORM_INF), 0);
            EXPECT_EQ(back.Type(), 1);
            EXPECT_EQ(back.GetParaValue(3).D(), 0.003);
            EXPECT_EQ(back.ResolutionY(), 0.125);
            EXPECT_EQ(back.OffsetZ(), 2.0);
            ASSERT_EQ(back.ColorMat().rows, 30);
            EXPECT_EQ(cv::norm(back.ColorMat(), src.ColorMat(), cv::NORM_INF), 0);
            KivRangeImage noColours;
            ASSERT_EQ(op.Load(&noColours, p, false), 0);
            EXPECT_TRUE(noColours.ColorMat().empty());
        }
}

TEST(RangeSrt, RefusalsLeaveNoFile)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    LogCapture log;
    KivVar path(dir.file("a.srt").c_str());
    KivRangeImage small = makeImage(CV_16U, 20, 40);
    EXPECT_EQ(op.Save(small, path, false, 2), 30603245);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067"}));
    EXPECT_EQ(op.Save(small, path, false, 3), 30603242);
    EXPECT_EQ(op.Save(small, path, false, -1), 30603242);
    EXPECT_FALSE(kivtest::fileExists(dir.file("a.srt")));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067", "end Save 1184", "start Save 1067",
                                                     "end Save 1184"}));
    KivRangeImage enough = makeImage(CV_16U, 30, 30);
    EXPECT_EQ(op.Save(enough, path, false, 2), 0);
}

TEST(RangeSrt, OlderVersionsAndMalformedFiles)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string f = dir.file("o.srt");
    KivVar path(f.c_str());
    // Version 2: doubles, the largest float marks a missing sample.
    std::string raw(16, '\0');
    const double two[2] = {kFloatMarkerForTest(), 1.5};
    std::memcpy(&raw[0], two, 16);
    for (int version : {2, 1}) {
        // Version 1 whose field in the height place of version 3 (here the
        // low half of the X resolution 0.5) is 0 reads as version 2.
        std::string b = srtOld(2, 0, 2, 1, lzfLiterals(raw));
        b[0] = static_cast<char>(version);
        kivtest::writeFileBytes(f, b);
        KivRangeImage img;
        img.SetType(1);
        ASSERT_EQ(op.Load(&img, path, false), 0) << version;
        ASSERT_EQ(img.Mat().type(), CV_64F);
        EXPECT_EQ(img.Mat().at<double>(0, 0), -DBL_MAX);
        EXPECT_EQ(img.Mat().at<double>(0, 1), 1.5);
        EXPECT_EQ(img.Type(), 0);
        EXPECT_EQ(img.OffsetZ(), 3.0);
    }
    // Version 3: its depth, LZF.
    kivtest::writeFileBytes(f, srtOld(3, CV_8U, 3, 1, lzfLiterals("\x01\x02\x03")));
    KivRangeImage v3;
    ASSERT_EQ(op.Load(&v3, path, false), 0);
    EXPECT_EQ(v3.Mat().type(), CV_8U);
    EXPECT_EQ(v3.Mat().at<uint8_t>(0, 2), 3);

    // A type-1 file with a parameter not above 0.
    KivRangeImage model = makeImage(CV_8U);
    model.SetType(1);
    KivVarArray pars;
    for (double v : {1.0, 1.0, 1.0, 1.0})
        pars.Append(KivVar(v));
    model.SetInfo(pars);
    const std::string good = dir.file("g.srt");
    KivVar goodPath(good.c_str());
    ASSERT_EQ(op.Save(model, goodPath, false, 0), 0);
    std::string typeOne = kivtest::readFileBytes(good);
    const double zero = 0.0;
    std::memcpy(&typeOne[84], &zero, 8);
    const std::string intact = kivtest::readFileBytes(good);
    ASSERT_EQ(op.Save(model, goodPath, false, 1), 0);
    std::string zstdHuge = kivtest::readFileBytes(good);
    const int32_t tall = 1 << 20;
    std::memcpy(&zstdHuge[12], &tall, 4);
    auto patched = [&](size_t at, int32_t v) {
        std::string b = intact;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    const struct {
        std::string bytes;
        long code;
    } cases[] = {
        {"", 30603103},
        {"\x05\0\0", 30603103},
        {typeOne, 30603104},
        {patched(100, 2), 30603104},
        {patched(0, 6), 30603103},
        {patched(0, 0), 30603103},
        {patched(4, 7), 30603103},
        {patched(104, 3), 30603242},
        {patched(108, 0), 30603103},
        {patched(108, 100000), 30603103},
        {patched(8, 5), 30603243},
        {patched(12, -3), 30603103},
        {patched(8, 1 << 20), 30603103},
        {patched(12, 1 << 20), 30603103},
        {zstdHuge, 30603103},
        {intact.substr(0, intact.size() - 6), 30603103},
        {srtOld(3, CV_8U, 4, 1, lzfLiterals("\x01\x02\x03")), 30603103},
        {srtOld(3, CV_8U, 3, 1, std::string()), 30603103},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        kivtest::writeFileBytes(f, cases[i].bytes);
        KivRangeImage kept = makeImage(CV_16U);
        EXPECT_EQ(op.Load(&kept, path, true), cases[i].code) << i;
        EXPECT_EQ(kept.Mat().type(), CV_16U) << i;
        EXPECT_EQ(kept.ResolutionZ(), 0.5) << i;
    }
}
