// Our DXF files read by Debian's python3-ezdxf, and ezdxf's drawings read
// by us. Each test skips when ezdxf is not installed.
#include "CadInteropUtil.h"
#include "DxfGeometry.h"
#include "FileIoTestUtil.h"
#include "PlaneDisc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace KIVNS;
using namespace cadinterop;

namespace {

// Runs Debian's python3 with the arguments, within a time limit.
std::string runPython(const std::string& arguments, int& status)
{
    return run("/usr/bin/timeout 120 /usr/bin/python3 " + arguments, status);
}

bool ezdxfInstalled()
{
    int status = 0;
    runPython("-c 'import ezdxf'", status);
    return status == 0;
}

// One shape as the numbers the DXF fixtures list for it (see
// tests/data/dxf/make_fixtures.py): world points, arcs and ellipses by the
// points they pass through.
struct ShapeNumbers {
    std::string kind;
    std::vector<double> values;
};

void append(std::vector<double>& v, const KivVector3d& p)
{
    v.insert(v.end(), {p.x, p.y, p.z});
}

ShapeNumbers numbersOf(const Kiv3DShape& shape)
{
    using kiv3dio::rotateByAngles;
    ShapeNumbers n;
    KivVector3d a, b, c;
    float r[3] = {};
    switch (shape.ShapeType3D()) {
    case KIV_3D_SHAPE_POINT:
        shape.Get3DPoint(a);
        n.kind = "point";
        append(n.values, a);
        break;
    case KIV_3D_SHAPE_LINE: {
        Kiv3DLineType type = KIV_3D_LINE_SEGMENT;
        shape.Get3DLine(a, b, type);
        n.kind = "line";
        n.values.push_back(type);
        append(n.values, a);
        append(n.values, b);
        break;
    }
    case KIV_3D_SHAPE_CIRCLE:
        shape.Get3DCircle(a, b, r[0]);
        n.kind = "circle";
        append(n.values, a);
        append(n.values, b);
        n.values.push_back(r[0]);
        break;
    case KIV_3D_SHAPE_ARC: {
        shape.Get3DArc(a, b, r[0], r[1], r[2]);
        n.kind = "arc";
        append(n.values, a);
        append(n.values, rotateByAngles(b, KivVector3d(0, 0, 1)));
        n.values.push_back(r[0]);
        const double toRad = 3.141592653589793 / 180.0;
        for (const double deg : {double(r[1]), double(r[1]) + r[2], double(r[1]) + r[2] / 2.0}) {
            const KivVector3d local(static_cast<float>(r[0] * std::cos(deg * toRad)),
                                    static_cast<float>(r[0] * std::sin(deg * toRad)), 0);
            append(n.values, a + rotateByAngles(b, local));
        }
        break;
    }
    case KIV_3D_SHAPE_ELLIPSE:
        shape.Get3DEllipse(a, b, r[0], r[1]);
        n.kind = "ellipse";
        append(n.values, a);
        append(n.values, rotateByAngles(b, KivVector3d(0, 0, 1)));
        append(n.values, a + rotateByAngles(b, KivVector3d(r[0], 0, 0)));
        append(n.values, a + rotateByAngles(b, KivVector3d(0, r[1], 0)));
        break;
    case KIV_3D_SHAPE_BOX:
        shape.Get3DBox(a, b, c);
        n.kind = "box";
        append(n.values, a);
        append(n.values, rotateByAngles(b, KivVector3d(0, 0, 1)));
        append(n.values, c);
        break;
    case KIV_3D_SHAPE_POLYGON: {
        KivVector3dArray p;
        shape.Get3DPolygon(p);
        n.kind = "polygon";
        n.values.push_back(p.Length());
        for (int i = 0; i < p.Length(); ++i)
            append(n.values, p[i]);
        break;
    }
    default:
        n.kind = "other";
        break;
    }
    return n;
}

// The entities ezdxf must read from our file for one shape, in the order
// they are written: type and world numbers as the reading script prints
// them (circles and arcs by centre, normal, and the arc's end points).
std::vector<ShapeNumbers> dxfEntitiesOf(const Kiv3DShape& shape)
{
    using kiv3dio::rotateByAngles;
    std::vector<ShapeNumbers> out;
    const auto entity = [&out](const char* type, std::initializer_list<KivVector3d> points, double last = NAN) {
        ShapeNumbers n{type, {}};
        for (const KivVector3d& p : points)
            append(n.values, p);
        if (!std::isnan(last))
            n.values.push_back(last);
        out.push_back(n);
    };
    const auto line = [&entity](const KivVector3d& a, const KivVector3d& b) { entity("LINE", {a, b}); };
    KivVector3d a, b, c;
    float r[3] = {};
    switch (shape.ShapeType3D()) {
    case KIV_3D_SHAPE_POINT:
        shape.Get3DPoint(a);
        entity("POINT", {a});
        break;
    case KIV_3D_SHAPE_LINE: {
        Kiv3DLineType type = KIV_3D_LINE_SEGMENT;
        shape.Get3DLine(a, b, type);
        if (type == KIV_3D_LINE_INFINITE)
            entity("XLINE", {a, b});
        else if (type == KIV_3D_LINE_RAY)
            entity("RAY", {a, b});
        else if (type == KIV_3D_LINE_RAY_REVERSED)
            entity("RAY", {b, a});
        else
            line(a, b);
        break;
    }
    case KIV_3D_SHAPE_LINESEGMENT:
        shape.Get3DLineSegment(a, b);
        line(a, b);
        break;
    case KIV_3D_SHAPE_CIRCLE:
        shape.Get3DCircle(a, b, r[0]);
        entity("CIRCLE", {a, b.Normalized()}, r[0]);
        break;
    case KIV_3D_SHAPE_ARC: {
        shape.Get3DArc(a, b, r[0], r[1], r[2]);
        const auto at = [&](double deg) {
            const double rad = deg * 3.141592653589793 / 180.0;
            return a + rotateByAngles(b, KivVector3d(static_cast<float>(r[0] * std::cos(rad)),
                                                     static_cast<float>(r[0] * std::sin(rad)), 0));
        };
        entity("ARC", {a, rotateByAngles(b, KivVector3d(0, 0, 1)), at(r[1]), at(double(r[1]) + r[2])}, r[0]);
        break;
    }
    case KIV_3D_SHAPE_ELLIPSE:
        // The first radius is the longer one here, so it is the major axis.
        shape.Get3DEllipse(a, b, r[0], r[1]);
        entity("ELLIPSE", {a, rotateByAngles(b, KivVector3d(0, 0, 1)), a + rotateByAngles(b, KivVector3d(r[0], 0, 0)),
                           a + rotateByAngles(b, KivVector3d(0, r[1], 0))});
        break;
    case KIV_3D_SHAPE_BOX: {
        shape.Get3DBox(a, b, c);
        KivVector3d k[8];
        for (int i = 0; i < 8; ++i) {
            const KivVector3d half(((i + 1) & 2 ? c.x : -c.x) / 2, (i & 2 ? c.y : -c.y) / 2, (i & 4 ? c.z : -c.z) / 2);
            k[i] = a + rotateByAngles(b, half);
        }
        for (int i = 0; i < 4; ++i)
            line(k[i], k[(i + 1) % 4]);
        for (int i = 0; i < 4; ++i)
            line(k[4 + i], k[4 + (i + 1) % 4]);
        for (int i = 0; i < 4; ++i)
            line(k[4 + i], k[i]);
        break;
    }
    case KIV_3D_SHAPE_TRIANGLE:
        shape.Get3DTriangle(a, b, c);
        line(a, b);
        line(b, c);
        line(c, a);
        break;
    case KIV_3D_SHAPE_POLYGON: {
        KivVector3dArray p;
        shape.Get3DPolygon(p);
        for (int i = 0; i < p.Length(); ++i)
            line(p[i], p[(i + 1) % p.Length()]);
        break;
    }
    case KIV_3D_SHAPE_RECT: {
        shape.Get3DRect(a, b, r[0], r[1]);
        const float w = r[0] / 2, h = r[1] / 2;
        const KivVector3d k[4] = {a + rotateByAngles(b, KivVector3d(-w, -h, 0)),
                                  a + rotateByAngles(b, KivVector3d(w, -h, 0)),
                                  a + rotateByAngles(b, KivVector3d(w, h, 0)),
                                  a + rotateByAngles(b, KivVector3d(-w, h, 0))};
        for (int i = 0; i < 4; ++i)
            line(k[i], k[(i + 1) % 4]);
        break;
    }
    case KIV_3D_SHAPE_PLANE: {
        shape.Get3DPlane(a, b);
        const kiv3dio::PlaneDisc disc(a, b, 10.0f);
        for (int i = 0; i < 4; ++i)
            line(disc.pointAt(static_cast<float>(i * 3.141592653589793 / 2)),
                 disc.pointAt(static_cast<float>((i + 1) * 3.141592653589793 / 2)));
        break;
    }
    default:
        break;
    }
    return out;
}

void expectSameNumbers(const ShapeNumbers& got, const ShapeNumbers& want)
{
    ASSERT_EQ(got.kind, want.kind);
    ASSERT_EQ(got.values.size(), want.values.size());
    for (size_t k = 0; k < got.values.size(); ++k)
        EXPECT_NEAR(got.values[k], want.values[k], 1e-6 * std::max(1.0, std::fabs(want.values[k]))) << "value " << k;
}

// The shapes each fixture must load as, in load order, with the entity
// each comes from.
std::map<std::string, std::vector<std::pair<int, ShapeNumbers>>> expectedShapes(const std::string& file)
{
    std::map<std::string, std::vector<std::pair<int, ShapeNumbers>>> table;
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        std::string fixture;
        int entity = 0;
        ShapeNumbers n;
        line >> fixture >> entity >> n.kind;
        for (double v; line >> v;)
            n.values.push_back(v);
        table[fixture].emplace_back(entity, n);
    }
    return table;
}

} // namespace

