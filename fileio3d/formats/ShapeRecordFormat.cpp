#include "ShapeRecordFormat.h"

#include "MappedFile.h"
#include "KivSafeFileWriter.h"
#include "PathText.h"
#include "BatchWriter.h"
#include "StatusCodes.h"
#include "TextBands.h"
#include "TextNumbers.h"
#include "KivParallel.h"
#include "KivThreadLocal.h"

#include <tbb/blocked_range.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

using namespace KIVNS;

namespace kiv3dio {

namespace {

// The lines of a stretch of records. Data lines are read without looking
// for their ends first: only the expected leading values of a line count,
// the rest is ignored, and a value never comes from the line behind.
class RecordLines {
public:
    RecordLines(const char* begin, const char* end) : m_pos(begin), m_end(end) {}

    // The next line whole, without a carriage return at its end.
    bool next(std::string_view& line)
    {
        if (m_pos >= m_end)
            return false;
        const char* stop = nullptr;
        const char* from = m_pos;
        m_pos = lineAt(m_pos, m_end, stop);
        line = std::string_view(from, static_cast<size_t>(stop - from));
        return true;
    }

    bool vector(KivVector3d& v)
    {
        return values([&](const char*& p) { return real(p, v.x) && real(p, v.y) && real(p, v.z); });
    }
    bool real(float& v)
    {
        return values([&](const char*& p) { return real(p, v); });
    }
    bool integer(int& v)
    {
        return values([&](const char*& p) { return integer(p, v); });
    }
    bool pair(int& a, int& b)
    {
        return values([&](const char*& p) { return integer(p, a) && integer(p, b); });
    }

private:
    template <typename Scan>
    bool values(Scan&& scan)
    {
        if (m_pos >= m_end)
            return false;
        const char* p = m_pos;
        if (!scan(p))
            return false;
        // Most lines end right behind their last value.
        if (p < m_end && *p == '\n') {
            m_pos = p + 1;
        } else {
            const char* stop = nullptr;
            m_pos = lineAt(p, m_end, stop);
        }
        return true;
    }

    // White space of the line, up to its line feed.
    const char* valueAt(const char* p) const
    {
        while (p < m_end && *p != '\n' && isSpace(*p))
            ++p;
        return p < m_end && *p != '\n' ? p : nullptr;
    }
    // A number followed straight by an exponent mark without its digits
    // ("1e", "-7e+") is a value cut short, not a number and some text.
    bool real(const char*& p, float& v)
    {
        p = valueAt(p);
        return p != nullptr && scanFloat(p, m_end, v) && (p == m_end || (*p != 'e' && *p != 'E'));
    }
    bool integer(const char*& p, int& v)
    {
        p = valueAt(p);
        return p != nullptr && scanInt(p, m_end, v);
    }

