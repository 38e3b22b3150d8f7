#include "DxfStore.h"

#include "StatusCodes.h"
#include "TextNumbers.h"

#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <streambuf>
#include <string_view>
#include <utility>

namespace kiv3dio {

namespace {

// Hands the entities dxflib delivers to a visitor one at a time: the
// entity being read is kept until the next one starts, as the vertices,
// knots and control points of polylines and splines come after it.
class DxfEntityReader : public DL_CreationAdapter {
public:
    DxfEntityReader(DL_Dxf& dxf, const std::vector<std::string>& paperSpaceOwners,
                    const DxfStore::EntityVisitor& visitor)
        : m_dxf(dxf), m_paperSpaceOwners(paperSpaceOwners), m_visitor(visitor)
    {
    }

    void addBlock(const DL_BlockData&) override
    {
        other();
        m_inBlock = true;
    }
    void endBlock() override
    {
        other();
        m_inBlock = false;
    }

    void addPoint(const DL_PointData& d) override { add(DxfKind::Point, {d.x, d.y, d.z}); }
    void addLine(const DL_LineData& d) override
    {
        DxfEntity& e = add(DxfKind::Line, {d.x1, d.y1, d.z1});
        set(e.p[1], d.x2, d.y2, d.z2);
    }
    void addRay(const DL_RayData& d) override
    {
        DxfEntity& e = add(DxfKind::Ray, {d.bx, d.by, d.bz});
        set(e.p[1], d.dx, d.dy, d.dz);
    }
    void addXLine(const DL_XLineData& d) override
    {
        DxfEntity& e = add(DxfKind::XLine, {d.bx, d.by, d.bz});
        set(e.p[1], d.dx, d.dy, d.dz);
    }
    void addCircle(const DL_CircleData& d) override { add(DxfKind::Circle, {d.cx, d.cy, d.cz}).radius = d.radius; }
    void addArc(const DL_ArcData& d) override
    {
        DxfEntity& e = add(DxfKind::Arc, {d.cx, d.cy, d.cz});
        e.radius = d.radius;
        e.angle1 = d.angle1;
        e.angle2 = d.angle2;
    }
    void addEllipse(const DL_EllipseData& d) override
    {
        DxfEntity& e = add(DxfKind::Ellipse, {d.cx, d.cy, d.cz});
        set(e.p[1], d.mx, d.my, d.mz);
        e.ratio = d.ratio;
        e.angle1 = d.angle1;
        e.angle2 = d.angle2;
    }
    void addPolyline(const DL_PolylineData& d) override
    {
        // dxflib hands over an LWPOLYLINE's elevation (38) but not the z of
        // a POLYLINE's base point (30), which only a POLYLINE has; the
        // vertices follow.
        const double z = m_dxf.getRealValue(30, d.elevation);
        DxfEntity& e = add(DxfKind::Polyline, {0.0, 0.0, z});
        e.flags = d.flags;
        e.elevation = z;
        m_lists = true;
    }
    void addVertex(const DL_VertexData& d) override
    {
        if (m_lists)
            m_current.vertices.push_back(DxfVertex{d.x, d.y, d.z, d.bulge});
    }
    void endSequence() override { other(); }
    void addSpline(const DL_SplineData& d) override
    {
        DxfEntity& e = add(DxfKind::Spline, {0.0, 0.0, 0.0});
        e.degree = static_cast<int>(d.degree);
        e.declaredKnots = d.nKnots;
        e.declaredControls = d.nControl;
        e.flags = d.flags;
        m_lists = true;
    }
    void addKnot(const DL_KnotData& d) override
    {
        if (m_lists)
            m_current.knots.push_back(d.k);
    }
    void addControlPoint(const DL_ControlPointData& d) override
    {
        if (m_lists) {
            m_current.controls.push_back({d.x, d.y, d.z});
            m_current.weights.push_back(d.w);
        }
    }
    void add3dFace(const DL_3dFaceData& d) override { corners(DxfKind::Face3D, d); }
    void addSolid(const DL_SolidData& d) override { corners(DxfKind::Solid, d); }
    void addTrace(const DL_TraceData&) override { other(); }
    void addInsert(const DL_InsertData&) override { other(); }
    void addText(const DL_TextData&) override { other(); }
    void addMText(const DL_MTextData&) override { other(); }
    void addHatch(const DL_HatchData&) override { other(); }
    void addImage(const DL_ImageData&) override { other(); }
    void addLeader(const DL_LeaderData&) override { other(); }

