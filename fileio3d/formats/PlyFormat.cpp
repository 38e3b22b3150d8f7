#include "PlyFormat.h"

#include "BatchWriter.h"
#include "CloudFileCommon.h"
#include "MappedFile.h"
#include "KivSafeFileWriter.h"
#include "PathText.h"
#include "StatusCodes.h"
#include "TextBands.h"

#include "PlyHandle.h"
#include "KivParallel.h"
#include "KivThreadLocal.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

namespace kiv3dio {

namespace {

using namespace kivply;

const int kNative = kPlyNativeType;

struct CloudReadVertex {
    float x, y, z, nx, ny, nz;
    int32_t red, green, blue;
    const unsigned char* other;
};

struct MeshReadVertex {
    float x, y, z, nx, ny, nz;
    int32_t red, green, blue, alpha;
    float s, t;
    const unsigned char* other;
};

// The count is kept whole, so a long list is not taken for a short one.
struct MeshReadFace {
    int32_t count;
    const int32_t* indices;
    int32_t red, green, blue, alpha;
};

struct MeshWriteVertex {
    double x, y, z, nx, ny, nz;
    int32_t red, green, blue, alpha;
};

struct MeshWriteFace {
    uint8_t count;
    const int32_t* indices;
    int32_t red, green, blue, alpha;
};

PlyPropertyDesc scalar(const char* name, int type, size_t offset)
{
    PlyPropertyDesc p;
    p.name = name;
    p.externalType = type;
    p.internalType = type;
    p.offset = static_cast<int>(offset);
    return p;
}

PlyPropertyDesc list(const char* name, int countType, size_t countOffset, int itemType, size_t offset)
{
    PlyPropertyDesc p = scalar(name, itemType, offset);
    p.isList = 1;
    p.countExternal = countType;
    p.countInternal = countType;
    p.countOffset = static_cast<int>(countOffset);
    return p;
}

bool named(const std::string& name, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        if (name == n)
            return true;
    }
    return false;
}

// Whether the file has a property of one of the names.
bool hasAny(const std::vector<PlyPropertyDesc>& props, std::initializer_list<const char*> names)
{
    for (const PlyPropertyDesc& p : props) {
        if (named(p.name, names))
            return true;
    }
    return false;
}

void request(PlyHandle& h, const char* element, const std::vector<PlyPropertyDesc>& props)
{
    ply_request_properties(h, element, props.data(), static_cast<int>(props.size()));
}

void setColor(cv::Mat& m, int i, int32_t r, int32_t g, int32_t b)
{
    unsigned char* px = m.ptr<unsigned char>() + 3 * static_cast<size_t>(i);
    px[0] = static_cast<unsigned char>(r);
    px[1] = static_cast<unsigned char>(g);
    px[2] = static_cast<unsigned char>(b);
}

// Binary bodies of fixed-size records are read in pieces and converted
// many records at once, in parallel. Only layouts whose conversion is a
// copy (float coordinates, byte colours, int indices of three-item lists)
// take this way; anything else, and any record the fast way would refuse,
// goes through the record-by-record reading, which has the last word.

struct FieldOffsets {
    int xyz[3] = {-1, -1, -1};
    int normal[3] = {-1, -1, -1};
    int rgb[3] = {-1, -1, -1};
    int indices = -1; // of the list's count byte
    size_t stride = 0;
};

int fieldIndex(const std::string& name, std::initializer_list<const char*> names)
{
    int k = 0;
    for (const char* n : names) {
        if (name == n)
            return k;
        ++k;
    }
    return -1;
}

// Offsets of the fields in a record, with the list of "vertex_indices" taken
// as three items; false for a layout the fast way does not take.
bool planRecord(const PlyElementDesc& el, FieldOffsets& plan)
{
    size_t at = 0;
    for (const PlyPropertyDesc& p : el.props) {
        int* slot = nullptr;
        if (p.isList) {
            if (p.name != "vertex_indices" || p.countExternal != PlyUchar
                || (p.externalType != PlyInt && p.externalType != PlyUint))
                return false;
            slot = &plan.indices;
        } else if (const int k = fieldIndex(p.name, {"x", "y", "z"}); k >= 0) {
            slot = p.externalType == PlyFloat ? &plan.xyz[k] : nullptr;
        } else if (const int k = fieldIndex(p.name, {"nx", "ny", "nz"}); k >= 0) {
            slot = p.externalType == PlyFloat ? &plan.normal[k] : nullptr;
        } else if (const int k = fieldIndex(p.name, {"red", "green", "blue"}); k >= 0) {
            slot = p.externalType == PlyUchar || p.externalType == PlyChar ? &plan.rgb[k] : nullptr;
        } else {
            if (ply_type_size(p.externalType) == 0)
                return false;
            at += static_cast<size_t>(ply_type_size(p.externalType));
            continue;
        }
        // A field of another type, or named twice.
        if (slot == nullptr || *slot >= 0)
            return false;
        *slot = static_cast<int>(at);
        at += p.isList ? 1 + 12 : static_cast<size_t>(ply_type_size(p.externalType));
    }
    plan.stride = at;
    return at > 0;
}

uint32_t word32(const char* at, bool swap)
{
    uint32_t u = 0;
    std::memcpy(&u, at, 4);
    return swap ? __builtin_bswap32(u) : u;
}

// Bodies are read by read calls in pieces that stay in cache while they
// are converted.
constexpr size_t kPieceBytes = size_t(1) << 19;

// Three float fields of each of count records into consecutive triples; a
// field the record lacks reads as 0.
void copyTriples(const char* records, size_t stride, const int* offsets, bool swap, size_t count, float* out)
{
    for (size_t i = 0; i < count; ++i) {
        const char* record = records + stride * i;
        for (int k = 0; k < 3; ++k) {
            const uint32_t u = offsets[k] >= 0 ? word32(record + offsets[k], swap) : 0;
            std::memcpy(out + 3 * i + static_cast<size_t>(k), &u, 4);
        }
    }
}

void copyColours(const char* records, size_t stride, const int* offsets, size_t count, unsigned char* px)
{
    for (size_t i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k)
            px[3 * i + static_cast<size_t>(k)] =
                offsets[k] >= 0 ? static_cast<unsigned char>(records[stride * i + static_cast<size_t>(offsets[k])]) : 0;
    }
}

