// Input that is not a regular file, or that is built to make a reader work
// or log without end: every reader refuses it at once with its status.
#include "CodecJpeg.h"
#include "FileIoTestUtil.h"
#include "KivFastLoggerPrivate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fiotest;

namespace {

// One way into the library that opens a file by its path; true when the
// file was taken.
struct Entry {
    const char* suffix;
    std::function<bool(KivVar&)> load;
};

std::vector<Entry> everyEntry()
{
    auto cloud = [](KivVar& p) {
        KivPointCloud c;
        return Kiv3DFileOperation().Load(&c, p, true, true) == 0;
    };
    auto mesh = [](KivVar& p) {
        KivTriangleMesh m;
        return Kiv3DFileOperation().Load(&m, p, true, true) == 0;
    };
    auto range = [](KivVar& p) {
        KivRangeImage r;
        return Kiv3DFileOperation().Load(&r, p, true) == 0;
    };
    auto shapes = [](KivVar& p) {
        Kiv3DShapeArray a;
        return Kiv3DFileOperation().Load(&a, p) == 0;
    };
    std::vector<Entry> entries;
    for (const char* s : {"asc", "xyz", "txt", "xyzn", "xyzrgb", "kpt", "pcd", "obj", "ply"})
        entries.push_back({s, cloud});
    for (const char* s : {"ktmt", "ply", "stl", "off", "obj"})
        entries.push_back({s, mesh});
    for (const char* s : {"srt", "csv", "mri", "pcd", "tif", "png", "jpg", "bmp", "jxr"})
        entries.push_back({s, range});
    for (const char* s : {"ksp", "dxf", "igs"})
        entries.push_back({s, shapes});
    entries.push_back({"ecd", [](KivVar& p) {
                           KivRangeImage r;
                           return Kiv3DFileOperation().Load(&r, p, 0.0, 0.0, 1.0) == 0;
                       }});
    entries.push_back({"csv", [](KivVar& p) {
                           KivRangeImage r;
                           return Kiv3DFileOperation().Loadcsv(&r, p, 5, 1, 1, 1) == 0;
                       }});
    entries.push_back({"tif", [](KivVar& p) {
                           KivRangeImage r;
                           return Kiv3DFileOperation().Loadtif(&r, nullptr, p, 1, 1, 1, 0, 0, 0, false) == 0;
                       }});
    entries.push_back({"tif", [](KivVar& p) {
                           int bits = 0, samples = 0;
                           return Kiv3DFileOperation().read_tiff_head(p, &bits, &samples) == 0;
                       }});
    entries.push_back({"png", [](KivVar& p) {
                           KivImage image;
                           return image.ReadImage(p.WS());
                       }});
    return entries;
}

} // namespace

// A pipe with no writer, a link to an endless device and a folder: an open
// that waited or a read that never ended would hang this test.
TEST(HostileInput, EveryReaderRefusesWhatIsNotARegularFile)
{
    kivtest::TempDir dir;
    int n = 0;
    for (const Entry& e : everyEntry()) {
        const std::string stem = dir.file(std::to_string(n++));
        const std::string fifo = stem + "-fifo." + e.suffix;
        const std::string zero = stem + "-zero." + e.suffix;
        const std::string folder = stem + "-folder." + e.suffix;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        for (const std::string& file : {fifo, zero, folder}) {
            KivVar path(file.c_str());
            EXPECT_FALSE(e.load(path)) << file;
        }
    }
}

// A material file that is a pipe is passed over, as a missing one is.
TEST(HostileInput, ObjMaterialThatIsAPipeIsPassedOver)
{
    kivtest::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("m.mtl").c_str(), 0600), 0);
    kivtest::writeFileBytes(dir.file("m.obj"), "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    KivTriangleMesh mesh;
    KivVar path(dir.file("m.obj").c_str());
    ASSERT_EQ(Kiv3DFileOperation().Load(&mesh, path, true, true), 0);
    EXPECT_EQ(mesh.NumTriangles(), 1);
}

