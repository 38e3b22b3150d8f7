/*
 * Reads STL meshes in binary or text form and writes them as binary. The file size, not the first
 * word, picks the reader, and both readers pass triangle corners to the vertex merge, which fills
 * the vertex and triangle lists. Stored normals are skipped on reading and computed from the
 * corners on writing. A read that ends in an error status empties the output, so the readers may
 * leave partial lists behind.
 */
#include "StlFormat.h"

#include "BatchWriter.h"
#include "MappedFile.h"
#include "MeshVertexMerge.h"
#include "KivSafeFileWriter.h"
#include "PathText.h"
#include "StatusCodes.h"
#include "TextNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

namespace kiv3dio {

namespace {

constexpr size_t kHeaderSize = 80;
// A normal and three corners of 12 bytes each, then two more bytes: 12 + 36 + 2 = 50.
constexpr size_t kRecordSize = 50;
constexpr char kMaker[] = "\n Exported by Kiv3DFileOperation, KIV Vision\n";
static_assert(sizeof kMaker - 1 <= kHeaderSize, "the maker text must fit the header");

long readBinary(const MappedFile& file, uint32_t count, MeshBuffers& out)
{
    // Each record's three corners follow its normal. Records are read in
    // blocks rather than through the map, whose page-table work would cost
    // more than the copy.
    const bool read = mergeCorners(
        [&file](size_t first, size_t n, std::vector<char>& buffer) -> const char* {
            buffer.resize(kRecordSize * n);
            // Record 2 starts at 80 + 4 + 50 * 2 = 184. The returned pointer skips the 12 bytes of
            // the normal, so corners are found at the same place in every 50-byte step.
            return file.readAt(kHeaderSize + 4 + kRecordSize * first, buffer.data(), buffer.size()) ? buffer.data() + 12
                                                                                                   : nullptr;
        },
        kRecordSize, count, out.vertices, out.triangles);
    // A count of 0 matches an 84-byte file but yields no vertices, and is refused here.
    return read && out.vertices.Length() > 0 ? Ok : BadContent;
}

// Returns an empty view at the end of the text, which callers rely on to stop. The view points
// into the text and copies nothing.
std::string_view nextWord(const char*& pos, const char* end)
{
    while (pos < end && isSpace(*pos))
        ++pos;
    const char* begin = pos;
    while (pos < end && !isSpace(*pos))
        ++pos;
    return std::string_view(begin, static_cast<size_t>(pos - begin));
}

bool threeFloats(const char*& pos, const char* end, float* xyz)
{
    // Stops at the first number that fails, so xyz may then be only partly filled.
    return scanFloat(pos, end, xyz[0]) && scanFloat(pos, end, xyz[1]) && scanFloat(pos, end, xyz[2]);
}

// Warnings about stray words, counted and printed once per file however
// many a hostile file holds.
class StrayWordReport {
public:
    // Printing from the destructor covers each return of readText, refusals included.
    ~StrayWordReport()
    {
        print("io error: bad format (3).", m_badVertices);
        print("io error: bad format (4).", m_unknownWords);
    }
    void badVertex() { ++m_badVertices; }
    void unknownWord() { ++m_unknownWords; }

private:
    static void print(const char* message, uint64_t count)
    {
        if (count == 1)
            std::cerr << message << std::endl;
        else if (count > 1)
            std::cerr << message << " (" << count << " times)" << std::endl;
    }