    // Delivers the last entity.
    void finish() { other(); }

private:
    static void set(double (&p)[3], double x, double y, double z)
    {
        p[0] = x;
        p[1] = y;
        p[2] = z;
    }

    // Paper space by group 67 (every version) or by the block record that
    // owns the entity (group 330, from R2000 on).
    bool inPaperSpace()
    {
        if (m_dxf.getIntValue(67, 0) != 0)
            return true;
        if (m_paperSpaceOwners.empty() || !m_dxf.hasValue(330))
            return false;
        const std::string owner = m_dxf.getStringValue(330, "");
        return std::any_of(m_paperSpaceOwners.begin(), m_paperSpaceOwners.end(),
                           [&owner](const std::string& h) { return sameHandle(h, owner); });
    }

    static bool sameHandle(const std::string& a, const std::string& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
               });
    }

    // Starts the next entity in the reused one, whose lists keep their
    // memory. An entity placed by a point but without it (dxflib fills in
    // zeros for missing groups) is not geometry; polylines and splines
    // carry their points in lists.
    DxfEntity& add(DxfKind kind, std::array<double, 3> p)
    {
        other();
        const bool placed = kind == DxfKind::Polyline || kind == DxfKind::Spline
                         || (m_dxf.hasValue(10) && m_dxf.hasValue(20));
        m_keep = !m_inBlock && placed && !inPaperSpace();
        std::vector<DxfVertex> vertices = std::move(m_current.vertices);
        std::vector<double> knots = std::move(m_current.knots);
        std::vector<std::array<double, 3>> controls = std::move(m_current.controls);
        std::vector<double> weights = std::move(m_current.weights);
        m_current = DxfEntity{};
        m_current.vertices = std::move(vertices);
        m_current.knots = std::move(knots);
        m_current.controls = std::move(controls);
        m_current.weights = std::move(weights);
        m_current.vertices.clear();
        m_current.knots.clear();
        m_current.controls.clear();
        m_current.weights.clear();
        DxfEntity& e = m_current;
        e.kind = kind;
        set(e.p[0], p[0], p[1], p[2]);
        const DL_Extrusion* x = getExtrusion();
        if (x != nullptr) {
            x->getDirection(e.extrusion);
            e.elevation = x->getElevation();
        }
        return e;
    }

    void corners(DxfKind kind, const DL_TraceData& d)
    {
        DxfEntity& e = add(kind, {d.x[0], d.y[0], d.z[0]});
        for (int i = 1; i < 4; ++i)
            set(e.p[i], d.x[i], d.y[i], d.z[i]);
        // dxflib leaves the thickness (39) of these at 0.
        e.thickness = m_dxf.getRealValue(39, d.thickness);
    }

    // Ends the entity being read, delivering it when it is kept.
    void other()
    {
        if (m_keep)
            m_visitor(m_current);
        m_keep = false;
        m_lists = false;
    }

    DL_Dxf& m_dxf;
    const std::vector<std::string>& m_paperSpaceOwners;
    const DxfStore::EntityVisitor& m_visitor;
    DxfEntity m_current;
    bool m_keep = false;
    // Vertices, knots and control points that come belong to m_current.
    bool m_lists = false;
    bool m_inBlock = false;
};

} // namespace

namespace {

// Text DXF, one group code and one value a line each.
class DxfText {
public:
    explicit DxfText(std::string& out) : m_out(out) {}

