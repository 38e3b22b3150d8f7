#include "IgesImport.h"

#include "Kiv3DAxisTransform.h"
#include "MappedFile.h"
#include "PathText.h"
#include "StatusCodes.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

using namespace KIVNS;

namespace kiv3dio {

namespace {

// One line of the file; columns beyond its end read as blanks, so lines
// whose trailing blanks were dropped still read.
struct IgesLine {
    std::string_view text;

    char column(int c) const { return size_t(c - 1) < text.size() ? text[size_t(c - 1)] : ' '; }
    char section() const { return column(73); }
};

// A number field of columns first to last: digits, with blanks only before
// the first non-zero digit, or anywhere when blanksAnywhere (the back
// pointer of a parameter line).
bool numberField(const IgesLine& line, int first, int last, int& value, bool blanksAnywhere = false)
{
    long long v = 0;
    for (int c = first; c <= last; ++c) {
        const char ch = line.column(c);
        if (ch == ' ') {
            if (v != 0 && !blanksAnywhere)
                return false;
            continue;
        }
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + (ch - '0');
    }
    value = static_cast<int>(v);
    return true;
}

class Lines {
public:
    Lines(const char* data, size_t size) : m_reader(data, size) {}
    bool next(IgesLine& line) { return m_reader.next(line.text); }

private:
    TextLineReader m_reader;
};

// Start lines, then global lines, then the first directory line, which is
// handed back.
long skipToDirectory(Lines& lines, IgesLine& first)
{
    int state = 0; // 0: before S, 1: in S, 2: in G
    while (lines.next(first)) {
        const char s = first.section();
        if (s == 'S' && state <= 1)
            state = 1;
        else if (s == 'G' && state >= 1)
            state = 2;
        else if (s == 'D' && state == 2)
            return Ok;
        else
            return BadContent;
    }
    return BadContent;
}

struct Node {
    int type;
    int form;
    int directoryLine;
    int parameterLines;
    int shape; // index in the array, or -1 for a matrix
};

// Fields of a parameter record: the text between delimiters within
// columns 1 to 64, the leading entity type left out.
class RecordFields {
public:
    void addLine(const IgesLine& line, bool first)
    {
        const std::string_view data = line.text.substr(0, std::min<size_t>(line.text.size(), 64));
        size_t begin = 0;
        bool typeField = first;
        for (size_t i = 0; i < data.size(); ++i) {
            if (data[i] != ',' && data[i] != ';')
                continue;
            const std::string_view text = data.substr(begin, i - begin);
            if (typeField)
                m_type = toDouble(text);
            else if (m_count < kMax)
                m_values[m_count++] = static_cast<float>(toDouble(text));
            else
                ++m_count;
            typeField = false;
            begin = i + 1;
        }
    }

    double type() const { return m_type; }
    int count() const { return m_count; }
    float operator[](int i) const { return m_values[i]; }

private:
    // Leading blanks skipped; text that is no number counts as 0.
    static double toDouble(std::string_view text)
    {
        size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i < text.size() && text[i] == '+')
            ++i;
        double v = 0.0;
        if (std::from_chars(text.data() + i, text.data() + text.size(), v).ec != std::errc())
            return 0.0;
        return v;
    }

