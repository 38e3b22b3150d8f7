#include "ObjFormat.h"

#include "CloudFileCommon.h"
#include "MappedFile.h"
#include "PathText.h"
#include "KivSafeFileWriter.h"
#include "StatusCodes.h"
#include "BatchWriter.h"
#include "TextBands.h"
#include "TextNumbers.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv3dio {

namespace {

constexpr int kParallelVertices = 1 << 14;

// A whole part as a number; a part that is not one gives 0.
float partFloat(std::string_view part)
{
    const char* pos = part.data();
    const char* end = pos + part.size();
    float v = 0.0f;
    return scanFloat(pos, end, v) && pos == end ? v : 0.0f;
}

int partInt(std::string_view part)
{
    const char* pos = part.data();
    const char* end = pos + part.size();
    int v = 0;
    return scanInt(pos, end, v) && pos == end ? v : 0;
}

// Splits a line at blanks and tabs, empty parts skipped; counts every part
// but keeps only the first eight.
int splitParts(std::string_view line, std::string_view* parts)
{
    int count = 0;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const size_t begin = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > begin) {
            if (count < 8)
                parts[count] = line.substr(begin, at - begin);
            ++count;
        }
    }
    return count;
}

// The lines a cloud takes: a point (with its colour when seven or eight
// parts), a normal, or anything else, which is passed over.
enum class CloudLine { Other, Point, ColouredPoint, Normal };

CloudLine classify(std::string_view line, std::string_view* parts)
{
    const int n = splitParts(line, parts);
    if ((n == 7 || n == 8) && parts[0] == "v")
        return CloudLine::ColouredPoint;
    if (n == 4 || n == 5) {
        if (parts[0] == "v")
            return CloudLine::Point;
        if (parts[0] == "vn")
            return CloudLine::Normal;
    }
    return CloudLine::Other;
}

struct CloudCounts {
    uint64_t points = 0;
    uint64_t normals = 0;
    uint64_t coloured = 0;

    CloudCounts& operator+=(const CloudCounts& o)
    {
        points += o.points;
        normals += o.normals;
        coloured += o.coloured;
        return *this;
    }
};

// Calls f(kind, parts) for every line of the band.
template <typename F>
void forCloudLines(const TextBand& band, F&& f)
{
    std::string_view parts[8];
    for (const char* p = band.begin; p < band.end;) {
        const char* stop = nullptr;
        const char* next = lineAt(p, band.end, stop);
        f(classify(std::string_view(p, static_cast<size_t>(stop - p)), parts), parts);
        p = next;
    }
}

