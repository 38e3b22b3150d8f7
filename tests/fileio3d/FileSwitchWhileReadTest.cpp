// A path that another program makes name another file while a load runs:
// a "latest scan" link a scanner switches to the next scan, or a scan folder
// renamed and another taking its name. A load reads only the file it opened
// first: it opens its path once, and gives that file's data whatever the
// path names afterwards. A rename of the file itself changes the file, and
// the load refuses it with the status its reader gives a changed file,
// at whatever moment of the load the rename comes.
#include "FileIoTestUtil.h"
#include "KivInputFile.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace fiotest;

namespace {

// A range image whose heights and grid depend on seed; the same size and
// layout for every seed.
KivRangeImage rangeImage(int rows, int cols, int seed)
{
    KivRangeImage img;
    img.Mat() = cv::Mat(rows, cols, CV_32F);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            img.Mat().at<float>(r, c) = 10.0f + seed * 3.0f + 0.5f * std::sin(r * 0.1f + c * 0.07f * (seed + 1));
    img.SetInfo(0.05, 0.1, 0.001, 20.0, 15.0, 0.0);
    return img;
}

// Points as another program writes them: x and y off their grid by up to
// 0.3 of a cell, in Deflate strips of a few rows, or in one LZW or
// Deflate strip of over 2 MB, which is read row by row.
void noisyPointTiff(const std::string& path, int seed, int rowsPerStrip, uint16_t compression)
{
    const int rows = 480, cols = 400;
    cv::Mat points(rows, cols, CV_32FC3);
    uint32_t state = 77u + uint32_t(seed);
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return 0.6 * (double(state >> 8) / double(1 << 24) - 0.5);
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            cv::Vec3f& p = points.at<cv::Vec3f>(r, c);
            p[0] = float((c - 100 + noise()) * 0.05);
            p[1] = float((r - 50 + noise()) * 0.1);
            p[2] = float(12.0 + seed + 0.8 * std::sin(c * 0.01) * std::cos(r * 0.013));
        }
    writeFloatTiff(path, points, rowsPerStrip, compression);
}

std::vector<float> valuesOf(const cv::Mat& m)
{
    const cv::Mat whole = m.isContinuous() ? m : m.clone();
    const float* p = whole.ptr<float>();
    return std::vector<float>(p, p + whole.total() * whole.channels());
}

std::vector<float> valuesOf(const KivVector3dArray& a)
{
    return std::vector<float>(a.Data(), a.Data() + 3 * size_t(a.Length()));
}

// What a load gave, to tell one file's data from another's.
struct Loaded {
    long status = -1;
    std::vector<float> values;
};

struct Format {
    const char* what;
    const char* suffix;
    std::function<void(const std::string& path, int seed)> make;
    std::function<Loaded(const std::string& path)> load;
    // What the reader answers a file changed under it with.
    long changed = 30603103;
};

Loaded loadRange(const std::string& path)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    KivRangeImage img;
    Loaded l;
    l.status = op.Load(&img, p, false);
    if (l.status == 0) {
        cv::Mat heights;
        img.Mat().convertTo(heights, CV_32F);
        l.values = valuesOf(heights);
        for (const double v : {img.ResolutionX(), img.OffsetX(), img.ResolutionY(), img.OffsetY()})
            l.values.push_back(float(v));
    }
    return l;
}

void saveRange(const std::string& path, int seed)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    KivRangeImage img = rangeImage(300, 400, seed);
    ASSERT_EQ(op.Save(img, p, false, 0), 0) << path;
}

// A picture load that fails keeps what the image held, and says so with
// another status.
Loaded loadRangeOverSamples(const std::string& path)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    KivRangeImage img;
    img.Mat() = cv::Mat(2, 3, CV_8U, cv::Scalar(7));
    Loaded l;
    l.status = op.Load(&img, p, false);
    if (l.status == 0) {
        cv::Mat samples;
        img.Mat().convertTo(samples, CV_32F);
        l.values = valuesOf(samples);
    }
    return l;
}

void saveCloud(const std::string& path, int seed)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    KivPointCloud cloud(makePoints(50000, seed + 1), KivColorArray(), KivVector3dArray());
    ASSERT_EQ(op.Save(cloud, p, false, false, 1), 0) << path;
}