    void text(int code, const char* value)
    {
        writeCode(code);
        m_out += value;
        m_out += '\n';
    }
    void text(int code, const std::string& value) { text(code, value.c_str()); }
    void integer(int code, long value)
    {
        writeCode(code);
        char buf[24];
        m_out.append(buf, formatInt(buf, value));
        m_out += '\n';
    }
    void real(int code, double value)
    {
        writeCode(code);
        char buf[64];
        // The shortest text that reads back as the same double; -0 as 0.
        const auto r = std::to_chars(buf, buf + sizeof buf, value + 0.0);
        m_out.append(buf, r.ptr);
        m_out += '\n';
    }
    void point(int code, const double (&p)[3])
    {
        real(code, p[0]);
        real(code + 10, p[1]);
        real(code + 20, p[2]);
    }
    void handle(int code, unsigned long value)
    {
        writeCode(code);
        char buf[24];
        char* end = std::to_chars(buf, buf + sizeof buf, value, 16).ptr;
        for (char* c = buf; c < end; ++c)
            *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        m_out.append(buf, end);
        m_out += '\n';
    }

private:
    // Right-justified in three columns.
    void writeCode(int code)
    {
        char buf[16];
        char* end = std::to_chars(buf, buf + sizeof buf, code).ptr;
        const size_t n = static_cast<size_t>(end - buf);
        if (n < 3)
            m_out.append(3 - n, ' ');
        m_out.append(buf, end);
        m_out += '\n';
    }