    static constexpr int kMax = 12;
    double m_type = -1.0;
    float m_values[kMax] = {};
    int m_count = 0;
};

int expectedFields(int type)
{
    switch (type) {
    case 100:
        return 7;
    case 110:
        return 6;
    case 116:
        return 4;
    case 124:
        return 12;
    default:
        return -1;
    }
}

// Direction of (dx, dy) from a centre in degrees; a direction along +x is
// 360 unless reduced to 0.
float directionDegrees(float x1, float y1, float x2, float y2, bool reduce)
{
    const float pi = 3.141592653589793f;
    if (x2 == x1)
        return y1 < y2 ? 90.0f : 270.0f;
    float a = std::atan((y2 - y1) / (x2 - x1)) * 180.0f / pi;
    if (a > 0.0f && x1 > x2)
        a += 180.0f;
    if (a <= 0.0f)
        a += x1 < x2 ? 360.0f : 180.0f;
    if (reduce && a >= 360.0f)
        a -= 360.0f;
    return a;
}

long readArc(Kiv3DShape& shape, const RecordFields& f, bool& matrixBit, const KivMatrix4& transform)
{
    const float zt = f[0], x1 = f[1], y1 = f[2], x2 = f[3], y2 = f[4], x3 = f[5], y3 = f[6];
    KivVector3d centre(x1, y1, zt);
    const float radius = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    const bool placed = matrixBit;
    matrixBit = false;
    if (x2 == x3 && y2 == y3) {
        KivVector3d normal(0, 0, 1);
        if (placed
            && (Kiv3DAxisTransform::TransformPoint(centre, transform, centre) != 0
                || Kiv3DAxisTransform::TransformDirection(normal, transform, normal) != 0))
            return BadContent;
        shape.Gen3DCircle(centre, normal, radius);
        return Ok;
    }
    const float s = directionDegrees(x1, y1, x2, y2, true);
    const float t = directionDegrees(x1, y1, x3, y3, false);
    // Counter-clockwise from the start to the terminate point, also across +x.
    float sweep = t - s;
    if (sweep < 0.0f)
        sweep += 360.0f;
    KivVector3d rotation(0, 0, 0);
    if (placed) {
        KivVector3d translation, scale;
        if (Kiv3DAxisTransform::TransformPoint(centre, transform, centre) != 0
            || Kiv3DAxisTransform::GetRotateAnglesFromTransformMatrix4(transform, 0, rotation, translation, scale)
                   != 0)
            return BadContent;
    }
    shape.Gen3DArc(centre, rotation, radius, s, sweep);
    return Ok;
}

long readEntities(Lines& lines, Kiv3DShapeArray& shapes, int& filledUpTo)
{
    IgesLine a, b;
    long status = skipToDirectory(lines, a);
    if (status != Ok)
        return status;

    std::vector<Node> nodes;
    int d = 0;
    bool more = true;
    while (a.section() == 'D') {
        if (!lines.next(b) || b.section() != 'D')
            return BadContent;
        d += 2;
        int seqA = 0, seqB = 0, typeA = 0, typeB = 0;
        if (!numberField(a, 74, 80, seqA) || !numberField(b, 74, 80, seqB) || seqA != d - 1 || seqB != d)
            return BadContent;
        if (!numberField(a, 1, 8, typeA) || !numberField(b, 1, 8, typeB) || typeA != typeB)
            return BadContent;
        if (expectedFields(typeA) > 0) {
            Node node{typeA, 0, d - 1, 0, -1};
            int firstParameter = 0;
            if (!numberField(a, 9, 16, firstParameter) || !numberField(b, 25, 32, node.parameterLines))
                return BadContent;
            if ((typeA == 110 || typeA == 124) && !numberField(b, 33, 40, node.form))
                return BadContent;
            Kiv3DShape placeholder;
            switch (typeA) {
            case 100:
                placeholder.Gen3DCircle(KivVector3d(1, 1, 1), KivVector3d(1, 1, 1), 1);
                break;
            case 110: {
                static const Kiv3DLineType byForm[] = {KIV_3D_LINE_SEGMENT, KIV_3D_LINE_RAY, KIV_3D_LINE_INFINITE};
                if (node.form < 0 || node.form > 2)
                    return BadContent;
                placeholder.Gen3DLine(KivVector3d(0, 0, 0), KivVector3d(1, 1, 1), byForm[node.form]);
                break;
            }
            case 116:
                placeholder.Gen3DPoint(KivVector3d(1, 1, 1));
                break;
            default:
                break;
            }
            if (typeA != 124) {
                node.shape = shapes.Length();
                shapes.Insert(shapes.Length(), placeholder);
            }
            nodes.push_back(node);
        }
        if (!lines.next(a)) {
            more = false;
            break;
        }
    }

    // Parameter lines: each listed entity's record starts at the first line
    // that points back at it; lines of skipped entities are passed over.
    size_t next = 0;
    bool matrixBit = false;
    KivMatrix4 transform;
    while (more && a.section() == 'P') {
        int sequence = 0, pointer = 0;
        if (!numberField(a, 74, 80, sequence) || !numberField(a, 65, 72, pointer, true))
            return BadContent;
        if (next < nodes.size() && nodes[next].directoryLine == pointer) {
            const Node& node = nodes[next];
            if (node.parameterLines < 1)
                return BadContent;
            RecordFields fields;
            fields.addLine(a, true);
            for (int i = 1; i < node.parameterLines; ++i) {
                if (!lines.next(a) || a.section() != 'P')
                    return BadContent;
                fields.addLine(a, false);
            }
            if (fields.type() != node.type || fields.count() != expectedFields(node.type))
                return BadContent;
            ++next;
            switch (node.type) {
            case 124:
                matrixBit = node.form == 0;
                transform = matrixBit ? KivMatrix4(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                                                   fields[6], fields[7], fields[8], fields[9], fields[10],
                                                   fields[11], 0, 0, 0, 1)
                                      : KivMatrix4();
                break;
            case 116:
                shapes[node.shape].Gen3DPoint(KivVector3d(fields[0], fields[1], fields[2]));
                break;
            case 110: {
                Kiv3DShape& shape = shapes[node.shape];
                KivVector3d p, q;
                Kiv3DLineType type = KIV_3D_LINE_SEGMENT;
                shape.Get3DLine(p, q, type);
                shape.Gen3DLine(KivVector3d(fields[0], fields[1], fields[2]),
                                KivVector3d(fields[3], fields[4], fields[5]), type);
                break;
            }
            case 100:
                status = readArc(shapes[node.shape], fields, matrixBit, transform);
                if (status != Ok)
                    return status;
                break;
            default:
                break;
            }
            if (node.shape >= 0)
                filledUpTo = node.shape + 1;
        }
        if (!lines.next(a))
            break;
    }
    // Every listed entity must have met its record.
    if (next != nodes.size())
        return BadContent;
    return Ok;
}

} // namespace

long readIgesShapes(const char* data, size_t size, Kiv3DShapeArray& shapes)
{
    int filledUpTo = shapes.Length();
    Lines lines(data, size);
    const long status = readEntities(lines, shapes, filledUpTo);
    if (status != Ok) {
        // Shapes whose records were not reached would keep placeholder
        // geometry: they go.
        Kiv3DShapeArray kept;
        for (int i = 0; i < filledUpTo; ++i)
            kept.Insert(i, shapes[i]);
        shapes = kept;
    }
    return status;
}

ShapeResult loadIgesShapes(FileOperationImpl&, Kiv3DShapeArray& shapes, const std::wstring& path)
{
    try {
        MappedFile file;
        if (!file.open(utf8Path(path)))
            return {OpenFailed, false};
        const long status = readIgesShapes(file.data(), file.size(), shapes);
        if (status != Ok)
            return {status, false};
        if (shapes.Length() == 0)
            return {NoShape, true};
        return {Ok, true};
    } catch (const std::bad_alloc&) {
        return {NoMemory, false};
    } catch (...) {
        return {IgesReadFailed, false};
    }
}

} // namespace kiv3dio