    uint64_t m_badVertices = 0;
    uint64_t m_unknownWords = 0;
};

// "solid name", then facets up to "endsolid". Stray words inside a vertex
// list are warned about and passed over; a facet that is not whole refuses
// the file.
long readText(const char* pos, const char* end, MeshBuffers& out)
{
    StrayWordReport report;
    if (nextWord(pos, end) != "solid")
        return BadContent;
    // The name may hold several words, even "facet", so the rest of the first line is skipped.
    while (pos < end && *pos != '\n')
        ++pos;
    MeshVertexMerge merge(out.vertices, out.triangles);
    for (;;) {
        const std::string_view word = nextWord(pos, end);
        if (word == "endsolid")
            break;
        float normal[3];
        // The end of the text gives an empty word, which fails here: a file without "endsolid" is
        // refused. The normal is parsed only to move past it.
        if ((word != "facet" && word != "faced") || nextWord(pos, end) != "normal" || !threeFloats(pos, end, normal)
            || nextWord(pos, end) != "outer" || nextWord(pos, end) != "loop")
            return BadContent;
        float corners[3][3];
        int n = 0;
        for (;;) {
            const std::string_view item = nextWord(pos, end);
            // Without this check a loop cut off by the end of the text would count empty words
            // forever.
            if (item.empty())
                return BadContent;
            if (item == "endloop")
                break;
            if (item != "vertex") {
                report.unknownWord();
                continue;
            }
            // Parsed apart from corners, so a vertex that fails takes no slot; unless another one
            // follows, the facet is short of three and is refused below.
            float xyz[3];
            if (!threeFloats(pos, end, xyz)) {
                report.badVertex();
                continue;
            }
            // A fourth valid vertex would write past corners, and polygons are not split into
            // triangles.
            if (n == 3)
                return BadContent;
            std::memcpy(corners[n++], xyz, sizeof xyz);
        }
        if (n != 3 || nextWord(pos, end) != "endfacet")
            return BadContent;
        for (const float* c : corners)
            merge.add(c[0], c[1], c[2]);
    }
    return out.vertices.Length() > 0 ? Ok : BadContent;
}

long readStl(MeshBuffers& out, const std::wstring& path)
{
    out.clear();
    MappedFile file;
    if (!file.open(utf8Path(path), false))
        return OpenFailed;
    const char* data = file.data();
    const size_t size = file.size();
    long status = BadContent;
    uint32_t count = 0;
    // The count sits right behind the header, at byte 80. It is copied in host byte order, so a
    // little-endian host is assumed. The size test that follows is done in 64 bits, so a huge
    // count cannot wrap round to a matching size: a count of 2 needs exactly 184 bytes.
    if (size >= kHeaderSize + 4)
        std::memcpy(&count, data + kHeaderSize, 4);
    // A binary header may begin with "solid" too: the size decides.
    if (size >= kHeaderSize + 4 && size == kHeaderSize + 4 + kRecordSize * uint64_t(count))
        status = readBinary(file, count, out);
    else if (size > 0) {
        status = readText(data, data + size, out);
        // Read straight from the map: a cut file shows only now.
        file.checkWhole();
    }
    if (status != Ok)
        out.clear();
    return status;
}

void putFloat(char* at, float v)
{
    // Copied bytewise because 50-byte records leave many floats at unaligned addresses.
    std::memcpy(at, &v, 4);
}

// The unit normal of the corners' winding, (0, 0, 0) when they span no area.
void unitNormal(const float* a, const float* b, const float* c, float* n)
{
    // Differences are taken in double, where products of large or tiny float edges neither
    // overflow nor vanish. Corners (0,0,0), (1,0,0), (0,1,0) give the cross product (0,0,1).
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double cross[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double length = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    for (int k = 0; k < 3; ++k)
        n[k] = length > 0.0 && std::isfinite(length) ? static_cast<float>(cross[k] / length) : 0.0f;
}

long writeStl(const MeshSource& in, const std::wstring& path)
{
    // Three indices make a triangle; one or two left over at the end are not written.
    const int f = in.triangles.Length() / 3;
    // Every triangle is checked before the file is opened, so a refusal
    // leaves no file behind.
    if (in.vertices.Length() <= 0 || !trianglesWritable(in.triangles, in.vertices))
        return NothingToWrite;
    KIVNS::KivSafeFileWriter out;
    if (!out.open(utf8Path(path)))
        return OpenFailed;
    // Filling comes first, so that text and filling make up exactly 80 bytes and the header starts
    // with "#" rather than "solid".
    std::string header(kHeaderSize - (sizeof kMaker - 1), '#');
    header += kMaker;
    out.write(header);
    out.writeU32(static_cast<uint32_t>(f));

    // Records are made on all cores into large buffers.
    const int* idx = in.triangles.Data();
    const float* xyz = in.vertices.Data();
    // Items b to e are built from r on, and the end of the written bytes is returned. A record
    // depends only on its own triangle, so blocks can be made in any order.
    const bool written = writeItems(out, f, kRecordSize, [idx, xyz](char* r, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i, r += kRecordSize) {
            const int* t = idx + 3 * i;
            const float* corner[3] = {xyz + 3 * t[0], xyz + 3 * t[1], xyz + 3 * t[2]};
            float normal[3];
            unitNormal(corner[0], corner[1], corner[2], normal);
            // Here k is the axis and c the corner: z of the second corner goes to byte 12 + 12 * 1
            // + 4 * 2 = 32.
            for (int k = 0; k < 3; ++k) {
                putFloat(r + 4 * k, normal[k]);
                for (int c = 0; c < 3; ++c)
                    putFloat(r + 12 + 12 * c + 4 * k, corner[c][k]);
            }
            // The last two bytes are set explicitly, so no leftover buffer content gets into the
            // file.
            r[48] = 0;
            r[49] = 0;
        }
        return r;
    });
    if (!written)
        return StlWriteFailed;
    return out.commit() ? Ok : StlWriteFailed;
}

} // namespace

// The work object and both flags are left unnamed, as they have no effect on reading this format.
long readStlMesh(FileOperationImpl&, MeshBuffers& out, const std::wstring& path, bool, bool)
{
    return guardedRead(StlReadFailed, BadContent, [&] { return readStl(out, path); });
}

// Groups and the last argument are ignored: the output is one ungrouped binary mesh.
long writeStlMesh(FileOperationImpl&, const MeshSource& in, const std::wstring& path, const MeshGroups&, int)
{
    return guarded(StlWriteFailed, [&] { return writeStl(in, path); });
}

} // namespace kiv3dio