Loaded loadCloud(const std::string& path)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    KivPointCloud cloud;
    Loaded l;
    l.status = op.Load(&cloud, p, false, false);
    if (l.status == 0)
        l.values = valuesOf(cloud.Points());
    return l;
}

void saveMesh(const std::string& path, int seed)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    const KivTriangleMesh shape = makeMesh(20000, 30000, false, false);
    KivTriangleMesh mesh(makePoints(20000, seed + 4), shape.Triangles(), KivColorArray(), KivColorArray(),
                         KivVector3dArray(), KivVector3dArray());
    ASSERT_EQ(op.Save(mesh, p, false, false, 1), 0) << path;
}

Loaded loadMesh(const std::string& path)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    KivTriangleMesh mesh;
    Loaded l;
    l.status = op.Load(&mesh, p, false, false);
    if (l.status == 0)
        l.values = valuesOf(mesh.Vertices());
    return l;
}

Loaded loadEcd(const std::string& path)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    KivRangeImage img;
    Loaded l;
    l.status = op.Load(&img, p, 0.0, 0.0, 1.0);
    if (l.status == 0)
        l.values = valuesOf(img.Mat());
    return l;
}

// Samples alone, as another program writes them: rows of numbers in a CSV
// file, or floats in a TIFF file of Deflate strips.
cv::Mat plainSamples(int seed)
{
    cv::Mat samples(500, 600, CV_32F);
    for (int r = 0; r < samples.rows; ++r)
        for (int c = 0; c < samples.cols; ++c)
            samples.at<float>(r, c) = 0.001f * float((r * 7919 + c + seed * 31) % 100003);
    return samples;
}

void writePlainCsv(const std::string& path, int seed)
{
    const cv::Mat samples = plainSamples(seed);
    std::string text;
    char sample[32];
    for (int r = 0; r < samples.rows; ++r)
        for (int c = 0; c < samples.cols; ++c) {
            std::snprintf(sample, sizeof sample, c + 1 < samples.cols ? "%.3f," : "%.3f\n", samples.at<float>(r, c));
            text += sample;
        }
    kivtest::writeFileBytes(path, text);
}

Loaded loadPlainCsv(const std::string& path)
{
    KivVar p(path.c_str());
    KivRangeImage img;
    Loaded l;
    l.status = Kiv3DFileOperation().Loadcsv(&img, p, CV_32F, 1, 1, 1);
    if (l.status == 0)
        l.values = valuesOf(img.Mat());
    return l;
}

Loaded loadPlainTiff(const std::string& path)
{
    KivVar p(path.c_str());
    KivRangeImage img;
    Loaded l;
    l.status = Kiv3DFileOperation().Loadtif(&img, nullptr, p, 1, 1, 1, 0, 0, 0, false);
    if (l.status == 0) {
        cv::Mat samples;
        img.Mat().convertTo(samples, CV_32F);
        l.values = valuesOf(samples);
    }
    return l;
}

// An 8-bit picture of noise that depends on seed.
void savePicture(const std::string& path, int seed)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    KivRangeImage img;
    img.Mat() = cv::Mat(600, 800, CV_8U);
    for (int r = 0; r < img.Mat().rows; ++r)
        for (int c = 0; c < img.Mat().cols; ++c)
            img.Mat().at<uchar>(r, c) = static_cast<uchar>(1 + ((uint32_t(r * 800 + c + seed * 7) * 2654435761u) >> 25));
    ASSERT_EQ(op.Save(img, p, false, 0), 0) << path;
}

void saveShapes(const std::string& path, int seed)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    const KivVector3dArray points = makePoints(5000, seed + 7);
    Kiv3DShapeArray shapes;
    for (int i = 0; i < points.Length(); ++i) {
        Kiv3DShape s;
        s.Gen3DPoint(points[i]);
        shapes.Insert(shapes.Length(), s);
    }
    ASSERT_EQ(op.Save(shapes, p), 0) << path;
}