// Where the fast way ended: not taken (the record-by-record reading takes
// over), done, or the file could no longer be read.
enum class Fast { NotTaken, Done, ReadFailed };

// The body's records of the element, when n of them fit from its start.
const char* recordsFit(const char* from, const char* end, size_t stride, int n)
{
    return static_cast<size_t>(end - from) / stride >= static_cast<size_t>(n) ? from : nullptr;
}

// The vertex element at the start of a binary body, read the fast way into
// points, normals (when wanted) and colours.
Fast fastVertices(const MappedFile& file, const PlyHandle& h, int n, bool normals, bool colours,
                  KIVNS::KivVector3dArray& points, KIVNS::KivVector3dArray& normalsOut,
                  KIVNS::KivColorArray& colourOut, FieldOffsets& plan)
{
    if (h.fileType == PlyAscii || h.findElement("vertex") != 0 || !planRecord(h.elements[0], plan)
        || plan.indices >= 0 || !recordsFit(h.pos, h.end, plan.stride, n))
        return Fast::NotTaken;
    const bool swap = h.fileType != kNative;
    const auto offset = static_cast<uint64_t>(h.pos - file.data());
    points.SetSizeForOverwrite(n);
    float* xyz = points.Data();
    if (normals)
        normalsOut.SetSizeForOverwrite(n);
    float* nrm = normals ? normalsOut.Data() : nullptr;
    if (colours)
        colourOut.SetSize(1, n, 3);
    unsigned char* px = colours ? colourOut.Mat().ptr<unsigned char>() : nullptr;
    // Bare native float coordinates are the array's own bytes.
    if (!swap && plan.stride == 12 && plan.xyz[0] == 0 && plan.xyz[1] == 4 && plan.xyz[2] == 8 && !normals
        && !colours)
        return file.readInPieces(offset, reinterpret_cast<char*>(xyz), 12 * static_cast<size_t>(n), 8 * kPieceBytes)
                   ? Fast::Done
                   : Fast::ReadFailed;
    const bool read = file.forRecordPieces(
        offset, plan.stride, static_cast<size_t>(n), kPieceBytes, [&](size_t from, size_t to, const char* records) {
            copyTriples(records, plan.stride, plan.xyz, swap, to - from, xyz + 3 * from);
            if (nrm != nullptr)
                copyTriples(records, plan.stride, plan.normal, swap, to - from, nrm + 3 * from);
            if (px != nullptr)
                copyColours(records, plan.stride, plan.rgb, to - from, px + 3 * from);
        });
    return read ? Fast::Done : Fast::ReadFailed;
}