// Drawings ezdxf wrote at every version from R12 to R2018, and one shaped
// as CAD programs save theirs: each loads as the shapes ezdxf's own reading
// of their model-space entities gives, to 1e-6 (relative beyond 1: shapes
// hold floats). Elliptical arcs, short ones too, and splines (quadratic,
// cubic, unclamped, rational) are sampled up to both their ends, rays and
// construction lines pass through their base and the base moved by their
// direction, and the entities of paper space give no shape.
TEST(CadInterop, DxfFromEzdxfLoadsAsItsShapes)
{
    const std::string dir = KIV_DXF_FIXTURES;
    const auto expected = expectedShapes(dir + "/expected.txt");
    const char* const fixtures[] = {"entities-R12.dxf",   "entities-R2000.dxf", "entities-R2004.dxf",
                                    "entities-R2007.dxf", "entities-R2010.dxf", "entities-R2013.dxf",
                                    "entities-R2018.dxf", "drawing-R2018.dxf"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        ASSERT_EQ(expected.count(fixture), 1u);
        const auto& shapes = expected.at(fixture);
        Kiv3DShapeArray loaded;
        KivVar path((dir + "/" + fixture).c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&loaded, path), 0);
        ASSERT_EQ(loaded.Length(), static_cast<int>(shapes.size()));
        for (int i = 0; i < loaded.Length(); ++i) {
            const ShapeNumbers& want = shapes[size_t(i)].second;
            SCOPED_TRACE("shape " + std::to_string(i) + " of entity " + std::to_string(shapes[size_t(i)].first) + ", "
                         + want.kind);
            expectSameNumbers(numbersOf(loaded[i]), want);
        }
    }
}