// Lines are read in bands on all cores: a first pass counts the points and
// normals before each band, a second one stores them in place.
long readCloud(CloudBuffers& out, const std::wstring& path, bool withNormals, bool withColors)
{
    out.points.Clear();
    out.normals.Clear();
    out.colors.Clear();
    MappedFile file;
    if (!file.open(utf8Path(path), false))
        return OpenFailed;
    const char* data = file.data();
    std::vector<TextBand> bands = splitTextBands(file, data, data + file.size());
    // The text ends at its first zero byte: each band counts up to its own,
    // and the bands behind the first one go.
    std::atomic<const char*> firstZero{nullptr};
    std::vector<CloudCounts> starts = bandStarts(file, bands, [&](const TextBand& band) {
        const auto* zero = static_cast<const char*>(std::memchr(band.begin, '\0', static_cast<size_t>(band.end - band.begin)));
        if (zero != nullptr) {
            const char* seen = firstZero.load();
            while ((seen == nullptr || zero < seen) && !firstZero.compare_exchange_weak(seen, zero)) {
            }
        }
        CloudCounts c;
        forCloudLines({band.begin, zero != nullptr ? zero : band.end}, [&](CloudLine kind, const std::string_view*) {
            c.points += kind == CloudLine::Point || kind == CloudLine::ColouredPoint;
            c.coloured += kind == CloudLine::ColouredPoint;
            c.normals += kind == CloudLine::Normal;
        });
        return c;
    });
    if (const char* zero = firstZero.load(); zero != nullptr) {
        size_t b = 0;
        while (bands[b].end <= zero)
            ++b;
        bands.resize(b + 1);
        bands[b].end = zero;
        starts.resize(b + 2);
    }
    const CloudCounts& total = starts.back();
    if (total.points == 0)
        return BadContent;
    if (total.points > uint64_t(std::numeric_limits<int>::max()))
        return BadContent;
    const int points = static_cast<int>(total.points);
    const bool normals = withNormals && total.normals == total.points;
    // Colours only when every point has one.
    const bool colours = withNormals && withColors && total.coloured == total.points;
    const FilledArrays a = sizeFilledArrays(out, points, normals, colours ? 3 : 0);
    float* xyz = a.points;
    float* nrm = a.normals;
    unsigned char* rgb = a.colors;
    forEachBand(file, bands, [&](size_t b, const TextBand& band) {
        uint64_t point = starts[b].points;
        uint64_t normal = starts[b].normals;
        forCloudLines(band, [&](CloudLine kind, const std::string_view* parts) {
            if (kind == CloudLine::Other || (kind == CloudLine::Normal && nrm == nullptr))
                return;
            float* to = kind == CloudLine::Normal ? nrm + 3 * normal++ : xyz + 3 * point;
            for (int k = 0; k < 3; ++k)
                to[k] = partFloat(parts[1 + k]);
            if (kind == CloudLine::Normal)
                return;
            if (kind == CloudLine::ColouredPoint && rgb != nullptr) {
                for (int k = 0; k < 3; ++k)
                    rgb[3 * point + static_cast<uint64_t>(k)] = static_cast<unsigned char>(partInt(parts[4 + k]) & 0xFF);
            }
            ++point;
        });
    });
    return Ok;
}

// "%f" of a colour byte as a fraction of 255: six decimals. The 256 texts
// are made once.
char* putFraction(char* out, unsigned char c)
{
    struct Fractions {
        char text[256][16];
        unsigned char length[256];
        Fractions()
        {
            for (int i = 0; i < 256; ++i) {
                const auto r = std::to_chars(text[i], text[i] + sizeof text[i], i / 255.0, std::chars_format::fixed, 6);
                length[i] = static_cast<unsigned char>(r.ptr - text[i]);
            }
        }
    };
    static const Fractions fractions;
    std::memcpy(out, fractions.text[c], sizeof fractions.text[c]);
    return out + fractions.length[c];
}

char* putText(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The first three bytes of each entry of an 8-bit colour matrix of at least
// three channels, or null when it has not n such entries.
const unsigned char* colourBytes(const KIVNS::KivColorArray& colors, int n, cv::Mat& continuous, size_t* step)
{
    if (!colorsUsable(colors, n, 3))
        return nullptr;
    continuous = colors.Mat().isContinuous() ? colors.Mat() : colors.Mat().clone();
    *step = static_cast<size_t>(continuous.channels());
    return continuous.ptr<unsigned char>();
}

long writeCloud(const CloudSource& in, const std::wstring& path, bool withNormals, bool withColors)
{
    const int n = in.points.Length();
    if (n <= 0 || (withNormals && in.normals.Length() < n))
        return NothingToWrite;
    cv::Mat continuous;
    size_t step = 0;
    const unsigned char* px = withColors ? colourBytes(in.colors, n, continuous, &step) : nullptr;
    if (withColors && px == nullptr)
        return NothingToWrite;
    KIVNS::KivSafeFileWriter out;
    if (!out.open(utf8Path(path)))
        return OpenFailed;
    out.write("# 3d obj file\n # written by Kiv3DRodudu - the 3D Metrology library\n # vertices(" + std::to_string(n)
              + ")\n");
    const float* p = in.points.Data();
    const float* nrm = withNormals ? in.normals.Data() : nullptr;
    const bool written = writeItems(out, n, 128, [&](char* o, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            *o++ = 'v';
            for (int k = 0; k < 3; ++k) {
                *o++ = ' ';
                o = formatFloat(o, p[3 * i + k]);
            }
            if (px != nullptr) {
                for (int k = 0; k < 3; ++k) {
                    *o++ = ' ';
                    o = formatInt(o, px[step * size_t(i) + size_t(k)]);
                }
            }
            *o++ = '\n';
            if (nrm != nullptr) {
                o = putText(o, "vn ");
                for (int k = 0; k < 3; ++k) {
                    *o++ = ' ';
                    o = formatFloat(o, nrm[3 * i + k]);
                }
                *o++ = '\n';
            }
        }
        return o;
    });
    if (!written)
        return ObjCloudWriteFailed;
    return out.commit() ? Ok : ObjCloudWriteFailed;
}