// A text STL full of words no facet holds: one warning per kind, with its
// count, instead of a line per word.
TEST(HostileInput, StlStrayWordsAreReportedOncePerFile)
{
    kivtest::TempDir dir;
    std::string text = "solid junk\nfacet normal 0 0 1\nouter loop\n";
    for (int i = 0; i < 20000; ++i)
        text += "junk ";
    // "vertex x": three numbers missing, then a stray word "x".
    text += "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex x\nendloop\nendfacet\nendsolid\n";
    kivtest::writeFileBytes(dir.file("junk.stl"), text);
    KivTriangleMesh mesh;
    KivVar path(dir.file("junk.stl").c_str());
    testing::internal::CaptureStderr();
    const long status = Kiv3DFileOperation().Load(&mesh, path, true, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mesh.NumTriangles(), 1);
    EXPECT_EQ(log, "io error: bad format (3).\nio error: bad format (4). (20001 times)\n");
}

// A gigabyte of zeros, or a header behind more lines than any header has,
// is refused without reading on (the big file is sparse, so a reader that
// went through it would show here as a long run).
TEST(HostileInput, CloudHeadersThatAreNoHeadersAreRefusedAtOnce)
{
    kivtest::TempDir dir;
    const std::string head = "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 1\nHEIGHT 1\n"
                             "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 1\nDATA ascii\n1 2 3\n";
    std::string manyComments;
    for (int i = 0; i < 17; ++i)
        manyComments += "# note\n";
    kivtest::writeFileBytes(dir.file("few.pcd"), "# one note\n# and another\n" + head);
    kivtest::writeFileBytes(dir.file("many.pcd"), manyComments + head);
    for (const char* name : {"zeros.pcd", "zeros.kpt", "zeros.ktmt"}) {
        kivtest::writeFileBytes(dir.file(name), "");
        ASSERT_EQ(::truncate(dir.file(name).c_str(), off_t(1) << 30), 0);
    }
    struct Case {
        const char* name;
        bool loads;
    };
    for (const Case& c : {Case{"few.pcd", true}, Case{"many.pcd", false}, Case{"zeros.pcd", false},
                          Case{"zeros.kpt", false}}) {
        KivPointCloud cloud;
        KivVar path(dir.file(c.name).c_str());
        EXPECT_EQ(Kiv3DFileOperation().Load(&cloud, path, false, false) == 0, c.loads) << c.name;
    }
    KivTriangleMesh mesh;
    KivVar meshPath(dir.file("zeros.ktmt").c_str());
    EXPECT_NE(Kiv3DFileOperation().Load(&mesh, meshPath, false, false), 0);
    KivRangeImage image;
    KivVar rangePath(dir.file("zeros.pcd").c_str());
    EXPECT_NE(Kiv3DFileOperation().Load(&image, rangePath, false), 0);
}

namespace {

// The descriptors of this process, each with what it is open on, but for
// the logger's, whose writer opens, rotates and closes its log and lock
// files in the log's folder at any time, and the listing's own.
std::map<int, std::string> openDescriptors()
{
    static const std::filesystem::path logFolder =
        std::filesystem::weakly_canonical(std::filesystem::path(KIVNS::KivFastLoggerPrivate::LogFilePath()))
            .parent_path();
    static const std::filesystem::path listing = "/proc/" + std::to_string(::getpid()) + "/fd";
    std::map<int, std::string> open;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        // Closed meanwhile, the logger's, or the listing's.
        if (error || target.parent_path() == logFolder || target == listing)
            continue;
        open[std::stoi(entry.path().filename().string())] = target.string();
    }
    return open;
}

// What is open now and was not in before, one descriptor a line.
std::string openedSince(const std::map<int, std::string>& before)
{
    std::string opened;
    for (const auto& [fd, target] : openDescriptors()) {
        const auto was = before.find(fd);
        if (was == before.end() || was->second != target)
            opened += std::to_string(fd) + " -> " + target + "\n";
    }
    return opened;
}

// ThreadSanitizer keeps shadow memory for every byte the program touches, so
// under it the resident size tells nothing of what a reader keeps.
#if defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeIsTheReaders = false;
#else
constexpr bool kResidentSizeIsTheReaders = true;
#endif

// Starts the peak resident size (VmHWM) again from the present one.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A size of this process, in bytes.
size_t statusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::strlen(field))) * 1024;
    }
    return 0;
}

