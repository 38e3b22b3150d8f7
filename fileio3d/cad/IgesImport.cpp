#include "IgesImport.h"

#include "Kiv3DAxisTransform.h"
#include "MappedFile.h"
#include "PathText.h"
#include "StatusCodes.h"
#include "WrittenLine.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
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

// Start lines, then global lines, whose data columns are gathered, then the
// first directory line, which is handed back.
long skipToDirectory(Lines& lines, IgesLine& first, std::string& global)
{
    int state = 0; // 0: before S, 1: in S, 2: in G
    while (lines.next(first)) {
        const char s = first.section();
        if (s == 'S' && state <= 1) {
            state = 1;
        } else if (s == 'G' && state >= 1) {
            state = 2;
            global.append(first.text.substr(0, std::min<size_t>(first.text.size(), 72)));
            global.append(72 - std::min<size_t>(first.text.size(), 72), ' ');
        } else if (s == 'D' && state == 2) {
            return Ok;
        } else {
            return BadContent;
        }
    }
    return BadContent;
}

// The parameters of the global section, one by one: Hollerith strings with
// their text, anything else as it stands, blanks around it dropped.
class GlobalParameters {
public:
    explicit GlobalParameters(std::string_view text) : m_text(text) {}

    // The next parameter; false at the end of the section, and when a
    // parameter runs past it, which fails the section.
    bool next(std::string_view& value)
    {
        if (m_ended || m_failed)
            return false;
        m_failed = true;
        skipBlanks();
        if (m_pos >= m_text.size())
            return false;
        size_t digits = m_pos;
        while (digits < m_text.size() && m_text[digits] >= '0' && m_text[digits] <= '9')
            ++digits;
        if (digits > m_pos && digits < m_text.size() && m_text[digits] == 'H') {
            size_t count = 0;
            if (std::from_chars(m_text.data() + m_pos, m_text.data() + digits, count).ec != std::errc()
                || count > m_text.size() - digits - 1)
                return false;
            value = m_text.substr(digits + 1, count);
            m_pos = digits + 1 + count;
            skipBlanks();
        } else {
            const size_t end = std::min(m_text.find(m_parameter, m_pos), m_text.find(m_record, m_pos));
            if (end == std::string_view::npos)
                return false;
            value = m_text.substr(m_pos, end - m_pos);
            while (!value.empty() && value.back() == ' ')
                value.remove_suffix(1);
            m_pos = end;
        }
        if (m_pos >= m_text.size())
            return false;
        if (m_text[m_pos] == m_record)
            m_ended = true;
        else if (m_text[m_pos] != m_parameter)
            return false;
        ++m_pos;
        m_failed = false;
        return true;
    }

    bool failed() const { return m_failed; }

    // The two delimiters come first; each is one character of its own
    // Hollerith string, or the default when left empty, and the section
    // goes on with them. A delimiter that could be read as part of a
    // number, a blank or both the same fails the section.
    bool readDelimiters()
    {
        char* const delimiters[] = {&m_parameter, &m_record};
        for (char* d : delimiters) {
            skipBlanks();
            if (m_text.substr(m_pos, 2) == "1H" && m_pos + 2 < m_text.size()) {
                *d = m_text[m_pos + 2];
                m_pos += 3;
                skipBlanks();
            }
            if (!usable(*d) || m_pos >= m_text.size()
                || (m_text[m_pos] != m_parameter && m_text[m_pos] != m_record))
                return false;
            // The parameter delimiter just declared comes first: a file
            // that declares the default record delimiter ";" for it goes on.
            if (m_text[m_pos++] != m_parameter) {
                m_ended = true;
                break;
            }
        }
        return m_parameter != m_record;
    }

    char parameterDelimiter() const { return m_parameter; }
    char recordDelimiter() const { return m_record; }

private:
    // Not a character of a number or a Hollerith count, nor a blank (nor
    // NUL, which strchr finds too).
    static bool usable(char d) { return std::strchr(" 0123456789+-.DEHdeh", d) == nullptr; }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == ' ')
            ++m_pos;
    }

    std::string_view m_text;
    size_t m_pos = 0;
    char m_parameter = ',';
    char m_record = ';';
    bool m_ended = false;
    bool m_failed = false;
};