// A colour component of 0 to 1 as a byte; rounding, so that components
// written with six decimals read back as the bytes they came from.
unsigned char componentByte(double c)
{
    if (!(c > 0.0))
        return 0;
    return static_cast<unsigned char>(static_cast<long long>(std::min(c, 1e9) * 255.0 + 0.5) & 0xFF);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A stream over the bytes of a mapped file, for the loader that takes a
// stream: the file has passed the checks of every input before it is read.
class MappedStream : private std::streambuf, public std::istream {
public:
    explicit MappedStream(const MappedFile& file) : std::istream(this)
    {
        char* begin = const_cast<char*>(file.data());
        setg(begin, begin, begin + file.size());
    }
};

// Material files are taken from beside the mesh file, and only when they
// are regular files: a name that reaches a device or a pipe would otherwise
// be read without end.
class BesideMaterialReader : public tinyobj::MaterialReader {
public:
    explicit BesideMaterialReader(std::string folder) : m_folder(std::move(folder)) {}

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* names, std::string* warn, std::string* err) override
    {
        MappedFile mapped;
        if (!mapped.open(m_folder + name))
            return false;
        MappedStream in(mapped);
        tinyobj::LoadMtl(names, materials, &in, warn, err);
        return true;
    }

private:
    std::string m_folder;
};

long readMesh(MeshBuffers& out, const std::wstring& path)
{
    out.clear();
    bool complete = false;
    const std::string file = utf8FromWide(path, &complete);
    if (!complete)
        return OpenFailed;
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    MappedFile mapped;
    if (!mapped.open(path))
        return BadContent;
    MappedStream in(mapped);
    // Vertex colours come only from files that give them for every vertex.
    BesideMaterialReader materialReader(folderOf(file));
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, &materialReader, true, false))
        return BadContent;
    const size_t n = attrib.vertices.size() / 3;
    if (n == 0)
        return BadContent;
    if (shapes.empty())
        return ObjMeshReadFailed;
    if (n > size_t(std::numeric_limits<int>::max()))
        return BadContent;
    const int v = static_cast<int>(n);
    const bool vertexColors = attrib.colors.size() >= 3 * n;
    out.vertices.SetSize(v);
    if (vertexColors)
        out.vertexColors.SetSize(1, v, 3);
    float* xyz = out.vertices.Data();
    unsigned char* vc = vertexColors ? out.vertexColors.Mat().ptr<unsigned char>() : nullptr;
    auto copy = [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i) {
            for (int k = 0; k < 3; ++k) {
                xyz[3 * i + k] = static_cast<float>(attrib.vertices[3 * size_t(i) + k]);
                if (vc != nullptr)
                    vc[3 * i + k] = componentByte(attrib.colors[3 * size_t(i) + k]);
            }
        }
    };
    if (v >= kParallelVertices)
        tbb::parallel_for(tbb::blocked_range<int>(0, v, 1), copy);
    else
        copy(tbb::blocked_range<int>(0, v));

    // Faces that stay polygons become fans; each triangle takes the diffuse
    // colour of its face's material, black when the face names none. Every
    // face is checked and its triangles counted before the arrays are sized.
    uint64_t triangles = 0;
    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& mesh = shape.mesh;
        size_t at = 0;
        for (const unsigned int corners : mesh.num_face_vertices) {
            if (corners > mesh.indices.size() - at)
                return BadContent;
            for (size_t c = 0; c < corners; ++c) {
                const int index = mesh.indices[at + c].vertex_index;
                if (index < 0 || index >= v)
                    return BadContent;
            }
            triangles += corners >= 2 ? corners - 2 : 0;
            at += corners;
        }
    }
    if (3 * triangles > uint64_t(std::numeric_limits<int>::max()))
        return BadContent;
    const bool triangleColors = !materials.empty() && triangles > 0;
    out.triangles.SetSizeForOverwrite(static_cast<int>(3 * triangles));
    if (triangleColors)
        out.triangleColors.SetSize(1, static_cast<int>(triangles), 3);
    int* tri = out.triangles.Data();
    unsigned char* rgb = triangleColors ? out.triangleColors.Mat().ptr<unsigned char>() : nullptr;
    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& mesh = shape.mesh;
        size_t at = 0;
        for (size_t f = 0; f < mesh.num_face_vertices.size(); ++f) {
            const size_t corners = mesh.num_face_vertices[f];
            unsigned char colour[3] = {0, 0, 0};
            const int material = f < mesh.material_ids.size() ? mesh.material_ids[f] : -1;
            if (rgb != nullptr && material >= 0 && size_t(material) < materials.size()) {
                for (int k = 0; k < 3; ++k)
                    colour[k] = componentByte(materials[size_t(material)].diffuse[k]);
            }
            for (size_t c = 1; c + 1 < corners; ++c) {
                *tri++ = mesh.indices[at].vertex_index;
                *tri++ = mesh.indices[at + c].vertex_index;
                *tri++ = mesh.indices[at + c + 1].vertex_index;
                if (rgb != nullptr) {
                    std::memcpy(rgb, colour, 3);
                    rgb += 3;
                }
            }
            at += corners;
        }
    }
    return Ok;
}