Loaded loadShapes(const std::string& path)
{
    Kiv3DFileOperation op;
    KivVar p(path.c_str());
    Kiv3DShapeArray shapes;
    Loaded l;
    l.status = op.Load(&shapes, p);
    if (l.status == 0) {
        for (int i = 0; i < shapes.Length(); ++i) {
            KivVector3d v;
            if (!shapes[i].Get3DPoint(v))
                v = KivVector3d(-1e30f, -1e30f, -1e30f);
            l.values.insert(l.values.end(), {float(v.x), float(v.y), float(v.z)});
        }
    }
    return l;
}

const Format kFormats[] = {
    {"point TIFF read on several threads", "tif", saveRange, loadRange},
    {"noisy point TIFF in Deflate strips", "tif",
     [](const std::string& path, int seed) { noisyPointTiff(path, seed, 2, COMPRESSION_ADOBE_DEFLATE); }, loadRange},
    {"noisy point TIFF in one LZW strip", "tif",
     [](const std::string& path, int seed) { noisyPointTiff(path, seed, 0, COMPRESSION_LZW); }, loadRange},
    {"noisy point TIFF in one Deflate strip", "tif",
     [](const std::string& path, int seed) { noisyPointTiff(path, seed, 0, COMPRESSION_ADOBE_DEFLATE); }, loadRange},
    {"CSV range image", "csv", saveRange, loadRange, 30603211},
    {"SRT range image", "srt", saveRange, loadRange, 30603243},
    {"MRI range image", "mri", saveRange, loadRange},
    {"PCD range image", "pcd", saveRange, loadRange},
    {"KPT cloud", "kpt", saveCloud, loadCloud},
    {"PLY cloud", "ply", saveCloud, loadCloud},
    {"XYZ cloud", "xyz", saveCloud, loadCloud, 30603201},
    {"KTMT mesh", "ktmt", saveMesh, loadMesh, 30603243},
    {"STL mesh", "stl", saveMesh, loadMesh},
    {"OFF mesh", "off", saveMesh, loadMesh, 30603221},
    {"OBJ mesh", "obj", saveMesh, loadMesh, 30603219},
    {"PCD cloud", "pcd", saveCloud, loadCloud},
    {"OBJ cloud", "obj", saveCloud, loadCloud, 30603203},
    {"PLY mesh", "ply", saveMesh, loadMesh},
    {"ECD range image", "ecd", saveRange, loadEcd, 30603213},
    {"CSV samples alone", "csv", writePlainCsv, loadPlainCsv, 30603211},
    {"TIFF samples alone", "tif",
     [](const std::string& path, int seed) { writeFloatTiff(path, plainSamples(seed), 8, COMPRESSION_ADOBE_DEFLATE); },
     loadPlainTiff},
    {"JPEG XR range image", "jxr", saveRange, loadRange, 30603240},
    {"PNG picture", "png", savePicture, loadRange},
    {"JPEG picture", "jpg", savePicture, loadRange},
    {"BMP picture", "bmp", savePicture, loadRange},
    {"PNG picture into an image holding samples", "png", savePicture, loadRangeOverSamples, 30603100},
    {"shape records", "ksp", saveShapes, loadShapes, 30603231},
    {"IGES drawing", "igs", saveShapes, loadShapes, 30603229},
    {"DXF drawing", "dxf", saveShapes, loadShapes, 30603233},
};

class FileSwitchWhileRead : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { KIVNS::KivInputFile::setHook({}); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryFormat, FileSwitchWhileRead,
                         ::testing::Range(0, int(sizeof kFormats / sizeof kFormats[0])));