    const char* m_pos;
    const char* m_end;
};

// Vertex and index lists of one thread's records, kept from record to
// record so that a polygon costs no allocation of its own.
struct RecordScratch {
    KivVector3dArray vertices;
    Kiv3DIntArray indices;
};

bool readVectors(RecordLines& in, int count, KivVector3dArray& out)
{
    out.Clear();
    for (int i = 0; i < count; ++i) {
        KivVector3d v;
        if (!in.vector(v))
            return false;
        out.Append(v);
    }
    return true;
}

// Each reader builds the shape only once all its lines were read.
bool readRecord(Kiv3DShapeType kind, RecordLines& in, RecordScratch& scratch, Kiv3DShape& shape)
{
    KivVector3d a, b, c;
    float r[5] = {};
    int k = 0;
    switch (kind) {
    case KIV_3D_SHAPE_POINT:
        if (!in.vector(a))
            return false;
        shape.Gen3DPoint(a);
        return true;
    case KIV_3D_SHAPE_LINE:
        if (!in.vector(a) || !in.vector(b) || !in.integer(k))
            return false;
        shape.Gen3DLine(a, b, static_cast<Kiv3DLineType>(k));
        return true;
    case KIV_3D_SHAPE_LINESEGMENT:
        if (!in.vector(a) || !in.vector(b))
            return false;
        shape.Gen3DLine(a, b, KIV_3D_LINE_SEGMENT);
        return true;
    case KIV_3D_SHAPE_CIRCLE:
        if (!in.vector(a) || !in.vector(b) || !in.real(r[0]))
            return false;
        shape.Gen3DCircle(a, b, r[0]);
        return true;
    case KIV_3D_SHAPE_PLANE:
        if (!in.vector(a) || !in.vector(b))
            return false;
        shape.Gen3DPlane(a, b);
        return true;
    case KIV_3D_SHAPE_BOX:
        if (!in.vector(a) || !in.vector(b) || !in.vector(c))
            return false;
        shape.Gen3DBox(a, b, c);
        return true;
    case KIV_3D_SHAPE_SPHERE:
        if (!in.vector(a) || !in.real(r[0]))
            return false;
        shape.Gen3DSphere(a, r[0]);
        return true;
    case KIV_3D_SHAPE_CYLINDER:
        if (!in.vector(a) || !in.vector(b) || !in.real(r[0]) || !in.real(r[1]))
            return false;
        shape.Gen3DCylinder(a, b, r[0], r[1]);
        return true;
    case KIV_3D_SHAPE_TRIANGLE:
        if (!in.vector(a) || !in.vector(b) || !in.vector(c))
            return false;
        shape.Gen3DTriangle(a, b, c);
        return true;
    case KIV_3D_SHAPE_POLYGON:
        if (!in.integer(k) || !readVectors(in, k, scratch.vertices))
            return false;
        shape.Gen3DPolygon(scratch.vertices);
        return true;
    case KIV_3D_SHAPE_ELLIPSE:
        if (!in.vector(a) || !in.vector(b) || !in.real(r[0]) || !in.real(r[1]))
            return false;
        shape.Gen3DEllipse(a, b, r[0], r[1]);
        return true;
    case KIV_3D_SHAPE_ELLIPSOID:
        if (!in.vector(a) || !in.vector(b) || !in.vector(c))
            return false;
        shape.Gen3DEllipsoid(a, b, c);
        return true;
    case KIV_3D_SHAPE_RECT:
        if (!in.vector(a) || !in.vector(b) || !in.real(r[0]) || !in.real(r[1]))
            return false;
        shape.Gen3DRect(a, b, r[0], r[1]);
        return true;
    case KIV_3D_SHAPE_TORUS:
        if (!in.vector(a) || !in.vector(b))
            return false;
        for (int i = 0; i < 4; ++i) {
            if (!in.real(r[i]))
                return false;
        }
        if (!in.integer(k))
            return false;
        shape.Gen3DTorus(a, b, r[0], r[1], r[2], r[3], static_cast<Kiv3DTorusType>(k));
        return true;
    case KIV_3D_SHAPE_TUBE:
        if (!in.vector(a) || !in.vector(b))
            return false;
        for (int i = 0; i < 5; ++i) {
            if (!in.real(r[i]))
                return false;
        }
        shape.Gen3DTube(a, b, r[0], r[1], r[2], r[3], r[4]);
        return true;
    case KIV_3D_SHAPE_ARC:
        if (!in.vector(a) || !in.vector(b) || !in.real(r[0]) || !in.real(r[1])
            || !in.real(r[2]))
            return false;
        shape.Gen3DArc(a, b, r[0], r[1], r[2]);
        return true;
    case KIV_3D_SHAPE_ANYSHAPE: {
        KivVector3dArray& vertices = scratch.vertices;
        Kiv3DIntArray& indices = scratch.indices;
        int lines = 0;
        if (!in.integer(k) || !readVectors(in, k, vertices) || !in.integer(lines))
            return false;
        indices.Clear();
        for (int i = 0; i < lines; ++i) {
            int p = 0, q = 0;
            if (!in.pair(p, q))
                return false;
            indices.Append(p);
            indices.Append(q);
        }
        // A line that names a missing vertex makes the record malformed.
        Kiv3DLineSet set;
        if (!set.SetData(vertices, indices))
            return false;
        shape.Gen3DAnyShape(set);
        return true;
    }
    default:
        return false;
    }
}

struct Keyword {
    const char* text;
    Kiv3DShapeType kind;
    // Bytes of the record's data lines at the least: a line of a vector is
    // three numbers of a digit, two separators and its line feed ("0 0 0"),
    // of one number two bytes, of a pair four; a count of 0 ends a list.
    int leastData;
};

// Compared in this order, whole and case-sensitively.
const Keyword kKeywords[] = {
    {"KIV_3D_POINT", KIV_3D_SHAPE_POINT, 6},          {"KIV_3D_LINE", KIV_3D_SHAPE_LINE, 14},
    {"KIV_3D_LINESEGMENT", KIV_3D_SHAPE_LINESEGMENT, 12}, {"KIV_3D_CIRCLE", KIV_3D_SHAPE_CIRCLE, 14},
    {"KIV_3D_PLANE", KIV_3D_SHAPE_PLANE, 12},         {"KIV_3D_ELLIPSE", KIV_3D_SHAPE_ELLIPSE, 16},
    {"KIV_3D_TORUS", KIV_3D_SHAPE_TORUS, 22},         {"KIV_3D_SPHERE", KIV_3D_SHAPE_SPHERE, 8},
    {"KIV_3D_CYLINDER", KIV_3D_SHAPE_CYLINDER, 16},   {"KIV_3D_ELLIPSOID", KIV_3D_SHAPE_ELLIPSOID, 18},
    {"KIV_3D_TUBE", KIV_3D_SHAPE_TUBE, 22},           {"KIV_3D_BOX", KIV_3D_SHAPE_BOX, 18},
    {"KIV_3D_TRIANGLE", KIV_3D_SHAPE_TRIANGLE, 18},   {"KIV_3D_POLYGON", KIV_3D_SHAPE_POLYGON, 2},
    {"KIV_3D_RECT", KIV_3D_SHAPE_RECT, 16},           {"KIV_3D_ARC", KIV_3D_SHAPE_ARC, 18},
    {"KIV_3D_ANYSHAPE", KIV_3D_SHAPE_ANYSHAPE, 4},
};

const Keyword* keywordOf(std::string_view line)
{
    if (line.compare(0, 7, "KIV_3D_") != 0)
        return nullptr;
    for (const Keyword& k : kKeywords) {
        if (line == k.text)
            return &k;
    }
    return nullptr;
}

// Runs found(line) on the keyword lines in [begin, end), which starts at a
// line start, in order until it returns false. Data lines are numbers, so
// only a "K" at the start of a line is looked at.
template <typename Found>
void forKeywordLines(const char* begin, const char* end, Found&& found)
{
    for (const char* p = begin; p < end;) {
        const char* k = static_cast<const char*>(std::memchr(p, 'K', static_cast<size_t>(end - p)));
        if (k == nullptr)
            return;
        if (k > begin && k[-1] != '\n') {
            p = k + 1;
            continue;
        }
        const char* stop = nullptr;
        p = lineAt(k, end, stop);
        const Keyword* keyword = keywordOf(std::string_view(k, static_cast<size_t>(stop - k)));
        if (keyword != nullptr && !found(k, *keyword))
            return;
    }
}

// Reads the records of [begin, end), which starts at a keyword line or at
// the start of the file, into out[first], out[first + 1], ...: count of
// them. False at the first line that is not a keyword where one must be, a
// record that cannot be read, or a count that does not match.
bool readStretch(const char* begin, const char* end, Kiv3DShapeArray& out, int first, int count,
                 RecordScratch& scratch)
{
    RecordLines in(begin, end);
    std::string_view line;
    int k = 0;
    while (in.next(line)) {
        const Keyword* match = keywordOf(line);
        if (match == nullptr || k == count || !readRecord(match->kind, in, scratch, out[first + k]))
            return false;
        ++k;
    }
    return k == count;
}

// Records are read in stretches on all cores, straight into their places,
// each stretch copied out of the file by read calls. A stretch starts at
// the first keyword line of a band and runs to the first of a later band:
// data lines are numbers, so in a file that reads at all every keyword
// line starts a record, and a file that does not read fails in some
// stretch.
ShapeResult loadRecords(Kiv3DShapeArray& shapes, const std::wstring& path)
{
    MappedFile file;
    if (!file.open(utf8Path(path), false))
        return {OpenFailed, false};
    const char* data = file.data();
    const char* fileEnd = data + file.size();
    const std::vector<TextBand> bands = splitTextBands(file, data, fileEnd);
    BandCopies copies(file);
    auto textOf = [&copies](const TextBand& band) {
        const char* text = copies.text(band);
        if (text == nullptr)
            throw std::runtime_error("shape file changed while read");
        return text;
    };
    std::vector<const char*> firstKeyword(bands.size(), nullptr);
    std::vector<uint64_t> leastBytes(bands.size(), 0);
    const std::vector<uint64_t> first = bandStarts(bands, [&](const TextBand& band) {
        const char* text = textOf(band);
        const auto b = static_cast<size_t>(&band - bands.data());
        uint64_t n = 0;
        forKeywordLines(text, text + (band.end - band.begin), [&](const char* line, const Keyword& keyword) {
            if (n++ == 0)
                firstKeyword[b] = band.begin + (line - text);
            leastBytes[b] += std::strlen(keyword.text) + 1 + static_cast<uint64_t>(keyword.leastData);
            return true;
        });
        return n;
    });
    // Records that the file's bytes cannot hold are refused before a shape
    // is made for any of them (the last line may lack its line feed).
    uint64_t least = 0;
    for (uint64_t bytes : leastBytes)
        least += bytes;
    if (least > file.size() + 1) {
        shapes.Clear();
        return {BadContent, false};
    }
    // Where the stretch of each band starts; a band without a keyword line
    // lies inside the stretch of a band before it.
    std::vector<TextBand> stretches(bands.size(), TextBand{fileEnd, fileEnd});
    for (size_t b = bands.size(); b-- > 0;) {
        const char* next = b + 1 < bands.size() ? stretches[b + 1].begin : fileEnd;
        stretches[b].begin = b == 0 ? data : firstKeyword[b] != nullptr ? firstKeyword[b] : next;
        stretches[b].end = next;
    }
    const int base = shapes.Length();
    if (first.back() > uint64_t(std::numeric_limits<int>::max() - base)) {
        shapes.Clear();
        return {BadContent, false};
    }
    const int total = base + static_cast<int>(first.back());
    shapes.Reserve(total);
    if (total > base) {
        shapes.Insert(base, Kiv3DShape());
        adviseHugePages(&shapes[base], sizeof(Kiv3DShape) * static_cast<size_t>(total - base));
    }
    while (shapes.Length() < total)
        shapes.Insert(shapes.Length(), Kiv3DShape());
    std::atomic<bool> failed{false};
    kiv::ThreadLocal<RecordScratch> scratch;
    forEachBand(stretches, [&](size_t b, const TextBand& stretch) {
        if (stretch.begin == stretch.end)
            return;
        const char* text = textOf(stretch);
        const int at = base + static_cast<int>(first[b]);
        const int count = static_cast<int>(first[b + 1] - first[b]);
        if (!readStretch(text, text + (stretch.end - stretch.begin), shapes, at, count, scratch.local()))
            failed = true;
    });
    if (failed) {
        shapes.Clear();
        return {BadContent, false};
    }
    if (shapes.Length() == 0)
        return {BadContent, false};
    return {Ok, true};
}

// Reals keep twelve significant digits, which reads back as the same float.
void putReal(PieceText& out, float v)
{
    char text[72];
    char* end = formatFloatAsDouble(text, v, 12);
    *end++ = '\n';
    out.append(text, static_cast<size_t>(end - text));
}

void putVector(PieceText& out, const KivVector3d& v)
{
    char text[3 * 72];
    char* end = formatFloatAsDouble(text, v.x, 12);
    *end++ = ' ';
    end = formatFloatAsDouble(end, v.y, 12);
    *end++ = ' ';
    end = formatFloatAsDouble(end, v.z, 12);
    *end++ = '\n';
    out.append(text, static_cast<size_t>(end - text));
}

void putInt(PieceText& out, long long v)
{
    char text[32];
    char* end = formatInt(text, v);
    *end++ = '\n';
    out.append(text, static_cast<size_t>(end - text));
}

// vertices: a list kept from shape to shape.
bool appendRecord(PieceText& out, const Kiv3DShape& shape, KivVector3dArray& vertices)
{
    KivVector3d a, b, c;
    float r[5] = {};
    switch (shape.ShapeType3D()) {
    case KIV_3D_SHAPE_POINT:
        shape.Get3DPoint(a);
        out += "KIV_3D_POINT\n";
        putVector(out, a);
        return true;
    case KIV_3D_SHAPE_LINE: {
        Kiv3DLineType type = KIV_3D_LINE_INFINITE;
        shape.Get3DLine(a, b, type);
        out += "KIV_3D_LINE\n";
        // A ray from the second point keeps that point first in the file.
        if (type == KIV_3D_LINE_RAY_REVERSED)
            std::swap(a, b);
        putVector(out, a);
        putVector(out, b);
        putInt(out, type);
        return true;
    }
    case KIV_3D_SHAPE_LINESEGMENT:
        shape.Get3DLineSegment(a, b);
        out += "KIV_3D_LINESEGMENT\n";
        putVector(out, a);
        putVector(out, b);
        return true;
    case KIV_3D_SHAPE_CIRCLE:
        shape.Get3DCircle(a, b, r[0]);
        out += "KIV_3D_CIRCLE\n";
        putVector(out, a);
        putVector(out, b);
        putReal(out, r[0]);
        return true;
    case KIV_3D_SHAPE_PLANE:
        shape.Get3DPlane(a, b);
        out += "KIV_3D_PLANE\n";
        putVector(out, a);
        putVector(out, b);
        return true;
    case KIV_3D_SHAPE_BOX:
        shape.Get3DBox(a, b, c);
        out += "KIV_3D_BOX\n";
        putVector(out, a);
        putVector(out, b);
        putVector(out, c);
        return true;
    case KIV_3D_SHAPE_SPHERE:
        shape.Get3DSphere(a, r[0]);
        out += "KIV_3D_SPHERE\n";
        putVector(out, a);
        putReal(out, r[0]);
        return true;
    case KIV_3D_SHAPE_CYLINDER:
        shape.Get3DCylinder(a, b, r[0], r[1]);
        out += "KIV_3D_CYLINDER\n";
        putVector(out, a);
        putVector(out, b);
        putReal(out, r[0]);
        putReal(out, r[1]);
        return true;
    case KIV_3D_SHAPE_TRIANGLE:
        shape.Get3DTriangle(a, b, c);
        out += "KIV_3D_TRIANGLE\n";
        putVector(out, a);
        putVector(out, b);
        putVector(out, c);
        return true;
    case KIV_3D_SHAPE_POLYGON:
        shape.Get3DPolygon(vertices);
        out += "KIV_3D_POLYGON\n";
        putInt(out, vertices.Length());
        for (int i = 0; i < vertices.Length(); ++i)
            putVector(out, vertices[i]);
        return true;
    case KIV_3D_SHAPE_ELLIPSE:
        shape.Get3DEllipse(a, b, r[0], r[1]);
        out += "KIV_3D_ELLIPSE\n";
        putVector(out, a);
        putVector(out, b);
        putReal(out, r[0]);
        putReal(out, r[1]);
        return true;
    case KIV_3D_SHAPE_ELLIPSOID:
        shape.Get3DEllipsoid(a, b, c);
        out += "KIV_3D_ELLIPSOID\n";
        putVector(out, a);
        putVector(out, b);
        putVector(out, c);
        return true;
    case KIV_3D_SHAPE_RECT:
        shape.Get3DRect(a, b, r[0], r[1]);
        out += "KIV_3D_RECT\n";
        putVector(out, a);
        putVector(out, b);
        putReal(out, r[0]);
        putReal(out, r[1]);
        return true;
    case KIV_3D_SHAPE_TORUS: {
        Kiv3DTorusType type = KIV_3D_TORUS_FULL;
        shape.Get3DTorus(a, b, r[0], r[1], r[2], r[3], type);
        out += "KIV_3D_TORUS\n";
        putVector(out, a);
        putVector(out, b);
        for (int i = 0; i < 4; ++i)
            putReal(out, r[i]);
        putInt(out, type);
        return true;
    }
    case KIV_3D_SHAPE_TUBE:
        shape.Get3DTube(a, b, r[0], r[1], r[2], r[3], r[4]);
        out += "KIV_3D_TUBE\n";
        putVector(out, a);
        putVector(out, b);
        for (int i = 0; i < 5; ++i)
            putReal(out, r[i]);
        return true;
    case KIV_3D_SHAPE_ARC:
        shape.Get3DArc(a, b, r[0], r[1], r[2]);
        out += "KIV_3D_ARC\n";
        putVector(out, a);
        putVector(out, b);
        putReal(out, r[0]);
        putReal(out, r[1]);
        putReal(out, r[2]);
        return true;
    case KIV_3D_SHAPE_ANYSHAPE: {
        Kiv3DLineSet set;
        shape.Get3DAnyShape(set);
        out += "KIV_3D_ANYSHAPE\n";
        const int nv = set.NumVertex();
        const int nl = set.NumLine();
        putInt(out, nv);
        const float* v = set.VertexData();
        for (int i = 0; i < nv; ++i)
            putVector(out, KivVector3d(v[3 * i], v[3 * i + 1], v[3 * i + 2]));
        putInt(out, nl);
        const int* l = set.LineData();
        for (int i = 0; i < nl; ++i) {
            char text[32];
            char* end = formatInt(text, l[2 * i]);
            *end++ = ' ';
            end = formatInt(end, l[2 * i + 1]);
            *end++ = '\n';
            out.append(text, static_cast<size_t>(end - text));
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool appendShapeRecord(PieceText& out, const Kiv3DShape& shape)
{
    KivVector3dArray vertices;
    return appendRecord(out, shape, vertices);
}

namespace {

// Where runs of shapes of about the same text begin, and the end: a shape
// weighs one line and one more per vertex or line it lists.
std::vector<int> recordRuns(const Kiv3DShapeArray& shapes)
{
    constexpr int64_t kRunLines = 2048;
    constexpr int kRunShapes = 1024;
    const int n = shapes.Length();
    std::vector<int64_t> lines(static_cast<size_t>(n), 1);
    kiv::parallelFor(tbb::blocked_range<int>(0, n), [&](const tbb::blocked_range<int>& range) {
        KivVector3dArray vertices;
        for (int i = range.begin(); i < range.end(); ++i) {
            const Kiv3DShape& shape = shapes[i];
            if (shape.ShapeType3D() == KIV_3D_SHAPE_POLYGON) {
                shape.Get3DPolygon(vertices);
                lines[static_cast<size_t>(i)] += vertices.Length();
            } else if (shape.ShapeType3D() == KIV_3D_SHAPE_ANYSHAPE) {
                Kiv3DLineSet set;
                shape.Get3DAnyShape(set);
                lines[static_cast<size_t>(i)] += set.NumVertex() + set.NumLine();
            }
        }
    });
    std::vector<int> runs{0};
    int64_t weight = 0;
    for (int i = 0; i < n; ++i) {
        weight += lines[static_cast<size_t>(i)];
        if (weight >= kRunLines || i + 1 - runs.back() >= kRunShapes || i + 1 == n) {
            runs.push_back(i + 1);
            weight = 0;
        }
    }
    return runs;
}

} // namespace

ShapeResult loadShapeRecords(FileOperationImpl&, Kiv3DShapeArray& shapes, const std::wstring& path)
{
    ShapeResult read{KspReadFailed, false};
    const long status = guardedRead(KspReadFailed, KspReadFailed, [&] {
        read = loadRecords(shapes, path);
        return read.status;
    });
    if (status == Ok)
        return read;
    shapes.Clear();
    return {status, false};
}

ShapeResult saveShapeRecords(FileOperationImpl&, const Kiv3DShapeArray& shapes, const std::wstring& path)
{
    try {
        KIVNS::KivSafeFileWriter file;
        if (!file.open(utf8Path(path)))
            return {OpenFailed, false};
        // Nothing of a known kind: the file goes again.
        bool any = false;
        for (int i = 0; i < shapes.Length() && !any; ++i) {
            PieceText probe;
            any = appendShapeRecord(probe, shapes[i]);
        }
        if (!any)
            return {NoShape, true};
        // Records are formatted on all cores, a run of shapes of about the
        // same text at a time, so a few long polygons do not fall to one
        // core.
        const std::vector<int> runs = recordRuns(shapes);
        const bool written = writeTextPieces(file, static_cast<int64_t>(runs.size()) - 1, 1,
                                             [&shapes, &runs](PieceText& text, int64_t b, int64_t e) {
                                                 KivVector3dArray vertices;
                                                 for (int i = runs[static_cast<size_t>(b)];
                                                      i < runs[static_cast<size_t>(e)]; ++i)
                                                     appendRecord(text, shapes[i], vertices);
                                             });
        if (!written || !file.commit())
            return {KspWriteFailed, false};
        return {Ok, true};
    } catch (...) {
        return {KspWriteFailed, false};
    }
}

} // namespace kiv3dio