// What the readers take from the global section: its delimiters and the
// millimetres per model unit.
struct GlobalSection {
    char parameter = ',';
    char record = ';';
    double millimetres = 0.0;
};

// Millimetres per model unit, from the unit flag (parameter 14) and, where
// the flag is left empty or is 3, the unit name (parameter 15). A section
// that names neither means inches, the format's default. 0 for a unit
// that is not one of the format's, and for a section that cannot be read.
double millimetresPerUnit(GlobalParameters& parameters)
{
    static const struct {
        const char* name;
        double millimetres;
    } units[] = {{"IN", 25.4},      {"MM", 1.0},  {"", 0.0},      {"FT", 304.8}, {"MI", 1609344.0}, {"M", 1000.0},
                 {"KM", 1000000.0}, {"MIL", 0.0254}, {"UM", 0.001}, {"CM", 10.0},  {"UIN", 0.0000254}};
    std::string_view value, flag, name;
    for (int i = 3; i <= 15 && parameters.next(value); ++i) {
        if (i == 14)
            flag = value;
        else if (i == 15)
            name = value;
    }
    if (parameters.failed())
        return 0.0;
    int number = 0;
    if (!flag.empty()
        && (std::from_chars(flag.data(), flag.data() + flag.size(), number).ec != std::errc() || number < 1
            || number > static_cast<int>(std::size(units))))
        return 0.0;
    if (number != 0 && number != 3)
        return units[number - 1].millimetres;
    if (name.empty())
        return units[0].millimetres;
    std::string upper(name);
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper == "INCH")
        return units[0].millimetres;
    for (const auto& unit : units) {
        if (unit.millimetres > 0.0 && upper == unit.name)
            return unit.millimetres;
    }
    return 0.0;
}

// The section's delimiters and unit; a unit of 0 for a section that
// cannot be read.
GlobalSection readGlobalSection(std::string_view global)
{
    GlobalSection section;
    GlobalParameters parameters(global);
    if (!parameters.readDelimiters())
        return section;
    section.parameter = parameters.parameterDelimiter();
    section.record = parameters.recordDelimiter();
    section.millimetres = millimetresPerUnit(parameters);
    return section;
}

// Fields of a parameter record: columns 1 to 64 of its lines, joined as
// one text (a field may run on into the next line), split by the file's
// parameter delimiters up to its record delimiter, the leading entity type
// left out. A field that is not one number, or a number that does not fit
// a double, makes the record damaged.
class RecordFields {
public:
    RecordFields(char parameter, char record) : m_parameter(parameter), m_record(record) {}

    // Lines in order; columns beyond a line's end read as blanks.
    void addLine(const IgesLine& line)
    {
        const std::string_view data = line.text.substr(0, std::min<size_t>(line.text.size(), kDataColumns));
        m_text.append(data);
        m_text.append(kDataColumns - data.size(), ' ');
    }

    // Splits the lines added into fields.
    void split()
    {
        size_t begin = 0;
        bool typeField = true;
        for (size_t i = 0; i < m_text.size() && !m_ended; ++i) {
            if (m_text[i] != m_parameter && m_text[i] != m_record)
                continue;
            double v = 0.0;
            if (!toDouble(std::string_view(m_text).substr(begin, i - begin), v))
                m_numbers = false;
            if (typeField)
                m_type = v;
            else
                m_values.push_back(v);
            typeField = false;
            begin = i + 1;
            m_ended = m_text[i] == m_record;
        }
    }

    double type() const { return m_type; }
    int count() const { return static_cast<int>(m_values.size()); }
    bool numbers() const { return m_numbers; }
    // Whether the record delimiter closed the record.
    bool ended() const { return m_ended; }
    // The i-th parameter after the type; 0, the default, for one left out.
    double operator[](int i) const { return size_t(i) < m_values.size() ? m_values[size_t(i)] : 0.0; }

private:
    static constexpr size_t kDataColumns = 64;

