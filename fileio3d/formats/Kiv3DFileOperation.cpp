#include "Kiv3DFileOperation.h"

#include "FileOperationImpl.h"
#include "FormatTable.h"
#include "KivFastLoggerPrivate.h"
#include "PathText.h"
#include "StatusCodes.h"

#include <string>

using namespace kiv3dio;

namespace KIVNS {

namespace {

const char kModule[] = "Kiv3DFileOperation";

// Start and end records of one exported call.
class CallLog {
public:
    CallLog(const char* function, int startLine, int endLine) : m_function(function), m_endLine(endLine)
    {
        m_log.Log("start", kModule, m_function, startLine);
    }
    void end() { m_log.Log("end", kModule, m_function, m_endLine); }

private:
    KivFastLoggerPrivate m_log;
    const char* m_function;
    int m_endLine;
};

// The path as wide text: narrow text is UTF-8, anything but text is empty.
// Narrow text that is not UTF-8 is empty too: a prefix of it could name
// another file.
bool widePath(const KivVar& path, std::wstring& out)
{
    switch (path.ValType()) {
    case KIV_VAR_STRING: {
        bool complete = false;
        out = wideFromUtf8(path.S(), &complete);
        if (!complete)
            out.clear();
        return true;
    }
    case KIV_VAR_WSTRING:
        out = path.WS();
        return true;
    default:
        out.clear();
        return false;
    }
}

bool compressionAccepted(int compression)
{
    return compression == 1 || compression == 2;
}

} // namespace

Kiv3DFileOperation::Kiv3DFileOperation() = default;
Kiv3DFileOperation::~Kiv3DFileOperation() = default;
Kiv3DFileOperation& Kiv3DFileOperation::operator=(const Kiv3DFileOperation&) = default;

long Kiv3DFileOperation::Load(Kiv3DShapeArray* shapes, KivVar& path)
{
    CallLog log("Load", 1191, 1821);
    if (shapes == nullptr)
        return ArgumentOutOfRange;
    std::wstring wide;
    widePath(path, wide);
    // Emptied before the suffix is looked at: an unsupported file leaves it empty.
    shapes->Clear();
    FileOperationImpl work;
    const ShapeFormat* format = findShapeFormat(suffixOf(wide));
    if (format == nullptr || format->read == nullptr) {
        log.end();
        return UnsupportedSuffix;
    }
    const ShapeResult r = format->read(work, *shapes, wide);
    if (r.endRecord)
        log.end();
    return r.status;
}

long Kiv3DFileOperation::Save(Kiv3DShapeArray& shapes, KivVar& path)
{
    CallLog log("Save", 1827, 2164);
    std::wstring wide;
    if (!widePath(path, wide) || shapes.Length() == 0)
        return UnsupportedSuffix;
    FileOperationImpl work;
    const ShapeFormat* format = findShapeFormat(suffixOf(wide));
    if (format == nullptr || format->write == nullptr) {
        log.end();
        return UnsupportedSuffix;
    }
    const ShapeResult r = format->write(work, shapes, wide);
    if (r.endRecord)
        log.end();
    return r.status;
}

long Kiv3DFileOperation::Load(KivPointCloud* cloud, KivVar& path, bool withNormals, bool withColors)
{
    CallLog log("Load", 588, 657);
    if (cloud == nullptr)
        return NothingToWrite;
    cloud->Clear();
    std::wstring wide;
    widePath(path, wide);
    CloudBuffers buffers;
    FileOperationImpl work;
    const CloudFormat* format = findCloudFormat(suffixOf(wide));
    long status = UnsupportedSuffix;
    if (format != nullptr && format->read != nullptr) {
        status = format->read(work, buffers, wide, withNormals, withColors);
        if (status == Ok) {
            const int n = buffers.points.Length();
            KivColorArray colors;
            KivVector3dArray normals;
            if (withColors && buffers.colors.Length() == n)
                colors = std::move(buffers.colors);
            if (withNormals && buffers.normals.Length() == n)
                normals = std::move(buffers.normals);
            *cloud = KivPointCloud(std::move(buffers.points), std::move(colors), std::move(normals));
        }
    }
    log.end();
    return status;
}

long Kiv3DFileOperation::Save(KivPointCloud& cloud, KivVar& path, bool withNormals, bool withColors,
                              int compression)
{
    CallLog log("Save", 663, 727);
    if (cloud.Length() <= 0)
        return NothingToWrite;
    // Writers only read the arrays, so they get the cloud's own.
    const CloudSource source{cloud.Points(), cloud.Normals(), cloud.Colors()};
    const bool normals = withNormals && cloud.IsValidNormal();
    const bool colors = withColors && cloud.IsValidColor();
    FileOperationImpl work;
    std::wstring wide;
    widePath(path, wide);
    const CloudFormat* format = findCloudFormat(suffixOf(wide));
    long status = UnsupportedSuffix;
    if (format != nullptr && format->write != nullptr) {
        if (format->takesCompression && !compressionAccepted(compression))
            return CompressionRefused;
        status = format->write(work, source, wide, normals, colors, compression);
    }
    log.end();
    return status;
}

long Kiv3DFileOperation::Load(KivTriangleMesh* mesh, KivVar& path, bool withNormals, bool withColors)
{
    CallLog log("Load", 405, 503);
    if (mesh == nullptr)
        return NothingToWrite;
    mesh->Clear();
    std::wstring wide;
    widePath(path, wide);
    MeshBuffers b;
    FileOperationImpl work;
    const MeshFormat* format = findMeshFormat(suffixOf(wide));
    long status = UnsupportedSuffix;
    if (format != nullptr && format->read != nullptr) {
        status = format->read(work, b, wide, withNormals, withColors);
        if (status == Ok) {
            // Optional groups reach the mesh only when asked for.
            if (!withColors) {
                b.vertexColors.Clear();
                b.triangleColors.Clear();
            }
            if (!withNormals) {
                b.vertexNormals.Clear();
                b.triangleNormals.Clear();
            }
            *mesh = KivTriangleMesh(std::move(b.vertices), std::move(b.triangles), std::move(b.vertexColors),
                                    std::move(b.triangleColors), std::move(b.vertexNormals),
                                    std::move(b.triangleNormals));
        }
    }
    log.end();
    return status;
}

long Kiv3DFileOperation::Save(KivTriangleMesh& mesh, KivVar& path, bool withNormals, bool withColors,
                              int compression)
{
    CallLog log("Save", 509, 581);
    std::wstring wide;
    widePath(path, wide);
    MeshGroups groups;
    groups.vertexNormals = withNormals && mesh.IsValidVertexNormal();
    groups.vertexColors = withColors && mesh.IsValidVertexColor();
    groups.triangleNormals = withNormals && mesh.IsValidTriangleNormal();
    groups.triangleColors = withColors && mesh.IsValidTriangleColor();
    if (mesh.NumVertices() == 0)
        return NothingToWrite;
    const MeshSource source{mesh.Vertices(),  mesh.VertexNormals(),   mesh.VertexColors(),
                            mesh.Triangles(), mesh.TriangleNormals(), mesh.TriangleColors()};
    FileOperationImpl work;
    const MeshFormat* format = findMeshFormat(suffixOf(wide));
    long status = UnsupportedSuffix;
    if (format != nullptr && format->write != nullptr) {
        if (format->takesCompression && !compressionAccepted(compression))
            return CompressionRefused;
        status = format->write(work, source, wide, groups, compression);
    }
    log.end();
    return status;
}

} // namespace KIVNS