// Curves as CAD programs write them, against ezdxf's own evaluation:
// splines whatever their knot units (most programs write knots from 0 to
// 1), and elliptical arcs however short. Each loads as one chain of
// segments from the curve's start to its end that stays within a
// thousandth of the curve's size of it both ways: no point of the curve
// (200 a knot span, 2000 an arc) is farther from the chain, no vertex
// farther from the curve. The size is the diagonal of the box around a
// spline's control points, or around the whole ellipse.
TEST(CadInterop, CurvesLoadWithinAThousandthOfTheirSizeOfEzdxfsCurve)
{
    if (!ezdxfInstalled())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    struct Row {
        const char* name;
        const char* entity; // added to the model space msp by ezdxf
    };
    const Row rows[] = {
        {"rational quadratic full circle of radius 5, knots 0 to 1",
         "msp.add_rational_spline(CIRCLE, CIRCLE_WEIGHTS, degree=2, knots=[0, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1])"},
        {"cubic, knots 0 to 1", "cubic([0, 0, 0, 0, 0.25, 0.5, 1, 1, 1, 1])"},
        {"cubic, knots 0 to 0.01", "cubic([0, 0, 0, 0, 0.0025, 0.005, 0.01, 0.01, 0.01, 0.01])"},
        {"cubic, knots 0 to 1000, the first two spans 0.01 long",
         "cubic([0, 0, 0, 0, 0.01, 0.02, 1000, 1000, 1000, 1000])"},
        {"elliptical arc from 5 to 5.000001",
         "msp.add_ellipse((1, 2, 0.5), major_axis=(2, 1, 0), ratio=0.5, start_param=5, end_param=5.000001)"},
        {"elliptical arc of 1e-7 from 5",
         "msp.add_ellipse((1, 2, 0.5), major_axis=(2, 1, 0), ratio=0.5, start_param=5, end_param=5 + 1e-7)"},
    };
    kivtest::TempDir dir;
    std::string script = "import math, sys, ezdxf\n"
                         "from ezdxf.math import BoundingBox\n"
                         "CONTROLS = [(0, 0, 0), (1, 2, 0), (3, 3, 1), (4, 1, 2), (6, 0, 1), (7, 2, 0)]\n"
                         "CIRCLE = [(5, 0, 0), (5, 5, 0), (0, 5, 0), (-5, 5, 0), (-5, 0, 0), (-5, -5, 0), (0, -5, 0),\n"
                         "          (5, -5, 0), (5, 0, 0)]\n"
                         "CIRCLE_WEIGHTS = [1, math.sqrt(0.5)] * 4 + [1]\n"
                         "def cubic(knots):\n"
                         "    s = msp.add_spline(degree=3)\n"
                         "    s.control_points = CONTROLS\n"
                         "    s.knots = knots\n"
                         "    return s\n"
                         "rows = [\n";
    for (const Row& row : rows)
        script += std::string("    lambda: ") + row.entity + ",\n";
    script += "]\n"
              "for i, row in enumerate(rows):\n"
              "    doc = ezdxf.new('R2018')\n"
              "    msp = doc.modelspace()\n"
              "    e = row()\n"
              "    doc.saveas('%s/row%d.dxf' % (sys.argv[1], i))\n"
              "    c = e.construction_tool()\n"
              "    if e.dxftype() == 'SPLINE':\n"
              "        t, p, n = c.knots(), c.degree, c.count\n"
              "        u = [a + (b - a) * j / 200 for a, b in zip(t[p:n], t[p + 1:n + 1]) if b > a for j in range(200)]\n"
              "        points = list(c.points(u + [t[n]]))\n"
              "        size = BoundingBox(c.control_points).size.magnitude\n"
              "    else:\n"
              "        points = list(c.vertices([c.start_param + c.param_span * j / 2000 for j in range(2001)]))\n"
              "        size = 2 * math.hypot(c.major_axis.magnitude, c.minor_axis.magnitude)\n"
              "    print(len(points), repr(size))\n"
              "    for v in points: print(repr(v.x), repr(v.y), repr(v.z))\n";
    const std::string scriptPath = dir.file("curves.py");
    std::ofstream(scriptPath) << script;
    int status = 0;
    const std::string text = runPython(scriptPath + " " + dir.file(""), status);
    ASSERT_EQ(status, 0) << text;

    struct Point {
        double x, y, z;
    };
    const auto distance = [](const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); };
    // From a point to the nearest segment of a polyline.
    const auto toPolyline = [&distance](const Point& p, const std::vector<Point>& line) {
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            const Point& a = line[i];
            const Point d{line[i + 1].x - a.x, line[i + 1].y - a.y, line[i + 1].z - a.z};
            const double dd = d.x * d.x + d.y * d.y + d.z * d.z;
            const double u = dd == 0.0 ? 0.0
                                       : std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / dd,
                                                    0.0, 1.0);
            best = std::min(best, distance(p, Point{a.x + u * d.x, a.y + u * d.y, a.z + u * d.z}));
        }
        return best;
    };
    // The row's file loaded as one chain of segments, and its departure
    // from ezdxf's points of the curve.
    const auto check = [&](size_t r, const std::vector<Point>& curve, double size) {
        Kiv3DShapeArray loaded;
        KivVar path(dir.file("row" + std::to_string(r) + ".dxf").c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&loaded, path), 0);
        std::vector<Point> chain;
        for (int i = 0; i < loaded.Length(); ++i) {
            KivVector3d a, b;
            Kiv3DLineType type = KIV_3D_LINE_INFINITE;
            ASSERT_TRUE(loaded[i].Get3DLine(a, b, type)) << "shape " << i << " is not a line";
            ASSERT_EQ(type, KIV_3D_LINE_SEGMENT);
            if (i == 0)
                chain.push_back({a.x, a.y, a.z});
            const Point& end = chain.back();
            ASSERT_TRUE(a.x == end.x && a.y == end.y && a.z == end.z) << "segment " << i << " leaves the chain";
            chain.push_back({b.x, b.y, b.z});
        }
        ASSERT_GE(chain.size(), 2u);
        EXPECT_LE(distance(chain.front(), curve.front()), 2e-6);
        EXPECT_LE(distance(chain.back(), curve.back()), 2e-6);
        double departure = 0;
        for (const Point& p : curve)
            departure = std::max(departure, toPolyline(p, chain));
        for (const Point& p : chain)
            departure = std::max(departure, toPolyline(p, curve));
        EXPECT_LE(departure, 1e-3 * size) << chain.size() - 1 << " segments";
    };
    std::istringstream in(text);
    for (size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(rows[r].name);
        size_t count = 0;
        double size = 0;
        ASSERT_TRUE(in >> count >> size) << text;
        std::vector<Point> curve(count);
        for (Point& p : curve)
            ASSERT_TRUE(in >> p.x >> p.y >> p.z);
        ASSERT_GE(curve.size(), 2u);
        check(r, curve, size);
    }
}