// A range image saved in the given format, cut to `percent` of its bytes.
std::string cutRangeFile(const kivtest::TempDir& dir, const std::string& suffix, int percent)
{
    KivRangeImage image;
    image.Mat() = cv::Mat(100, 100, CV_8U);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c)
            image.Mat().at<uchar>(r, c) = static_cast<uchar>(1 + (r * 7 + c * 13) % 250);
    image.SetInfo(1.0, 0.0, 1.0, 0.0, 1.0, 0.0);
    const std::string whole = dir.file("whole." + suffix);
    KivVar path(whole.c_str());
    EXPECT_EQ(Kiv3DFileOperation().Save(image, path, false, 0), 0) << suffix;
    const std::string bytes = kivtest::readFileBytes(whole);
    return bytes.substr(0, bytes.size() * static_cast<size_t>(percent) / 100);
}

const kivtest::JpegCoding kArithmetic{true};
const kivtest::JpegCoding kArithmeticProgressive{true, true};

} // namespace

// Bad files of every kind, taken by every reader: none leaves a descriptor
// open, on the file it was given or on anything else.
TEST(HostileInput, BadFilesLeaveNoDescriptorOpen)
{
    kivtest::TempDir dir;
    const std::string tiff = cutRangeFile(dir, "tif", 100);
    const struct {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"words", "not a file of this kind\n"},
        {"tiff head only", tiff.substr(0, 8)},
        {"tiff cut in half", tiff.substr(0, tiff.size() / 2)},
        {"tiff without its last byte", tiff.substr(0, tiff.size() - 1)},
    };
    const std::vector<Entry> entries = everyEntry();
    const std::map<int, std::string> before = openDescriptors();
    for (size_t e = 0; e < entries.size(); ++e) {
        for (const auto& b : bad) {
            const std::string file = dir.file(std::to_string(e) + "-" + b.name + "." + entries[e].suffix);
            kivtest::writeFileBytes(file, b.bytes);
            KivVar path(file.c_str());
            EXPECT_FALSE(entries[e].load(path)) << file;
            EXPECT_EQ(openedSince(before), "") << file;
        }
    }
}