// One material per triangle, its diffuse colour from the triangle's colour.
bool writeMaterials(KIVNS::KivSafeFileWriter& out, const unsigned char* px, size_t step, int triangles)
{
    return writeItems(out, triangles, 192, [px, step](char* o, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            o = putText(o, "newmtl material_");
            o = formatInt(o, i);
            o = putText(o, "\nKa 0.200000 0.200000 0.200000\nKd");
            for (int k = 0; k < 3; ++k) {
                *o++ = ' ';
                o = putFraction(o, px[step * size_t(i) + size_t(k)]);
            }
            o = putText(o, "\nKs 1.000000 1.000000 1.000000\nTr 1.000000\nillum 2\nNs 0.000000\n\n");
        }
        return o;
    });
}

long writeMesh(const MeshSource& in, const std::wstring& path, const MeshGroups& g)
{
    const int v = in.vertices.Length();
    const int f = in.triangles.Length() / 3;
    const int* idx = in.triangles.Data();
    if (v <= 0 || (g.vertexNormals && in.vertexNormals.Length() < v))
        return NothingToWrite;
    // Every index is checked before a file is opened, so a refusal leaves
    // no file behind.
    for (int i = 0; i < 3 * f; ++i) {
        if (idx[i] < 0 || idx[i] >= v)
            return NothingToWrite;
    }
    cv::Mat vertexMat, triangleMat;
    size_t vertexStep = 0, triangleStep = 0;
    const unsigned char* vc = g.vertexColors ? colourBytes(in.vertexColors, v, vertexMat, &vertexStep) : nullptr;
    const unsigned char* tc = g.triangleColors ? colourBytes(in.triangleColors, f, triangleMat, &triangleStep)
                                               : nullptr;
    if ((g.vertexColors && vc == nullptr) || (g.triangleColors && tc == nullptr))
        return NothingToWrite;

    const std::wstring materialPath = pathWithoutSuffix(path) + L".mtl";
    const size_t cut = materialPath.find_last_of(L"/\\");
    const std::wstring materialName = cut == std::wstring::npos ? materialPath : materialPath.substr(cut + 1);
    bool complete = false;
    const std::string materialText = utf8FromWide(materialName, &complete);
    if (!complete)
        return OpenFailed;

    KIVNS::KivSafeFileWriter out;
    if (!out.open(utf8Path(path)))
        return OpenFailed;
    std::string head = "# Kiv3DFileOperation, KIV Vision\n";
    if (tc != nullptr)
        head += "mtllib " + materialText + "\n\n";
    out.write(head);
    const float* xyz = in.vertices.Data();
    bool written = writeItems(out, v, 96, [&](char* o, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            *o++ = 'v';
            for (int k = 0; k < 3; ++k) {
                *o++ = ' ';
                o = formatFloat(o, xyz[3 * i + k]);
            }
            *o++ = ' ';
            if (vc != nullptr) {
                for (int k = 0; k < 3; ++k) {
                    if (k > 0)
                        *o++ = ' ';
                    o = putFraction(o, vc[vertexStep * size_t(i) + size_t(k)]);
                }
            }
            *o++ = '\n';
        }
        return o;
    });
    written = written && out.write("\n");
    if (g.vertexNormals) {
        const float* nrm = in.vertexNormals.Data();
        written = written && writeItems(out, v, 64, [nrm](char* o, int64_t b, int64_t e) {
            for (int64_t i = b; i < e; ++i) {
                *o++ = 'v';
                *o++ = 'n';
                for (int k = 0; k < 3; ++k) {
                    *o++ = ' ';
                    o = formatFloat(o, nrm[3 * i + k]);
                }
                *o++ = '\n';
            }
            return o;
        });
    }
    written = written && out.write("\n");
    const bool normals = g.triangleNormals;
    written = written && writeItems(out, f, 128, [idx, normals](char* o, int64_t b, int64_t e) {
        for (int64_t t = b; t < e; ++t) {
            o = putText(o, "usemtl material_");
            o = formatInt(o, t);
            *o++ = '\n';
            *o++ = 'f';
            for (int k = 0; k < 3; ++k) {
                const int corner = idx[3 * t + k] + 1;
                *o++ = ' ';
                o = formatInt(o, corner);
                if (normals) {
                    *o++ = '/';
                    *o++ = '/';
                    o = formatInt(o, corner);
                }
            }
            *o++ = '\n';
        }
        return o;
    });
    if (!written)
        return ObjMeshWriteFailed;
    if (tc == nullptr)
        return out.commit() ? Ok : ObjMeshWriteFailed;
    // The mesh names its material file: the old pair or the new pair stays.
    KIVNS::KivSafeFileWriter materials;
    if (!materials.open(utf8Path(materialPath)))
        return OpenFailed;
    if (!writeMaterials(materials, tc, triangleStep, f))
        return ObjMeshWriteFailed;
    return KIVNS::KivSafeFileWriter::commitPair(out, materials) ? Ok : ObjMeshWriteFailed;
}

} // namespace

long readObjCloud(FileOperationImpl&, CloudBuffers& out, const std::wstring& path, bool withNormals, bool withColors)
{
    return guarded(ObjCloudReadFailed, [&] { return readCloud(out, path, withNormals, withColors); });
}

long writeObjCloud(FileOperationImpl&, const CloudSource& in, const std::wstring& path, bool withNormals,
                   bool withColors, int)
{
    return guarded(ObjCloudWriteFailed, [&] { return writeCloud(in, path, withNormals, withColors); });
}

long readObjMesh(FileOperationImpl&, MeshBuffers& out, const std::wstring& path, bool, bool)
{
    return guarded(ObjMeshReadFailed, [&] {
        const long status = readMesh(out, path);
        if (status != Ok)
            out.clear();
        return status;
    });
}

long writeObjMesh(FileOperationImpl&, const MeshSource& in, const std::wstring& path, const MeshGroups& groups, int)
{
    return guarded(ObjMeshWriteFailed, [&] { return writeMesh(in, path, groups); });
}

} // namespace kiv3dio