// The path is switched right after the load first opens it, by a link or
// by the folder: every later opening by name would find the other file.
TEST_P(FileSwitchWhileRead, LoadOpensThePathOnceAndGivesTheFirstFile)
{
    const Format& f = kFormats[GetParam()];
    SCOPED_TRACE(f.what);
    for (const bool byFolder : {false, true}) {
        SCOPED_TRACE(byFolder ? "folder renamed" : "link switched");
        kivtest::TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("scan").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(dir.file("next").c_str(), 0700), 0);
        const std::string name = std::string("/points.") + f.suffix;
        const std::string first = dir.file("scan") + name, second = dir.file("next") + name;
        f.make(first, 0);
        f.make(second, 1);
        if (HasFatalFailure())
            return;
        const Loaded a = f.load(first);
        const Loaded b = f.load(second);
        ASSERT_EQ(a.status, 0);
        ASSERT_EQ(b.status, 0);
        ASSERT_FALSE(a.values.empty());
        ASSERT_NE(a.values, b.values);

        const std::string link = dir.file(std::string("latest.") + f.suffix);
        ASSERT_EQ(::symlink(first.c_str(), link.c_str()), 0);
        const std::string path = byFolder ? first : link;
        std::atomic<int> openings{0};
        KIVNS::KivInputFile::setHook([&](const std::string& opened, KIVNS::KivInputFile::Moment moment) {
            if (moment != KIVNS::KivInputFile::Moment::Opened || opened != path || ++openings != 1)
                return;
            if (byFolder) {
                EXPECT_EQ(std::rename(dir.file("scan").c_str(), dir.file("old").c_str()), 0);
                EXPECT_EQ(std::rename(dir.file("next").c_str(), dir.file("scan").c_str()), 0);
            } else {
                const std::string next = dir.file("next.link");
                EXPECT_EQ(::symlink(second.c_str(), next.c_str()), 0);
                EXPECT_EQ(std::rename(next.c_str(), link.c_str()), 0);
            }
        });
        const Loaded got = f.load(path);
        KIVNS::KivInputFile::setHook({});
        EXPECT_EQ(openings.load(), 1);
        EXPECT_EQ(got.status, 0);
        EXPECT_TRUE(got.values == a.values);
    }
}

using Moment = KIVNS::KivInputFile::Moment;

// Counts the moments of the reads of one path: its opening, each read
// call and each check of the file, on whatever thread; at the moment
// numbered `at` (from 1), it calls act once.
class MomentWatch {
public:
    MomentWatch(const std::string& path, int at, std::function<void()> act)
        : m_path(path), m_at(at), m_act(std::move(act))
    {
        KIVNS::KivInputFile::setHook([this](const std::string& opened, Moment moment) { seen(opened, moment); });
    }
    ~MomentWatch() { KIVNS::KivInputFile::setHook({}); }

    int moments() const { return m_count.load(); }
    bool acted() const { return m_acted.load(); }
    // Whether a read call came at the moment of the act or after it.
    bool readSinceAct() const { return m_readSince.load(); }

private:
    void seen(const std::string& opened, Moment moment)
    {
        if (opened != m_path)
            return;
        const int n = ++m_count;
        if (moment == Moment::Reading && n >= m_at)
            m_readSince = true;
        if (n == m_at) {
            m_act();
            m_acted = true;
        }
    }

    const std::string m_path;
    const int m_at;
    const std::function<void()> m_act;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_acted{false};
    std::atomic<bool> m_readSince{false};
};