    std::string& m_out;
};

// Handles of the fixed objects; entities are numbered from kFirstEntity.
enum : unsigned long {
    kRootDictionary = 0xC,
    kGroupDictionary = 0xD,
    kLayerTable = 0x2,
    kLineTypeTable = 0x5,
    kStyleTable = 0x3,
    kViewTable = 0x6,
    kUcsTable = 0x7,
    kVportTable = 0x8,
    kAppIdTable = 0x9,
    kDimStyleTable = 0xA,
    kBlockRecordTable = 0x1,
    kLayerZero = 0x10,
    kLineTypeByBlock = 0x14,
    kLineTypeByLayer = 0x15,
    kLineTypeContinuous = 0x16,
    kStyleStandard = 0x11,
    kAppIdAcad = 0x12,
    kDimStyleStandard = 0x27,
    kVportActive = 0x29,
    kModelSpaceRecord = 0x1F,
    kPaperSpaceRecord = 0x1B,
    kModelSpaceBlock = 0x20,
    kModelSpaceEnd = 0x21,
    kPaperSpaceBlock = 0x1C,
    kPaperSpaceEnd = 0x1D,
    kFirstEntity = 0x100,
};

void beginSection(DxfText& t, const char* name)
{
    t.text(0, "SECTION");
    t.text(2, name);
}

void endSection(DxfText& t)
{
    t.text(0, "ENDSEC");
}

void beginTable(DxfText& t, const char* name, unsigned long handle, int count)
{
    t.text(0, "TABLE");
    t.text(2, name);
    t.handle(5, handle);
    t.handle(330, 0);
    t.text(100, "AcDbSymbolTable");
    t.integer(70, count);
}

void beginRecord(DxfText& t, const char* type, unsigned long handle, unsigned long table, const char* subclass,
                 const char* name)
{
    t.text(0, type);
    t.handle(5, handle);
    t.handle(330, table);
    t.text(100, "AcDbSymbolTableRecord");
    t.text(100, subclass);
    t.text(2, name);
    t.integer(70, 0);
}

void lineType(DxfText& t, unsigned long handle, const char* name, const char* description)
{
    beginRecord(t, "LTYPE", handle, kLineTypeTable, "AcDbLinetypeTableRecord", name);
    t.text(3, description);
    t.integer(72, 65);
    t.integer(73, 0);
    t.real(40, 0.0);
}

void writeTables(DxfText& t)
{
    beginSection(t, "TABLES");
    beginTable(t, "VPORT", kVportTable, 1);
    beginRecord(t, "VPORT", kVportActive, kVportTable, "AcDbViewportTableRecord", "*Active");
    t.real(10, 0.0);
    t.real(20, 0.0);
    t.real(11, 1.0);
    t.real(21, 1.0);
    t.real(12, 0.0);
    t.real(22, 0.0);
    t.real(40, 100.0);
    t.real(41, 1.0);
    t.text(0, "ENDTAB");
    beginTable(t, "LTYPE", kLineTypeTable, 3);
    lineType(t, kLineTypeByBlock, "ByBlock", "");
    lineType(t, kLineTypeByLayer, "ByLayer", "");
    lineType(t, kLineTypeContinuous, "Continuous", "Solid line");
    t.text(0, "ENDTAB");
    beginTable(t, "LAYER", kLayerTable, 1);
    beginRecord(t, "LAYER", kLayerZero, kLayerTable, "AcDbLayerTableRecord", "0");
    t.integer(62, 7);
    t.text(6, "Continuous");
    t.integer(370, -3);
    t.text(0, "ENDTAB");
    beginTable(t, "STYLE", kStyleTable, 1);
    beginRecord(t, "STYLE", kStyleStandard, kStyleTable, "AcDbTextStyleTableRecord", "Standard");
    t.real(40, 0.0);
    t.real(41, 1.0);
    t.real(50, 0.0);
    t.integer(71, 0);
    t.real(42, 2.5);
    t.text(3, "txt");
    t.text(4, "");
    t.text(0, "ENDTAB");
    beginTable(t, "VIEW", kViewTable, 0);
    t.text(0, "ENDTAB");
    beginTable(t, "UCS", kUcsTable, 0);
    t.text(0, "ENDTAB");
    beginTable(t, "APPID", kAppIdTable, 1);
    beginRecord(t, "APPID", kAppIdAcad, kAppIdTable, "AcDbRegAppTableRecord", "ACAD");
    t.text(0, "ENDTAB");
    beginTable(t, "DIMSTYLE", kDimStyleTable, 1);
    t.text(100, "AcDbDimStyleTable");
    t.text(0, "DIMSTYLE");
    t.handle(105, kDimStyleStandard);
    t.handle(330, kDimStyleTable);
    t.text(100, "AcDbSymbolTableRecord");
    t.text(100, "AcDbDimStyleTableRecord");
    t.text(2, "Standard");
    t.integer(70, 0);
    t.text(0, "ENDTAB");
    beginTable(t, "BLOCK_RECORD", kBlockRecordTable, 2);
    beginRecord(t, "BLOCK_RECORD", kModelSpaceRecord, kBlockRecordTable, "AcDbBlockTableRecord", "*Model_Space");
    beginRecord(t, "BLOCK_RECORD", kPaperSpaceRecord, kBlockRecordTable, "AcDbBlockTableRecord", "*Paper_Space");
    t.text(0, "ENDTAB");
    endSection(t);
}

void block(DxfText& t, unsigned long begin, unsigned long end, unsigned long owner, const char* name)
{
    t.text(0, "BLOCK");
    t.handle(5, begin);
    t.handle(330, owner);
    t.text(100, "AcDbEntity");
    t.text(8, "0");
    t.text(100, "AcDbBlockBegin");
    t.text(2, name);
    t.integer(70, 0);
    t.real(10, 0.0);
    t.real(20, 0.0);
    t.real(30, 0.0);
    t.text(3, name);
    t.text(1, "");
    t.text(0, "ENDBLK");
    t.handle(5, end);
    t.handle(330, owner);
    t.text(100, "AcDbEntity");
    t.text(8, "0");
    t.text(100, "AcDbBlockEnd");
}

bool isDefaultExtrusion(const double (&e)[3])
{
    return e[0] == 0.0 && e[1] == 0.0 && e[2] == 1.0;
}

// Writes the entity kinds the shape exchange produces; others are left out.
bool writeEntity(DxfText& t, const DxfEntity& e, unsigned long handle)
{
    const char* name = nullptr;
    const char* subclass = nullptr;
    switch (e.kind) {
    case DxfKind::Point:
        name = "POINT", subclass = "AcDbPoint";
        break;
    case DxfKind::Line:
        name = "LINE", subclass = "AcDbLine";
        break;
    case DxfKind::Ray:
        name = "RAY", subclass = "AcDbRay";
        break;
    case DxfKind::XLine:
        name = "XLINE", subclass = "AcDbXline";
        break;
    case DxfKind::Circle:
    case DxfKind::Arc:
        name = e.kind == DxfKind::Arc ? "ARC" : "CIRCLE", subclass = "AcDbCircle";
        break;
    case DxfKind::Ellipse:
        name = "ELLIPSE", subclass = "AcDbEllipse";
        break;
    default:
        return false;
    }
    t.text(0, name);
    t.handle(5, handle);
    t.handle(330, kModelSpaceRecord);
    t.text(100, "AcDbEntity");
    t.text(8, "0");
    t.text(100, subclass);
    t.point(10, e.p[0]);
    switch (e.kind) {
    case DxfKind::Line:
    case DxfKind::Ray:
    case DxfKind::XLine:
        t.point(11, e.p[1]);
        break;
    case DxfKind::Circle:
    case DxfKind::Arc:
        t.real(40, e.radius);
        if (!isDefaultExtrusion(e.extrusion))
            t.point(210, e.extrusion);
        if (e.kind == DxfKind::Arc) {
            t.text(100, "AcDbArc");
            t.real(50, e.angle1);
            t.real(51, e.angle2);
        }
        break;
    case DxfKind::Ellipse:
        t.point(11, e.p[1]);
        t.point(210, e.extrusion);
        t.real(40, e.ratio);
        t.real(41, e.angle1);
        t.real(42, e.angle2);
        break;
    default:
        break;
    }
    return true;
}

} // namespace

