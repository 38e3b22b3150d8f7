// A file that another program cuts short while a reader takes it in: every
// reader that works on the whole file or its map answers with a failure
// code, whatever part it had read when the file shrank, and the process
// lives on.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

using namespace fiotest;

namespace {

// When a file is cut: as soon as it is opened, or once its bytes are read
// by a read call or it is mapped, which is after its size was taken.
enum class Moment { Opened, ReadOrMapped };

// Cuts a file to a given size through a descriptor of its own, once, at
// the moment anybody else reaches it. The watcher spins rather than sleeps,
// so that the cut lands soon after that moment even on a busy machine.
class Cutter {
public:
    Cutter(const std::string& path, Moment moment, size_t size)
        : m_path(std::filesystem::canonical(path).string()), m_moment(moment), m_size(size),
          m_fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC)), m_events(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        // The watch comes after the descriptor above, so its own open is
        // not taken for the reader's.
        const uint32_t mask = moment == Moment::Opened ? IN_OPEN : IN_ACCESS;
        m_watching = m_fd >= 0 && m_events >= 0 && ::inotify_add_watch(m_events, path.c_str(), mask) >= 0;
        if (m_watching)
            m_thread = std::thread([this] { run(); });
    }

    ~Cutter()
    {
        finish();
        for (int fd : {m_fd, m_events}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    bool watching() const { return m_watching; }

    // Stops watching; whether the file was cut.
    bool finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_cut;
    }

private:
    void run()
    {
        alignas(inotify_event) char event[sizeof(inotify_event) + 256];
        // A reader may be through before the cut is made: the cut comes all
        // the same, so that every load was reached.
        for (unsigned turn = 0;; ++turn) {
            const bool stopping = m_stop;
            // A map is not an event: the maps are looked through now and then.
            if (::read(m_events, event, sizeof event) > 0
                || (m_moment == Moment::ReadOrMapped && turn % 256 == 0 && mapped())) {
                m_cut = ::ftruncate(m_fd, static_cast<off_t>(m_size)) == 0;
                return;
            }
            if (stopping)
                return;
        }
    }

    bool mapped() const
    {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            if (line.size() >= m_path.size() && line.compare(line.size() - m_path.size(), m_path.size(), m_path) == 0)
                return true;
        }
        return false;
    }

    std::string m_path;
    Moment m_moment;
    size_t m_size;
    int m_fd;
    int m_events;
    bool m_watching = false;
    std::atomic<bool> m_stop{false};
    bool m_cut = false;
    std::thread m_thread;
};

KivRangeImage rangeImage(int side)
{
    KivRangeImage image;
    image.Mat() = cv::Mat(side, side, CV_32F);
    // Noise, so that packed files stay large.
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const uint32_t noise = (uint32_t(r * side + c) * 2654435761u) >> 18;
            image.Mat().at<float>(r, c) = 10.0f + 0.001f * static_cast<float>(noise);
        }
    }
    image.SetInfo(0.5, 0.0, 0.5, 0.0, 1.0, 0.0);
    return image;
}

// An 8-bit picture of noise, so that packed files stay large; 1 where the
// noise is 0, which marks a missing sample, and JPEG's loss cannot keep one.
KivRangeImage picture(int side)
{
    KivRangeImage image;
    image.Mat() = cv::Mat(side, side, CV_8U);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c)
            image.Mat().at<uchar>(r, c) =
                static_cast<uchar>(std::max(1u, (uint32_t(r * side + c) * 2654435761u) >> 24));
    }
    return image;
}

Kiv3DShapeArray polygons(int shapes, int points)
{
    Kiv3DShapeArray a;
    for (int i = 0; i < shapes; ++i) {
        Kiv3DShape s;
        s.Gen3DPolygon(makePoints(points, i + 1));
        a.Insert(a.Length(), s);
    }
    return a;
}

// Text of n points, each value followed by the separator of its place.
std::string pointLines(int n, const char* between, const char* behind)
{
    std::string text;
    char line[96];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%.4f%s%.4f%s%.4f%s", 0.001 * i, between, 1.5 - 0.002 * i, between,
                      0.25 * (i % 97), behind);
        text += line;
    }
    return text;
}