// The mesh's vertices and faces the fast way: every face a three-item list
// of indices of vertices the file holds. NotTaken leaves the outputs to be
// cleared and read record by record.
Fast fastMesh(const MappedFile& file, const PlyHandle& h, bool withNormals, MeshBuffers& out)
{
    const int v = h.findElement("vertex") == 0 ? h.elements[0].count : -1;
    const int face = h.findElement("face");
    if (v < 0 || face != 1)
        return Fast::NotTaken;
    const PlyElementDesc& faces = h.elements[1];
    FieldOffsets facePlan;
    if (!planRecord(faces, facePlan) || facePlan.indices < 0)
        return Fast::NotTaken;
    const auto& vertexProps = h.elements[0].props;
    const int f = faces.count;
    // The faces must fit behind the vertices before anything is read.
    FieldOffsets vertexPlan;
    if (!planRecord(h.elements[0], vertexPlan)
        || !recordsFit(h.pos, h.end, vertexPlan.stride, v)
        || !recordsFit(h.pos + vertexPlan.stride * static_cast<size_t>(v), h.end, facePlan.stride, f))
        return Fast::NotTaken;
    FieldOffsets plan;
    const Fast vertices = fastVertices(file, h, v, hasAny(vertexProps, {"nx", "ny", "nz"}) && withNormals,
                                       hasAny(vertexProps, {"red", "green", "blue", "alpha"}), out.vertices,
                                       out.vertexNormals, out.vertexColors, plan);
    if (vertices != Fast::Done)
        return vertices;
    const bool swap = h.fileType != kNative;
    const bool colours = hasAny(faces.props, {"red", "green", "blue", "alpha"});
    out.triangles.SetSizeForOverwrite(3 * f);
    if (colours)
        out.triangleColors.SetSize(1, f, 3);
    int* tri = out.triangles.Data();
    unsigned char* px = colours ? out.triangleColors.Mat().ptr<unsigned char>() : nullptr;
    std::atomic<bool> refused{false};
    const auto offset = static_cast<uint64_t>(h.pos - file.data()) + plan.stride * static_cast<size_t>(v);
    const bool read = file.forRecordPieces(
        offset, facePlan.stride, static_cast<size_t>(f), kPieceBytes, [&](size_t from, size_t to, const char* records) {
            bool bad = false;
            for (size_t j = from; j < to; ++j) {
                const char* list = records + facePlan.stride * (j - from) + facePlan.indices;
                bad |= static_cast<unsigned char>(list[0]) != 3;
                for (int k = 0; k < 3; ++k) {
                    const auto index = static_cast<int32_t>(word32(list + 1 + 4 * k, swap));
                    bad |= index < 0 || index >= v;
                    tri[3 * j + static_cast<size_t>(k)] = index;
                }
            }
            if (px != nullptr)
                copyColours(records, facePlan.stride, facePlan.rgb, to - from, px + 3 * from);
            if (bad)
                refused = true;
        });
    if (!read)
        return Fast::ReadFailed;
    return refused ? Fast::NotTaken : Fast::Done;
}

// Lowers value to v unless it is below already, whichever thread comes first.
void lowerTo(std::atomic<uint64_t>& value, uint64_t v)
{
    uint64_t seen = value.load();
    while (v < seen && !value.compare_exchange_weak(seen, v)) {
    }
}

// The lines of an ascii body in bands read on all cores, and the line each
// band starts with: counted once for all the elements of the body.
struct AsciiLines {
    std::vector<TextBand> bands;
    std::vector<uint64_t> firstLine;
};

// The lines of a band as ply_count_ascii_lines counts them, read a window
// at a time into buffer: a band that is one long line is never copied
// whole. A band that cannot be read counts as no lines, so its records are
// missing.
uint64_t bandLines(const MappedFile& file, const TextBand& band, std::vector<char>& buffer)
{
    const auto start = static_cast<uint64_t>(band.begin - file.data());
    const auto size = static_cast<size_t>(band.end - band.begin);
    // One byte past the window shows whether a carriage return at its end
    // is followed by a line feed.
    buffer.resize(kTextBandBytes + 1);
    uint64_t n = 0;
    for (size_t at = 0; at < size; at += kTextBandBytes) {
        const size_t own = std::min(kTextBandBytes, size - at);
        const size_t seen = std::min(kTextBandBytes + 1, size - at);
        if (!file.readAt(start + at, buffer.data(), seen))
            return 0;
        const char* text = buffer.data();
        n += static_cast<uint64_t>(std::count(text, text + own, '\n'));
        if (std::memchr(text, '\r', own) != nullptr) {
            for (size_t i = 0; i < own; ++i) {
                if (text[i] == '\r' && (i + 1 == seen || text[i + 1] != '\n'))
                    ++n;
            }
        }
        if (at + own == size && text[own - 1] != '\n' && text[own - 1] != '\r')
            ++n;
    }
    return n;
}