    // Blanks around the number skipped, and an empty field is 0, the
    // default. The exponent may be written with D, as double-precision
    // reals are. False for text that is not wholly one number, and for a
    // number beyond the range of a double, infinity or NaN.
    bool toDouble(std::string_view text, double& v)
    {
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (!text.empty() && blank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && blank(text.back()))
            text.remove_suffix(1);
        v = 0.0;
        if (text.empty())
            return true;
        if (text.front() == '+') {
            text.remove_prefix(1);
            if (text.empty() || text.front() == '-')
                return false;
        }
        m_number.assign(text);
        std::replace_if(m_number.begin(), m_number.end(), [](char c) { return c == 'D' || c == 'd'; }, 'E');
        const char* const end = m_number.data() + m_number.size();
        const std::from_chars_result r = std::from_chars(m_number.data(), end, v);
        return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
    }

    char m_parameter;
    char m_record;
    std::string m_text;
    std::string m_number;
    double m_type = -1.0;
    std::vector<double> m_values;
    bool m_numbers = true;
    bool m_ended = false;
};

constexpr int kMaxOwnParameters = 12;

// The parameters an entity of the type has of its own; -1 for a type that
// is not read.
int ownParameters(int type)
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

// Whether the record holds the entity's own parameters, those left out at
// the end taking their default, and after them at most the two groups of
// pointers that any entity may have: a count of associativities and as
// many pointers, then a count of properties and as many pointers.
bool parametersFit(const RecordFields& fields, int own)
{
    int allowed = own;
    for (int group = 0; group < 2 && fields.count() > allowed; ++group) {
        const double n = fields[allowed];
        if (!(n >= 0.0) || n != std::floor(n) || n > fields.count())
            return false;
        allowed += 1 + static_cast<int>(n);
    }
    return fields.count() <= allowed;
}

struct Node {
    int type = 0;
    int form = 0;
    int directoryLine = 0;
    int parameterLines = 0;
    int matrixLine = 0; // directory line of the entity's 124, 0 for none
    bool read = false;
    // The record's values; for a matrix once composed, the rows of the
    // product of the chain that places it (translation in millimetres).
    double values[kMaxOwnParameters] = {};
    enum : char { Open, Composing, Composed } state = Open;
    bool moves = false; // a composed matrix that moves what it places
};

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

// Record values in millimetres as floats; false when one does not fit.
bool scaled(const Node& node, double millimetres, int first, int count, float* out)
{
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<float>(node.values[first + i] * millimetres);
        if (!std::isfinite(out[i]))
            return false;
    }
    return true;
}

// The rows of a matrix that leaves everything where it is.
constexpr double kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Where the entity's matrix, and the matrices that place that one in turn,
// put it. Each matrix entity is composed once, however many entities or
// matrices name it. BadContent when a pointer names no matrix entity or a
// chain runs in a circle.
class Placement {
public:
    Placement(std::vector<Node>& nodes, double millimetres) : m_nodes(nodes), m_millimetres(millimetres) {}

    // placed: whether any matrix of the chain moves the entity; rows: the
    // matrix in double, its translation in millimetres.
    long of(const Node& node, KivMatrix4& matrix, bool& placed, double (&rows)[12])
    {
        std::copy(kIdentityRows, kIdentityRows + 12, rows);
        placed = false;
        if (node.matrixLine == 0)
            return Ok;
        Node* m = find(node.matrixLine);
        if (m == nullptr || compose(*m) != Ok)
            return BadContent;
        placed = m->moves;
        std::copy(m->values, m->values + 12, rows);
        float v[12];
        for (int i = 0; i < 12; ++i) {
            v[i] = static_cast<float>(m->values[i]);
            if (!std::isfinite(v[i]))
                return BadContent;
        }
        matrix = KivMatrix4(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], 0, 0, 0, 1);
        return Ok;
    }

