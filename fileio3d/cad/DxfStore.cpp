#include "DxfStore.h"

#include "MappedFile.h"
#include "TextNumbers.h"

#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <istream>
#include <memory>
#include <streambuf>
#include <string_view>
#include <utility>

namespace kiv3dio {

namespace {

// The bytes of a mapped file as a stream, without a copy.
class MemoryBuffer : public std::streambuf {
public:
    MemoryBuffer(const char* data, size_t size)
    {
        char* begin = const_cast<char*>(data);
        setg(begin, begin, begin + size);
    }
};

// Fills a store from dxflib's callbacks: entities go to the block being
// defined, or to model space outside block definitions.
class DxfStoreFiller : public DL_CreationAdapter {
public:
    explicit DxfStoreFiller(DxfStore& store) : m_store(store), m_target(&store.modelSpace.entities) {}

    void addBlock(const DL_BlockData& data) override
    {
        m_store.blocks.push_back(DxfBlock{data.name, {}});
        m_target = &m_store.blocks.back().entities;
    }
    void endBlock() override { m_target = &m_store.modelSpace.entities; }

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
        // LWPOLYLINE and POLYLINE alike: dxflib hands over the height of both
        // as the elevation, and the vertices follow.
        DxfEntity& e = add(DxfKind::Polyline, {0.0, 0.0, d.elevation});
        e.flags = d.flags;
        e.elevation = d.elevation;
        m_polyline = m_target->size() - 1;
    }
    void addVertex(const DL_VertexData& d) override
    {
        if (m_polyline < m_target->size())
            (*m_target)[m_polyline].vertices.push_back(DxfVertex{d.x, d.y, d.z, d.bulge});
    }
    void endSequence() override { m_polyline = size_t(-1); }
    void addSpline(const DL_SplineData& d) override
    {
        DxfEntity& e = add(DxfKind::Spline, {0.0, 0.0, 0.0});
        e.degree = static_cast<int>(d.degree);
        e.declaredKnots = d.nKnots;
        e.declaredControls = d.nControl;
        e.flags = d.flags;
        m_spline = m_target->size() - 1;
    }
    void addKnot(const DL_KnotData& d) override
    {
        if (m_spline < m_target->size())
            (*m_target)[m_spline].knots.push_back(d.k);
    }
    void addControlPoint(const DL_ControlPointData& d) override
    {
        if (m_spline < m_target->size())
            (*m_target)[m_spline].controls.push_back({d.x, d.y, d.z});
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

private:
    static void set(double (&p)[3], double x, double y, double z)
    {
        p[0] = x;
        p[1] = y;
        p[2] = z;
    }

    // Vertices, knots and control points that follow belong to the last
    // polyline or spline only.
    DxfEntity& add(DxfKind kind, std::array<double, 3> p)
    {
        m_polyline = size_t(-1);
        m_spline = size_t(-1);
        m_target->emplace_back();
        DxfEntity& e = m_target->back();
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
        e.thickness = d.thickness;
    }

    void other()
    {
        m_polyline = size_t(-1);
        m_spline = size_t(-1);
        m_target->emplace_back();
    }

    DxfStore& m_store;
    std::deque<DxfEntity>* m_target;
    size_t m_polyline = size_t(-1);
    size_t m_spline = size_t(-1);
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

// A line as a number the way dxflib reads group codes and counts: leading
// white space, a sign and digits; anything else reads as 0.
long long lineNumber(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+'))
        negative = line[i++] == '-';
    long long v = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && v < (1LL << 40); ++i)
        v = v * 10 + (line[i] - '0');
    return negative ? -v : v;
}

// dxflib sizes some lists by the count a group gives (LWPOLYLINE vertices,
// SPLINE knots, control and fit points, LEADER vertices, HATCH loops and
// edges) before it reads the items. A count larger than the file could
// hold would make it allocate and walk that many: such files are refused.
// Every line that reads as one of those codes is checked, wherever it
// stands, so no misreading of the group pairs can let a count through;
// the bound is never below the largest group code, so the code line that
// follows a value line can never trip it.
bool countsPlausible(const char* data, size_t size)
{
    long long lines = 0;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n';
    const long long bound = std::max<long long>(2000, lines);
    TextLineReader reader(data, size);
    std::string_view line;
    bool countFollows = false;
    while (reader.next(line)) {
        const long long v = lineNumber(line);
        if (countFollows && (v < 0 || v > bound))
            return false;
        countFollows = v == 72 || v == 73 || v == 74 || v == 76 || v == 90 || v == 91 || v == 93;
    }
    return true;
}

} // namespace

bool DxfStore::read(const char* data, size_t size)
{
    if (!countsPlausible(data, size))
        return false;
    MemoryBuffer buffer(data, size);
    std::istream stream(&buffer);
    DxfStoreFiller filler(*this);
    DL_Dxf dxf;
    return dxf.in(stream, &filler);
}

} // namespace kiv3dio