AsciiLines asciiLines(const MappedFile& file, const char* begin, const char* end)
{
    AsciiLines lines;
    lines.bands = splitTextBands(file, begin, end);
    kiv::ThreadLocal<std::vector<char>> buffers;
    lines.firstLine = bandStarts(lines.bands, [&](const TextBand& b) { return bandLines(file, b, buffers.local()); });
    return lines;
}

// Whether an ascii body has a line for each of the records the header
// announces before and in the element: each record is one line.
bool linesHoldRecords(const AsciiLines& lines, uint64_t records)
{
    return lines.firstLine.back() >= records;
}

// The n records of the current element of an ascii body, one line each from
// line first of the body on, read in bands on all cores; only the bands
// that hold them are read. take(index, record) may run on any thread.
// False when a record cannot be read, and then *unread, when given, is the
// first record not taken: every record before it was. Else the handle is
// left behind the element.
bool readAsciiRecords(const MappedFile& file, PlyHandle& h, const AsciiLines& lines, uint64_t first, int n,
                      size_t recordSize, const PlyRecordSink& take, uint64_t* unread = nullptr)
{
    const uint64_t total = lines.firstLine.back();
    const auto wanted = static_cast<uint64_t>(n);
    // Records the body has no line for are never read; those before them are.
    const uint64_t count = first >= total ? 0 : std::min(wanted, total - first);
    const uint64_t last = first + count;
    std::atomic<uint64_t> firstUnread{count < wanted ? count : UINT64_MAX};
    const char* after = h.pos;
    BandCopies copies(file);
    kiv::parallelFor(size_t(0), lines.bands.size(), [&](size_t b) {
        const uint64_t from = std::max(lines.firstLine[b], first);
        const uint64_t to = std::min(lines.firstLine[b + 1], last);
        if (from >= to)
            return;
        const TextBand& band = lines.bands[b];
        const char* text = copies.text(band);
        const char* textEnd = text + (band.end - band.begin);
        uint64_t taken = 0;
        const char* stop = nullptr;
        if (text != nullptr) {
            // A band of other lines than were counted was rewritten by
            // another program since.
            if (ply_count_ascii_lines(text, textEnd) != lines.firstLine[b + 1] - lines.firstLine[b])
                throw FileChanged();
            const char* start = ply_skip_ascii_lines(text, textEnd, from - lines.firstLine[b]);
            stop = ply_read_ascii_lines(h, start, textEnd, to - from, recordSize,
                                        [&](uint64_t k, const unsigned char* r) {
                                            take(from - first + k, r);
                                            taken = k + 1;
                                        });
        }
        if (stop == nullptr) {
            lowerTo(firstUnread, from - first + taken);
        } else if (to == last) {
            after = band.begin + (stop - text);
        }
    });
    if (unread != nullptr)
        *unread = firstUnread;
    if (firstUnread != UINT64_MAX)
        return false;
    h.pos = after;
    return true;
}

// Opens and maps the file and reads its header; pages come in as they are
// read, so a body read in pieces is never mapped.
long openPly(const std::wstring& path, MappedFile& file, std::unique_ptr<PlyHandle>& h)
{
    if (!file.open(utf8Path(path), false))
        return OpenFailed;
    h = ply_read_header(file.data(), file.size());
    // A header cut off before "end_header" is a damaged file, not an empty one.
    return h && h->headerEnded ? Ok : BadContent;
}