// The file itself is moved while the load runs: another file renamed over
// the path, or the file renamed away and another taking its name. Either
// changes the opened file (its link count or its name), which the load
// sees as a change and refuses with the reader's changed-file status, at
// whatever moment of the load the rename comes: right after the opening,
// halfway through its reads and checks of the file, at the one before the
// last, and at the last. Only a load that read the whole file first
// opened before the rename may give it instead, with status 0.
TEST_P(FileSwitchWhileRead, FileRenamedAtAnyMomentOfTheLoadIsRefused)
{
    const Format& f = kFormats[GetParam()];
    SCOPED_TRACE(f.what);
    kivtest::TempDir made;
    const std::string name = std::string("points.") + f.suffix;
    f.make(made.file("first." + std::string(f.suffix)), 0);
    f.make(made.file("second." + std::string(f.suffix)), 1);
    if (HasFatalFailure())
        return;
    const std::string firstBytes = kivtest::readFileBytes(made.file("first." + std::string(f.suffix)));
    const std::string secondBytes = kivtest::readFileBytes(made.file("second." + std::string(f.suffix)));
    const Loaded first = f.load(made.file("first." + std::string(f.suffix)));
    ASSERT_EQ(first.status, 0);
    ASSERT_FALSE(first.values.empty());

    // Threads may share the reads differently from one load to the next,
    // so the moments are counted over a few loads and the fewest kept.
    int moments = 0;
    for (int i = 0; i < 3; ++i) {
        MomentWatch count(made.file("first." + std::string(f.suffix)), 0, [] {});
        ASSERT_EQ(f.load(made.file("first." + std::string(f.suffix))).status, 0);
        moments = i == 0 ? count.moments() : std::min(moments, count.moments());
    }
    ASSERT_GE(moments, 2) << "the file was not read through its opening";
    RecordProperty("moments", moments);
    std::vector<int> ats = {1, (moments + 1) / 2, moments - 1, moments};
    ats.erase(std::unique(ats.begin(), ats.end()), ats.end());

    for (const int wanted : ats) {
        for (const bool movedAway : {false, true}) {
            SCOPED_TRACE(movedAway ? "file renamed away, another in its place"
                                   : "another file renamed over the path");
            // A load that shares its reads out otherwise may end before the
            // moment it was counted with; the rename then comes at its last.
            int at = wanted;
            bool renamed = false;
            for (int attempt = 0; attempt < 4 && !renamed; ++attempt) {
                SCOPED_TRACE("renamed at moment " + std::to_string(at) + " of " + std::to_string(moments));
                kivtest::TempDir dir;
                const std::string path = dir.file(name), next = dir.file("next." + std::string(f.suffix));
                kivtest::writeFileBytes(path, firstBytes);
                kivtest::writeFileBytes(next, secondBytes);
                // Kernels before 6.13 keep a change time within one clock
                // tick of the last, so the rename falls a few ticks after
                // the writes.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                Loaded got;
                bool acted = false, readSince = false;
                int seen = 0;
                {
                    MomentWatch watch(path, at, [&] {
                        if (movedAway) {
                            EXPECT_EQ(std::rename(path.c_str(), dir.file("old").c_str()), 0);
                        }
                        EXPECT_EQ(std::rename(next.c_str(), path.c_str()), 0);
                    });
                    got = f.load(path);
                    acted = watch.acted();
                    readSince = watch.readSinceAct();
                    seen = watch.moments();
                }
                if (!acted) {
                    ASSERT_GE(seen, 1);
                    at = seen;
                    continue;
                }
                renamed = true;
                if (got.status == 0 && !readSince)
                    EXPECT_TRUE(got.values == first.values) << "status 0 with other values than the first file's";
                else
                    EXPECT_EQ(got.status, f.changed);
            }
            EXPECT_TRUE(renamed) << "no load came to moment " << wanted;
        }
    }
}

// The file itself is moved while the load runs: another file renamed over
// the path, or the file renamed away and another taking its name. Either
// changes the opened file (its link count or its name), which the load
// sees as a change and refuses.
TEST_P(FileSwitchWhileRead, FileRenamedDuringTheLoadIsRefused)
{
    const Format& f = kFormats[GetParam()];
    SCOPED_TRACE(f.what);
    for (const bool movedAway : {false, true}) {
        SCOPED_TRACE(movedAway ? "file renamed away, another in its place" : "another file renamed over the path");
        kivtest::TempDir dir;
        const std::string name = std::string("points.") + f.suffix;
        const std::string path = dir.file(name), next = dir.file("next." + std::string(f.suffix));
        f.make(path, 0);
        f.make(next, 1);
        if (HasFatalFailure())
            return;
        // Kernels before 6.13 keep a change time within one clock tick of
        // the last, so the rename falls a few ticks after the writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::atomic<int> openings{0};
        KIVNS::KivInputFile::setHook([&](const std::string& opened, Moment moment) {
            if (moment != Moment::Opened || opened != path || ++openings != 1)
                return;
            if (movedAway) {
                EXPECT_EQ(std::rename(path.c_str(), dir.file("old").c_str()), 0);
            }
            EXPECT_EQ(std::rename(next.c_str(), path.c_str()), 0);
        });
        const Loaded got = f.load(path);
        KIVNS::KivInputFile::setHook({});
        EXPECT_EQ(openings.load(), 1);
        EXPECT_EQ(got.status, f.changed);
    }
}