private:
    // Nodes are in directory order.
    Node* find(int line)
    {
        const auto at = std::lower_bound(m_nodes.begin(), m_nodes.end(), line,
                                         [](const Node& n, int l) { return n.directoryLine < l; });
        return at != m_nodes.end() && at->directoryLine == line ? &*at : nullptr;
    }

    // Walks up to the first composed matrix (or the top), then composes
    // back down: without recursion, as chains may be long.
    long compose(Node& first)
    {
        m_chain.clear();
        Node* m = &first;
        while (m != nullptr && m->state != Node::Composed) {
            if (m->type != 124 || !m->read || m->state == Node::Composing)
                return BadContent;
            m->state = Node::Composing;
            m_chain.push_back(m);
            if (m->matrixLine == 0)
                break;
            m = find(m->matrixLine);
            if (m == nullptr)
                return BadContent;
        }
        const Node* parent = m != nullptr && m->state == Node::Composed ? m : nullptr;
        for (auto it = m_chain.rbegin(); it != m_chain.rend(); ++it) {
            Node& n = **it;
            // Rotations (form 0) and mirrors (form 1) move what they
            // place; the coordinate systems of the other forms do not.
            if (n.form == 0 || n.form == 1) {
                double local[12];
                std::copy(n.values, n.values + 12, local);
                for (int r = 0; r < 3; ++r)
                    local[4 * r + 3] *= m_millimetres;
                if (parent != nullptr) {
                    for (int r = 0; r < 3; ++r) {
                        const double* p = parent->values + 4 * r;
                        for (int c = 0; c < 4; ++c)
                            n.values[4 * r + c] = p[0] * local[c] + p[1] * local[4 + c] + p[2] * local[8 + c]
                                                  + (c == 3 ? p[3] : 0.0);
                    }
                } else {
                    std::copy(local, local + 12, n.values);
                }
                n.moves = true;
            } else if (parent != nullptr) {
                std::copy(parent->values, parent->values + 12, n.values);
                n.moves = parent->moves;
            } else {
                std::copy(kIdentityRows, kIdentityRows + 12, n.values);
            }
            n.state = Node::Composed;
            parent = &n;
        }
        return Ok;
    }

    std::vector<Node>& m_nodes;
    double m_millimetres;
    std::vector<Node*> m_chain;
};

// The frame an arc is placed in. A mirror keeps the placed X and Y axes
// but turns the sense of the plane: the arc then runs counter-clockwise
// about X x Y, which is against the placed Z axis.
KivMatrix4 arcFrame(const KivMatrix4& m)
{
    const auto v = [&m](int r, int c) { return double(m.Value(r, c)); };
    const double det = v(0, 0) * (v(1, 1) * v(2, 2) - v(1, 2) * v(2, 1))
                       - v(0, 1) * (v(1, 0) * v(2, 2) - v(1, 2) * v(2, 0))
                       + v(0, 2) * (v(1, 0) * v(2, 1) - v(1, 1) * v(2, 0));
    KivMatrix4 frame = m;
    if (det < 0.0) {
        for (int r = 0; r < 3; ++r)
            frame.Value(r, 2) = -m.Value(r, 2);
    }
    return frame;
}