constexpr int kPoints = 400000;
constexpr int kTriangles = 300000;

// Points as two values a line, so that lines and points do not line up.
std::string pointsAcrossLines()
{
    std::string text = pointLines(kPoints, " ", " ");
    bool second = false;
    for (char& c : text) {
        if (c == ' ' && (second = !second) == false)
            c = '\n';
    }
    return text + "\n\n";
}

// Rows of samples as plain text, with nothing before them.
std::string plainSampleRows(int side)
{
    std::string text;
    char sample[32];
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            std::snprintf(sample, sizeof sample, c + 1 < side ? "%.3f," : "%.3f\n", 0.001 * ((r * 7919 + c) % 100003));
            text += sample;
        }
    }
    return text;
}

// A text STL of as many triangles as the other meshes have.
std::string textStl()
{
    std::string text = "solid cut\n";
    const std::string facet = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                              "endloop\nendfacet\n";
    for (int i = 0; i < kTriangles; ++i)
        text += facet;
    return text + "endsolid cut\n";
}

// An OFF with vertex colours, read line by line rather than in bands.
std::string colouredOff()
{
    std::string text = "COFF\n" + std::to_string(kPoints) + " " + std::to_string(kPoints - 2) + " 0\n";
    text += pointLines(kPoints, " ", " 200 100 50 255\n");
    for (int i = 0; i + 2 < kPoints; ++i)
        text += "3 " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    return text;
}

// A binary PLY cloud whose vertices carry a list, which is read record by
// record.
std::string plyWithVertexLists()
{
    std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kPoints)
                        + "\nproperty float x\nproperty float y\nproperty float z\n"
                          "property list uchar int extra\nend_header\n";
    const KivVector3dArray points = makePoints(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        bytes.append(reinterpret_cast<const char*>(&points[i]), 12);
        bytes += '\1';
        bytes += le32(static_cast<uint32_t>(i));
    }
    return bytes;
}

// What a load gave: its status, and a digest of what came back.
struct Loaded {
    long status;
    size_t digest;
};

size_t digestOf(const void* data, size_t bytes, size_t seed = 0)
{
    return std::hash<std::string_view>()(std::string_view(static_cast<const char*>(data), bytes)) ^ (seed * 31);
}

constexpr long kPictureFailed = 30603100;
constexpr long kBadContent = 30603103;
// An ascii PLY whose records are not all there.
constexpr long kRecordsMissing = 30603104;
constexpr long kUnpackFailed = 30603243;

struct Reader {
    const char* name;
    const char* suffix;
    // Makes a whole file of some megabytes at the path; its status.
    std::function<long(const std::string&)> make;
    std::function<Loaded(const std::string&)> load;
    // What the reader answers a damaged file with.
    std::vector<long> damaged;
};

