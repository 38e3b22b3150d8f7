/*
 * Loads and saves shape arrays, point clouds, triangle meshes and range images by choosing a
 * reader or writer from the suffix of the path. A call turns the path into wide text, checks its
 * arguments, looks the suffix up in a format table and hands over to the entry's read or write
 * function, together with a FileOperationImpl local to the call. Clouds, meshes and range table
 * formats are read into local buffers, which reach the caller's object only when the status is Ok.
 * A call log writes the start record at once, while the end record is written by hand, so several
 * early returns leave none.
 */
#include "Kiv3DFileOperation.h"

#include "FileOperationImpl.h"
#include "FormatTable.h"
#include "KivFastLoggerPrivate.h"
#include "PathText.h"
#include "RangeCsvFormat.h"
#include "RangeEcdFormat.h"
#include "RangeTiffFormat.h"
#include "TiffStrips.h"
#include "StatusCodes.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace kiv3dio;

namespace KIVNS {

namespace {

const char kModule[] = "Kiv3DFileOperation";

// Start and end records of one exported call.
class CallLog {
public:
    // Keeps the function pointer without copying the text, so it must outlive the log; the callers
    // pass string literals. There is no destructor that logs: an exit has an end record only if it
    // calls end() or endAt().
    CallLog(const char* function, int startLine, int endLine) : m_function(function), m_endLine(endLine)
    {
        m_log.Log("start", kModule, m_function, startLine);
    }
    void end() { m_log.Log("end", kModule, m_function, m_endLine); }
    // The end record of an exit with a line of its own.
    static void endAt(CallLog& log, int line) { log.m_log.Log("end", kModule, log.m_function, line); }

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
    // The result tells only whether the value was text. Broken UTF-8 gives true with an empty
    // path, so callers that ignore the result treat it like a value that is no text: both go on to
    // the suffix check with an empty path.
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

// Asked only for formats whose table entry sets takesCompression; for the others the value goes to
// the writer unchecked.
bool compressionAccepted(int compression)
{
    return compression == 1 || compression == 2;
}

// The value P0 to P3 take when a file carries no model parameters.
double parameterMarker()
{
    // The memcpy takes over the bit pattern as it stands. A cast would turn the integer into the
    // double of the same numeric value, which has different bits.
    const uint64_t bits = 0x00000001FFFFF37EULL;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Filled in before a reader runs, so parameters that the reader does not set still hold the marker
// afterwards. The other fields keep the defaults of RangeHeader.
RangeHeader defaultRangeHeader()
{
    RangeHeader h;
    for (double& p : h.parameters)
        p = parameterMarker();
    return h;
}

// Compares the exact spelling, so a mixed form such as "Tif" does not match.
bool isTiffSuffix(const std::wstring& suffix)
{
    return suffix == L"tif" || suffix == L"TIF" || suffix == L"tiff" || suffix == L"TIFF";
}

// Lower case only: "PNG" or "jpeg" is no picture here and goes on to the range format table
// instead.
bool isPictureSuffix(const std::wstring& suffix)
{
    return suffix == L"png" || suffix == L"jpg" || suffix == L"bmp";
}

// Parameter values 0 to 5: P0 to P3, then the Z resolution and offset.
void setParameters(KivRangeImage& image, const double (&p)[4], double resolutionZ, double offsetZ)
{
    // The order of the appends is the index of the value: 0 to 3 for the parameters, 4 for the
    // resolution, 5 for the offset. Save asks for the parameters by the same indices 0 to 3.
    KivVarArray values;
    for (double v : p)
        values.Append(KivVar(v));
    values.Append(KivVar(resolutionZ));
    values.Append(KivVar(offsetZ));
    image.SetInfo(values);
}

// Colours of a picture of the image's size, row after row; anything else
// is left out.
void setColours(KivRangeImage& image, const cv::Mat& colours)
{
    // The comparison is with the size the image has now, so the loaders set its matrix before they
    // come here. For an image of 640 x 480, a picture of 320 x 240 is dropped without an error and
    // the load still succeeds.
    if (colours.empty() || colours.rows != image.Height() || colours.cols != image.Width() ||
        colours.depth() != CV_8U)
        return;
    // SetColorValue gets a bare data pointer and no row stride, so the rows must lie directly one
    // after another. A matrix with gaps between its rows, such as a cut-out of a larger one, is
    // cloned to close them.
    const cv::Mat packed = colours.isContinuous() ? colours : colours.clone();
    const int channels = packed.channels();
    // Values are written only once the colour storage has been sized. The last argument is the
    // index of the last row, not a count: 479 for 480 rows.
    if (image.SetColorSize(image.Width(), image.Height(), channels))
        image.SetColorValue(packed.data, 0, channels, 0, image.Height() - 1);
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
    // A table entry may support one direction only, so a known suffix without a read function is
    // refused like an unknown one.
    if (format == nullptr || format->read == nullptr) {
        log.end();
        return UnsupportedSuffix;
    }
    const ShapeResult r = format->read(work, *shapes, wide);
    // The reader decides through its result whether this exit gets an end record, whatever the
    // status is.
    if (r.endRecord)
        log.end();
    return r.status;
}

long Kiv3DFileOperation::Save(Kiv3DShapeArray& shapes, KivVar& path)
{
    CallLog log("Save", 1827, 2164);
    std::wstring wide;
    // An empty array and a path that is no text share one status, and both return before the
    // format lookup without an end record.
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
    // Cleared before the suffix is known, so an unsupported or unreadable file leaves the cloud
    // empty, not with its old points.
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
            // Taken before the points are moved out below. Colours and normals are kept only with
            // exactly one entry a point: with 1000 points and 999 colours the cloud is built
            // without colours, and the status stays Ok.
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
    // A group is written only if the caller asks for it and the cloud holds it in a valid state;
    // otherwise it is left out without an error.
    const bool normals = withNormals && cloud.IsValidNormal();
    const bool colors = withColors && cloud.IsValidColor();
    FileOperationImpl work;
    std::wstring wide;
    widePath(path, wide);
    const CloudFormat* format = findCloudFormat(suffixOf(wide));
    long status = UnsupportedSuffix;
    if (format != nullptr && format->write != nullptr) {
        // Refused before the writer runs, so no file is touched, and without an end record.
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
    // As with clouds, a failed load leaves the mesh empty.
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
                // The reader may fill groups that were not asked for, so they are emptied here
                // before the buffers are moved into the mesh.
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
    // Vertex and triangle groups are judged separately, so a mesh with valid vertex normals but no
    // valid triangle normals still saves the former.
    MeshGroups groups;
    groups.vertexNormals = withNormals && mesh.IsValidVertexNormal();
    groups.vertexColors = withColors && mesh.IsValidVertexColor();
    groups.triangleNormals = withNormals && mesh.IsValidTriangleNormal();
    groups.triangleColors = withColors && mesh.IsValidTriangleColor();
    // Only vertices are required; a mesh without triangles goes on to the writer.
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

// The three numbers are unnamed and have no effect: resolutions and offsets come from the header
// the reader fills.
long Kiv3DFileOperation::Load(KivRangeImage* image, KivVar& path, double, double, double)
{
    CallLog log("Load", 734, 804);
    if (image == nullptr)
        return ArgumentOutOfRange;
    std::wstring wide;
    widePath(path, wide);
    // This looks at the type the target image has before the load. An image of type 1 is refused
    // before the file is opened and stays unchanged.
    if (image->Type() == 1)
        return TypeRefused;
    FileOperationImpl work;
    long status = UnsupportedSuffix;
    if (suffixOf(wide) == L"ecd") {
        RangeBuffers buffers;
        buffers.header = defaultRangeHeader();
        status = readRangeImageEcd(work, buffers, wide, false);
        if (status == Ok) {
            // The samples are heights already: the file's Z resolution (1)
            // stays, so a later save does not scale them again.
            const RangeHeader& h = buffers.header;
            image->Mat() = buffers.samples;
            setParameters(*image, h.parameters, h.resolutionZ, h.offsetZ);
            image->SetType(0);
            image->SetInfo(h.resolutionZ, h.offsetZ, h.resolutionX, h.offsetX, h.resolutionY, h.offsetY);
        }
    }
    log.end();
    return status;
}

long Kiv3DFileOperation::Load(KivRangeImage* image, KivVar& path, bool withColors)
{
    CallLog log("Load", 873, 985);
    if (image == nullptr)
        return ArgumentOutOfRange;
    std::wstring wide;
    widePath(path, wide);
    const std::wstring suffix = suffixOf(wide);
    FileOperationImpl work;
    if (isPictureSuffix(suffix)) {
        const bool loaded = image->Load(wide.c_str(), 1.0, 0.0);
        image->SetType(0);
        // The size is checked before the result of the load, so an image left without pixels gives
        // BadContent, and PictureFailed is left for a failed load that still has a size.
        if (image->Height() == 0 || image->Width() == 0)
            return BadContent;
        CallLog::endAt(log, 909);
        return loaded ? Ok : PictureFailed;
    }
    const RangeFormat* format = findRangeFormat(suffix);
    if (format == nullptr || format->read == nullptr)
        return UnsupportedSuffix;
    RangeBuffers buffers;
    buffers.header = defaultRangeHeader();
    const long status = format->read(work, buffers, wide, withColors);
    const RangeHeader& h = buffers.header;
    // These formats take a shorter way: parameters, type and colours of the image stay as they
    // were, and no end record is written. With heightsOnly the resolutions and offsets stay too,
    // and only the matrix is replaced.
    if (format->setsOwnInfo) {
        if (status == Ok) {
            image->Mat() = buffers.samples;
            if (!buffers.heightsOnly)
                image->SetInfo(h.resolutionZ, h.offsetZ, h.resolutionX, h.offsetX, h.resolutionY, h.offsetY);
        }
        return status;
    }
    if (status != Ok) {
        log.end();
        return status;
    }
    // The cast folds two checks into one: a negative type becomes a huge number (-1 turns into
    // 4294967295), so only 0 and 1 pass. It comes before the first change to the image, which a
    // refused file therefore leaves intact.
    if (static_cast<unsigned>(h.type) > 1u)
        return TypeRefused;
    image->Mat() = buffers.samples;
    setParameters(*image, h.parameters, h.resolutionZ, h.offsetZ);
    image->SetType(h.type);
    image->SetInfo(h.resolutionZ, h.offsetZ, h.resolutionX, h.offsetX, h.resolutionY, h.offsetY);
    if (withColors)
        setColours(*image, buffers.colors);
    log.end();
    return Ok;
}

long Kiv3DFileOperation::Loadcsv(KivRangeImage* image, KivVar& path, int depth, double resolutionX,
                                 double resolutionY, double resolutionZ)
{
    CallLog log("Loadcsv", 811, 866);
    // Accepts depths 0 to 6; through the cast a negative depth is refused as well.
    if (static_cast<unsigned>(depth) > 6u || image == nullptr)
        return ArgumentOutOfRange;
    std::wstring wide;
    widePath(path, wide);
    if (image->Type() == 1)
        return TypeRefused;
    FileOperationImpl work;
    long status = UnsupportedSuffix;
    if (suffixOf(wide) == L"csv") {
        cv::Mat samples;
        status = readRangeImageCsvPlain(work, samples, wide, depth);
        if (status == Ok) {
            image->Mat() = samples;
            image->SetType(0);
            // Scale comes from the caller alone, with all three offsets set to 0. The parameter
            // values are not set here, unlike in Loadtif.
            image->SetInfo(resolutionZ, 0.0, resolutionX, 0.0, resolutionY, 0.0);
        }
    }
    log.end();
    return status;
}

long Kiv3DFileOperation::Loadtif(KivRangeImage* image, KivImage* colorImage, KivVar& path, double resolutionX,
                                 double resolutionY, double resolutionZ, double offsetX, double offsetY,
                                 double offsetZ, bool withColors)
{
    CallLog log("Loadtif", 992, 1060);
    if (image == nullptr)
        return ArgumentOutOfRange;
    std::wstring wide;
    widePath(path, wide);
    FileOperationImpl work;
    if (!isTiffSuffix(suffixOf(wide)))
        return UnsupportedSuffix;
    cv::Mat samples;
    const long status = readRangeImageTiffPlain(work, samples, wide);
    if (status == Ok) {
        image->Mat() = samples;
        // Only the parameter markers are used from these defaults; resolutions and offsets are the
        // caller's arguments.
        const RangeHeader defaults = defaultRangeHeader();
        setParameters(*image, defaults.parameters, resolutionZ, offsetZ);
        image->SetType(0);
        image->SetInfo(resolutionZ, offsetZ, resolutionX, offsetX, resolutionY, offsetY);
        // The colours come from the separate picture, not from the TIFF file, and are dropped if
        // its size or depth does not fit.
        if (withColors && colorImage != nullptr)
            setColours(*image, colorImage->Mat());
    }
    log.end();
    return status;
}

// Checks the image before the suffix, so an image with unusable scaling is refused whatever the
// format. For srt with compression 2 the pixel count decides: 29 x 31 = 899 is refused, 30 x 30 =
// 900 passes. The product is formed in long long, so large sides cannot overflow an int.
long Kiv3DFileOperation::Save(KivRangeImage& image, KivVar& path, bool withColors, int compression)
{
    CallLog log("Save", 1067, 1184);
    std::wstring wide;
    widePath(path, wide);
    const std::wstring suffix = suffixOf(wide);
    RangeHeader h;
    h.type = image.Type();
    h.minValue = image.MinValue();
    h.maxValue = image.MaxValue();
    h.resolutionX = image.ResolutionX();
    h.resolutionY = image.ResolutionY();
    h.resolutionZ = image.ResolutionZ();
    h.offsetX = image.OffsetX();
    h.offsetY = image.OffsetY();
    h.offsetZ = image.OffsetZ();
    for (int i = 0; i < 4; ++i)
        h.parameters[i] = image.GetParaValue(i).D();
    // Type 1 needs all four parameters above zero, type 0 needs all three resolutions above zero.
    // Other types pass without a check at this point.
    if (h.type == 1) {
        for (double p : h.parameters) {
            if (p <= 0.0)
                return NothingToWrite;
        }
    } else if (h.type == 0) {
        if (h.resolutionX <= 0.0 || h.resolutionY <= 0.0 || h.resolutionZ <= 0.0)
            return NothingToWrite;
    }
    const cv::Mat colours = image.DeepCopyColors();
    FileOperationImpl work;
    if (image.Width() == 0 || image.Height() == 0)
        return NothingToWrite;
    // The image writes pictures itself, so withColors and compression have no effect on them.
    if (isPictureSuffix(suffix)) {
        const bool saved = image.Save(wide.c_str());
        CallLog::endAt(log, 1135);
        return saved ? Ok : PictureFailed;
    }
    const RangeFormat* format = findRangeFormat(suffix);
    if (format == nullptr || format->write == nullptr)
        return UnsupportedSuffix;
    // Some writers cannot take an image of type 1; their table entry says so, and the call ends
    // before a file is written.
    if (format->refusesParameterModel && h.type == 1)
        return TypeRefused;
    // Small images do not gain from the strongest mode.
    if (suffix == L"srt" && compression == 2 && static_cast<long long>(image.Width()) * image.Height() < 900)
        return SrtCompressionRefused;
    const RangeSource source{image.Mat(), colours, h};
    const long status = format->write(work, source, wide, withColors, compression);
    log.end();
    return status;
}

long Kiv3DFileOperation::read_tiff_head(KivVar& path, int* bitsPerSample, int* samplesPerPixel)
{
    // A temporary logger is enough because this call writes a start record only.
    KivFastLoggerPrivate().Log("start", kModule, "read_tiff_head", 2170);
    std::wstring wide;
    if (!widePath(path, wide) || !isTiffSuffix(suffixOf(wide)))
        return UnsupportedSuffix;
    bool complete = false;
    // A path that does not convert completely is not opened, since the shortened text could name
    // another file.
    const std::string narrow = utf8FromWide(wide, &complete);
    int bits = 0;
    int samples = 0;
    if (!complete || readTiffHead(narrow, bits, samples) != 0)
        return TiffReadFailed;
    // The results are held in locals until the head has been read, so a failed call leaves the
    // caller's variables untouched. Either pointer may be null if that value is not wanted.
    if (bitsPerSample != nullptr)
        *bitsPerSample = bits;
    if (samplesPerPixel != nullptr)
        *samplesPerPixel = samples;
    return Ok;
}

} // namespace KIVNS