long readCloud(CloudBuffers& out, const std::wstring& path)
{
    out.points.Clear();
    out.normals.Clear();
    out.colors.Clear();
    MappedFile file;
    std::unique_ptr<PlyHandle> h;
    if (const long opened = openPly(path, file, h); opened != Ok)
        return opened;
    int n = 0;
    const auto props = ply_query_element(*h, "vertex", &n);
    if (!props)
        return Ok;
    // Records are read from the start of the body.
    if (h->findElement("vertex") != 0)
        return BadContent;

    std::vector<PlyPropertyDesc> want = {scalar("x", PlyFloat, offsetof(CloudReadVertex, x)),
                                         scalar("y", PlyFloat, offsetof(CloudReadVertex, y)),
                                         scalar("z", PlyFloat, offsetof(CloudReadVertex, z))};
    const bool normals = hasAny(*props, {"nx", "ny", "nz"});
    const bool colors = hasAny(*props, {"red", "green", "blue"});
    if (normals) {
        want.push_back(scalar("nx", PlyFloat, offsetof(CloudReadVertex, nx)));
        want.push_back(scalar("ny", PlyFloat, offsetof(CloudReadVertex, ny)));
        want.push_back(scalar("nz", PlyFloat, offsetof(CloudReadVertex, nz)));
    }
    if (colors) {
        want.push_back(scalar("red", PlyInt, offsetof(CloudReadVertex, red)));
        want.push_back(scalar("green", PlyInt, offsetof(CloudReadVertex, green)));
        want.push_back(scalar("blue", PlyInt, offsetof(CloudReadVertex, blue)));
    }
    FieldOffsets plan;
    if (const Fast fast = fastVertices(file, *h, n, normals, colors, out.points, out.normals, out.colors, plan);
        fast != Fast::NotTaken)
        return fast == Fast::Done ? Ok : BadContent;
    request(*h, "vertex", want);
    ply_get_other_properties(*h, "vertex", static_cast<int>(offsetof(CloudReadVertex, other)));

    // A body with fewer lines than vertices is refused before any is read.
    std::optional<AsciiLines> lines;
    if (h->fileType == PlyAscii && n > 0) {
        lines = asciiLines(file, h->pos, h->end);
        if (!linesHoldRecords(*lines, static_cast<uint64_t>(n)))
            return NothingToWrite;
    }
    if (n > 0 && ply_ascii_lines_fit(*h)) {
        const FilledArrays a = sizeFilledArrays(out, n, normals, colors ? 3 : 0);
        const bool read = readAsciiRecords(file, *h, *lines, 0, n, sizeof(CloudReadVertex), [&](uint64_t i, const unsigned char* r) {
            CloudReadVertex v;
            std::memcpy(&v, r, sizeof v);
            std::memcpy(a.points + 3 * i, &v.x, 12);
            if (a.normals != nullptr)
                std::memcpy(a.normals + 3 * i, &v.nx, 12);
            if (a.colors != nullptr)
                setColor(out.colors.Mat(), static_cast<int>(i), v.red, v.green, v.blue);
        });
        return read ? Ok : NothingToWrite;
    }
    out.points.SetSize(n);
    if (normals)
        out.normals.SetSize(n);
    if (colors)
        out.colors.SetSize(1, n, 3);
    for (int i = 0; i < n; ++i) {
        CloudReadVertex v{};
        if (ply_get_element(*h, &v, &kNative) < 0)
            return NothingToWrite;
        out.points[i] = KIVNS::KivVector3d(v.x, v.y, v.z);
        if (normals)
            out.normals[i] = KIVNS::KivVector3d(v.nx, v.ny, v.nz);
        if (colors)
            setColor(out.colors.Mat(), i, v.red, v.green, v.blue);
    }
    // Records read one by one come straight from the map: a cut file shows
    // only now.
    file.checkWhole();
    return Ok;
}

