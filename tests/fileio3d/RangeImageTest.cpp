/*
 * Checks how range images travel through CSV files and how the load and save entry points choose
 * or refuse a format. The header tests go through Save and Load, where the first line of the file
 * carries the calibration; the plain tests go through Loadcsv, where the caller gives sample depth
 * and resolutions. Refusals are compared by status code, and several tests also check that the
 * image or an existing file stayed as it was. LogCapture adds a second view: the start and end
 * records show how far a call got, and take() hands over those since the previous take, so its
 * calls must follow the operations in order.
 */
#include "FileIoTestUtil.h"
#include "LogCapture.h"
#include "RangeImageTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cfloat>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using namespace fiotest;
using kivtest::LogCapture;
using rangetest::makeImage;

namespace {

// Loads a CSV without a header through Loadcsv and returns its status. The X, Y and Z resolutions
// are three different values, so a test that reads them back would notice two of them swapped.
long loadCsvPlain(const std::string& path, int depth, KivRangeImage& img)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    return op.Loadcsv(&img, p, depth, 0.1, 0.2, 0.3);
}

} // namespace

// Integer samples are written as (sample - Z offset) * Z resolution: 10 gives (10 - 2) * 0.5 = 4
// and 255 gives 126.5. The 0 is the missing marker of 8-bit images and becomes the lowest float
// instead of the height -1.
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

    // A type 1 image gets the other header: a leading 2, the type, then the six model parameters.
    // Its float samples are written as they are, so 1.25 stays 1.25 although the Z calibration
    // would turn it into (1.25 - 1) * 0.5 = 0.125.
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
    // Mixes both line endings, and its second row has an empty field and a trailing comma. Empty
    // fields are skipped, not read as 0, so "4,,5,6," still yields the three samples that the
    // width of the first row demands.
    kivtest::writeFileBytes(f, "1, 0, 0.1, 0.2, 0.001, 4, 5, 6\r\n1,2,3\r\n4,,5,6,\n");
    KivRangeImage img;
    KivVar path(f.c_str());
    ASSERT_EQ(op.Load(&img, path, true), 0);
    ASSERT_EQ(img.Mat().type(), CV_32F);
    ASSERT_EQ(img.Height(), 2);
    ASSERT_EQ(img.Width(), 3);
    // The samples count up from 1 in row order, so index i sits at row i / 3, column i % 3 and
    // must hold i + 1.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(img.Mat().at<float>(i / 3, i % 3), i + 1);
    EXPECT_EQ(img.Type(), 0);
    EXPECT_EQ(img.ResolutionX(), 0.1);
    EXPECT_EQ(img.ResolutionY(), 0.2);
    EXPECT_EQ(img.ResolutionZ(), 0.001);
    EXPECT_EQ(img.OffsetX(), 4);
    EXPECT_EQ(img.OffsetY(), 5);
    EXPECT_EQ(img.OffsetZ(), 6);
    // The Z resolution and offset of a plain header also show up as model parameters 4 and 5.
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
    // The link holds the other way round too: with a model header, parameters 4 and 5 (0.01 and 7)
    // become the Z resolution and offset.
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
    // Three groups of refusals. An empty file has a code of its own. A wrong shape gives 30603103:
    // a header of seven or nine fields, an unknown leading number, no rows, a blank row, or a row
    // shorter or longer than the first. A well-formed header with an image type out of range gives
    // 11100029; 1e300 also tries a type that no int can hold.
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
        // The clone is needed because a copied cv::Mat shares its samples: a load that wrote into
        // them before failing would change both sides of the comparison and go unnoticed.
        const cv::Mat before = img.Mat().clone();
        KivVar path(f.c_str());
        EXPECT_EQ(op.Load(&img, path, false), c.code) << c.text;
        EXPECT_EQ(cv::norm(before, img.Mat(), cv::NORM_INF), 0) << c.text;
        EXPECT_EQ(img.Type(), 0);
        // 0.5 is the Z resolution makeImage sets, so this shows that the header's value of 1 was
        // not taken over before the refusal.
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
    // std::stof throws on text that is no number, so this suits only rows of digits and commas
    // like those below. Dropping empty parts mirrors the loader: "40,5," gives two numbers, not
    // three.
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
    // The cuts run from just after the header, which leaves no rows at all, to just before the
    // final line end. That last line end is never part of the body, so at most two rows count as
    // whole and rows[whole] stays in range.
    for (size_t cut = head.size(); cut < text.size(); ++cut) {
        const std::string body = text.substr(head.size(), cut - head.size());
        const size_t whole = size_t(std::count(body.begin(), body.end(), '\n'));
        const std::string partial = body.substr(whole == 0 ? 0 : body.rfind('\n') + 1);
        // Everything up to and including the last comma must be there, plus at least one digit.
        // For "40,5,11895" that prefix is 5 characters: "40,5," is too short, while "40,5,1"
        // counts and loads with 1 as its last sample.
        const bool inLastNumber = !partial.empty() && partial.size() > rows[whole].rfind(',') + 1;
        // With no partial row, at least one whole row is needed, since a header alone is refused.
        // A partial first row loads at any length because it sets the width itself: "11895,2" is
        // an image of one row and two columns.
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
        // The expected width comes from the first row as cut, not from the full one, since that
        // row may itself be the shortened one.
        const std::vector<float> first = numbersOf(loaded[0]);
        ASSERT_EQ(img.Width(), int(first.size()));
        for (int r = 0; r < img.Height(); ++r) {
            const std::vector<float> want = numbersOf(loaded[size_t(r)]);
            for (int c = 0; c < img.Width(); ++c)
                EXPECT_EQ(img.Mat().at<float>(r, c), want[size_t(c)]) << r << ", " << c;
        }
    }
}

