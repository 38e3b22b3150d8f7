/*
 * Writes an array of shapes as an IGES wireframe file. saveIgesShapes() checks the shapes, opens
 * the file and feeds an IgesExport, whose constructor sends the first two sections at once. For
 * each shape, addShape() picks the entities, the add functions build a parameter record in
 * m_record, and addEntity() numbers it and appends to the directory and parameter buffers. Full
 * directory blocks go out along the way; finish() sends what remains, then the parameters and the
 * terminate line, and is to be called once, after the last shape.
 */
#include "IgesExport.h"

#include "FiniteShape.h"
#include "Kiv3DAxisTransform.h"
#include "PathText.h"
#include "KivSafeFileWriter.h"
#include "StatusCodes.h"
#include "WrittenLine.h"

#include <array>
#include <cmath>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

using namespace KIVNS;

namespace kiv3dio {

namespace {

constexpr double kPi = 3.141592653589793;

// The byte count, "H" and the text: "abc" becomes 3Habc, and an empty string 0H.
void appendHollerith(std::string& out, const std::string& text)
{
    // Counted in bytes: the text is UTF-8.
    out += std::to_string(text.size());
    out += 'H';
    out += text;
}

// The characters after the last "/" and before the last "." behind it.
std::string baseName(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    const size_t slash = path.rfind('/');
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    // A dot before the last slash belongs to a folder, so the name runs to the end: "/a.b/c" gives
    // "c", and "/x/part.igs" gives "part". A path without any dot has already returned empty.
    const size_t end = slash != std::string::npos && dot < slash ? path.size() : dot;
    return path.substr(begin, end - begin);
}

// The result must stay 13 characters long, as globalText() puts a fixed 13H in front of it.
std::string timeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d.%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Looks up the effective user; a failed lookup gives an empty name, which the global section then
// holds as 0H.
std::string userName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::string();
    std::string name = found->pw_name;
    if (name.size() > 256)
        name.resize(256);
    return name;
}

// For a frame, columns 0 and 1 are its X and Y axes and column 2 its Z axis, the normal.
KivVector3d column(const KivMatrix4& m, int c)
{
    return KivVector3d(m.Value(0, c), m.Value(1, c), m.Value(2, c));
}

} // namespace

// Keep this list in step with the cases of addEntities(): a kind named here without a case there
// would count as written and yet add nothing.
bool IgesExport::writesKind(Kiv3DShapeType kind)
{
    switch (kind) {
    case KIV_3D_SHAPE_POINT:
    case KIV_3D_SHAPE_LINE:
    case KIV_3D_SHAPE_LINESEGMENT:
    case KIV_3D_SHAPE_CIRCLE:
    case KIV_3D_SHAPE_BOX:
    case KIV_3D_SHAPE_TRIANGLE:
    case KIV_3D_SHAPE_POLYGON:
    case KIV_3D_SHAPE_RECT:
    case KIV_3D_SHAPE_ARC:
    case KIV_3D_SHAPE_ANYSHAPE:
        return true;
    default:
        return false;
    }
}

IgesExport::IgesExport(Sink sink, const std::string& path, const std::string& stamp, const std::string& author)
    : m_sink(std::move(sink))
{
    std::string head;
    // The text fits one line, and finish() relies on that when it states a start section of 1
    // line.
    writeIgesSectionLines("ZUR IGES file using analytic representation for surfaces", 'S', 0, head);
    m_globalLines = writeIgesSectionLines(globalText(path, stamp, author), 'G', 0, head);
    m_failed = m_globalLines < 0 || !m_sink(head);
}

// Directory lines go out in blocks, so they never pile up in memory.
void IgesExport::flushDirectory()
{
    if (!m_failed && !m_directory.empty())
        m_failed = !m_sink(m_directory);
    // Cleared after a failure too, so the buffer does not grow while the caller goes on.
    m_directory.clear();
}

void IgesExport::appendReal(double v)
{
    // A number past float would be written as such, or its entity
    // elsewhere; the shape goes unwritten instead.
    if (!std::isfinite(static_cast<float>(v)))
        m_unplaced = true;
    appendIgesReal(m_record, v);
}