long readMesh(MeshBuffers& out, const std::wstring& path, bool withNormals)
{
    out.clear();
    MappedFile file;
    std::unique_ptr<PlyHandle> h;
    if (const long opened = openPly(path, file, h); opened != Ok)
        return opened;
    if (const Fast fast = fastMesh(file, *h, withNormals, out); fast != Fast::NotTaken)
        return fast == Fast::Done && out.vertices.Length() > 0 ? Ok : BadContent;
    out.clear();

    // The body holds the vertices first and the faces right after them;
    // an ascii body's lines are counted once for both.
    const char* body = h->pos;
    std::optional<AsciiLines> lines;
    auto linesOfBody = [&]() -> const AsciiLines& {
        if (!lines)
            lines = asciiLines(file, body, h->end);
        return *lines;
    };
    int v = 0;
    const auto vertexProps = ply_query_element(*h, "vertex", &v);
    if (vertexProps && h->findElement("vertex") != 0)
        return BadContent;
    if (vertexProps) {
        std::vector<PlyPropertyDesc> want = {scalar("x", PlyFloat, offsetof(MeshReadVertex, x)),
                                             scalar("y", PlyFloat, offsetof(MeshReadVertex, y)),
                                             scalar("z", PlyFloat, offsetof(MeshReadVertex, z))};
        const bool normals = hasAny(*vertexProps, {"nx", "ny", "nz"});
        const bool colors = hasAny(*vertexProps, {"red", "green", "blue", "alpha"});
        if (normals) {
            want.push_back(scalar("nx", PlyFloat, offsetof(MeshReadVertex, nx)));
            want.push_back(scalar("ny", PlyFloat, offsetof(MeshReadVertex, ny)));
            want.push_back(scalar("nz", PlyFloat, offsetof(MeshReadVertex, nz)));
        }
        if (colors) {
            want.push_back(scalar("red", PlyInt, offsetof(MeshReadVertex, red)));
            want.push_back(scalar("green", PlyInt, offsetof(MeshReadVertex, green)));
            want.push_back(scalar("blue", PlyInt, offsetof(MeshReadVertex, blue)));
            want.push_back(scalar("alpha", PlyInt, offsetof(MeshReadVertex, alpha)));
        }
        if (hasAny(*vertexProps, {"s", "t"})) {
            want.push_back(scalar("s", PlyFloat, offsetof(MeshReadVertex, s)));
            want.push_back(scalar("t", PlyFloat, offsetof(MeshReadVertex, t)));
        }
        request(*h, "vertex", want);
        ply_get_other_properties(*h, "vertex", static_cast<int>(offsetof(MeshReadVertex, other)));
        // A body with fewer lines than vertices is refused before any is read.
        if (h->fileType == PlyAscii && v > 0 && !linesHoldRecords(linesOfBody(), static_cast<uint64_t>(v)))
            return NothingToWrite;
        const bool keepNormals = normals && withNormals;
        // Every vertex is written before the arrays are handed out.
        out.vertices.SetSizeForOverwrite(v);
        if (keepNormals)
            out.vertexNormals.SetSize(v);
        if (colors)
            out.vertexColors.SetSize(1, v, 3);
        auto keep = [&](int i, const MeshReadVertex& r) {
            out.vertices[i] = KIVNS::KivVector3d(r.x, r.y, r.z);
            if (keepNormals)
                out.vertexNormals[i] = KIVNS::KivVector3d(r.nx, r.ny, r.nz);
            if (colors)
                setColor(out.vertexColors.Mat(), i, r.red, r.green, r.blue);
        };
        if (v > 0 && ply_ascii_lines_fit(*h)) {
            const bool read = readAsciiRecords(file, *h, linesOfBody(), 0, v, sizeof(MeshReadVertex), [&](uint64_t i, const unsigned char* r) {
                MeshReadVertex vertex;
                std::memcpy(&vertex, r, sizeof vertex);
                keep(static_cast<int>(i), vertex);
            });
            if (!read)
                return NothingToWrite;
        } else {
            for (int i = 0; i < v; ++i) {
                MeshReadVertex r{};
                if (ply_get_element(*h, &r, &kNative) < 0)
                    return NothingToWrite;
                keep(i, r);
            }
        }
    }

    int f = 0;
    const auto faceProps = ply_query_element(*h, "face", &f);
    if (!faceProps)
        return PlyMeshReadFailed;
    if (h->findElement("face") != (vertexProps ? 1 : 0) || !hasAny(*faceProps, {"vertex_indices"}))
        return BadContent;
    std::vector<PlyPropertyDesc> want = {list("vertex_indices", PlyInt, offsetof(MeshReadFace, count), PlyInt,
                                              offsetof(MeshReadFace, indices))};
    const bool colors = hasAny(*faceProps, {"red", "green", "blue", "alpha"});
    if (colors) {
        want.push_back(scalar("red", PlyInt, offsetof(MeshReadFace, red)));
        want.push_back(scalar("green", PlyInt, offsetof(MeshReadFace, green)));
        want.push_back(scalar("blue", PlyInt, offsetof(MeshReadFace, blue)));
        want.push_back(scalar("alpha", PlyInt, offsetof(MeshReadFace, alpha)));
    }
    request(*h, "face", want);
    out.triangles.SetSizeForOverwrite(3 * f);
    if (colors)
        out.triangleColors.SetSize(1, f, 3);
    int* tri = out.triangles.Data();
    // A face needs three indices of vertices the file holds.
    auto keep = [&](int j, const MeshReadFace& r) {
        if (r.count < 3)
            return false;
        for (int k = 0; k < 3; ++k) {
            if (r.indices[k] < 0 || r.indices[k] >= v)
                return false;
            tri[3 * j + k] = r.indices[k];
        }
        if (colors)
            setColor(out.triangleColors.Mat(), j, r.red, r.green, r.blue);
        return true;
    };
    if (f > 0 && ply_ascii_lines_fit(*h)) {
        // The first face in file order that fails decides the status, as
        // when they are read one after another.
        std::atomic<uint64_t> firstBad{UINT64_MAX};
        uint64_t unread = UINT64_MAX;
        // Every vertex record is one line, so the faces start at line v.
        const uint64_t first = vertexProps ? static_cast<uint64_t>(v) : 0;
        const bool read = readAsciiRecords(file, *h, linesOfBody(), first, f, sizeof(MeshReadFace), [&](uint64_t j, const unsigned char* r) {
            MeshReadFace face;
            std::memcpy(&face, r, sizeof face);
            if (!keep(static_cast<int>(j), face)) {
                lowerTo(firstBad, j);
            }
        }, &unread);
        if (firstBad < unread)
            return BadContent;
        if (!read)
            return NothingToWrite;
    } else {
        for (int j = 0; j < f; ++j) {
            MeshReadFace r{};
            if (ply_get_element(*h, &r, &kNative) < 0)
                return NothingToWrite;
            if (!keep(j, r))
                return BadContent;
        }
    }
    file.checkWhole();
    return v > 0 ? Ok : BadContent;
}