std::vector<Reader> everyWholeFileReader()
{
    auto save = [](const auto& value, auto... options) {
        return [=](const std::string& file) {
            KivVar path(file.c_str());
            return Kiv3DFileOperation().Save(*value, path, options...);
        };
    };
    auto text = [](std::function<std::string()> bytes) {
        return [=](const std::string& file) -> long {
            kivtest::writeFileBytes(file, bytes());
            return 0;
        };
    };
    const auto cloud = std::make_shared<KivPointCloud>(makeCloud(kPoints, true, true));
    const auto mesh = std::make_shared<KivTriangleMesh>(makeMesh(kTriangles / 2, kTriangles, true, true));
    const auto range = std::make_shared<KivRangeImage>(rangeImage(1400));
    const auto grey = std::make_shared<KivRangeImage>(picture(1400));
    const auto shapes = std::make_shared<Kiv3DShapeArray>(polygons(10, 8000));
    auto cloudIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivPointCloud c;
        const long status = Kiv3DFileOperation().Load(&c, path, true, true);
        return Loaded{status, digestOf(c.Points().Data(), 12 * size_t(c.Points().Length()))};
    };
    auto pointsIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivPointCloud c;
        const long status = Kiv3DFileOperation().Load(&c, path, false, false);
        return Loaded{status, digestOf(c.Points().Data(), 12 * size_t(c.Points().Length()))};
    };
    auto meshIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivTriangleMesh m;
        const long status = Kiv3DFileOperation().Load(&m, path, true, true);
        return Loaded{status, digestOf(m.Vertices().Data(), 12 * size_t(m.NumVertices()),
                                       digestOf(m.Triangles().Data(), 4 * size_t(m.Triangles().Length())))};
    };
    auto rangeIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivRangeImage r;
        const long status = Kiv3DFileOperation().Load(&r, path, false);
        return Loaded{status, digestOf(r.Mat().data, r.Mat().total() * r.Mat().elemSize())};
    };
    auto plainCsvIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivRangeImage r;
        const long status = Kiv3DFileOperation().Loadcsv(&r, path, CV_32F, 1, 1, 1);
        return Loaded{status, digestOf(r.Mat().data, r.Mat().total() * r.Mat().elemSize())};
    };
    auto ecdIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivRangeImage r;
        const long status = Kiv3DFileOperation().Load(&r, path, 0.0, 0.0, 1.0);
        return Loaded{status, digestOf(r.Mat().data, r.Mat().total() * r.Mat().elemSize())};
    };
    auto shapesIn = [](const std::string& file) {
        KivVar path(file.c_str());
        Kiv3DShapeArray a;
        const long status = Kiv3DFileOperation().Load(&a, path);
        std::string text;
        for (int i = 0; i < a.Length(); ++i) {
            KivVector3dArray points;
            if (a[i].Get3DPolygon(points))
                text.append(reinterpret_cast<const char*>(points.Data()), 12 * size_t(points.Length()));
        }
        return Loaded{status, digestOf(text.data(), text.size())};
    };
    const std::string plyHead = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(kPoints)
                                + "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    const std::string pcdHead = "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH " + std::to_string(kPoints)
                                + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(kPoints)
                                + "\nDATA ascii\n";
    return {
        {"point text", "xyz", save(cloud, true, true, 0), cloudIn, {30603201, kBadContent}},
        {"point text across lines", "xyz", text(pointsAcrossLines), pointsIn, {30603201, kBadContent}},
        {"obj cloud", "obj", save(cloud, true, false, 0), cloudIn, {30603203, kBadContent}},
        {"ascii ply cloud", "ply", text([=] { return plyHead + pointLines(kPoints, " ", "\n"); }), cloudIn,
         {30603205, kBadContent, kRecordsMissing}},
        {"binary ply cloud", "ply", save(cloud, true, true, 0), cloudIn, {30603205, kBadContent, kRecordsMissing}},
        {"ply cloud read record by record", "ply", text(plyWithVertexLists), cloudIn,
         {30603205, kBadContent, kRecordsMissing}},
        {"ascii pcd cloud", "pcd", text([=] { return pcdHead + pointLines(kPoints, " ", "\n"); }), cloudIn,
         {30603207, kBadContent}},
        {"binary pcd cloud", "pcd", save(cloud, true, true, 0), cloudIn, {30603207, kBadContent}},
        {"kpt cloud", "kpt", save(cloud, true, true, 1), cloudIn, {30603209, kBadContent, kUnpackFailed}},
        {"obj mesh", "obj", save(mesh, false, false, 0), meshIn, {30603219, kBadContent}},
        {"off mesh", "off", save(mesh, false, false, 0), meshIn, {30603221, kBadContent}},
        {"coloured off mesh", "off", text(colouredOff), meshIn, {30603221, kBadContent}},
        {"ply mesh", "ply", save(mesh, true, true, 0), meshIn, {30603223, kBadContent, kRecordsMissing}},
        {"binary stl mesh", "stl", save(mesh, false, false, 0), meshIn, {30603225, kBadContent}},
        {"text stl mesh", "stl", text(textStl), meshIn, {30603225, kBadContent}},
        {"ktmt mesh", "ktmt", save(mesh, true, true, 1), meshIn, {30603227, kBadContent, kUnpackFailed}},
        {"srt range", "srt", save(range, false, 0), rangeIn, {30603215, kBadContent, kUnpackFailed}},
        {"csv range", "csv", save(range, false, 0), rangeIn, {30603211, kBadContent}},
        {"plain csv samples", "csv", text([] { return plainSampleRows(1400); }), plainCsvIn, {30603211, kBadContent}},
        {"mri range", "mri", save(range, false, 0), rangeIn, {30603217, kBadContent}},
        {"pcd range", "pcd", save(range, false, 0), rangeIn, {30603207, kBadContent}},
        {"jxr range", "jxr", save(range, false, 0), rangeIn, {30603240, kBadContent}},
        {"ecd range", "ecd", save(range, false, 0), ecdIn, {30603213, kBadContent}},
        {"tif range", "tif", save(range, false, 0), rangeIn, {30603235, kBadContent}},
        {"png picture", "png", save(grey, false, 0), rangeIn, {kPictureFailed, kBadContent}},
        {"jpg picture", "jpg", save(grey, false, 0), rangeIn, {kPictureFailed, kBadContent}},
        {"bmp picture", "bmp", save(grey, false, 0), rangeIn, {kPictureFailed, kBadContent}},
        {"shape records", "ksp", save(shapes), shapesIn, {30603231, kBadContent}},
        {"dxf drawing", "dxf", save(shapes), shapesIn, {30603233, kBadContent}},
        {"iges drawing", "igs", save(shapes), shapesIn, {30603229, kBadContent}},
    };
}

} // namespace