// Depths 0 to 6 are OpenCV's CV_8U to CV_64F. The file does not record the depth, so each comes
// back as CV_32F: float samples unchanged, the others as heights. The sample at (2, 3), for
// example, is 21 and returns as (21 - 2) * 0.5 = 9.5. The missing one at (1, 2) returns as the
// lowest float.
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
    // The first argument is the Z resolution; zero would flatten all samples to one height, and
    // the save is refused.
    flat.SetInfo(0.0, 0, 1, 0, 1, 0);
    EXPECT_EQ(op.Save(flat, path, false, 0), 30603104);
    KivRangeImage empty;
    EXPECT_EQ(op.Save(empty, path, false, 0), 30603104);
    EXPECT_FALSE(kivtest::fileExists(dir.file("t.csv")));
    // Only the refused type leaves an end record; the zero resolution and the empty image return
    // with just their start record.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Save 1067", "end Save 1184", "start Save 1067",
                                                     "start Save 1067"}));
    // A failed save leaves an existing file as it was.
    kivtest::writeFileBytes(dir.file("t.csv"), "old");
    // The folder "missing" does not exist, and a save does not create it but fails with 30603102.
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
    // Integer depths clamp to their range: 300 becomes 255 in CV_8U and 70000 becomes 32767 in
    // CV_16S. A field that is no whole number is not rounded for them: 1.5 gives 0, just as "x"
    // does. The floating depths keep 1.5. A leading space or plus sign is accepted.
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
        // Converting to CV_64F lets one comparison serve all seven depths, and doubles hold these
        // values exactly.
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
    // The empty field of the first line does not count, so the width is 2 and the 9 in the second
    // line is dropped.
    ASSERT_EQ(loadCsvPlain(f, CV_32S, img), 0);
    EXPECT_EQ(img.Height(), 3);
    EXPECT_EQ(img.Width(), 2);
    EXPECT_EQ(img.Mat().at<int32_t>(1, 1), 4);
    EXPECT_EQ(img.Mat().at<int32_t>(2, 0), 5);

    // No text, a blank first line, a short row, and a blank line between or after the rows are
    // refused alike. An empty file gives 30603103 here, whereas the header loader answers
    // 30603104.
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
    // Depths 7 and -1 lie just outside the accepted 0 to 6 and are refused with only a start
    // record; depth 6 then loads the same file, so the file was not the cause.
    EXPECT_EQ(op.Loadcsv(&img, csv, 7, 1, 1, 1), 11200001);
    EXPECT_EQ(op.Loadcsv(&img, csv, -1, 1, 1, 1), 11200001);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Loadcsv 811", "start Loadcsv 811"}));
    EXPECT_EQ(op.Loadcsv(&img, csv, 6, 1, 1, 1), 0);
    EXPECT_EQ(img.Mat().type(), CV_64F);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Loadcsv 811", "end Loadcsv 866"}));
    KivVar txt(dir.file("p.txt").c_str());
    // p.txt is never written, yet the answer is the suffix code and not 30603102 for a missing
    // file: the suffix is judged before the file is opened.
    EXPECT_EQ(op.Loadcsv(&img, txt, 0, 1, 1, 1), 30603101);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Loadcsv 811", "end Loadcsv 866"}));
    // Loadcsv and the five-argument Load both refuse an image whose type is already 1, although
    // the file itself is good. The caller's image type therefore matters before the load.
    KivRangeImage model;
    model.SetType(1);
    EXPECT_EQ(op.Loadcsv(&model, csv, 0, 1, 1, 1), 11100029);
    EXPECT_EQ(op.Load(&model, csv, 1.0, 0.0, 1.0), 11100029);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"start Loadcsv 811", "start Load 734"}));

    // Suffixes without a format here, including those of other operations.
    KivRangeImage any = makeImage(CV_8U);
    // Suffixes are matched by their exact spelling, so mixed or unexpected case such as "a.CSV" or
    // "a.Tif" finds no format, and neither does a name without a suffix.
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
    // After all the refused loads above, the image still has the three rows makeImage gave it.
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
    // Starts from type 1 so that the check for type 0 below proves the picture load resets it.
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
    // The identity calibration matches the picture saved above, which leaves the float depth as
    // the reason for the refusal.
    real.SetInfo(1.0, 0.0, 1.0, 0.0, 1.0, 0.0);
    EXPECT_EQ(op.Save(real, png, false, 0), 30603100);
}
