// A file that another program cuts short while a reader takes it in: every
// reader that works on the whole file or its map answers with its status
// for a changed file, whatever part it had read when the file shrank, and
// the process lives on.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace fiotest;

namespace {

// When a file is cut: before the reader's first read or map of it, which
// is after its opening took its size, or once that first read or map is
// done.
enum class Moment { BeforeFirstRead, AfterFirstRead };

class Cutter;
std::atomic<Cutter*> g_cutter{nullptr};

// Cuts a file to a given size through a descriptor of its own, once, from
// inside the reader's own first read or map of it, so that the cut lands
// inside the load however fast the reader is. The reader's calls are
// caught by the read and map functions of this program below, which come
// before the C library's.
class Cutter {
public:
    Cutter(const std::string& path, Moment moment, size_t size)
        : m_moment(moment), m_size(size), m_fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC))
    {
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
            return;
        m_device = st.st_dev;
        m_inode = st.st_ino;
        g_cutter = this;
    }

    ~Cutter()
    {
        finish();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool armed() const { return g_cutter == this; }

    // Stops watching; whether the file was cut.
    bool finish()
    {
        Cutter* self = this;
        g_cutter.compare_exchange_strong(self, nullptr);
        return m_cut;
    }

    // Called around each read or map of a descriptor in this process.
    void reached(int fd, Moment moment)
    {
        struct stat st {};
        if (moment != m_moment || ::fstat(fd, &st) != 0 || st.st_dev != m_device || st.st_ino != m_inode
            || m_reached.exchange(true))
            return;
        m_cut = ::ftruncate(m_fd, static_cast<off_t>(m_size)) == 0;
    }

private:
    Moment m_moment;
    size_t m_size;
    int m_fd;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::atomic<bool> m_reached{false};
    std::atomic<bool> m_cut{false};
};

void reached(int fd, Moment moment)
{
    if (Cutter* cutter = g_cutter.load(); cutter != nullptr && fd >= 0)
        cutter->reached(fd, moment);
}

ssize_t readAround(int fd, void* out, size_t bytes, off_t offset)
{
    reached(fd, Moment::BeforeFirstRead);
    const auto got = static_cast<ssize_t>(::syscall(SYS_pread64, fd, out, bytes, offset));
    reached(fd, Moment::AfterFirstRead);
    return got;
}

void* mapAround(void* at, size_t bytes, int protection, int flags, int fd, off_t offset)
{
    reached(fd, Moment::BeforeFirstRead);
    auto* map = reinterpret_cast<void*>(::syscall(SYS_mmap, at, bytes, protection, flags, fd, offset));
    reached(fd, Moment::AfterFirstRead);
    return map;
}

} // namespace

// The readers reach a file's bytes by these two calls.
extern "C" __attribute__((visibility("default"))) ssize_t pread(int fd, void* out, size_t bytes, off_t offset)
{
    return readAround(fd, out, bytes, offset);
}

extern "C" __attribute__((visibility("default"))) ssize_t pread64(int fd, void* out, size_t bytes, off_t offset)
{
    return readAround(fd, out, bytes, offset);
}

extern "C" __attribute__((visibility("default"))) void* mmap(void* at, size_t bytes, int protection, int flags, int fd, off_t offset)
{
    return mapAround(at, bytes, protection, flags, fd, offset);
}

extern "C" __attribute__((visibility("default"))) void* mmap64(void* at, size_t bytes, int protection, int flags, int fd, off_t offset)
{
    return mapAround(at, bytes, protection, flags, fd, offset);
}