void IgesExport::addEntity(int type, int form, int matrixLine, const std::string& record)
{
    IgesEntity e;
    e.type = type;
    e.form = form;
    e.matrixLine = matrixLine;
    e.directoryLine = static_cast<int>(m_entities.size()) * 2 + 1;
    e.firstParameterLine = m_parameterLines + 1;
    // The parameters come first because the directory entry needs their line count.
    if (!e.writeParameters(record, m_parameters) || !e.writeDirectory(m_directory))
        m_failed = true;
    m_parameterLines += e.parameterLineCount;
    m_entities.push_back(e);
    // An entry is two lines of 82 bytes, line ends included, so a block of 1 MiB fills after 6394
    // entities.
    if (m_directory.size() >= (size_t(1) << 20))
        flushDirectory();
}

void IgesExport::addPoint(const KivVector3d& p)
{
    m_record.assign("116,");
    for (float v : {p.x, p.y, p.z}) {
        appendReal(v);
        m_record += ',';
    }
    m_record += "0;";
    addEntity(116, 0, 0, m_record);
}

void IgesExport::addLine(const KivVector3d& a, const KivVector3d& b, int form)
{
    m_record.assign("110");
    for (float v : {a.x, a.y, a.z, b.x, b.y, b.z}) {
        m_record += ',';
        appendReal(v);
    }
    m_record += ';';
    addEntity(110, form, 0, m_record);
}

// Writes the upper three rows, row by row, with the translation as each row's fourth value. The
// line returned is what addArc() takes as its matrix pointer.
int IgesExport::addMatrix(const KivMatrix4& m)
{
    m_record.assign("124");
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            m_record += ',';
            appendReal(m.Value(r, c));
        }
    }
    m_record += ';';
    addEntity(124, 0, 0, m_record);
    return m_entities.back().directoryLine;
}

// The height comes first, then the centre, start and end in the plane, all in the frame of the
// matrix and not in model space. Equal start and end points stand for the full circle.
void IgesExport::addArc(int matrixLine, const KivVector3d& c, float x1, float y1, float x2, float y2)
{
    m_record.assign("100");
    for (float v : {c.z, c.x, c.y, x1, y1, x2, y2}) {
        m_record += ',';
        appendReal(v);
    }
    m_record += ';';
    addEntity(100, 0, matrixLine, m_record);
}

void IgesExport::addEdges(const KivVector3d* corners, const int (*edges)[2], int count)
{
    for (int i = 0; i < count; ++i)
        addLine(corners[edges[i][0]], corners[edges[i][1]], 0);
}

long IgesExport::addShape(const Kiv3DShape& shape)
{
    // Reset for each shape. By the time appendReal() sets it, entities of the shape may already be
    // in the buffers, so a status other than Ok has to end the export, as it does in
    // saveIgesShapes().
    m_unplaced = false;
    const long status = addEntities(shape);
    if (status != Ok)
        return status;
    return m_unplaced ? NothingToWrite : Ok;
}