std::string DxfStore::writeText() const
{
    std::string out;
    out.reserve(modelSpace.entities.size() * 160 + 8192);
    DxfText t(out);
    std::string entities;
    DxfText e(entities);
    unsigned long handle = kFirstEntity;
    for (const DxfEntity& entity : modelSpace.entities) {
        if (writeEntity(e, entity, handle))
            ++handle;
    }

    beginSection(t, "HEADER");
    t.text(9, "$ACADVER");
    t.text(1, "AC1021");
    t.text(9, "$HANDSEED");
    t.handle(5, handle);
    t.text(9, "$INSUNITS");
    t.integer(70, 4);
    endSection(t);
    beginSection(t, "CLASSES");
    endSection(t);
    writeTables(t);
    beginSection(t, "BLOCKS");
    block(t, kModelSpaceBlock, kModelSpaceEnd, kModelSpaceRecord, "*Model_Space");
    block(t, kPaperSpaceBlock, kPaperSpaceEnd, kPaperSpaceRecord, "*Paper_Space");
    endSection(t);
    beginSection(t, "ENTITIES");
    out += entities;
    endSection(t);
    beginSection(t, "OBJECTS");
    t.text(0, "DICTIONARY");
    t.handle(5, kRootDictionary);
    t.handle(330, 0);
    t.text(100, "AcDbDictionary");
    t.integer(281, 1);
    t.text(3, "ACAD_GROUP");
    t.handle(350, kGroupDictionary);
    t.text(0, "DICTIONARY");
    t.handle(5, kGroupDictionary);
    t.handle(330, kRootDictionary);
    t.text(100, "AcDbDictionary");
    t.integer(281, 1);
    endSection(t);
    t.text(0, "EOF");
    return out;
}

