#include "OffFormat.h"

#include "MappedFile.h"
#include "MeshVertexMerge.h"
#include "KivSafeFileWriter.h"
#include "PathText.h"
#include "StatusCodes.h"
#include "BatchWriter.h"
#include "TextBands.h"
#include "TextNumbers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kiv3dio {

namespace {

// The shortest line that holds three numbers, with its line end.
constexpr uint64_t kShortestLine = 6;

// Lines of the file without their LF or CR LF ends, of any length.
struct LineReader {
    const char* pos;
    const char* end;

    bool next(const char*& begin, const char*& stop)
    {
        if (pos >= end)
            return false;
        begin = pos;
        while (pos < end && *pos != '\n')
            ++pos;
        stop = pos;
        if (pos < end)
            ++pos;
        if (stop > begin && stop[-1] == '\r')
            --stop;
        return true;
    }
};

bool blankOrComment(const char* begin, const char* stop)
{
    while (begin < stop && isSpace(*begin))
        ++begin;
    return begin == stop || *begin == '#';
}

// Up to three colour integers; each one read replaces the kept value.
void scanColour(const char*& pos, const char* stop, int* rgb)
{
    for (int k = 0; k < 3 && scanInt(pos, stop, rgb[k]); ++k) {
    }
}

void putColour(std::vector<unsigned char>& bytes, const int* rgb)
{
    for (int k = 0; k < 3; ++k)
        bytes.push_back(static_cast<unsigned char>(rgb[k] & 0xFF));
}

void setColours(KIVNS::KivColorArray& out, const std::vector<unsigned char>& rgb)
{
    const int n = static_cast<int>(rgb.size() / 3);
    out.SetSize(1, n, 3);
    std::copy(rgb.begin(), rgb.end(), out.Mat().ptr<unsigned char>());
}

// The usual shape of a file without colours, read in bands on all cores:
// from the counts line on, one vertex of three numbers per line, then one
// triangle per line, with no blank line or comment between. False, with
// the arrays in any state, for any other file; the line-by-line reading
// decides those, errors included. Throws FileChanged when a band holds
// other lines than when it was counted.
bool readRegular(const MappedFile& file, const char* body, const char* end, int vertexCount, int faceCount,
                 MeshBuffers& out)
{
    const std::vector<TextBand> bands = splitTextBands(file, body, end);
    const std::vector<uint64_t> firstLine =
        bandStarts(file, bands, [](const TextBand& b) { return countLines(b.begin, b.end); });
    const auto v = static_cast<uint64_t>(vertexCount);
    const uint64_t lines = v + static_cast<uint64_t>(faceCount);
    if (firstLine.back() < lines || lines == 0 || 3 * uint64_t(faceCount) > uint64_t(std::numeric_limits<int>::max()))
        return false;
    if (!out.vertices.SetSizeForOverwrite(vertexCount) || !out.triangles.SetSizeForOverwrite(3 * faceCount))
        return false;
    float* xyz = out.vertices.Data();
    int* tri = out.triangles.Data();
    std::atomic<bool> regular{true};
    forEachBand(file, bands, [&](size_t b, const TextBand& band) {
        forCountedLines(band, firstLine[b], firstLine[b + 1], [&](uint64_t line, const char* p, const char* stop) {
            // Lines behind the faces are only counted.
            if (line >= lines)
                return true;
            if (!regular.load(std::memory_order_relaxed))
                return false;
            bool ok = true;
            if (line < v) {
                float* to = xyz + 3 * line;
                ok = scanFloat(p, stop, to[0]) && scanFloat(p, stop, to[1]) && scanFloat(p, stop, to[2]);
            } else {
                int k = 0;
                ok = scanInt(p, stop, k) && k == 3;
                int* to = tri + 3 * (line - v);
                for (int c = 0; ok && c < 3; ++c)
                    ok = scanInt(p, stop, to[c]) && to[c] >= 0 && to[c] < vertexCount;
            }
            if (!ok)
                regular = false;
            return ok;
        });
    });
    return regular.load();
}

long readOff(MeshBuffers& out, const std::wstring& path)
{
    out.clear();
    MappedFile file;
    if (!file.open(utf8Path(path), false))
        return OpenFailed;
    const char* pos = file.data();
    const char* end = pos + file.size();
    while (pos < end && isSpace(*pos))
        ++pos;
    const char* wordBegin = pos;
    while (pos < end && !isSpace(*pos))
        ++pos;
    const std::string_view word(wordBegin, static_cast<size_t>(pos - wordBegin));
    if (word != "OFF" && word != "COFF" && word.compare(0, 4, "NOFF") != 0)
        return BadContent;
    const bool colour = word == "COFF";
    while (pos < end && isSpace(*pos))
        ++pos;

    LineReader lines{pos, end};
    const char* begin = nullptr;
    const char* stop = nullptr;
    do {
        if (!lines.next(begin, stop))
            return BadContent;
    } while (blankOrComment(begin, stop));
    int announcedVertices = 0, announcedFaces = 0;
    if (!scanInt(begin, stop, announcedVertices) || !scanInt(begin, stop, announcedFaces) || announcedVertices < 0
        || announcedFaces < 0)
        return BadContent;
    // Every announced face needs a line of its own in what is left.
    const uint64_t left = static_cast<uint64_t>(end - lines.pos) + 1;
    if (uint64_t(announcedFaces) * kShortestLine > left)
        return BadContent;

    if (!colour && readRegular(file, lines.pos, end, announcedVertices, announcedFaces, out))
        return Ok;
    out.clear();

    KIVNS::KivVector3dArray& vertices = out.vertices;
    std::vector<unsigned char> vertexRgb, triangleRgb;
    int rgb[3] = {0, 0, 0};
    // The announced count only bounds the loop; the file's size bounds the work.
    while (vertices.Length() < announcedVertices) {
        if (!lines.next(begin, stop)) {
            if (announcedFaces > 0)
                return BadContent;
            break;
        }
        float xyz[3];
        if (!scanFloat(begin, stop, xyz[0]) || !scanFloat(begin, stop, xyz[1]) || !scanFloat(begin, stop, xyz[2]))
            continue;
        vertices.Append(KIVNS::KivVector3d(xyz[0], xyz[1], xyz[2]));
        if (colour) {
            scanColour(begin, stop, rgb);
            putColour(vertexRgb, rgb);
        }
    }

    const int v = vertices.Length();
    KIVNS::Kiv3DIntArray& triangles = out.triangles;
    rgb[0] = rgb[1] = rgb[2] = 0;
    std::vector<int> corners;
    for (int faces = 0; faces < announcedFaces;) {
        if (!lines.next(begin, stop))
            return BadContent;
        if (blankOrComment(begin, stop))
            continue;
        int k = 0;
        if (!scanInt(begin, stop, k) || k < 0)
            return BadContent;
        corners.clear();
        for (int c = 0, index = 0; c < k; ++c) {
            if (!scanInt(begin, stop, index) || index < 0 || index >= v)
                return BadContent;
            corners.push_back(index);
        }
        ++faces;
        // Faces of fewer than three corners count but hold no triangle.
        if (k < 3)
            continue;
        if (uint64_t(triangles.Length()) + 3 * uint64_t(k - 2) > uint64_t(std::numeric_limits<int>::max()))
            return BadContent;
        if (colour)
            scanColour(begin, stop, rgb);
        // A polygon becomes a fan around its first corner.
        for (int c = 1; c + 1 < k; ++c) {
            triangles.Append(corners[0]);
            triangles.Append(corners[size_t(c)]);
            triangles.Append(corners[size_t(c) + 1]);
            if (colour)
                putColour(triangleRgb, rgb);
        }
    }
    if (colour) {
        setColours(out.vertexColors, vertexRgb);
        if (!triangleRgb.empty())
            setColours(out.triangleColors, triangleRgb);
    }
    // Read straight from the map: a cut file shows only now.
    file.checkWhole();
    return Ok;
}

long writeOff(const MeshSource& in, const std::wstring& path)
{
    const int v = in.vertices.Length();
    const int f = in.triangles.Length() / 3;
    // Every triangle is checked before the file is opened, so a refusal
    // leaves no file behind.
    if (v <= 0 || !trianglesWritable(in.triangles, in.vertices))
        return NothingToWrite;
    KIVNS::KivSafeFileWriter out;
    if (!out.open(utf8Path(path)))
        return OpenFailed;
    const std::string head = "OFF\n" + std::to_string(v) + " " + std::to_string(f) + " 0\n";
    out.write(head);
    const float* xyz = in.vertices.Data();
    const bool vertices = writeItems(out, v, 64, [xyz](char* o, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            for (int k = 0; k < 3; ++k) {
                o = formatFloat(o, xyz[3 * i + k]);
                *o++ = ' ';
            }
            *o++ = '\n';
        }
        return o;
    });
    const int* idx = in.triangles.Data();
    const bool faces = vertices && writeItems(out, f, 48, [idx](char* o, int64_t b, int64_t e) {
        for (int64_t t = b; t < e; ++t) {
            *o++ = '3';
            for (int k = 0; k < 3; ++k) {
                *o++ = ' ';
                o = formatInt(o, idx[3 * t + k]);
            }
            *o++ = ' ';
            *o++ = '\n';
        }
        return o;
    });
    if (!faces)
        return OffWriteFailed;
    return out.commit() ? Ok : OffWriteFailed;
}

} // namespace

long readOffMesh(FileOperationImpl&, MeshBuffers& out, const std::wstring& path, bool, bool)
{
    return guardedRead(OffReadFailed, OffReadFailed, [&] {
        const long status = readOff(out, path);
        if (status != Ok)
            out.clear();
        return status;
    });
}

long writeOffMesh(FileOperationImpl&, const MeshSource& in, const std::wstring& path, const MeshGroups&, int)
{
    return guarded(OffWriteFailed, [&] { return writeOff(in, path); });
}

} // namespace kiv3dio