TEST(CadInterop, EzdxfAuditsOurDxfWithTheSameEntityCount)
{
    if (!ezdxfInstalled())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    kivtest::TempDir dir;
    const std::string file = dir.file("all.dxf");
    Kiv3DShapeArray shapes = allKinds();
    KivVar path(file.c_str());
    ASSERT_EQ(Kiv3DFileOperation().Save(shapes, path), 0);
    const std::string script = dir.file("audit.py");
    std::ofstream(script) << "import sys, ezdxf\n"
                             "doc = ezdxf.readfile(sys.argv[1])\n"
                             "auditor = doc.audit()\n"
                             "for e in auditor.errors: print('error', e.message)\n"
                             "print('errors', len(auditor.errors))\n"
                             "print('entities', len(doc.modelspace()))\n";
    int status = 0;
    const std::string out = runPython(script + " " + file, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("errors 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("entities " + std::to_string(kDxfEntities) + "\n"), std::string::npos) << out;
}

namespace {

// ezdxf audits the file without an error and reads each entity where the
// shape saved lies: lines at their ends, rays and construction lines
// through both points of the shape's line (base, and base plus direction),
// circles and arcs at their centre, normal and arc ends in world
// coordinates, ellipses at their axis ends.
void expectEzdxfReadsAsSaved(const kivtest::TempDir& dir, const std::string& file, const Kiv3DShapeArray& shapes)
{
    const std::string script = dir.file("read.py");
    std::ofstream(script) << "import sys, ezdxf\n"
                             "from ezdxf.math import OCS\n"
                             "doc = ezdxf.readfile(sys.argv[1])\n"
                             "print('errors', len(doc.audit().errors))\n"
                             "def out(t, *vs): print(t, ' '.join(repr(float(c)) for v in vs for c in v))\n"
                             "for e in doc.modelspace():\n"
                             "    t = e.dxftype()\n"
                             "    if t == 'POINT': out(t, e.dxf.location)\n"
                             "    elif t == 'LINE': out(t, e.dxf.start, e.dxf.end)\n"
                             "    elif t in ('RAY', 'XLINE'): out(t, e.dxf.start, e.dxf.start + e.dxf.unit_vector)\n"
                             "    elif t in ('CIRCLE', 'ARC'):\n"
                             "        ocs = OCS(e.dxf.extrusion)\n"
                             "        ends = (e.start_point, e.end_point) if t == 'ARC' else ()\n"
                             "        out(t, ocs.to_wcs(e.dxf.center), e.dxf.extrusion.normalize(), *ends, "
                             "[e.dxf.radius])\n"
                             "    elif t == 'ELLIPSE':\n"
                             "        c = e.dxf.center\n"
                             "        out(t, c, e.dxf.extrusion.normalize(), c + e.dxf.major_axis, c + e.minor_axis)\n"
                             "    else: print(t)\n";
    int status = 0;
    const std::string text = runPython(script + " " + file, status);
    ASSERT_EQ(status, 0) << text;
    std::istringstream lines(text);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "errors 0") << text;
    for (int i = 0; i < shapes.Length(); ++i) {
        for (const ShapeNumbers& want : dxfEntitiesOf(shapes[i])) {
            SCOPED_TRACE("shape " + std::to_string(i) + ", " + want.kind);
            ASSERT_TRUE(std::getline(lines, line));
            std::istringstream words(line);
            ShapeNumbers got;
            words >> got.kind;
            for (double v; words >> v;)
                got.values.push_back(v);
            expectSameNumbers(got, want);
        }
    }
    EXPECT_FALSE(std::getline(lines, line)) << "entity past the shapes: " << line;
}

} // namespace

// Our DXF of every kind the writer takes passes ezdxf's audit without an
// error, and ezdxf reads each entity where the shape saved lies.
TEST(CadInterop, EzdxfReadsOurDxfAsTheShapesSaved)
{
    if (!ezdxfInstalled())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    kivtest::TempDir dir;
    Kiv3DShapeArray shapes = allKinds();
    shapes.Add3DLine(KivVector3d(1, 2, 3), KivVector3d(0, 0, -1), KIV_3D_LINE_RAY_REVERSED);
    for (const KivVector3d& angles : {KivVector3d(30, 45, 60), KivVector3d(0, 30, 0)}) {
        shapes.Add3DBox(KivVector3d(1, 2, 3), angles, KivVector3d(2, 4, 6));
        Kiv3DShape rect;
        rect.Gen3DRect(KivVector3d(1, 2, 3), angles, 4, 2);
        shapes.Insert(shapes.Length(), rect);
    }
    shapes.Add3DArc(KivVector3d(2, -1, 0.5f), KivVector3d(0, 90, 0), 1.5f, 45, 200);
    shapes.Add3DCircle(KivVector3d(0, 0, 2), KivVector3d(3, 0, 4), 1);
    Kiv3DShape segment;
    segment.Gen3DLineSegment(KivVector3d(-1, -2, -3), KivVector3d(3, 2, 1));
    shapes.Insert(shapes.Length(), segment);
    const std::string file = dir.file("all.dxf");
    KivVar path(file.c_str());
    ASSERT_EQ(Kiv3DFileOperation().Save(shapes, path), 0);
    expectEzdxfReadsAsSaved(dir, file, shapes);
}

// Our DXF opened and saved unchanged by ezdxf loads as our own file does.
TEST(CadInterop, OurDxfSavedAgainByEzdxfLoadsAsBefore)
{
    if (!ezdxfInstalled())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    kivtest::TempDir dir;
    const std::string ours = dir.file("ours.dxf");
    const std::string again = dir.file("again.dxf");
    Kiv3DShapeArray shapes = allKinds();
    KivVar oursPath(ours.c_str());
    ASSERT_EQ(Kiv3DFileOperation().Save(shapes, oursPath), 0);
    int status = 0;
    const std::string out =
        runPython("-c 'import sys, ezdxf; ezdxf.readfile(sys.argv[1]).saveas(sys.argv[2])' " + ours + " "
                + again,
            status);
    ASSERT_EQ(status, 0) << out;
    Kiv3DShapeArray before, after;
    KivVar againPath(again.c_str());
    ASSERT_EQ(Kiv3DFileOperation().Load(&before, oursPath), 0);
    ASSERT_EQ(Kiv3DFileOperation().Load(&after, againPath), 0);
    ASSERT_EQ(after.Length(), before.Length());
    for (int i = 0; i < before.Length(); ++i) {
        SCOPED_TRACE("shape " + std::to_string(i));
        expectSameNumbers(numbersOf(after[i]), numbersOf(before[i]));
    }
}

// A ray or an unbounded line runs from its first point through its second;
// through two equal points it has no direction, and an XLINE or RAY of
// direction (0, 0, 0) cannot be placed by any program. Both writers refuse
// such a shape and leave no file: the DXF writer with its failure status,
// the IGES writer as for a circle without a normal. Points a float step
// apart still give a line that ezdxf audits clean and reads through both.
TEST(CadInterop, RaysAndUnboundedLinesWithoutADirectionAreRefusedByBothWriters)
{
    if (!ezdxfInstalled())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    const KivVector3d p = vec(1, 2, 3);
    const KivVector3d step(1, 2, std::nextafter(3.0f, 4.0f));
    struct Row {
        const char* name;
        Kiv3DLineType type;
        KivVector3d a, b;
        long dxfStatus, igesStatus;
    };
    const Row rows[] = {
        {"unbounded line through one point twice", KIV_3D_LINE_INFINITE, p, p, 30603233, 11200001},
        {"ray through one point twice", KIV_3D_LINE_RAY, p, p, 30603233, 11200001},
        {"reversed ray through one point twice", KIV_3D_LINE_RAY_REVERSED, p, p, 30603233, 11200001},
        {"unbounded line through points a float step apart", KIV_3D_LINE_INFINITE, p, step, 0, 0},
        {"reversed ray through points a float step apart", KIV_3D_LINE_RAY_REVERSED, step, p, 0, 0},
        {"segment of one point twice", KIV_3D_LINE_SEGMENT, p, p, 0, 0},
    };
    kivtest::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Kiv3DShapeArray shapes;
        shapes.Add3DPoint(vec(0, 0, 0));
        shapes.Add3DLine(row.a, row.b, row.type);
        const std::string dxf = dir.file("line.dxf"), iges = dir.file("line.igs");
        KivVar dxfPath(dxf.c_str()), igesPath(iges.c_str());
        EXPECT_EQ(Kiv3DFileOperation().Save(shapes, igesPath), row.igesStatus);
        EXPECT_EQ(kivtest::fileExists(iges), row.igesStatus == 0);
        ASSERT_EQ(Kiv3DFileOperation().Save(shapes, dxfPath), row.dxfStatus);
        ASSERT_EQ(kivtest::fileExists(dxf), row.dxfStatus == 0);
        if (row.dxfStatus == 0)
            expectEzdxfReadsAsSaved(dir, dxf, shapes);
    }
}