namespace {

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

constexpr long kBadContent = 30603103;
constexpr long kUnpackFailed = 30603243;

struct Reader {
    const char* name;
    const char* suffix;
    // Makes a whole file of some megabytes at the path; its status.
    std::function<long(const std::string&)> make;
    // Loads the file; its status.
    std::function<long(const std::string&)> load;
    // What the reader answers a file changed under it with.
    long changed;
};

void PrintTo(const Reader& reader, std::ostream* out)
{
    *out << reader.name;
}

std::vector<Reader> everyWholeFileReader()
{
    // Each row makes its own content when its case runs.
    auto save = [](auto content, auto... options) {
        return [=](const std::string& file) {
            KivVar path(file.c_str());
            auto value = content();
            return Kiv3DFileOperation().Save(value, path, options...);
        };
    };
    auto text = [](std::function<std::string()> bytes) {
        return [=](const std::string& file) -> long {
            kivtest::writeFileBytes(file, bytes());
            return 0;
        };
    };
    const auto cloud = [] { return makeCloud(kPoints, true, true); };
    const auto mesh = [] { return makeMesh(kTriangles / 2, kTriangles, true, true); };
    const auto range = [] { return rangeImage(1400); };
    const auto grey = [] { return picture(1400); };
    const auto shapes = [] { return polygons(10, 8000); };
    auto cloudIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivPointCloud c;
        return Kiv3DFileOperation().Load(&c, path, true, true);
    };
    auto pointsIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivPointCloud c;
        return Kiv3DFileOperation().Load(&c, path, false, false);
    };
    auto meshIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivTriangleMesh m;
        return Kiv3DFileOperation().Load(&m, path, true, true);
    };
    auto rangeIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivRangeImage r;
        return Kiv3DFileOperation().Load(&r, path, false);
    };
    auto plainCsvIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivRangeImage r;
        return Kiv3DFileOperation().Loadcsv(&r, path, CV_32F, 1, 1, 1);
    };
    auto ecdIn = [](const std::string& file) {
        KivVar path(file.c_str());
        KivRangeImage r;
        return Kiv3DFileOperation().Load(&r, path, 0.0, 0.0, 1.0);
    };
    auto shapesIn = [](const std::string& file) {
        KivVar path(file.c_str());
        Kiv3DShapeArray a;
        return Kiv3DFileOperation().Load(&a, path);
    };
    const std::string plyHead = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(kPoints)
                                + "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    const std::string pcdHead = "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH " + std::to_string(kPoints)
                                + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(kPoints)
                                + "\nDATA ascii\n";
    return {
        {"PointText", "xyz", save(cloud, true, true, 0), cloudIn, 30603201},
        {"PointTextAcrossLines", "xyz", text(pointsAcrossLines), pointsIn, 30603201},
        {"ObjCloud", "obj", save(cloud, true, false, 0), cloudIn, 30603203},
        {"AsciiPlyCloud", "ply", text([=] { return plyHead + pointLines(kPoints, " ", "\n"); }), cloudIn, kBadContent},
        {"BinaryPlyCloud", "ply", save(cloud, true, true, 0), cloudIn, kBadContent},
        {"PlyCloudReadRecordByRecord", "ply", text(plyWithVertexLists), cloudIn, kBadContent},
        {"AsciiPcdCloud", "pcd", text([=] { return pcdHead + pointLines(kPoints, " ", "\n"); }), cloudIn, kBadContent},
        {"BinaryPcdCloud", "pcd", save(cloud, true, true, 0), cloudIn, kBadContent},
        {"KptCloud", "kpt", save(cloud, true, true, 1), cloudIn, kBadContent},
        {"ObjMesh", "obj", save(mesh, false, false, 0), meshIn, 30603219},
        {"OffMesh", "off", save(mesh, false, false, 0), meshIn, 30603221},
        {"ColouredOffMesh", "off", text(colouredOff), meshIn, 30603221},
        {"PlyMesh", "ply", save(mesh, true, true, 0), meshIn, kBadContent},
        {"BinaryStlMesh", "stl", save(mesh, false, false, 0), meshIn, kBadContent},
        {"TextStlMesh", "stl", text(textStl), meshIn, kBadContent},
        {"KtmtMesh", "ktmt", save(mesh, true, true, 1), meshIn, kUnpackFailed},
        {"SrtRange", "srt", save(range, false, 0), rangeIn, kUnpackFailed},
        {"CsvRange", "csv", save(range, false, 0), rangeIn, 30603211},
        {"PlainCsvSamples", "csv", text([] { return plainSampleRows(1400); }), plainCsvIn, 30603211},
        {"MriRange", "mri", save(range, false, 0), rangeIn, kBadContent},
        {"PcdRange", "pcd", save(range, false, 0), rangeIn, kBadContent},
        {"JxrRange", "jxr", save(range, false, 0), rangeIn, 30603240},
        {"EcdRange", "ecd", save(range, false, 0), ecdIn, 30603213},
        {"TifRange", "tif", save(range, false, 0), rangeIn, kBadContent},
        {"PngPicture", "png", save(grey, false, 0), rangeIn, kBadContent},
        {"JpgPicture", "jpg", save(grey, false, 0), rangeIn, kBadContent},
        {"BmpPicture", "bmp", save(grey, false, 0), rangeIn, kBadContent},
        {"ShapeRecords", "ksp", save(shapes), shapesIn, 30603231},
        {"DxfDrawing", "dxf", save(shapes), shapesIn, 30603233},
        {"IgesDrawing", "igs", save(shapes), shapesIn, 30603229},
    };
}

} // namespace

class FileCutWhileRead : public ::testing::TestWithParam<Reader> {};

// Each file is cut while a reader takes it in: to nothing before its first
// read or map of the file, after the opening took its size, and to half
// once that first read or map is done. Either load must give the status
// the reader answers a file changed under it with, whatever failure the
// cut led it to. A reader that parsed straight from a shared map of the
// file died of a bus error here.
TEST_P(FileCutWhileRead, AnswersWithAFailure)
{
    const Reader& r = GetParam();
    kivtest::TempDir dir;
    const std::string file = dir.file(std::string("cut.") + r.suffix);
    ASSERT_EQ(r.make(file), 0);
    const std::string bytes = kivtest::readFileBytes(file);
    ASSERT_EQ(r.load(file), 0);
    for (const Moment moment : {Moment::BeforeFirstRead, Moment::AfterFirstRead}) {
        const bool half = moment == Moment::AfterFirstRead;
        const char* what = half ? "cut to half after its first read" : "cut to nothing before its first read";
        kivtest::writeFileBytes(file, bytes);
        Cutter cutter(file, moment, half ? bytes.size() / 2 : 0);
        ASSERT_TRUE(cutter.armed());
        const long status = r.load(file);
        ASSERT_TRUE(cutter.finish()) << what << ": the file was neither read nor mapped";
        EXPECT_EQ(status, r.changed) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWholeFileReader, FileCutWhileRead, ::testing::ValuesIn(everyWholeFileReader()),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });
