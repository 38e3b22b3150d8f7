// Input that is not a regular file, or that is built to make a reader work
// or log without end: every reader refuses it at once with its status.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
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