// A picture cut short is refused, not completed by its decoder: status
// 30603103, the image left empty. A JPEG given back its end marker still
// lacks the rest of its coded data. An arithmetic decoder reads on past it
// with zero bits, as it does in a whole scan whose last blocks are alike:
// there the cut shows where a restart marker or a progressive scan is
// missing.
TEST(HostileInput, CutPicturesAreRefused)
{
    kivtest::TempDir dir;
    const std::string jpegEnd = "\xFF\xD9";
    cv::Mat grey(100, 100, CV_8UC1);
    cv::Mat colour(100, 100, CV_8UC3);
    cv::randu(grey, 0, 256);
    cv::randu(colour, 0, 256);
    struct Coded {
        const char* name;
        std::string bytes;
    };
    const kivtest::JpegCoding restarts{true, false, false, false, 1};
    const kivtest::JpegCoding progressiveRestarts{true, true, false, false, 1};
    const Coded arithmetic[] = {
        {"arithmetic grey, restart markers", kivtest::codecJpeg(grey, restarts)},
        {"arithmetic colour, restart markers", kivtest::codecJpeg(colour, restarts)},
        {"arithmetic progressive grey", kivtest::codecJpeg(grey, kArithmeticProgressive)},
        {"arithmetic progressive colour", kivtest::codecJpeg(colour, kArithmeticProgressive)},
        {"arithmetic progressive grey, restart markers", kivtest::codecJpeg(grey, progressiveRestarts)},
        {"arithmetic progressive colour, restart markers", kivtest::codecJpeg(colour, progressiveRestarts)},
    };
    const struct {
        const char* suffix;
        int percent;
        std::string tail;
        // A stream to cut, else the range image saved in the suffix's format.
        const Coded* coded = nullptr;
    } cases[] = {
        {"jpg", 10, ""}, {"jpg", 50, ""}, {"jpg", 90, ""}, {"jpg", 99, ""},
        {"png", 10, ""}, {"png", 50, ""}, {"png", 90, ""}, {"png", 99, ""},
        {"bmp", 10, ""}, {"bmp", 50, ""}, {"bmp", 90, ""}, {"bmp", 99, ""},
        {"jpg", 50, jpegEnd}, {"jpg", 90, jpegEnd},
        {"jpg", 50, jpegEnd, &arithmetic[0]}, {"jpg", 90, jpegEnd, &arithmetic[0]},
        {"jpg", 50, jpegEnd, &arithmetic[1]}, {"jpg", 90, jpegEnd, &arithmetic[1]},
        {"jpg", 50, jpegEnd, &arithmetic[2]}, {"jpg", 50, jpegEnd, &arithmetic[3]},
        {"jpg", 50, jpegEnd, &arithmetic[4]}, {"jpg", 90, jpegEnd, &arithmetic[4]},
        {"jpg", 50, jpegEnd, &arithmetic[5]}, {"jpg", 90, jpegEnd, &arithmetic[5]},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file("cut." + std::string(c.suffix));
        const std::string cut = c.coded ? c.coded->bytes.substr(0, c.coded->bytes.size() * size_t(c.percent) / 100)
                                        : cutRangeFile(dir, c.suffix, c.percent);
        kivtest::writeFileBytes(file, cut + c.tail);
        KivRangeImage image;
        KivVar path(file.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(Kiv3DFileOperation().Load(&image, path, false), 30603103)
            << (c.coded ? c.coded->name : c.suffix) << " " << c.percent << (c.tail.empty() ? "" : " with its end marker");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(image.Height(), 0);
    }
    // The whole pictures load.
    for (const char* suffix : {"jpg", "png", "bmp"}) {
        KivRangeImage image;
        KivVar path(dir.file("whole." + std::string(suffix)).c_str());
        EXPECT_EQ(Kiv3DFileOperation().Load(&image, path, false), 0) << suffix;
        EXPECT_EQ(image.Height(), 100);
    }
    for (const auto& a : arithmetic) {
        const std::string file = dir.file("whole arithmetic.jpg");
        kivtest::writeFileBytes(file, a.bytes);
        KivRangeImage image;
        KivVar path(file.c_str());
        EXPECT_EQ(Kiv3DFileOperation().Load(&image, path, false), 0) << a.name;
        EXPECT_EQ(image.Height(), 100) << a.name;
    }
}

namespace {

cv::Mat noisePicture(int type)
{
    cv::Mat noise(400, 400, type);
    cv::randu(noise, 1, 256);
    return noise;
}

// A JPEG of noise, which no coder packs into few bytes: about 100 kB.
std::string noiseJpeg(const kivtest::TempDir& dir)
{
    KivRangeImage image;
    image.Mat() = noisePicture(CV_8UC1);
    const std::string file = dir.file("noise.jpg");
    KivVar path(file.c_str());
    EXPECT_EQ(Kiv3DFileOperation().Save(image, path, false, 0), 0);
    return kivtest::readFileBytes(file);
}

} // namespace

// A picture header that declares far more pixels than its file holds is
// refused before the decoder allocates them. The first row is a fuzzer's
// find: 50 bytes declaring 8232 x 65756 colour pixels. A JPEG is held to
// what its coded data can fill: a sequential Huffman-coded scan spends two
// bits on a block at the least, so such a frame is refused before anything
// is allocated. Arithmetic coding has no such floor (a flat frame of
// 4000 x 3000 takes about 130 bytes): only the pixel cap of 2^30 bounds it.
TEST(HostileInput, PicturesDeclaringMorePixelsThanTheirBytesAreRefused)
{
    kivtest::TempDir dir;
    const std::string noise = noiseJpeg(dir);
    ASSERT_GT(noise.size(), 60000u);
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    std::string bmpInfo = "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(20000) + le32(20000);
    bmpInfo += std::string("\x01\x00\x18\x00", 4) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"found.bmp", std::string("\102\115\206\000\000\000\000\000\000\000\071\000\000\007\100\000\000\006\050\040\000\000\334\000\001"
                                  "\000\000\000\030\000\000\000\000\000\001\000\030\000\000\000\000\000\000\107\102\105\004\006\060\000",
                                  50)},
        {"header.bmp", bmpInfo},
        {"frame of 30000 x 30000.jpg", kivtest::withFrameSize(noise, 30000, 30000)},
        {"frame of 12000 x 12000.jpg", kivtest::withFrameSize(noise, 12000, 12000)},
        {"arithmetic frame of 40000 x 30000.jpg",
         kivtest::withFrameSize(kivtest::codecJpeg(noisePicture(CV_8UC1), kArithmetic), 40000, 30000)},
        {"arithmetic progressive frame of 40000 x 30000.jpg",
         kivtest::withFrameSize(kivtest::codecJpeg(noisePicture(CV_8UC1), kArithmeticProgressive), 40000, 30000)},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file(c.name);
        kivtest::writeFileBytes(file, c.bytes);
        KivRangeImage image;
        KivVar path(file.c_str());
        const size_t before = statusBytes("VmRSS:");
        resetPeak();
        EXPECT_EQ(Kiv3DFileOperation().Load(&image, path, false), 30603103) << c.name;
        if (kResidentSizeIsTheReaders) {
            EXPECT_LT(statusBytes("VmHWM:"), before + (size_t(64) << 20)) << c.name;
        }
        EXPECT_EQ(image.Height(), 0) << c.name;
    }
}