namespace {

// dxflib reads each line into a fixed buffer and never gets past a line
// that does not fit; it is given no line longer than this.
constexpr size_t kMaxLine = 1000;

// One line, without its line feed.
const char* lineEnd(const char* pos, const char* end)
{
    const void* nl = std::memchr(pos, '\n', static_cast<size_t>(end - pos));
    return nl != nullptr ? static_cast<const char*>(nl) : end;
}

// The bytes up to the end of the drawing, each line longer than kMaxLine
// cut to its first kMaxLine bytes; handed over a run of whole lines at a
// time.
class LineLimitBuffer : public std::streambuf {
public:
    LineLimitBuffer(const char* data, size_t size) : m_pos(data), m_end(data + size) {}

protected:
    int_type underflow() override
    {
        if (m_pos >= m_end)
            return traits_type::eof();
        const char* begin = m_pos;
        const char* stop = lineEnd(m_pos, m_end);
        if (static_cast<size_t>(stop - m_pos) > kMaxLine) {
            // The rest of the line is passed over; its line feed follows.
            m_pos = stop;
            stop = begin + kMaxLine;
        } else {
            for (;;) {
                stop = stop < m_end ? stop + 1 : stop;
                if (stop >= m_end || static_cast<size_t>(stop - begin) >= kRun)
                    break;
                const char* next = lineEnd(stop, m_end);
                if (static_cast<size_t>(next - stop) > kMaxLine)
                    break;
                stop = next;
            }
            m_pos = stop;
        }
        char* b = const_cast<char*>(begin);
        setg(b, b, b + (stop - begin));
        return traits_type::to_int_type(*b);
    }

private:
    static constexpr size_t kRun = 1 << 16;
    const char* m_pos;
    const char* m_end;
};

// A line as dxflib sees it: up to a NUL, without the white space around it.
std::string_view stripped(const char* begin, const char* end)
{
    std::string_view v(begin, static_cast<size_t>(end - begin));
    v = v.substr(0, v.find('\0'));
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!v.empty() && space(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && space(v.back()))
        v.remove_suffix(1);
    return v;
}

// A line as a number the way dxflib reads group codes and counts: a sign
// and digits; anything else reads as 0.
long long lineNumber(std::string_view line)
{
    size_t i = 0;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+'))
        negative = line[i++] == '-';
    long long v = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && v < (1LL << 40); ++i)
        v = v * 10 + (line[i] - '0');
    return negative ? -v : v;
}

bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Groups whose value is text: a value longer than dxflib takes is cut, as
// nothing here reads it.
bool textGroup(long long code)
{
    return (code >= 0 && code <= 9) || (code >= 100 && code <= 102) || code == 105 || (code >= 300 && code <= 369)
        || (code >= 390 && code <= 399) || (code >= 410 && code <= 419) || (code >= 430 && code <= 439)
        || (code >= 470 && code <= 481) || code == 999 || (code >= 1000 && code <= 1009);
}

// The groups that dxflib takes as the length of a list of the entity being
// read, and allocates and walks before it reads the items.
bool sizesList(std::string_view entity, long long code)
{
    if (sameWord(entity, "LWPOLYLINE"))
        return code == 90;
    if (sameWord(entity, "SPLINE"))
        return code >= 72 && code <= 74;
    if (sameWord(entity, "LEADER"))
        return code == 76;
    if (sameWord(entity, "HATCH"))
        return code == 91 || code == 93;
    return false;
}

// The entity kinds whose numbers become shapes.
bool placesShape(std::string_view entity)
{
    for (const char* kind : {"POINT", "LINE", "RAY", "XLINE", "CIRCLE", "ARC", "ELLIPSE", "LWPOLYLINE", "POLYLINE",
                             "VERTEX", "SPLINE", "3DFACE", "SOLID"}) {
        if (sameWord(entity, kind))
            return true;
    }
    return false;
}

// Groups of coordinates, lengths, angles and other reals of an entity.
bool realGroup(long long code)
{
    return (code >= 10 && code <= 59) || (code >= 210 && code <= 239);
}

// Whether a value is wholly a number that is no infinity or NaN; dxflib
// reads any other text as 0. A number past the range of a double is one
// (dxflib reads it as the largest double), and so is one written with a
// decimal comma, which dxflib reads as a point.
bool isNumber(std::string_view v)
{
    if (!v.empty() && v.front() == '+') {
        v.remove_prefix(1);
        if (!v.empty() && v.front() == '-')
            return false;
    }
    std::string withPoint;
    if (v.find(',') != std::string_view::npos) {
        withPoint.assign(v);
        std::replace(withPoint.begin(), withPoint.end(), ',', '.');
        v = withPoint;
    }
    double d = 0.0;
    const char* const end = v.data() + v.size();
    const std::from_chars_result r = std::from_chars(v.data(), end, d, std::chars_format::general);
    if (v.empty() || r.ptr != end)
        return false;
    return r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && std::isfinite(d));
}

// What the walk over the group pairs finds before dxflib reads them.
struct DxfScan {
    // Bytes up to the end of the EOF group.
    size_t length = 0;
    DxfCounts counts;
    // Handles of the block records of paper-space layouts.
    std::vector<std::string> paperSpaceOwners;
};

bool startsWithWord(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && sameWord(text.substr(0, prefix.size()), prefix);
}