long IgesExport::addEntities(const Kiv3DShape& shape)
{
    KivVector3d a, b, c;
    float r[3] = {};
    const KivVector3d zero(0, 0, 0), one(1, 1, 1);
    switch (shape.ShapeType3D()) {
    case KIV_3D_SHAPE_POINT:
        shape.Get3DPoint(a);
        addPoint(a);
        return Ok;
    case KIV_3D_SHAPE_LINE: {
        const WrittenLine l(shape);
        // Refused as a circle without a normal is.
        if (l.placeless())
            return Kiv3DAxisTransform::InvalidArgument;
        // Form 0 is a segment, 1 a ray and 2 an unbounded line, the same numbers the reader's
        // byForm table is indexed by.
        addLine(l.from, l.through, l.type == KIV_3D_LINE_INFINITE ? 2 : l.type == KIV_3D_LINE_SEGMENT ? 0 : 1);
        return Ok;
    }
    case KIV_3D_SHAPE_LINESEGMENT:
        shape.Get3DLineSegment(a, b);
        addLine(a, b, 0);
        return Ok;
    case KIV_3D_SHAPE_CIRCLE: {
        shape.Get3DCircle(a, b, r[0]);
        KivMatrix4 toLocal;
        // toLocal turns the normal onto Z. The centre is taken through it, and its inverse is
        // written as the matrix that brings the circle back.
        const long status = Kiv3DAxisTransform::VectorToDirectionZ(b, toLocal);
        if (status != 0)
            return status;
        const long moved = Kiv3DAxisTransform::TransformPoint(a, toLocal, c);
        if (moved != 0)
            return moved;
        int matrixLine = 0;
        if (!(toLocal == KivMatrix4()))
            matrixLine = addMatrix(toLocal.Inverse());
        // Start and end coincide, which makes the arc a full circle: local centre (1, 2) and
        // radius 5 give (6, 2) twice.
        const float x = c.x + r[0];
        addArc(matrixLine, c, x, c.y, x, c.y);
        return Ok;
    }
    case KIV_3D_SHAPE_ARC: {
        shape.Get3DArc(a, b, r[0], r[1], r[2]);
        // The arc's frame is that of its normal, turned within the plane so
        // that its X axis is where the rotation angles put it: angles count
        // from there.
        const KivMatrix4 rotation = Kiv3DAxisTransform::RotationFromAngles(b);
        const KivVector3d normal = column(rotation, 2);
        KivMatrix4 frame;
        long status = Kiv3DAxisTransform::GenTransformMatrix(normal, 0, zero, one, frame);
        if (status != 0)
            return status;
        const KivVector3d x = column(rotation, 0);
        // The signed angle from the frame's X axis to the wanted one, from its parts along the
        // frame's Y and X axes: if the wanted axis lies on the frame's Y, atan2(1, 0) gives 90
        // degrees.
        const double twist = std::atan2(x.Dot(column(frame, 1)), x.Dot(column(frame, 0))) * 180.0 / kPi;
        // Below a ten-thousandth of a degree the untwisted frame is kept.
        if (std::fabs(twist) >= 1e-4) {
            status = Kiv3DAxisTransform::GenTransformMatrix(normal, static_cast<float>(twist), zero, one, frame);
            if (status != 0)
                return status;
        }
        // Unlike toLocal of the circle, this frame leads from local to model space, so the centre
        // needs its inverse and the matrix is written as it is.
        status = Kiv3DAxisTransform::TransformPoint(a, frame.Inverse(), c);
        if (status != 0)
            return status;
        int matrixLine = 0;
        if (!(frame == KivMatrix4()))
            matrixLine = addMatrix(frame);
        const double start = r[1] * kPi / 180.0;
        // r[1] is the start angle and r[2] the sweep, in degrees. Radius 2, start 30 and sweep 60
        // end at 90, so the arc runs from about (1.732, 1) to (0, 2) around the local centre.
        const double end = static_cast<float>(r[1] + r[2]) * kPi / 180.0;
        addArc(matrixLine, c, static_cast<float>(r[0] * std::cos(start) + c.x),
               static_cast<float>(r[0] * std::sin(start) + c.y), static_cast<float>(r[0] * std::cos(end) + c.x),
               static_cast<float>(r[0] * std::sin(end) + c.y));
        return Ok;
    }
    case KIV_3D_SHAPE_BOX: {
        std::array<KivVector3d, 8> k;
        shape.Get3DBoxCorners(k);
        // The table depends on the order of the corners: 0 to 3 go round one face, 4 to 7 round
        // the opposite one, and corner i is joined to i + 4.
        static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                         {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
        addEdges(k.data(), edges, 12);
        return Ok;
    }
    case KIV_3D_SHAPE_TRIANGLE: {
        KivVector3d t[3];
        shape.Get3DTriangle(t[0], t[1], t[2]);
        static const int edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        addEdges(t, edges, 3);
        return Ok;
    }
    case KIV_3D_SHAPE_POLYGON: {
        KivVector3dArray v;
        shape.Get3DPolygon(v);
        const int n = v.Length();
        // The remainder closes the outline: with four vertices the last line runs from 3 to 0. A
        // polygon without vertices adds nothing.
        for (int i = 0; i < n; ++i)
            addLine(v[i], v[(i + 1) % n], 0);
        return Ok;
    }
    case KIV_3D_SHAPE_RECT: {
        std::array<KivVector3d, 4> k;
        shape.Get3DRectCorners(k);
        static const int edges[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
        addEdges(k.data(), edges, 4);
        return Ok;
    }
    case KIV_3D_SHAPE_ANYSHAPE: {
        Kiv3DLineSet set;
        shape.Get3DAnyShape(set);
        for (int i = 0; i < set.NumLine(); ++i) {
            const Kiv3DLineSet::Line line = set[i];
            addLine(line.first, line.second, 0);
        }
        return Ok;
    }
    default:
        return Ok;
    }
}

std::string IgesExport::globalText(const std::string& path, const std::string& stamp, const std::string& author)
{
    const std::string base = baseName(path);
    // Declares "," and ";" as delimiters, each as a one-character string; the records built by the
    // add functions use the same two.
    std::string g = "1H,,1H;,";
    appendHollerith(g, base);
    g += ',';
    appendHollerith(g, path);
    g += ",11HKiv Vorta 3,11HKiv Vorta 3,32,308,15,308,15,";
    appendHollerith(g, base);
    // Unit flag 2 with the name MM states millimetres, so coordinates are written without scaling.
    g += ",1.,2,2HMM,50,0.125,13H";
    g += stamp;
    g += ",1E-008,499990.,";
    appendHollerith(g, author);
    g += ",,11,0,13H";
    g += stamp;
    g += ';';
    return g;
}

bool IgesExport::finish()
{
    flushDirectory();
    const int directoryLines = static_cast<int>(m_entities.size()) * 2;
    // Parameters may go out only after the last directory block, since the sink takes the file in
    // order.
    if (m_failed || directoryLines > kIgesLastSequence || !m_sink(m_parameters))
        return false;
    char terminate[80];
    std::snprintf(terminate, sizeof terminate, "S%7dG%7dD%7dP%7d", 1, m_globalLines, directoryLines,
                  m_parameterLines);
    std::string tail;
    return writeIgesSectionLines(terminate, 'T', 0, tail) == 1 && m_sink(tail);
}

ShapeResult saveIgesShapes(FileOperationImpl&, const Kiv3DShapeArray& shapes, const std::wstring& path)
{
    try {
        // A shape without a place refuses the array, whatever its kind.
        if (!finiteShapes(shapes))
            return {NothingToWrite, false};
        KIVNS::KivSafeFileWriter file;
        if (!file.open(utf8Path(path)))
            return {OpenFailed, false};
        // The sink refers to file, which is declared first and therefore outlives the exporter.
        IgesExport exporter([&file](std::string_view bytes) { return file.write(bytes); }, utf8FromWide(path),
                            timeStamp(), userName());
        bool any = false;
        for (int i = 0; i < shapes.Length(); ++i) {
            const Kiv3DShape& shape = shapes[i];
            if (!IgesExport::writesKind(shape.ShapeType3D()))
                continue;
            any = true;
            const long status = exporter.addShape(shape);
            if (status != Ok)
                return {status, false};
        }
        // Nothing of a written kind: the file goes again.
        if (!any)
            return {NoShape, true};
        if (!exporter.finish())
            return {file.failed() ? IgesWriteFailed : IgesLineFailed, false};
        // Reached only once the terminate line is out; the returns above leave the file
        // uncommitted.
        if (!file.commit())
            return {IgesWriteFailed, false};
        return {Ok, true};
    } catch (...) {
        // No exception leaves the function; running out of memory is reported as a failed write as
        // well.
        return {IgesWriteFailed, false};
    }
}

} // namespace kiv3dio