// Each file is cut while a reader takes it in: to nothing as soon as it
// opens it, and to half once the reader has its size and has begun to read
// or map the file. A load the cut falls into must give a code the reader
// answers a damaged file with; one that had every byte before the cut came
// may succeed, but then with all of the file, and the file is tried again,
// until both cuts have been refused: the cut at the opening stops a reader
// before it reads, the one at half meets it in the middle of its reading.
// A reader that parsed straight from a shared map of the file died of a
// bus error here. A reader that copies the file in at once leaves the cut
// a short window, which a busy machine often misses: hence the many tries,
// most rows being refused at the first of each.
TEST(FileCutWhileRead, EveryReaderAnswersWithAFailure)
{
    constexpr int kTries = 64;
    kivtest::TempDir dir;
    int n = 0;
    for (const Reader& r : everyWholeFileReader()) {
        const std::string file = dir.file(std::to_string(n++) + "." + r.suffix);
        ASSERT_EQ(r.make(file), 0) << r.name;
        const std::string bytes = kivtest::readFileBytes(file);
        const Loaded whole = r.load(file);
        ASSERT_EQ(whole.status, 0) << r.name;
        bool refusedAtOpening = false;
        bool refusedWhileReading = false;
        for (int attempt = 0; attempt < kTries && !(refusedAtOpening && refusedWhileReading); ++attempt) {
            kivtest::writeFileBytes(file, bytes);
            // By turns, until one kind of cut is refused; the other then.
            const bool half = refusedAtOpening || (!refusedWhileReading && attempt % 2 == 0);
            Cutter cutter(file, half ? Moment::ReadOrMapped : Moment::Opened, half ? bytes.size() / 2 : 0);
            ASSERT_TRUE(cutter.watching()) << r.name;
            const Loaded cut = r.load(file);
            ASSERT_TRUE(cutter.finish()) << r.name;
            if (cut.status == 0) {
                EXPECT_EQ(cut.digest, whole.digest) << r.name;
                continue;
            }
            (half ? refusedWhileReading : refusedAtOpening) = true;
            EXPECT_NE(std::find(r.damaged.begin(), r.damaged.end(), cut.status), r.damaged.end())
                << r.name << (half ? " cut to half: " : " cut to nothing: ") << cut.status;
        }
        EXPECT_TRUE(refusedAtOpening) << r.name << ": every cut at the opening came after the whole file was read";
        EXPECT_TRUE(refusedWhileReading) << r.name << ": every cut to half came after the whole file was read";
    }
}