// Walks the group pairs as dxflib does, before dxflib sees them. Gives Ok,
// BadContent for a drawing cut short (no EOF, or EOF inside a section), a
// code or number longer than dxflib takes, or a real of an entity that
// makes shapes which is no number, or DxfFailed for a list length
// larger than the file could hold. List lengths are checked for the entity
// kinds that size lists wherever they stand, since dxflib reads them
// anywhere; other entities and objects use the same codes for other values.
long scanGroups(const char* data, size_t size, DxfScan& scan)
{
    const char* const end = data + size;
    long long lines = 0;
    for (const char* c = data; c < end; ++c)
        lines += *c == '\n';
    const long long bound = std::max<long long>(2000, lines + 1);
    std::string_view entity;
    std::string_view section;
    std::string_view handle;
    std::string_view name;
    bool inSection = false;
    bool sectionName = false;
    const auto endRecord = [&]() {
        if (sameWord(entity, "BLOCK_RECORD") && startsWithWord(name, "*Paper_Space") && !handle.empty())
            scan.paperSpaceOwners.emplace_back(handle);
        handle = name = {};
    };
    for (const char* pos = data; pos < end;) {
        const char* codeEnd = lineEnd(pos, end);
        if (static_cast<size_t>(codeEnd - pos) > kMaxLine || codeEnd >= end)
            return BadContent;
        const long long code = lineNumber(stripped(pos, codeEnd));
        const char* value = codeEnd + 1;
        const char* valueEnd = lineEnd(value, end);
        if (static_cast<size_t>(valueEnd - value) > kMaxLine && !textGroup(code))
            return BadContent;
        const std::string_view v = stripped(value, valueEnd);
        pos = valueEnd < end ? valueEnd + 1 : end;
        if (realGroup(code) && placesShape(entity) && sameWord(section, "ENTITIES") && !isNumber(v))
            return BadContent;
        if (code == 0) {
            endRecord();
            entity = v;
            sectionName = false;
            scan.counts.splinesAnywhere += sameWord(v, "SPLINE");
            if (sameWord(v, "SECTION") || sameWord(v, "ENDSEC")) {
                if (inSection == sameWord(v, "SECTION"))
                    return BadContent;
                inSection = !inSection;
                sectionName = inSection;
                section = {};
            } else if (sameWord(v, "EOF")) {
                if (inSection)
                    return BadContent;
                scan.length = static_cast<size_t>(pos - data);
                return Ok;
            } else if (sameWord(section, "ENTITIES")) {
                DxfCounts& n = scan.counts;
                n.vertices += sameWord(v, "VERTEX");
                n.ellipses += sameWord(v, "ELLIPSE");
                n.splines += sameWord(v, "SPLINE");
                n.entities += !sameWord(v, "VERTEX") && !sameWord(v, "SEQEND");
            }
        } else if (code == 2 && sectionName) {
            section = v;
            sectionName = false;
        } else if (code == 10 && sameWord(entity, "LWPOLYLINE") && sameWord(section, "ENTITIES")) {
            ++scan.counts.vertices;
        } else if (code == 10 && sameWord(entity, "SPLINE")) {
            ++scan.counts.splineControlsAnywhere;
        } else if (code == 5) {
            handle = v;
        } else if (code == 2) {
            name = v;
        } else if (sizesList(entity, code)) {
            const long long n = lineNumber(v);
            if (n < 0 || n > bound)
                return DxfFailed;
        }
    }
    return BadContent;
}

} // namespace

long DxfStore::read(const char* data, size_t size, const EntityVisitor& visitor,
                    const std::function<void(const DxfCounts&)>& counted)
{
    DxfScan scan;
    const long status = scanGroups(data, size, scan);
    if (status != Ok)
        return status;
    if (counted)
        counted(scan.counts);
    LineLimitBuffer buffer(data, scan.length);
    std::istream stream(&buffer);
    DL_Dxf dxf;
    DxfEntityReader reader(dxf, scan.paperSpaceOwners, visitor);
    if (!dxf.in(stream, &reader))
        return DxfFailed;
    reader.finish();
    return Ok;
}

} // namespace kiv3dio