// Sample rows without a number are no sample rows: 30603103, the image as
// it was. The large file is sparse: a reader that went through it would
// show as a long run.
TEST(HostileInput, PlainCsvWithoutNumbersIsRefused)
{
    kivtest::TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        off_t size;
    } cases[] = {
        {"letters", "abc\n", 0},
        {"one zero byte", std::string(1, '\0'), 0},
        {"zero bytes", std::string(100, '\0'), 0},
        {"4 GiB of zero bytes", "", off_t(4) << 30},
        {"a row of words", "1,2\nx,y\n", 0},
        {"a zero byte in a row", std::string("1,2\n3,\0\n", 8), 0},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file(std::string(c.name) + ".csv");
        kivtest::writeFileBytes(file, c.bytes);
        if (c.size > 0) {
            ASSERT_EQ(::truncate(file.c_str(), c.size), 0);
        }
        KivRangeImage image;
        image.Mat() = cv::Mat(2, 2, CV_32F, cv::Scalar(7));
        KivVar path(file.c_str());
        EXPECT_EQ(Kiv3DFileOperation().Loadcsv(&image, path, CV_32F, 1, 1, 1), 30603103) << c.name;
        EXPECT_EQ(image.Height(), 2) << c.name;
    }
}

// An OBJ mesh file that is one long line costs no more memory than its
// mesh: a line that cannot be OBJ is refused where it shows, one the mesh
// reader has no use for is passed over, neither copied whole.
TEST(HostileInput, LongObjLinesCostNoMoreThanTheirMesh)
{
    kivtest::TempDir dir;
    const size_t n = size_t(32) << 20;
    const std::string mesh = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::string faceOfWords = "v 0 0 0\nf" + std::string(n, ' ');
    for (size_t i = 10; i < faceOfWords.size(); i += 2)
        faceOfWords[i] = 'x';
    const struct {
        const char* name;
        std::string bytes;
        off_t size;
        long status;
    } cases[] = {
        {"zero bytes", "", off_t(n), 30603103},
        {"x bytes", std::string(n, 'x'), 0, 30603103},
        {"a comment", "#" + std::string(n, 'c'), 0, 30603103},
        {"a comment before a mesh", "#" + std::string(n, 'c') + "\n" + mesh, 0, 0},
        {"a vertex line of blanks", "v 0 0 0" + std::string(n, ' ') + "\n" + mesh, 0, 30603103},
        {"a face of words", faceOfWords, 0, 30603103},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file(std::string(c.name) + ".obj");
        kivtest::writeFileBytes(file, c.bytes);
        if (c.size > 0) {
            ASSERT_EQ(::truncate(file.c_str(), c.size), 0);
        }
        KivTriangleMesh loaded;
        KivVar path(file.c_str());
        const size_t before = statusBytes("VmRSS:");
        resetPeak();
        EXPECT_EQ(Kiv3DFileOperation().Load(&loaded, path, false, false), c.status) << c.name;
        const size_t peak = statusBytes("VmHWM:");
        if (kResidentSizeIsTheReaders) {
            EXPECT_LT(peak, before + n / 2) << c.name;
        }
        EXPECT_EQ(loaded.NumTriangles(), c.status == 0 ? 1 : 0) << c.name;
    }
}