void putLe32(char* at, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int b = 0; b < 4; ++b)
        at[b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
}

long writeCloud(const CloudSource& in, const std::wstring& path, bool withNormals, bool withColors)
{
    const int n = in.points.Length();
    if (n <= 0 || (withNormals && in.normals.Length() < n) || (withColors && !colorsUsable(in.colors, n, 3)))
        return NothingToWrite;
    KIVNS::KivSafeFileWriter w;
    if (!w.open(utf8Path(path)))
        return OpenFailed;
    std::string header = "ply\n"
                         "format binary_little_endian  1.0 \n"
                         "comment Generated by Kiv3DFileOperation\n"
                         "element vertex "
        + std::to_string(n)
        + "\n"
          "property float x\n"
          "property float y\n"
          "property float z\n";
    if (withColors)
        header += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    if (withNormals)
        header += "property float nx\nproperty float ny\nproperty float nz\n";
    header += "end_header\n";
    w.write(header);

    const size_t record = 12 + (withColors ? 3 : 0) + (withNormals ? 12 : 0);
    const size_t channels = withColors ? static_cast<size_t>(in.colors.Mat().channels()) : 0;
    const unsigned char* px = withColors ? in.colors.Mat().ptr<unsigned char>() : nullptr;
    const float* pts = in.points.Data();
    const float* nrm = withNormals ? in.normals.Data() : nullptr;
    const bool written = writeItems(w, n, record, [&](char* at, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            for (int c = 0; c < 3; ++c)
                putLe32(at + 4 * c, pts[3 * i + c]);
            at += 12;
            if (px != nullptr) {
                std::memcpy(at, px + channels * static_cast<size_t>(i), 3);
                at += 3;
            }
            if (nrm != nullptr) {
                for (int c = 0; c < 3; ++c)
                    putLe32(at + 4 * c, nrm[3 * i + c]);
                at += 12;
            }
        }
        return at;
    });
    if (!written)
        return PlyCloudWriteFailed;
    return w.commit() ? Ok : PlyCloudWriteFailed;
}

bool indicesValid(const KIVNS::Kiv3DIntArray& triangles, int f, int v)
{
    const int* idx = triangles.Data();
    for (size_t k = 0; k < 3 * static_cast<size_t>(f); ++k) {
        if (idx[k] < 0 || idx[k] >= v)
            return false;
    }
    return true;
}