long makeArc(Kiv3DShape& shape, const float* f, bool placed, const KivMatrix4& transform)
{
    const float zt = f[0], x1 = f[1], y1 = f[2], x2 = f[3], y2 = f[4], x3 = f[5], y3 = f[6];
    KivVector3d centre(x1, y1, zt);
    const float radius = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (!std::isfinite(radius))
        return BadContent;
    // A matrix whose axes give no frame places no arc, whether full or not.
    KivVector3d rotation(0, 0, 0);
    if (placed) {
        KivVector3d translation, scale;
        if (Kiv3DAxisTransform::TransformPoint(centre, transform, centre) != 0
            || Kiv3DAxisTransform::GetRotateAnglesFromTransformMatrix4(arcFrame(transform), 0, rotation,
                                                                       translation, scale)
                   != 0)
            return BadContent;
    }
    if (x2 == x3 && y2 == y3) {
        KivVector3d normal(0, 0, 1);
        if (placed && Kiv3DAxisTransform::TransformDirection(normal, transform, normal) != 0)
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
    shape.Gen3DArc(centre, rotation, radius, s, sweep);
    return Ok;
}

// A segment that float could not place, as programs write lines without
// ends (at +-2e100 along them, say): the line through both ends, unbounded
// when both lie past float, the ray from the end that fits through the
// other when one does, the segment when both fit once placed in double.
// Its point nearest the origin and its direction are found in double from
// the ends scaled by their largest coordinate, so neither overflows.
// BadContent for ends that are not finite once placed, for equal ends and
// for a line that passes the origin farther than float reaches.
long farSegment(const double* v, const double (&rows)[12], double millimetres, Kiv3DShape& shape)
{
    double ends[2][3];
    for (int k = 0; k < 2; ++k) {
        for (int r = 0; r < 3; ++r) {
            const double* m = rows + 4 * r;
            const double* p = v + 3 * k;
            ends[k][r] = (m[0] * p[0] + m[1] * p[1] + m[2] * p[2]) * millimetres + m[3];
        }
    }
    double scale = 0.0;
    for (const auto& end : ends) {
        for (double c : end) {
            if (!std::isfinite(c))
                return BadContent;
            scale = std::max(scale, std::fabs(c));
        }
    }
    const auto fits = [](const double (&p)[3]) {
        return std::isfinite(static_cast<float>(p[0])) && std::isfinite(static_cast<float>(p[1]))
               && std::isfinite(static_cast<float>(p[2]));
    };
    double u[3];
    double length = 0.0;
    for (int r = 0; r < 3; ++r) {
        u[r] = ends[1][r] / scale - ends[0][r] / scale;
        length += u[r] * u[r];
    }
    length = std::sqrt(length);
    if (!(length > 0.0))
        return BadContent;
    for (double& c : u)
        c /= length;
    const bool firstFits = fits(ends[0]), secondFits = fits(ends[1]);
    const auto narrow = [](const double (&p)[3]) {
        return KivVector3d(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    };
    if (firstFits && secondFits) {
        shape.Gen3DLine(narrow(ends[0]), narrow(ends[1]), KIV_3D_LINE_SEGMENT);
        return Ok;
    }
    if (firstFits || secondFits) {
        double direction[3];
        for (int r = 0; r < 3; ++r)
            direction[r] = firstFits ? u[r] : -u[r];
        return directedLine(firstFits ? ends[0] : ends[1], direction, KIV_3D_LINE_RAY, shape) ? Ok : BadContent;
    }
    // The middle of the ends, moved along the line to its point nearest the
    // origin.
    double middle[3];
    double along = 0.0;
    for (int r = 0; r < 3; ++r) {
        middle[r] = ends[0][r] / 2.0 + ends[1][r] / 2.0;
        along += middle[r] * u[r];
    }
    double nearest[3];
    for (int r = 0; r < 3; ++r)
        nearest[r] = middle[r] - along * u[r];
    return directedLine(nearest, u, KIV_3D_LINE_INFINITE, shape) ? Ok : BadContent;
}

// The shape of one point, line or arc entity, in millimetres and placed
// by its matrices.
long makeShape(const Node& node, Placement& placement, double millimetres, Kiv3DShape& shape)
{
    KivMatrix4 matrix;
    bool placed = false;
    double rows[12];
    long status = placement.of(node, matrix, placed, rows);
    if (status != Ok)
        return status;
    float f[7];
    const auto point = [&](int first, KivVector3d& p) {
        p = KivVector3d(f[first], f[first + 1], f[first + 2]);
        return !placed || Kiv3DAxisTransform::TransformPoint(p, matrix, p) == 0;
    };
    KivVector3d a, b;
    switch (node.type) {
    case 116:
        if (!scaled(node, millimetres, 0, 3, f) || !point(0, a))
            return BadContent;
        shape.Gen3DPoint(a);
        return Ok;
    case 110: {
        static const Kiv3DLineType byForm[] = {KIV_3D_LINE_SEGMENT, KIV_3D_LINE_RAY, KIV_3D_LINE_INFINITE};
        if (node.form == 0 && scaled(node, millimetres, 0, 6, f) && point(0, a) && point(3, b)) {
            shape.Gen3DLine(a, b, byForm[0]);
            return Ok;
        }
        // A semi-bounded or unbounded line through two equal points has no
        // direction, and directedLine refuses it: no line, as the writers
        // see it too. Its direction is taken in double, where float might
        // lose it.
        const double* v = node.values;
        double base[3], direction[3];
        for (int r = 0; r < 3; ++r) {
            const double* m = rows + 4 * r;
            base[r] = (m[0] * v[0] + m[1] * v[1] + m[2] * v[2]) * millimetres + m[3];
            direction[r] = (m[0] * (v[3] - v[0]) + m[1] * (v[4] - v[1]) + m[2] * (v[5] - v[2])) * millimetres;
        }
        if (node.form != 0)
            return directedLine(base, direction, byForm[node.form], shape) ? Ok : BadContent;
        return farSegment(v, rows, millimetres, shape);
    }
    case 100:
        if (!scaled(node, millimetres, 0, 7, f))
            return BadContent;
        return makeArc(shape, f, placed, matrix);
    default:
        return BadContent;
    }
}

// Reads the directory and the parameter records into nodes, one per
// entity of a type listed above, and the unit of the file.
long readEntities(Lines& lines, std::vector<Node>& nodes, double& millimetres)
{
    IgesLine a, b;
    std::string global;
    long status = skipToDirectory(lines, a, global);
    if (status != Ok)
        return status;
    const GlobalSection section = readGlobalSection(global);
    millimetres = section.millimetres;
    if (millimetres <= 0.0)
        return BadContent;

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
        if (ownParameters(typeA) > 0) {
            Node node;
            node.type = typeA;
            node.directoryLine = d - 1;
            int firstParameter = 0;
            if (!numberField(a, 9, 16, firstParameter) || !numberField(b, 25, 32, node.parameterLines)
                || !numberField(a, 49, 56, node.matrixLine))
                return BadContent;
            if ((typeA == 110 || typeA == 124) && !numberField(b, 33, 40, node.form))
                return BadContent;
            if (typeA == 110 && node.form > 2)
                return BadContent;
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
    while (more && a.section() == 'P') {
        int sequence = 0, pointer = 0;
        if (!numberField(a, 74, 80, sequence) || !numberField(a, 65, 72, pointer, true))
            return BadContent;
        if (next < nodes.size() && nodes[next].directoryLine == pointer) {
            Node& node = nodes[next];
            if (node.parameterLines < 1)
                return BadContent;
            RecordFields fields(section.parameter, section.record);
            fields.addLine(a);
            for (int i = 1; i < node.parameterLines; ++i) {
                if (!lines.next(a) || a.section() != 'P')
                    return BadContent;
                fields.addLine(a);
            }
            fields.split();
            const int own = ownParameters(node.type);
            if (fields.type() != node.type || !fields.ended() || !fields.numbers() || !parametersFit(fields, own))
                return BadContent;
            for (int i = 0; i < own; ++i)
                node.values[i] = fields[i];
            node.read = true;
            ++next;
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
    Lines lines(data, size);
    std::vector<Node> nodes;
    double millimetres = 1.0;
    long status = readEntities(lines, nodes, millimetres);
    // The shapes of the records read, in file order, up to the first that
    // cannot be made: no shape keeps a placeholder.
    Placement placement(nodes, millimetres);
    shapes.Reserve(shapes.Length() + static_cast<int>(nodes.size()));
    for (const Node& node : nodes) {
        if (node.type == 124)
            continue;
        if (!node.read)
            break;
        Kiv3DShape shape;
        const long made = makeShape(node, placement, millimetres, shape);
        if (made != Ok) {
            if (status == Ok)
                status = made;
            break;
        }
        shapes.Insert(shapes.Length(), shape);
    }
    return status;
}

ShapeResult loadIgesShapes(FileOperationImpl&, Kiv3DShapeArray& shapes, const std::wstring& path)
{
    const long status = guardedRead(IgesReadFailed, IgesReadFailed, [&]() -> long {
        try {
            MappedFile file;
            if (!file.open(utf8Path(path)))
                return OpenFailed;
            return readIgesShapes(file.data(), file.size(), shapes);
        } catch (const std::bad_alloc&) {
            return NoMemory;
        }
    });
    if (status != Ok)
        return {status, false};
    if (shapes.Length() == 0)
        return {NoShape, true};
    return {Ok, true};
}

} // namespace kiv3dio