// An ascii PLY line, in the header or the body, costs no more than the
// words the header or the record asks of it, and a run of shape-record
// keywords without their data is refused before a shape is made: the peak
// memory of a load stays well below the file's size. A header is read
// through the map, so there the pages of the file count too, but no more.
TEST(HostileInput, LongPlyLinesAndBareKeywordsCostNoMoreThanTheirFile)
{
    kivtest::TempDir dir;
    const size_t n = size_t(32) << 20;
    std::string ones(n, ' ');
    for (size_t i = 0; i < n; i += 2)
        ones[i] = '1';
    const std::string head = "ply\nformat ascii 1.0\n";
    const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
    const std::string faces = "element face 1\nproperty list uchar int vertex_indices\n";
    std::string wide = head + "element vertex 2\n" + xyz;
    for (int k = 3; k < 70; ++k)
        wide += "property float p" + std::to_string(k) + "\n";
    std::string keywords;
    while (keywords.size() < n)
        keywords += "KIV_3D_POINT\n";
    enum class Kind { Cloud, Mesh, Shapes };
    const struct {
        const char* name;
        Kind kind;
        std::string bytes;
        long status;
        size_t limit;
    } cases[] = {
        {"mesh.ply, its vertices on one line", Kind::Mesh,
         head + "element vertex 3\n" + xyz + faces + "end_header\n" + ones + "\n3 0 1 2\n", 30603104, n / 2},
        {"cloud.ply, its vertices on one line", Kind::Cloud,
         head + "element vertex 3\n" + xyz + "end_header\n" + ones + "\n", 30603104, n / 2},
        {"cloud.ply, a header line of words", Kind::Cloud,
         head + "element vertex 1 " + ones + "\n" + xyz + "end_header\n0 0 0\n", 0, n + n / 2},
        {"cloud.ply, wide records on one line", Kind::Cloud, wide + "end_header\n" + ones + "\n", 30603104, n / 2},
        {"keywords.ksp", Kind::Shapes, keywords, 30603103, n / 2},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file(std::string(c.name).substr(0, std::string(c.name).find(',')));
        kivtest::writeFileBytes(file, c.bytes);
        KivVar path(file.c_str());
        const size_t before = statusBytes("VmRSS:");
        resetPeak();
        long status = -1;
        if (c.kind == Kind::Mesh) {
            KivTriangleMesh mesh;
            status = Kiv3DFileOperation().Load(&mesh, path, false, false);
        } else if (c.kind == Kind::Cloud) {
            KivPointCloud cloud;
            status = Kiv3DFileOperation().Load(&cloud, path, false, false);
        } else {
            Kiv3DShapeArray shapes;
            status = Kiv3DFileOperation().Load(&shapes, path);
            EXPECT_EQ(shapes.Length(), 0) << c.name;
        }
        EXPECT_EQ(status, c.status) << c.name;
        if (kResidentSizeIsTheReaders) {
            EXPECT_LT(statusBytes("VmHWM:"), before + c.limit) << c.name;
        }
    }
}

