/*
 * Drives one file reader with raw fuzz bytes and aborts the process when the result breaks a rule,
 * which the fuzzer records as a crash. runReader writes the bytes to a scratch file whose suffix
 * comes from rowOf, loads it into the object that suits the reader, and hands that object to a
 * check function. A refused file is a normal outcome: its status is simply returned. The scratch
 * folder and file names are shared by all calls in the process, so calls must not overlap.
 */
#include "FuzzReaders.h"

#include "Kiv3DFileOperation.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace KIVNS;

namespace kivfuzz {

namespace {

// One scratch folder per process, removed at exit.
struct Scratch {
    std::string dir;
    Scratch()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kivfuzz-XXXXXX";
        // mkdtemp overwrites the X's in place with the name it made, so it needs a writable
        // buffer; `dir` is set only on success.
        if (::mkdtemp(&pattern[0]) != nullptr)
            dir = pattern;
    }
    ~Scratch()
    {
        // rmdir removes only an empty folder, which is why runReader deletes its files. An abort
        // skips this destructor, so the folder and the failing input stay on disk.
        if (!dir.empty())
            ::rmdir(dir.c_str());
    }
};

// The same suffix gives the same path each time, and trunc discards the earlier content. The
// stream closes on return, so the bytes are written out before a reader opens the file.
std::string writeInput(const char* suffix, const uint8_t* data, size_t size)
{
    static Scratch scratch;
    const std::string file = scratch.dir + "/input." + suffix;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

// Anything a reader accepts must be safe to use: indices inside the vertices.
void checkMesh(const KivTriangleMesh& mesh)
{
    if (mesh.Triangles().Length() % 3 != 0)
        std::abort();
    const int vertices = mesh.NumVertices();
    const int triangles = mesh.NumTriangles();
    // Normals and colours are optional: an empty array passes, otherwise there must be exactly one
    // entry per vertex or triangle.
    if (mesh.VertexNormals().Length() != 0 && mesh.VertexNormals().Length() != vertices)
        std::abort();
    if (mesh.VertexColors().Length() != 0 && mesh.VertexColors().Length() != vertices)
        std::abort();
    if (mesh.TriangleNormals().Length() != 0 && mesh.TriangleNormals().Length() != triangles)
        std::abort();
    if (mesh.TriangleColors().Length() != 0 && mesh.TriangleColors().Length() != triangles)
        std::abort();
    // With 4 vertices the valid indices are 0 to 3, so an index of 4 aborts; a mesh without
    // vertices may hold no indices.
    for (int i = 0; i < mesh.Triangles().Length(); ++i) {
        if (mesh.Triangles()[i] < 0 || mesh.Triangles()[i] >= mesh.NumVertices())
            std::abort();
    }
}

void checkCloud(const KivPointCloud& cloud)
{
    if (cloud.Colors().Length() != 0 && cloud.Colors().Length() != cloud.Length())
        std::abort();
    if (cloud.Normals().Length() != 0 && cloud.Normals().Length() != cloud.Length())
        std::abort();
}

// An accepted range image has one channel of a known depth, and colours,
// if any, of its own size.
void checkRangeImage(const KivRangeImage& image)
{
    const cv::Mat& m = image.Mat();
    // CV_64F is depth 6, so a depth of 7 aborts. An empty image passes.
    if (!m.empty() && (m.channels() != 1 || m.depth() > CV_64F || m.dims != 2))
        std::abort();
    const cv::Mat& c = image.ColorMat();
    if (!c.empty() && (c.rows != image.Height() || c.cols != image.Width()))
        std::abort();
}

// The suffix that reaches each reader, and its name.
struct ReaderRow {
    const char* suffix;
    const char* name;
};

// Readers may share a suffix, as Pcd and RangePcd do; the type of object passed to Load then tells
// them apart, and the name keeps their targets distinct.
ReaderRow rowOf(Reader reader)
{
    switch (reader) {
    case Reader::Pcd:
        return {"pcd", "pcd"};
    case Reader::Kpt:
        return {"kpt", "kpt"};
    case Reader::Ktmt:
        return {"ktmt", "ktmt"};
    case Reader::PointText:
        return {"xyz", "point_text"};
    case Reader::ShapeRecords:
        return {"ksp", "shape_records"};
    case Reader::PlyCloud:
        return {"ply", "ply_cloud"};
    case Reader::PlyMesh:
        return {"ply", "ply_mesh"};
    case Reader::StlMesh:
        return {"stl", "stl_mesh"};
    case Reader::OffMesh:
        return {"off", "off_mesh"};
    case Reader::ObjCloud:
        return {"obj", "obj_cloud"};
    case Reader::ObjMesh:
        return {"obj", "obj_mesh"};
    case Reader::RangeCsv:
        return {"csv", "range_csv"};
    case Reader::RangeCsvPlain:
        return {"csv", "range_csv_plain"};
    case Reader::RangeTiff:
        return {"tif", "range_tiff"};
    case Reader::RangeSrt:
        return {"srt", "range_srt"};
    case Reader::RangeMri:
        return {"mri", "range_mri"};
    case Reader::RangeEcd:
        return {"ecd", "range_ecd"};
    case Reader::RangePcd:
        return {"pcd", "range_pcd"};
    case Reader::Dxf:
        return {"dxf", "dxf"};
    case Reader::Iges:
        return {"igs", "iges"};
    case Reader::RangeJxr:
        return {"jxr", "range_jxr"};
    case Reader::RangePng:
        return {"png", "range_png"};
    case Reader::RangeJpg:
        return {"jpg", "range_jpg"};
    case Reader::RangeBmp:
        return {"bmp", "range_bmp"};
    }
    // Reached only by a value outside the enum, as each enumerator has its case.
    return {"", ""};
}

} // namespace

const char* readerName(Reader reader)
{
    return rowOf(reader).name;
}

long runReader(Reader reader, const uint8_t* data, size_t size)
{
    const std::string file = writeInput(rowOf(reader).suffix, data, size);
    KivVar path(file.c_str());
    Kiv3DFileOperation op;
    long status = 0;
    switch (reader) {
    case Reader::Ktmt:
    case Reader::PlyMesh:
    case Reader::StlMesh:
    case Reader::OffMesh:
    case Reader::ObjMesh: {
        KivTriangleMesh mesh;
        status = op.Load(&mesh, path, true, true);
        // Checked whatever the status, so even a refused file must leave a consistent mesh.
        checkMesh(mesh);
        break;
    }
    case Reader::RangeCsv:
    case Reader::RangeSrt:
    case Reader::RangeMri:
    case Reader::RangeEcd:
    case Reader::RangePcd:
    case Reader::RangeJxr:
    case Reader::RangePng:
    case Reader::RangeJpg:
    case Reader::RangeBmp:
    case Reader::RangeTiff: {
        KivRangeImage image;
        status = reader == Reader::RangeEcd ? op.Load(&image, path, 0.0, 0.0, 1.0) : op.Load(&image, path, true);
        // A refused range image must come back without rows.
        if (status != 0 && image.Height() != 0)
            std::abort();
        checkRangeImage(image);
        if (reader == Reader::RangeTiff) {
            // Both decode the file alike; only the full load also fits and
            // checks the X and Y resolution of a point image, so it may refuse
            // what the plain load takes, never the other way round, and what
            // both take has the same heights.
            KivRangeImage plain;
            const long plainStatus = op.Loadtif(&plain, nullptr, path, 1, 1, 1, 0, 0, 0, false);
            // If the plain load fails, the full load must fail with the same status. A plain
            // status of 0 with a failing full load passes.
            if (plainStatus != 0 && plainStatus != status)
                std::abort();
            checkRangeImage(plain);
            // Mat::size() gives columns and rows, so this compares dimensions, not the height
            // values.
            if (status == 0 && plainStatus == 0 && plain.Mat().size() != image.Mat().size())
                std::abort();
            int bits = 0;
            int samples = 0;
            // Run on the same bytes just to exercise the header reader; its results are not
            // checked.
            op.read_tiff_head(path, &bits, &samples);
        }
        break;
    }
    case Reader::RangeCsvPlain: {
        // The first byte picks the depth; the rest is the file.
        const int depth = size > 0 ? data[0] % 7 : 0;
        // Replaces the input.csv written above, so the one remove at the end covers both. For 10
        // bytes starting with 9, depth is 9 % 7 = 2 (CV_16U) and the file holds the other 9. Empty
        // input gives depth 0 and an empty file.
        const std::string rest = writeInput("csv", size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
        KivVar restPath(rest.c_str());
        KivRangeImage image;
        status = op.Loadcsv(&image, restPath, depth, 1, 1, 1);
        if (status == 0 && image.Mat().depth() != depth)
            std::abort();
        checkRangeImage(image);
        break;
    }
    case Reader::ShapeRecords: {
        Kiv3DShapeArray shapes;
        status = op.Load(&shapes, path);
        if (status != 0 && shapes.Length() != 0)
            std::abort();
        break;
    }
    case Reader::Dxf:
    case Reader::Iges: {
        // What is read must save again.
        Kiv3DShapeArray shapes;
        status = op.Load(&shapes, path);
        if (status == 0) {
            // Size 0 makes an empty file, input.copy.dxf or input.copy.igs, for Save to write to;
            // its name differs from the input's, but the extension is the same.
            const std::string copy = writeInput(reader == Reader::Dxf ? "copy.dxf" : "copy.igs", data, 0);
            KivVar copyPath(copy.c_str());
            const long saved = op.Save(shapes, copyPath);
            // Save may also answer with this one status; any other failure aborts.
            if (saved != 0 && saved != 30603107)
                std::abort();
            std::remove(copy.c_str());
        }
        break;
    }
    // Takes the point cloud readers: Pcd, Kpt, PointText, PlyCloud and ObjCloud. A new enumerator
    // lands here too unless it gets its own case.
    default: {
        KivPointCloud cloud;
        status = op.Load(&cloud, path, true, true);
        checkCloud(cloud);
        break;
    }
    }
    std::remove(file.c_str());
    return status;
}

} // namespace kivfuzz