long writeMesh(const MeshSource& in, const std::wstring& path, const MeshGroups& g)
{
    const int v = in.vertices.Length();
    const int f = in.triangles.Length() / 3;
    // Everything is checked before the file is opened, so a refused mesh
    // leaves nothing behind.
    if (v <= 0 || (g.vertexNormals && in.vertexNormals.Length() < v)
        || (g.vertexColors && !colorsUsable(in.vertexColors, v, 3))
        || (g.triangleColors && !colorsUsable(in.triangleColors, f, 3)) || !indicesValid(in.triangles, f, v))
        return NothingToWrite;
    KIVNS::KivSafeFileWriter w;
    if (!w.open(utf8Path(path)))
        return OpenFailed;
    auto h = ply_create_writer([&w](const char* bytes, size_t size) { return w.write(bytes, size); },
                               {"vertex", "face"}, PlyAscii);

    std::vector<PlyPropertyDesc> vertexProps = {scalar("x", PlyDouble, offsetof(MeshWriteVertex, x)),
                                                scalar("y", PlyDouble, offsetof(MeshWriteVertex, y)),
                                                scalar("z", PlyDouble, offsetof(MeshWriteVertex, z))};
    if (g.vertexNormals) {
        vertexProps.push_back(scalar("nx", PlyDouble, offsetof(MeshWriteVertex, nx)));
        vertexProps.push_back(scalar("ny", PlyDouble, offsetof(MeshWriteVertex, ny)));
        vertexProps.push_back(scalar("nz", PlyDouble, offsetof(MeshWriteVertex, nz)));
    }
    if (g.vertexColors) {
        vertexProps.push_back(scalar("red", PlyInt, offsetof(MeshWriteVertex, red)));
        vertexProps.push_back(scalar("green", PlyInt, offsetof(MeshWriteVertex, green)));
        vertexProps.push_back(scalar("blue", PlyInt, offsetof(MeshWriteVertex, blue)));
        vertexProps.push_back(scalar("alpha", PlyInt, offsetof(MeshWriteVertex, alpha)));
    }
    std::vector<PlyPropertyDesc> faceProps = {list("vertex_indices", PlyUchar, offsetof(MeshWriteFace, count), PlyInt,
                                                   offsetof(MeshWriteFace, indices))};
    if (g.triangleColors) {
        faceProps.push_back(scalar("red", PlyInt, offsetof(MeshWriteFace, red)));
        faceProps.push_back(scalar("green", PlyInt, offsetof(MeshWriteFace, green)));
        faceProps.push_back(scalar("blue", PlyInt, offsetof(MeshWriteFace, blue)));
        faceProps.push_back(scalar("alpha", PlyInt, offsetof(MeshWriteFace, alpha)));
    }
    ply_describe_element(*h, "vertex", v, vertexProps.data(), static_cast<int>(vertexProps.size()));
    ply_describe_element(*h, "face", f, faceProps.data(), static_cast<int>(faceProps.size()));
    ply_append_comment(*h, "Created by Kiv3DFileOperation, author KIV Vision");
    ply_header_complete(*h);

    // The records as the library writes ascii ones, every value followed by
    // a space, made on all cores: doubles and ints in their shortest form.
    const float* pts = in.vertices.Data();
    const float* nrm = g.vertexNormals ? in.vertexNormals.Data() : nullptr;
    const auto vc = static_cast<size_t>(g.vertexColors ? in.vertexColors.Mat().channels() : 0);
    const unsigned char* vpx = g.vertexColors ? in.vertexColors.Mat().ptr<unsigned char>() : nullptr;
    auto real = [](char* o, float v) {
        o = std::to_chars(o, o + 32, static_cast<double>(v)).ptr;
        *o++ = ' ';
        return o;
    };
    auto integer = [](char* o, int v) {
        o = std::to_chars(o, o + 16, v).ptr;
        *o++ = ' ';
        return o;
    };
    // Three colour bytes and an opaque alpha.
    auto colour = [&integer](char* o, const unsigned char* c) {
        for (int k = 0; k < 3; ++k)
            o = integer(o, c[k]);
        return integer(o, 255);
    };
    bool written = writeItems(w, v, 256, [&](char* o, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            for (int k = 0; k < 3; ++k)
                o = real(o, pts[3 * i + k]);
            if (nrm != nullptr) {
                for (int k = 0; k < 3; ++k)
                    o = real(o, nrm[3 * i + k]);
            }
            if (vpx != nullptr)
                o = colour(o, vpx + vc * static_cast<size_t>(i));
            *o++ = '\n';
        }
        return o;
    });
    const auto tc = static_cast<size_t>(g.triangleColors ? in.triangleColors.Mat().channels() : 0);
    const unsigned char* tpx = g.triangleColors ? in.triangleColors.Mat().ptr<unsigned char>() : nullptr;
    const int* idx = in.triangles.Data();
    written = written && writeItems(w, f, 96, [&](char* o, int64_t b, int64_t e) {
        for (int64_t j = b; j < e; ++j) {
            o = integer(o, 3);
            for (int k = 0; k < 3; ++k)
                o = integer(o, idx[3 * j + k]);
            if (tpx != nullptr)
                o = colour(o, tpx + tc * static_cast<size_t>(j));
            *o++ = '\n';
        }
        return o;
    });
    if (!written)
        return PlyMeshWriteFailed;
    return w.commit() ? Ok : PlyMeshWriteFailed;
}

} // namespace

long readPlyCloud(FileOperationImpl&, CloudBuffers& out, const std::wstring& path, bool, bool)
{
    return guardedRead(PlyCloudReadFailed, BadContent, [&] { return readCloud(out, path); });
}

long writePlyCloud(FileOperationImpl&, const CloudSource& in, const std::wstring& path, bool withNormals,
                   bool withColors, int)
{
    return guarded(PlyCloudWriteFailed, [&] { return writeCloud(in, path, withNormals, withColors); });
}

long readPlyMesh(FileOperationImpl&, MeshBuffers& out, const std::wstring& path, bool withNormals, bool)
{
    return guardedRead(PlyMeshReadFailed, BadContent, [&] { return readMesh(out, path, withNormals); });
}

long writePlyMesh(FileOperationImpl&, const MeshSource& in, const std::wstring& path, const MeshGroups& groups, int)
{
    return guarded(PlyMeshWriteFailed, [&] { return writeMesh(in, path, groups); });
}

} // namespace kiv3dio
