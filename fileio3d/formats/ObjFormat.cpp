#include "ObjFormat.h"

#include "CloudFileCommon.h"
#include "MappedFile.h"
#include "MaterialLibrary.h"
#include "ObjLastLine.h"
#include "ObjMeshFiller.h"
#include "PathText.h"
#include "KivSafeFileWriter.h"
#include "StatusCodes.h"
#include "BatchWriter.h"
#include "TextBands.h"
#include "TextNumbers.h"

#include <tiny_obj_loader.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kiv3dio {

namespace {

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

    bool operator==(const CloudCounts& o) const
    {
        return points == o.points && normals == o.normals && coloured == o.coloured;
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
    // A file cut inside its last line is refused where that line shows it,
    // and so is one whose points and normals, asked for, are one apart: cut
    // between a point and its normal.
    if (objCutInLastLine(file, static_cast<uint64_t>(bands.back().end - data)))
        return BadContent;
    if (withNormals && total.normals > 0 && (total.normals + 1 == total.points || total.points + 1 == total.normals))
        return BadContent;
    const int points = static_cast<int>(total.points);
    const bool normals = withNormals && total.normals == total.points;
    // Colours only when every point has one.
    const bool colours = withNormals && withColors && total.coloured == total.points;
    const FilledArrays a = sizeFilledArrays(out, points, normals, colours ? 3 : 0);
    float* xyz = a.points;
    float* nrm = a.normals;
    unsigned char* rgb = a.colors;
    // A band that holds other lines now than when it was counted was
    // rewritten by another program meanwhile: nothing is stored past the
    // places counted for it.
    forEachBand(file, bands, [&](size_t b, const TextBand& band) {
        CloudCounts seen = starts[b];
        const CloudCounts& last = starts[b + 1];
        forCloudLines(band, [&](CloudLine kind, const std::string_view* parts) {
            if (kind == CloudLine::Other)
                return;
            const bool normal = kind == CloudLine::Normal;
            if (normal ? seen.normals == last.normals : seen.points == last.points)
                throw FileChanged();
            if (normal && nrm == nullptr) {
                ++seen.normals;
                return;
            }
            float* to = normal ? nrm + 3 * seen.normals++ : xyz + 3 * seen.points;
            for (int k = 0; k < 3; ++k)
                to[k] = partFloat(parts[1 + k]);
            if (normal)
                return;
            if (kind == CloudLine::ColouredPoint) {
                ++seen.coloured;
                if (rgb != nullptr) {
                    for (int k = 0; k < 3; ++k)
                        rgb[3 * seen.points + static_cast<uint64_t>(k)] =
                            static_cast<unsigned char>(partInt(parts[4 + k]) & 0xFF);
                }
            }
            ++seen.points;
        });
        if (!(seen == last))
            throw FileChanged();
    });
    return Ok;
}

// "%f" of a colour byte as a fraction of 255: six decimals. The 256 texts
// are made once.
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

// Made when the library loads: a static local's guard, held by another
// thread when a host forks, would stop the child for ever.
const Fractions g_fractions;

char* putFraction(char* out, unsigned char c)
{
    std::memcpy(out, g_fractions.text[c], sizeof g_fractions.text[c]);
    return out + g_fractions.length[c];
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

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The loader parses the file in one pass and hands every vertex, face and
// material change to a filler that stores them in place: nothing of the
// mesh is held twice.
long readMesh(MeshBuffers& out, const std::wstring& path)
{
    out.clear();
    bool complete = false;
    const std::string file = utf8FromWide(path, &complete);
    if (!complete)
        return OpenFailed;
    // A save of this mesh and its materials cut short between their two
    // renames is completed first, so the pair read is the pair saved.
    KIVNS::KivSafeFileWriter::finishInterruptedPairs(file);
    MappedFile mapped;
    if (!mapped.open(path, false))
        return OpenFailed;
    MaterialLibrary materials;
    BesideMaterialReader materialReader(folderOf(file), materials);
    ObjLineStream in(mapped);
    ObjMeshFiller filler(out, mapped, in, materials, materialReader);
    const tinyobj::callback_t callbacks = filler.callbacks();
    std::string warn, err;
    const bool loaded = tinyobj::LoadObjWithCallback(in, callbacks, &filler, &materialReader, &warn, &err);
    // The loader's stream swallows what its reads throw: a file cut short
    // meanwhile shows only here.
    mapped.checkWhole();
    if (!loaded || in.refused())
        return BadContent;
    // The materials go before the triangle colours are copied out.
    materials = MaterialLibrary();
    const long status = filler.finish();
    // A mesh cut inside its last line is refused where that line shows it.
    if (status == Ok && objCutInLastLine(mapped, mapped.size()))
        return BadContent;
    return status;
}

// The distinct triangle colours in the order they first appear, and for
// every colour (as its 24-bit value) its place in that list.
class ColourPalette {
public:
    ColourPalette(const unsigned char* px, size_t step, int triangles)
        // calloc hands out a large table as untouched zero pages: only the
        // entries the mesh uses ever become resident.
        : m_places(static_cast<uint32_t*>(std::calloc(size_t(1) << 24, sizeof(uint32_t))), &std::free)
    {
        if (!m_places)
            throw std::bad_alloc();
        for (int i = 0; i < triangles; ++i) {
            const unsigned char* c = px + step * size_t(i);
            uint32_t& place = m_places[key(c)];
            if (place == 0) {
                m_colours.insert(m_colours.end(), c, c + 3);
                place = static_cast<uint32_t>(m_colours.size() / 3);
            }
        }
    }

    // The material index of a colour of the mesh.
    uint32_t indexOf(const unsigned char* c) const { return m_places[key(c)] - 1; }
    int size() const { return static_cast<int>(m_colours.size() / 3); }
    const unsigned char* colours() const { return m_colours.data(); }

private:
    static uint32_t key(const unsigned char* c) { return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16; }

    std::unique_ptr<uint32_t[], void (*)(void*)> m_places;
    std::vector<unsigned char> m_colours;
};

// One material per distinct colour, its diffuse colour from the bytes.
bool writeMaterials(KIVNS::KivSafeFileWriter& out, const ColourPalette& palette)
{
    const unsigned char* px = palette.colours();
    return writeItems(out, palette.size(), 192, [px](char* o, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            o = putText(o, "newmtl material_");
            o = formatInt(o, i);
            o = putText(o, "\nKa 0.200000 0.200000 0.200000\nKd");
            for (int k = 0; k < 3; ++k) {
                *o++ = ' ';
                o = putFraction(o, px[3 * size_t(i) + size_t(k)]);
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
    // A face names its material only where the colour changes from the face
    // before; without colours every face keeps the first material.
    std::optional<ColourPalette> palette;
    if (tc != nullptr)
        palette.emplace(tc, triangleStep, f);
    const ColourPalette* colours = palette ? &*palette : nullptr;
    written = written && writeItems(out, f, 128, [&](char* o, int64_t b, int64_t e) {
        for (int64_t t = b; t < e; ++t) {
            const unsigned char* c = colours != nullptr ? tc + triangleStep * size_t(t) : nullptr;
            if (t == 0 || (c != nullptr && std::memcmp(c, c - triangleStep, 3) != 0)) {
                o = putText(o, "usemtl material_");
                o = formatInt(o, c != nullptr ? colours->indexOf(c) : 0);
                *o++ = '\n';
            }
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
    if (!writeMaterials(materials, *palette))
        return ObjMeshWriteFailed;
    return KIVNS::KivSafeFileWriter::commitPair(out, materials) ? Ok : ObjMeshWriteFailed;
}

} // namespace

long readObjCloud(FileOperationImpl&, CloudBuffers& out, const std::wstring& path, bool withNormals, bool withColors)
{
    return guardedRead(ObjCloudReadFailed, ObjCloudReadFailed, [&] { return readCloud(out, path, withNormals, withColors); });
}

long writeObjCloud(FileOperationImpl&, const CloudSource& in, const std::wstring& path, bool withNormals,
                   bool withColors, int)
{
    return guarded(ObjCloudWriteFailed, [&] { return writeCloud(in, path, withNormals, withColors); });
}

long readObjMesh(FileOperationImpl&, MeshBuffers& out, const std::wstring& path, bool, bool)
{
    return guardedRead(ObjMeshReadFailed, ObjMeshReadFailed, [&] {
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