// The drawings ezdxf writes at every version it writes, with every kind of
// entity it makes in model space and paper space (curves given by control
// or fit points, polylines with widths and bulges, polyface and polygon
// meshes, hatches, dimensions, texts, blocks and their inserts): each loads
// with status 0, none refused for the numbers it holds.
TEST(CadInterop, EzdxfDrawingsOfEveryEntityKindLoad)
{
    if (!ezdxfInstalled())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    kivtest::TempDir dir;
    const std::string script = dir.file("kinds.py");
    std::ofstream(script)
        << "import sys, ezdxf\n"
           "for version in ['R12', 'R2000', 'R2004', 'R2007', 'R2010', 'R2013', 'R2018']:\n"
           "    doc = ezdxf.new(version, setup=True)\n"
           "    new = version != 'R12'\n"
           "    block = doc.blocks.new('B')\n"
           "    block.add_line((0, 0), (1, 1))\n"
           "    for space in (doc.modelspace(), doc.layout()):\n"
           "        space.add_point((1.5, -2.25, 3))\n"
           "        space.add_line((0, 0, 0), (4, 5, 6), dxfattribs={'thickness': 2})\n"
           "        space.add_circle((1, 2, 3), 2.5, dxfattribs={'extrusion': (0, 0.6, 0.8)})\n"
           "        space.add_arc((3, 3, 0), 2, 30, 150)\n"
           "        space.add_3dface([(0, 0, 0), (2, 0, 0), (2, 3, 1), (0, 3, 1)])\n"
           "        space.add_solid([(0, 0, 0), (2, 0, 0), (0, 3, 0), (2, 3, 0)], dxfattribs={'thickness': 4})\n"
           "        space.add_trace([(0, 0), (1, 0), (0, 1), (1, 1)])\n"
           "        space.add_polyline2d([(0, 0, 0.1, 0.2, 0.5), (2, 0, 0, 0, 0), (2, 2, 0, 0, -1)], format='xyseb',\n"
           "                             close=True, dxfattribs={'elevation': (0, 0, 2)})\n"
           "        space.add_polyline3d([(0, 0, 1), (1, 0, 2), (1, 1, 3)], close=True)\n"
           "        face = space.add_polyface()\n"
           "        face.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 1)])\n"
           "        mesh = space.add_polymesh((3, 3))\n"
           "        for m in range(3):\n"
           "            for n in range(3): mesh.set_mesh_vertex((m, n), (m, n, m * n))\n"
           "        space.add_text('text', dxfattribs={'height': 0.5})\n"
           "        space.add_blockref('B', (5, 5), dxfattribs={'xscale': 2, 'rotation': 30})\n"
           "        if new:\n"
           "            space.add_lwpolyline([(0, 0, 0.1, 0.2, 0.5), (2, 0, 0, 0, 0), (2, 1, 0, 0, 0)],\n"
           "                                 format='xyseb', dxfattribs={'elevation': 1.5, 'const_width': 0.1})\n"
           "            space.add_ellipse((1, 2, 0.5), major_axis=(2, 1, 0), ratio=0.5, start_param=1, end_param=4)\n"
           "            space.add_spline([(0, 0, 0), (1, 2, 0), (3, 1, 1), (4, 3, 0)])\n"
           "            space.add_open_spline([(0, 0, 0), (1, 2, 0), (3, 3, 1), (4, 1, 2), (6, 0, 1)], degree=3)\n"
           "            space.add_rational_spline([(0, 0, 0), (1, 2, 0), (3, 3, 1), (4, 1, 2)], [1, 2, 0.5, 1])\n"
           "            space.add_ray((1, 2, 3), (0, 1, 0))\n"
           "            space.add_xline((1, 2, 3), (1, 1, 0))\n"
           "            space.add_mtext('mtext')\n"
           "            hatch = space.add_hatch(color=2)\n"
           "            hatch.paths.add_polyline_path([(0, 0), (5, 0), (5, 5)], is_closed=True)\n"
           "            space.add_leader([(0, 0), (1, 1), (2, 1)])\n"
           "            m = space.add_mesh()\n"
           "            with m.edit_data() as data:\n"
           "                data.vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]\n"
           "                data.faces = [(0, 1, 2)]\n"
           "        space.add_linear_dim(base=(0, 3), p1=(0, 0), p2=(3, 0)).render()\n"
           "        space.add_radius_dim(center=(0, 0), radius=3, angle=45).render()\n"
           "    doc.saveas('%s/%s.dxf' % (sys.argv[1], version))\n";
    int status = 0;
    const std::string out = runPython(script + " " + dir.file(""), status);
    ASSERT_EQ(status, 0) << out;
    for (const char* version : {"R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"}) {
        SCOPED_TRACE(version);
        Kiv3DShapeArray loaded;
        KivVar path(dir.file(std::string(version) + ".dxf").c_str());
        EXPECT_EQ(Kiv3DFileOperation().Load(&loaded, path), 0);
        EXPECT_GT(loaded.Length(), 10);
    }
}