// What cannot be opened is told from what is damaged: the TIFF reader and
// the OBJ mesh reader give 30603102 for what is no regular file, TIFF
// 30603103 for files cut short.
TEST(HostileInput, UnopenedAndDamagedFilesGiveTheirCodes)
{
    kivtest::TempDir dir;
    const std::string tiff = cutRangeFile(dir, "tif", 100);
    ASSERT_EQ(::mkfifo(dir.file("fifo.tif").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder.tif").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo.obj").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder.obj").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("device.obj").c_str()), 0);
    kivtest::writeFileBytes(dir.file("empty.tif"), "");
    kivtest::writeFileBytes(dir.file("10.tif"), tiff.substr(0, tiff.size() / 10));
    kivtest::writeFileBytes(dir.file("50.tif"), tiff.substr(0, tiff.size() / 2));
    kivtest::writeFileBytes(dir.file("90.tif"), tiff.substr(0, tiff.size() * 9 / 10));
    const struct {
        const char* name;
        long status;
    } cases[] = {
        {"fifo.tif", 30603102}, {"folder.tif", 30603102}, {"empty.tif", 30603103}, {"10.tif", 30603103},
        {"50.tif", 30603103},   {"90.tif", 30603103},     {"fifo.obj", 30603102},  {"folder.obj", 30603102},
        {"device.obj", 30603102},
    };
    for (const auto& c : cases) {
        KivVar path(dir.file(c.name).c_str());
        if (std::string(c.name).find(".obj") != std::string::npos) {
            KivTriangleMesh mesh;
            EXPECT_EQ(Kiv3DFileOperation().Load(&mesh, path, true, true), c.status) << c.name;
            continue;
        }
        KivRangeImage image;
        EXPECT_EQ(Kiv3DFileOperation().Load(&image, path, false), c.status) << c.name;
        EXPECT_EQ(Kiv3DFileOperation().Loadtif(&image, nullptr, path, 1, 1, 1, 0, 0, 0, false), c.status) << c.name;
    }
}

// A DXF drawing costs about its size: its bytes and the shapes made of it,
// nothing kept per entity on the way. Entities without the point that
// places them (dxflib fills in zeros) make no shape, so nine bytes of
// "0/LINE" do not cost a shape each. The address sanitizer keeps freed
// memory back for a while, resident, which would hide what the reader
// holds; under it the test runs again in a child of this program with that
// kept small.
TEST(HostileInput, DxfDrawingsCostAboutTheirSize)
{
#if defined(__SANITIZE_ADDRESS__)
    if (std::getenv("KIV_SMALL_QUARANTINE") == nullptr) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const char* inherited = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> env = {"KIV_SMALL_QUARANTINE=1",
                                        std::string("ASAN_OPTIONS=") + (inherited != nullptr ? inherited : "")
                                            + ":quarantine_size_mb=1:thread_local_quarantine_size_kb=64"};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
                env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=HostileInput.DxfDrawingsCostAboutTheirSize";
        char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the measuring child failed";
        return;
    }
#endif
    kivtest::TempDir dir;
    const size_t n = size_t(8) << 20;
    std::string mixed = "  0\nSECTION\n  2\nENTITIES\n";
    for (long i = 0; mixed.size() < n; ++i) {
        // Coordinates at full precision, as CAD programs write them.
        const std::string x = std::to_string(i % 1000) + ".1234567890123";
        const std::string y = std::to_string(i / 1000) + ".9876543210987";
        const std::string head = "  5\n" + std::to_string(i + 256) + "\n330\n1F\n100\nAcDbEntity\n  8\n0\n";
        switch (i % 4) {
        case 0:
            mixed += "  0\nPOINT\n" + head + "100\nAcDbPoint\n 10\n" + x + "\n 20\n" + y + "\n 30\n0.0\n";
            break;
        case 1:
            mixed += "  0\nLINE\n" + head + "100\nAcDbLine\n 10\n" + x + "\n 20\n" + y + "\n 30\n0.0\n 11\n" + y
                   + "\n 21\n" + x + "\n 31\n1.0\n";
            break;
        case 2:
            mixed += "  0\nCIRCLE\n" + head + "100\nAcDbCircle\n 10\n" + x + "\n 20\n" + y + "\n 30\n0.0\n 40\n2.5\n";
            break;
        default:
            mixed += "  0\nLWPOLYLINE\n" + head + "100\nAcDbPolyline\n 90\n3\n 70\n1\n 10\n" + x + "\n 20\n" + y
                   + "\n 10\n" + y + "\n 20\n" + x + "\n 10\n0\n 20\n0\n";
        }
    }
    std::string lines = "  0\nSECTION\n  2\nENTITIES\n";
    while (lines.size() < n)
        lines += "  0\nLINE\n";
    const struct {
        const char* name;
        std::string bytes;
        long status;
    } cases[] = {
        {"mixed entities", mixed + "  0\nENDSEC\n  0\nEOF\n", 0},
        {"lines without coordinates", lines + "  0\nENDSEC\n  0\nEOF\n", 30603107},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file(std::string(c.name) + ".dxf");
        kivtest::writeFileBytes(file, c.bytes);
        Kiv3DShapeArray shapes;
        KivVar path(file.c_str());
        const size_t before = statusBytes("VmRSS:");
        resetPeak();
        EXPECT_EQ(Kiv3DFileOperation().Load(&shapes, path), c.status) << c.name;
        const size_t peak = statusBytes("VmHWM:");
        if (kResidentSizeIsTheReaders) {
            EXPECT_LT(peak, before + 3 * c.bytes.size()) << c.name;
        }
    }
}
