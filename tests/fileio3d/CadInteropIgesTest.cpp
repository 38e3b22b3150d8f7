// Our IGES files read by Open CASCADE's DRAW, and its files read by us.
// Each test that runs DRAW skips when it is not installed.
#include "CadInteropUtil.h"
#include "FileIoTestUtil.h"
#include "IgesTestFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KIVNS;
using namespace cadinterop;

namespace {

// Where the command interpreter of Open CASCADE finds the plug-ins it loads
// by their unversioned names, which only the development packages install.
void linkDrawPlugins(const kivtest::TempDir& dir)
{
    for (const char* lib : {"TKTopTest", "TKXSDRAW"}) {
        const std::string target = std::string("/usr/lib/x86_64-linux-gnu/lib") + lib + ".so.7";
        ASSERT_EQ(::symlink(target.c_str(), dir.file(std::string("lib") + lib + ".so").c_str()), 0);
    }
}

// Runs DRAW commands, after loading the modelling and exchange commands,
// with the plug-ins linked into dir and within a time limit.
std::string runDraw(const kivtest::TempDir& dir, const std::string& commands, int& status)
{
    const std::string script = dir.file("draw.tcl");
    std::ofstream(script) << "pload MODELING\npload XSDRAW\n" << commands << "exit\n";
    return run("LD_LIBRARY_PATH=" + dir.file("") + " /usr/bin/timeout 120 /usr/bin/occt-draw -b -f " + script, status);
}

// What Open CASCADE made of one IGES entity: a vertex, or an edge with its
// end vertices and, for a circle, its centre, axis and radius, for a line
// its direction.
struct OcctShape {
    std::string kind; // "vertex", "line" or "circle"
    std::vector<KivVector3d> points;
    KivVector3d centre, axis;
    double radius = 0;
};

// DRAW commands, run at the top level, that print what parseDraw reads
// from the shape whose name the variable shape holds: each root of a
// compound, or the shape itself.
const char* const kDrawPrintShapes =
    "set list $shape\n"
    "if {[string match *COMPOUND* [whatis $shape]]} { set list [explode $shape] }\n"
    "foreach e $list {\n"
    "  if {[string match *VERTEX* [whatis $e]]} {\n"
    "    mkpoint p $e; coord p x y z; puts \"vertex [dval x] [dval y] [dval z]\"; continue\n"
    "  }\n"
    "  puts edge\n"
    "  foreach v [explode $e V] { mkpoint p $v; coord p x y z; puts \"end [dval x] [dval y] [dval z]\" }\n"
    "  mkcurve c $e\n"
    "  set d [dump c]\n"
    "  if {[regexp {Center :([^,]+), ([^,]+), (\\S+)\\s+Axis +:([^,]+), ([^,]+), (\\S+).*Radius :(\\S+)} $d -> \\\n"
    "      cx cy cz ax ay az r]} { puts \"circle $cx $cy $cz $ax $ay $az $r\" }\n"
    "  if {[regexp {Line\\s+Origin :[^\\n]*\\s+Axis +:([^,]+), ([^,]+), (\\S+)} $d -> ax ay az]} {\n"
    "    puts \"axis $ax $ay $az\"\n"
    "  }\n"
    "}\n";

bool near(const KivVector3d& a, const KivVector3d& b, double tol = 1e-5)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

double length(const KivVector3d& v)
{
    return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

// Two directions along one axis, either way round.
bool sameAxis(const KivVector3d& a, const KivVector3d& b)
{
    const KivVector3d u = a.Normalized(), v = b.Normalized();
    return std::fabs(std::fabs(double(u.x) * v.x + double(u.y) * v.y + double(u.z) * v.z) - 1.0) <= 1e-5;
}

// What a receiver must make of one IGES entity: a vertex, a line by its
// ends (or, given a direction in normal, by its first point and that
// direction), or a circle by its centre, normal and radius and, for an
// arc, its ends and its middle.
struct DrawnItem {
    const char* kind; // "vertex", "line" or "circle"
    std::vector<KivVector3d> points;
    KivVector3d centre, normal;
    float radius;
};

// The transfer count and the shapes, root by root, from DRAW's answer.
std::vector<OcctShape> parseDraw(const std::string& out, int& transferred)
{
    std::vector<OcctShape> shapes;
    transferred = -1;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        double x = 0, y = 0, z = 0;
        if (word == "transferred") {
            in >> transferred;
        } else if (word == "vertex" || word == "edge") {
            shapes.push_back({});
            shapes.back().kind = word == "vertex" ? "vertex" : "line";
            if (word == "vertex" && in >> x >> y >> z)
                shapes.back().points.push_back(vec(x, y, z));
        } else if (word == "end" && !shapes.empty() && in >> x >> y >> z) {
            shapes.back().points.push_back(vec(x, y, z));
        } else if (word == "axis" && !shapes.empty() && in >> x >> y >> z) {
            shapes.back().axis = vec(x, y, z);
        } else if (word == "circle" && !shapes.empty()) {
            double ax = 0, ay = 0, az = 0;
            in >> x >> y >> z >> ax >> ay >> az >> shapes.back().radius;
            shapes.back().kind = "circle";
            shapes.back().centre = vec(x, y, z);
            shapes.back().axis = vec(ax, ay, az);
        }
    }
    return shapes;
}

// The same direction, both taken as unit vectors, to 1e-6.
bool sameDirection(const KivVector3d& a, const KivVector3d& b)
{
    const double la = length(a), lb = length(b);
    return la > 0 && lb > 0 && std::fabs(a.x / la - b.x / lb) <= 1e-6 && std::fabs(a.y / la - b.y / lb) <= 1e-6
           && std::fabs(a.z / la - b.z / lb) <= 1e-6;
}

bool directed(const DrawnItem& item)
{
    return std::string(item.kind) == "line" && length(item.normal) > 0;
}

// Open CASCADE's shape against the item, an arc by its ends.
void expectDrawnAs(const OcctShape& g, const DrawnItem& want, const std::string& out)
{
    ASSERT_EQ(g.kind, want.kind) << out;
    if (directed(want)) {
        ASSERT_FALSE(g.points.empty()) << out;
        EXPECT_TRUE(near(g.points[0], want.points[0])) << out;
        EXPECT_TRUE(sameDirection(g.axis, want.normal)) << out;
        return;
    }
    if (g.kind == "circle") {
        EXPECT_TRUE(near(g.centre, want.centre)) << out;
        EXPECT_NEAR(g.radius, want.radius, 1e-5);
        EXPECT_TRUE(sameAxis(g.axis, want.normal)) << out;
        // A full circle has one vertex, on the circle.
        if (want.points.empty()) {
            ASSERT_EQ(g.points.size(), 1u);
            EXPECT_NEAR(length(g.points[0] - want.centre), want.radius, 1e-5);
            return;
        }
    }
    ASSERT_EQ(g.points.size(), std::min<size_t>(want.points.size(), g.kind == "vertex" ? 1 : 2));
    for (size_t i = 0; i < g.points.size(); ++i)
        EXPECT_TRUE(near(g.points[i], want.points[i]))
            << i << ": " << g.points[i].x << " " << g.points[i].y << " " << g.points[i].z;
}

} // namespace

TEST(CadInterop, OpenCascadeReadsOurIgesWithTheSameEntityCount)
{
    if (::access("/usr/bin/occt-draw", X_OK) != 0)
        GTEST_SKIP() << "occt-draw is not installed";
    kivtest::TempDir dir;
    linkDrawPlugins(dir);
    const std::string file = dir.file("all.igs");
    Kiv3DShapeArray shapes = allKinds();
    KivVar path(file.c_str());
    ASSERT_EQ(Kiv3DFileOperation().Save(shapes, path), 0);
    int status = 0;
    const std::string out = runDraw(dir, "igesread " + file + " shape *\n", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Total number of loaded entities " + std::to_string(kIgesEntities) + "."), std::string::npos)
        << out;
}

TEST(CadInterop, OpenCascadeTransfersEachIgesEntityWithItsGeometry)
{
    if (::access("/usr/bin/occt-draw", X_OK) != 0 || ::access("/usr/bin/timeout", X_OK) != 0)
        GTEST_SKIP() << "occt-draw is not installed";
    // Each shape and what a receiver must make of it, one item per point,
    // line, circle and arc entity.
    struct Row {
        const char* name;
        Kiv3DShape shape;
        std::vector<DrawnItem> items;
    };
    std::vector<Row> rows(9);
    rows[0] = {"point", {}, {{"vertex", {vec(1.5, -2.25, 3)}, {}, {}, 0}}};
    rows[0].shape.Gen3DPoint(vec(1.5, -2.25, 3));
    rows[1] = {"segment", {}, {{"line", {vec(0, 0, 0), vec(4, 5, 6)}, {}, {}, 0}}};
    rows[1].shape.Gen3DLine(vec(0, 0, 0), vec(4, 5, 6), KIV_3D_LINE_SEGMENT);
    rows[2] = {"ray", {}, {{"line", {vec(1, 1, 1), vec(0, 1, 0)}, {}, {}, 0}}};
    rows[2].shape.Gen3DLine(vec(1, 1, 1), vec(0, 1, 0), KIV_3D_LINE_RAY);
    rows[3] = {"infinite line", {}, {{"line", {vec(2, 0, 0), vec(0, 0, 1)}, {}, {}, 0}}};
    rows[3].shape.Gen3DLine(vec(2, 0, 0), vec(0, 0, 1), KIV_3D_LINE_INFINITE);
    rows[4] = {"line segment shape", {}, {{"line", {vec(-1, 2, -3), vec(7, 8, 9)}, {}, {}, 0}}};
    rows[4].shape.Gen3DLineSegment(vec(-1, 2, -3), vec(7, 8, 9));
    rows[5] = {"circle", {}, {{"circle", {}, vec(1, 2, 3), vec(0, 0, 1), 2.5f}}};
    rows[5].shape.Gen3DCircle(vec(1, 2, 3), vec(0, 0, 1), 2.5f);
    rows[6] = {"tilted circle", {}, {{"circle", {}, vec(-1, 4, 2), vec(0, 0.6, 0.8), 1.25f}}};
    rows[6].shape.Gen3DCircle(vec(-1, 4, 2), vec(0, 0.6, 0.8), 1.25f);
    // From 30 to 150 degrees about (3, 3, 0).
    rows[7] = {"arc", {}, {{"circle", {vec(3 + std::sqrt(3.0), 4, 0), vec(3 - std::sqrt(3.0), 4, 0)}, vec(3, 3, 0),
                            vec(0, 0, 1), 2}}};
    rows[7].shape.Gen3DArc(vec(3, 3, 0), vec(0, 0, 0), 2, 30, 120);
    rows[8] = {"triangle", {}, {{"line", {vec(0, 0, 0), vec(1, 0, 0)}, {}, {}, 0},
                                {"line", {vec(1, 0, 0), vec(0, 1, 0)}, {}, {}, 0},
                                {"line", {vec(0, 1, 0), vec(0, 0, 0)}, {}, {}, 0}}};
    rows[8].shape.Gen3DTriangle(vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0));
    // Boxes and rectangles turned about all three axes and about Y alone:
    // their edges run between the corners that the shape's rotation
    // R = Rz Ry Rx gives, the corners our DXF has too.
    for (const KivVector3d& angles : {vec(30, 45, 60), vec(0, 30, 0)}) {
        const KivVector3d centre = vec(1, 2, 3);
        const KivMatrix4 turn = Kiv3DAxisTransform::RotationFromAngles(angles);
        const auto corner = [&](float x, float y, float z) {
            KivVector3d p;
            Kiv3DAxisTransform::TransformPoint(vec(x, y, z), turn, p);
            return p + centre;
        };
        Row box{"turned box", {}, {}};
        box.shape.Gen3DBox(centre, angles, vec(2, 4, 6));
        KivVector3d k[8];
        for (int i = 0; i < 8; ++i)
            k[i] = corner((i % 4 == 1 || i % 4 == 2) ? 1 : -1, i >= 4 ? 2 : -2, (i % 4 >= 2) ? 3 : -3);
        static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                         {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
        for (const auto& e : edges)
            box.items.push_back({"line", {k[e[0]], k[e[1]]}, {}, {}, 0});
        rows.push_back(box);
        Row rect{"turned rectangle", {}, {}};
        rect.shape.Gen3DRect(centre, angles, 4, 2);
        const KivVector3d q[4] = {corner(-2, 1, 0), corner(2, 1, 0), corner(2, -1, 0), corner(-2, -1, 0)};
        for (int i = 0; i < 4; ++i)
            rect.items.push_back({"line", {q[i], q[(i + 1) % 4]}, {}, {}, 0});
        rows.push_back(rect);
    }

    kivtest::TempDir dir;
    linkDrawPlugins(dir);
    Kiv3DShapeArray shapes;
    size_t items = 0;
    for (const Row& row : rows) {
        shapes.Insert(shapes.Length(), row.shape);
        items += row.items.size();
    }
    const std::string file = dir.file("rows.igs");
    KivVar path(file.c_str());
    ASSERT_EQ(Kiv3DFileOperation().Save(shapes, path), 0);
    int status = 0;
    const std::string out = runDraw(dir,
                                    "igesbrep " + file + " s *\n"
                                    "regexp {Nb Items \\(Transfer\\) : ([0-9]+)} [tpstat *] -> n\n"
                                    "puts \"transferred $n\"\n"
                                    "set shape s\n"
                                        + kDrawPrintShapes,
                                    status);
    ASSERT_EQ(status, 0) << out;
    int transferred = 0;
    const std::vector<OcctShape> got = parseDraw(out, transferred);
    EXPECT_EQ(transferred, static_cast<int>(items)) << out;
    ASSERT_EQ(got.size(), items) << out;
    size_t k = 0;
    for (const Row& row : rows) {
        for (const DrawnItem& want : row.items) {
            SCOPED_TRACE(std::string(row.name) + " item " + std::to_string(k));
            expectDrawnAs(got[k++], want, out);
        }
    }
}

// Shapes that Open CASCADE writes to IGES (matrices after their curves,
// tilted circles and arcs, in millimetres, inches and metres) load where
// Open CASCADE put them, in millimetres; its file with a number past the
// range of a double is damaged.
TEST(CadInterop, IgesFromOpenCascadeLoadsWhereItPutsTheShapes)
{
    if (::access("/usr/bin/occt-draw", X_OK) != 0 || ::access("/usr/bin/timeout", X_OK) != 0)
        GTEST_SKIP() << "occt-draw is not installed";
    // A vertex, a segment, or a circle (centre, normal, X axis, radius)
    // made into an edge whole or from parameter u1 to u2.
    struct Row {
        const char* kind;
        KivVector3d a, b, x;
        double radius, u1, u2;
    };
    const Row rows[] = {
        {"point", vec(1.5, -2.25, 3), {}, {}, 0, 0, 0},
        {"segment", vec(0, 0, 0), vec(4, 5, 6), {}, 0, 0, 0},
        {"circle", vec(-1, 4, 2), vec(0, 0.6, 0.8), vec(1, 0, 0), 1.25, 0, 0},
        {"circle", vec(1, 2, 3), vec(0, 0, 1), vec(1, 0, 0), 2.5, 0, 0},
        {"arc", vec(3, 3, 0), vec(0, 0, 1), vec(0.6, 0.8, 0), 2, 0.5, 2.6},
        {"arc", vec(2, -1, 0.5), vec(1, 0, 0), vec(0, 1, 0), 1.5, 0.3, 4.0},
        {"arc", vec(-3, 1, 4), vec(-1, 2, 2), vec(2, 1, 0), 0.75, 1.0, 5.5},
    };
    kivtest::TempDir dir;
    linkDrawPlugins(dir);
    std::ostringstream tcl;
    tcl.precision(17);
    std::string names;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const std::string n = "s" + std::to_string(i);
        names += " " + n;
        if (std::string(r.kind) == "point") {
            tcl << "vertex " << n << " " << r.a.x << " " << r.a.y << " " << r.a.z << "\n";
        } else if (std::string(r.kind) == "segment") {
            tcl << "vertex a " << r.a.x << " " << r.a.y << " " << r.a.z << "\nvertex b " << r.b.x << " " << r.b.y
                << " " << r.b.z << "\nedge " << n << " a b\n";
        } else {
            tcl << "circle c " << r.a.x << " " << r.a.y << " " << r.a.z << " " << r.b.x << " " << r.b.y << " "
                << r.b.z << " " << r.x.x << " " << r.x.y << " " << r.x.z << " " << r.radius << "\nmkedge " << n
                << " c";
            if (std::string(r.kind) == "arc")
                tcl << " " << r.u1 << " " << r.u2;
            tcl << "\n";
        }
    }
    tcl << "compound" << names << " all\n";
    const std::vector<std::pair<std::string, double>> units = {{"MM", 1}, {"INCH", 25.4}, {"M", 1000}};
    for (const auto& unit : units)
        tcl << "param write.iges.unit " << unit.first << "\nbrepiges all " << dir.file(unit.first + ".igs") << "\n";
    int status = 0;
    const std::string out = runDraw(dir, tcl.str(), status);
    ASSERT_EQ(status, 0) << out;

    // How far a loaded shape lies from a row: the largest distance between
    // corresponding points (a circle's centre and a point on its normal, an
    // arc's ends either way round and its middle), or infinity for
    // another kind.
    const auto deviation = [](const Row& r, const Kiv3DShape& s) {
        const double inf = std::numeric_limits<double>::infinity();
        KivVector3d p, q;
        float radius = 0, start = 0, sweep = 0;
        Kiv3DLineType type = KIV_3D_LINE_SEGMENT;
        const std::string kind = r.kind;
        if (kind == "point")
            return s.Get3DPoint(p) ? length(p - r.a) : inf;
        if (kind == "segment")
            return s.Get3DLine(p, q, type) && type == KIV_3D_LINE_SEGMENT ? std::max(length(p - r.a), length(q - r.b))
                                                                          : inf;
        const KivVector3d n = r.b.Normalized();
        if (kind == "circle") {
            if (!s.Get3DCircle(p, q, radius))
                return inf;
            const KivVector3d axis = q.Normalized();
            return std::max({length(p - r.a), std::fabs(radius - r.radius),
                             std::min(length(axis - n), length(axis + n))});
        }
        if (!s.Get3DArc(p, q, radius, start, sweep))
            return inf;
        const KivVector3d x = r.x.Normalized(), y = n.Cross(x);
        const auto onRow = [&](double u) {
            return r.a + x * static_cast<float>(r.radius * std::cos(u)) + y * static_cast<float>(r.radius * std::sin(u));
        };
        const KivMatrix4 m = Kiv3DAxisTransform::RotationFromAngles(q);
        const KivVector3d sx(m.Value(0, 0), m.Value(1, 0), m.Value(2, 0)), sy(m.Value(0, 1), m.Value(1, 1), m.Value(2, 1));
        const auto onShape = [&](double degrees) {
            const double u = degrees * 3.141592653589793 / 180.0;
            return p + sx * static_cast<float>(radius * std::cos(u)) + sy * static_cast<float>(radius * std::sin(u));
        };
        const KivVector3d from = onShape(start), to = onShape(double(start) + sweep);
        const double ends = std::min(std::max(length(from - onRow(r.u1)), length(to - onRow(r.u2))),
                                     std::max(length(from - onRow(r.u2)), length(to - onRow(r.u1))));
        return std::max(ends, length(onShape(start + sweep / 2.0) - onRow((r.u1 + r.u2) / 2)));
    };
    for (const auto& unit : units) {
        SCOPED_TRACE(unit.first);
        Kiv3DShapeArray loaded;
        KivVar path(dir.file(unit.first + ".igs").c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&loaded, path), 0);
        ASSERT_EQ(loaded.Length(), static_cast<int>(std::size(rows)));
        std::vector<bool> used(std::size(rows), false);
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE("row " + std::to_string(i) + ", " + rows[i].kind);
            double best = std::numeric_limits<double>::infinity();
            int found = -1;
            for (int k = 0; k < loaded.Length(); ++k) {
                const double d = deviation(rows[i], loaded[k]);
                if (!used[size_t(k)] && d < best) {
                    best = d;
                    found = k;
                }
            }
            ASSERT_GE(found, 0);
            used[size_t(found)] = true;
            EXPECT_LE(best, 2e-5);
        }
    }

    // The segment's first coordinate overflows; the record keeps its columns.
    std::string bytes = kivtest::readFileBytes(dir.file("MM.igs"));
    const size_t line = bytes.find("\n110,");
    ASSERT_NE(line, std::string::npos) << bytes;
    const size_t first = line + 5, old = bytes.find(',', first) - first;
    const std::string number = "1e99999";
    const size_t grown = number.size() - old, blanks = line + 1 + 64 - grown;
    ASSERT_EQ(bytes.substr(blanks, grown), std::string(grown, ' ')) << bytes;
    bytes.erase(blanks, grown);
    bytes.replace(first, old, number);
    const std::string damaged = dir.file("damaged.igs");
    kivtest::writeFileBytes(damaged, bytes);
    Kiv3DShapeArray loaded;
    KivVar path(damaged.c_str());
    EXPECT_EQ(Kiv3DFileOperation().Load(&loaded, path), 30603103);
}

// IGES as other programs write it: reals with a D exponent (double
// precision), and entities placed by a mirror (a matrix of form 1). Each
// file loads as the IGES definition places its entities, and Open CASCADE
// reads it so too: its vertices, line ends, arc ends and circles. Open
// CASCADE keeps a mirrored arc counter-clockwise about the placed normal
// and so draws the rest of its circle; there the arc's middle is the
// definition's alone: the image of the middle of the arc in its own plane.
// Records as the definition allows them load so too: with the two groups
// of pointers after an entity's own parameters, without trailing
// parameters that take their default, and split by the delimiters that the
// global section declares (";" among them, for parameters), with numbers
// that run to column 64 or on into the next line. A field that is only
// partly a number (also one that text left after a line's last delimiter
// begins), and a record with more parameters than its entity and its
// pointer groups allow, are refused (Open CASCADE reads the first as 0 and
// leaves out the rest of the second). A semi-bounded or unbounded line
// through two equal points is refused; Open CASCADE makes no shape of it.
// Through two points that differ it runs from the first along their
// difference, however close they are and however far from the origin.
TEST(CadInterop, IgesNumbersAndMirrorsLoadWhereTheDefinitionAndOpenCascadePutThem)
{
    using igestest::dirA;
    using igestest::dirB;
    using igestest::param;
    struct Row {
        const char* name;
        std::vector<std::string> directory, parameters;
        long status;
        std::vector<DrawnItem> items;
        std::string global = igestest::kMillimetres;
        // A refused file of which Open CASCADE makes no shape either.
        bool noShape = false;
    };
    const double r2 = std::sqrt(2.0);
    // Across the plane x = 2.5, and across the plane through (1, 2, 3)
    // whose normal is (0, 0.6, 0.8) (I - 2nn', moved by (1, 2, 3)).
    const std::string acrossX = "124,-1.,0.,0.,5.,0.,1.,0.,0.,0.,0.,1.,0.;";
    const std::string tilted = "124,1.,0.,0.,1.,0.,0.28,-0.96,2.,0.,-0.96,-0.28,3.;";
    const std::vector<Row> rows = {
        {"reals with D exponents",
         {dirA(116, 1), dirB(116, 1, 0), dirA(110, 2), dirB(110, 1, 0)},
         {param("116,1.5D2,2.,3.,0;", 1), param("110,1.D0,-2.5d-1, 3.0D+1 ,4,5,6;", 3)},
         0,
         {{"vertex", {vec(150, 2, 3)}, {}, {}, 0}, {"line", {vec(1, -0.25, 30), vec(4, 5, 6)}, {}, {}, 0}}},
        {"reals as our files and others write them",
         {dirA(116, 1), dirB(116, 1, 0), dirA(110, 2), dirB(110, 1, 0)},
         {param("116,,2.,+.5E1,0;", 1), param("110,1,-2,3.5e0,  4. ,.5,-6;", 3)},
         0,
         {{"vertex", {vec(0, 2, 5)}, {}, {}, 0}, {"line", {vec(1, -2, 3.5), vec(4, 0.5, -6)}, {}, {}, 0}}},
        {"line, arc, point and circle placed by a mirror",
         {dirA(124, 1), dirB(124, 1, 1), dirA(110, 2, "       1"), dirB(110, 1, 0), dirA(100, 3, "       1"),
          dirB(100, 1, 0), dirA(116, 4, "       1"), dirB(116, 1, 0), dirA(100, 5, "       1"), dirB(100, 1, 0)},
         {param(acrossX, 1), param("110,0.,0.,0.,1.,2.,3.;", 3), param("100,0.5,1.,2.,3.,2.,1.,4.;", 5),
          param("116,1.,2.,3.,0;", 7), param("100,-1.,3.,1.,4.5,1.,4.5,1.;", 9)},
         0,
         {{"line", {vec(5, 0, 0), vec(4, 2, 3)}, {}, {}, 0},
          {"circle", {vec(2, 2, 0.5), vec(4, 4, 0.5), vec(4 - r2, 2 + r2, 0.5)}, vec(4, 2, 0.5), vec(0, 0, 1), 2},
          {"vertex", {vec(4, 2, 3)}, {}, {}, 0},
          {"circle", {}, vec(2, 1, -1), vec(0, 0, 1), 1.5}}},
        {"arc placed by a mirror in a tilted plane",
         {dirA(124, 1), dirB(124, 1, 1), dirA(100, 2, "       1"), dirB(100, 1, 0)},
         {param(tilted, 1), param("100,0.,0.,0.,2.,0.,0.,2.;", 3)},
         0,
         {{"circle", {vec(3, 2, 3), vec(1, 2.56, 1.08), vec(1 + r2, 2 + 0.28 * r2, 3 - 0.96 * r2)}, vec(1, 2, 3),
           vec(0, 0.96, 0.28), 2}}},
        {"field only partly a number", {dirA(116, 1), dirB(116, 1, 0)}, {param("116,1.5abc,2.,3.,0;", 1)},
         30603103, {}},
        {"pointer groups after the parameters",
         {dirA(110, 1), dirB(110, 1, 0), dirA(116, 2), dirB(116, 1, 0)},
         {param("110,1.,2.,3.,4.,5.,6.,0,0;", 1), param("116,7.,8.,9.,0,0,0;", 3)},
         0,
         {{"line", {vec(1, 2, 3), vec(4, 5, 6)}, {}, {}, 0}, {"vertex", {vec(7, 8, 9)}, {}, {}, 0}}},
        {"trailing parameters left out",
         {dirA(116, 1), dirB(116, 1, 0), dirA(110, 2), dirB(110, 1, 0)},
         {param("116,1.,2.,3.;", 1), param("110,1.,2.,3.;", 3)},
         0,
         {{"vertex", {vec(1, 2, 3)}, {}, {}, 0}, {"line", {vec(1, 2, 3), vec(0, 0, 0)}, {}, {}, 0}}},
        {"delimiters / and # declared, in metres",
         {dirA(116, 1), dirB(116, 1, 0), dirA(110, 2), dirB(110, 1, 0)},
         {param("116/1./2./3./0#", 1), param("110/1./2./3./4./5./6./0/0#", 3)},
         0,
         {{"vertex", {vec(1000, 2000, 3000)}, {}, {}, 0},
          {"line", {vec(1000, 2000, 3000), vec(4000, 5000, 6000)}, {}, {}, 0}},
         "1H//1H#/6Ha/b#,;/" + std::string(10, '/') + "6/1HM#"},
        {"a parameter beyond the pointer groups", {dirA(110, 1), dirB(110, 1, 0)},
         {param("110,1.,2.,3.,4.,5.,6.,0,0,7;", 1)}, 30603103, {}},
        {"semi-bounded line through one point twice", {dirA(110, 1), dirB(110, 1, 1)},
         {param("110,1.,2.,3.,1.,2.,3.;", 1)}, 30603103, {}, igestest::kMillimetres, true},
        {"unbounded line through one point twice", {dirA(110, 1), dirB(110, 1, 2)},
         {param("110,1.,2.,3.,1.,2.,3.;", 1)}, 30603103, {}, igestest::kMillimetres, true},
        {"semi-bounded line at 1000, 1e-6 long", {dirA(110, 1), dirB(110, 1, 1)},
         {param("110,1000.,0.,0.,1000.000001,0.,0.;", 1)}, 0, {{"line", {vec(1000, 0, 0)}, {}, vec(1, 0, 0), 0}}},
        {"unbounded line at 2e7, 1 long", {dirA(110, 1), dirB(110, 1, 2)},
         {param("110,2.E7,0.,0.,20000001.,0.,0.;", 1)}, 0, {{"line", {vec(2e7, 0, 0)}, {}, vec(1, 0, 0), 0}}},
        {"semi-bounded line at 4e7", {dirA(110, 1), dirB(110, 1, 1)},
         {param("110,4.E7,4.E7,0.,40000000.6,40000000.8,0.;", 1)}, 0,
         {{"line", {vec(4e7, 4e7, 0)}, {}, vec(0.6, 0.8, 0), 0}}},
        {"a number that fills column 64, its delimiter on the next line",
         {dirA(110, 1), dirB(110, 2, 0)},
         {param("110,1.00000000000000000000,2.00000000000000000000,3.000000000005", 1), param(",4.,5.,6.;", 1)},
         0,
         {{"line", {vec(1, 2, 3), vec(4, 5, 6)}, {}, {}, 0}}},
        {"a number continued on the next line",
         {dirA(110, 1), dirB(110, 2, 0)},
         {param("110,1.00000000000000000000,2.00000000000000000000,3.000000000000", 1),
          param("00000000,4.,5.,6.;", 1)},
         0,
         {{"line", {vec(1, 2, 3), vec(4, 5, 6)}, {}, {}, 0}}},
        {"text after a line's last delimiter", {dirA(110, 1), dirB(110, 2, 0)},
         {param("110,1.,2.,3., 7", 1), param("4.,5.,6.;", 1)}, 30603103, {}},
        {"delimiters ; and / declared",
         {dirA(116, 1), dirB(116, 1, 0), dirA(110, 2), dirB(110, 1, 0)},
         {param("116;1.;2.;3.;0/", 1), param("110;1.;2.;3.;4.;5.;6./", 3)},
         0,
         {{"vertex", {vec(1, 2, 3)}, {}, {}, 0}, {"line", {vec(1, 2, 3), vec(4, 5, 6)}, {}, {}, 0}},
         "1H;;1H/;" + std::string(11, ';') + "2;2HMM/"},
    };

    kivtest::TempDir dir;
    std::vector<std::string> files;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        files.push_back(dir.file("row" + std::to_string(files.size()) + ".igs"));
        kivtest::writeFileBytes(files.back(), igestest::makeFile(row.directory, row.parameters, row.global));
        Kiv3DShapeArray loaded;
        KivVar path(files.back().c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&loaded, path), row.status);
        if (row.status != 0)
            continue;
        ASSERT_EQ(loaded.Length(), static_cast<int>(row.items.size()));
        for (size_t i = 0; i < row.items.size(); ++i) {
            const DrawnItem& want = row.items[i];
            const Kiv3DShape& shape = loaded[static_cast<int>(i)];
            SCOPED_TRACE("item " + std::to_string(i));
            // The points the shape passes through, as the item lists them.
            std::vector<KivVector3d> at;
            KivVector3d a, b;
            float radius = 0, start = 0, sweep = 0;
            Kiv3DLineType type = KIV_3D_LINE_SEGMENT;
            if (shape.Get3DPoint(a)) {
                at = {a};
            } else if (shape.Get3DLine(a, b, type)) {
                at = {a, b};
                if (directed(want)) {
                    at = {a};
                    EXPECT_TRUE(sameDirection(b - a, want.normal)) << (b - a).x << " " << (b - a).y;
                }
            } else if (shape.Get3DCircle(a, b, radius)) {
                EXPECT_TRUE(sameAxis(b, want.normal));
            } else {
                ASSERT_TRUE(shape.Get3DArc(a, b, radius, start, sweep));
                const KivMatrix4 turn = Kiv3DAxisTransform::RotationFromAngles(b);
                for (const double degrees : {double(start), double(start) + sweep, start + sweep / 2.0}) {
                    const double u = degrees * 3.141592653589793 / 180.0;
                    KivVector3d p;
                    Kiv3DAxisTransform::TransformDirection(vec(radius * std::cos(u), radius * std::sin(u), 0), turn,
                                                           p);
                    at.push_back(a + p);
                }
            }
            ASSERT_EQ(at.size(), want.points.size());
            for (size_t k = 0; k < at.size(); ++k)
                EXPECT_TRUE(near(at[k], want.points[k])) << k << ": " << at[k].x << " " << at[k].y << " " << at[k].z;
            if (std::string(want.kind) == "circle") {
                EXPECT_TRUE(near(a, want.centre)) << a.x << " " << a.y << " " << a.z;
                EXPECT_NEAR(radius, want.radius, 1e-5);
            }
        }
    }

    if (::access("/usr/bin/occt-draw", X_OK) != 0 || ::access("/usr/bin/timeout", X_OK) != 0)
        GTEST_SKIP() << "occt-draw is not installed";
    linkDrawPlugins(dir);
    std::ostringstream tcl;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].status == 0)
            tcl << "puts \"file " << r << "\"\nigesbrep " << files[r] << " s" << r << " *\nset shape s" << r << "\n"
                << kDrawPrintShapes;
        else if (rows[r].noShape)
            tcl << "igesbrep " << files[r] << " s" << r << " *\nputs \"made " << r << ": [whatis s" << r << "]\"\n";
    }
    int status = 0;
    const std::string out = runDraw(dir, tcl.str(), status);
    ASSERT_EQ(status, 0) << out;
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (row.noShape) {
            SCOPED_TRACE(std::string("Open CASCADE, ") + row.name);
            const std::string mark = "made " + std::to_string(r) + ": ";
            const size_t from = out.find(mark);
            ASSERT_NE(from, std::string::npos) << out;
            EXPECT_EQ(out.substr(from + mark.size(), out.find('\n', from) - from - mark.size())
                          .find("shape"),
                      std::string::npos)
                << out;
        }
        if (row.status != 0)
            continue;
        SCOPED_TRACE(std::string("Open CASCADE, ") + row.name);
        const std::string mark = "file " + std::to_string(r) + "\n";
        const size_t from = out.find(mark);
        ASSERT_NE(from, std::string::npos) << out;
        const size_t to = out.find("\nfile ", from);
        int transferred = 0;
        const std::vector<OcctShape> got =
            parseDraw(out.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from), transferred);
        ASSERT_EQ(got.size(), row.items.size()) << out;
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            expectDrawnAs(got[i], row.items[i], out);
        }
    }
}

// Open CASCADE writes a line without ends (an edge on a whole Geom_Line) as
// a bounded line entity whose ends lie at +-2e100 mm along it. Beside a
// box's twelve edges and six points, or beside a 10 mm segment, written in
// both IGES write modes, in millimetres, inches and metres, at offsets 0,
// 1000 and 2e6: each file loads whole, the line as the unbounded line
// through its point nearest the origin along its direction, every other
// entity where Open CASCADE put it; and the drawing saves again as IGES
// and DXF, which load back as the same shapes.
TEST(CadInterop, IgesFromOpenCascadeWithALineWithoutEndsLoadsWhole)
{
    if (::access("/usr/bin/occt-draw", X_OK) != 0 || ::access("/usr/bin/timeout", X_OK) != 0)
        GTEST_SKIP() << "occt-draw is not installed";
    const std::vector<std::pair<std::string, double>> units = {{"MM", 1}, {"INCH", 25.4}, {"M", 1000}};
    const double offsets[] = {0, 1000, 2e6};
    const char* const drawings[] = {"box", "segment"};
    kivtest::TempDir dir;
    linkDrawPlugins(dir);
    std::ostringstream tcl;
    tcl.precision(17);
    const auto name = [](const char* drawing, int offset, const std::string& unit, int mode) {
        return std::string(drawing) + "-" + std::to_string(offset) + "-" + unit + "-" + std::to_string(mode) + ".igs";
    };
    for (int o = 0; o < 3; ++o) {
        const double d = offsets[o];
        tcl << "box b " << d << " " << d << " " << d << " 10 20 30\nset edges [explode b E]\n";
        const double points[6][3] = {{0, 0, 0}, {10, 0, 0}, {0, 20, 0}, {0, 0, 30}, {10, 20, 30}, {5, 10, 15}};
        for (int i = 0; i < 6; ++i)
            tcl << "vertex p" << i << " " << d + points[i][0] << " " << d + points[i][1] << " " << d + points[i][2]
                << "\n";
        tcl << "vertex a " << d << " " << d << " " << d << "\nvertex z " << d + 10 << " " << d << " " << d
            << "\nedge s a z\n";
        tcl << "line l " << d << " " << d + 50 << " " << d << " 1 0 0\nmkedge e l\n";
        tcl << "eval compound $edges p0 p1 p2 p3 p4 p5 e box\ncompound s e segment\n";
        for (const auto& unit : units) {
            for (int mode = 0; mode < 2; ++mode) {
                tcl << "param write.iges.unit " << unit.first << "\nparam write.iges.brep.mode " << mode << "\n";
                for (const char* drawing : drawings)
                    tcl << "brepiges " << drawing << " " << dir.file(name(drawing, o, unit.first, mode)) << "\n";
            }
        }
    }
    int status = 0;
    const std::string out = runDraw(dir, tcl.str(), status);
    ASSERT_EQ(status, 0) << out;

    // A shape expected: a point, a segment by its ends either way round, or
    // an unbounded line by its point nearest the origin and its direction.
    struct Want {
        Kiv3DLineType type; // KIV_3D_LINE_SEGMENT for a point too
        bool point;
        KivVector3d a, b;
    };
    // Within float's rounding of coordinates up to 2e6, and the digits
    // Open CASCADE writes in inches.
    const auto close = [](const KivVector3d& p, const KivVector3d& q) {
        const auto one = [](float x, float y) { return std::fabs(double(x) - y) <= 1e-4 + 1e-7 * std::fabs(y); };
        return one(p.x, q.x) && one(p.y, q.y) && one(p.z, q.z);
    };
    const auto matches = [&close](const Want& w, const Kiv3DShape& s) {
        KivVector3d p, q;
        Kiv3DLineType type = KIV_3D_LINE_SEGMENT;
        if (w.point)
            return s.Get3DPoint(p) && close(p, w.a);
        if (!s.Get3DLine(p, q, type) || type != w.type)
            return false;
        if (type == KIV_3D_LINE_SEGMENT)
            return (close(p, w.a) && close(q, w.b)) || (close(p, w.b) && close(q, w.a));
        return close(p, w.a) && sameAxis(q - p, w.b);
    };
    const auto expectShapes = [&matches](const Kiv3DShapeArray& shapes, const std::vector<Want>& wants) {
        ASSERT_EQ(shapes.Length(), static_cast<int>(wants.size()));
        std::vector<bool> used(wants.size(), false);
        for (int k = 0; k < shapes.Length(); ++k) {
            size_t i = 0;
            while (i < wants.size() && (used[i] || !matches(wants[i], shapes[k])))
                ++i;
            ASSERT_LT(i, wants.size()) << "shape " << k << " matches nothing expected";
            used[i] = true;
        }
    };
    for (int o = 0; o < 3; ++o) {
        const float d = static_cast<float>(offsets[o]);
        const Want line{KIV_3D_LINE_INFINITE, false, vec(0, d + 50, d), vec(1, 0, 0)};
        std::vector<Want> box, segment;
        for (int i = 0; i < 8; ++i) {
            const KivVector3d c = vec(d + (i & 1 ? 10 : 0), d + (i & 2 ? 20 : 0), d + (i & 4 ? 30 : 0));
            for (int bit = 1; bit < 8; bit <<= 1) {
                if (!(i & bit))
                    box.push_back({KIV_3D_LINE_SEGMENT, false, c,
                                   vec(d + ((i | bit) & 1 ? 10 : 0), d + ((i | bit) & 2 ? 20 : 0),
                                       d + ((i | bit) & 4 ? 30 : 0))});
            }
        }
        const double points[6][3] = {{0, 0, 0}, {10, 0, 0}, {0, 20, 0}, {0, 0, 30}, {10, 20, 30}, {5, 10, 15}};
        for (const auto& p : points)
            box.push_back({KIV_3D_LINE_SEGMENT, true, vec(d + p[0], d + p[1], d + p[2]), {}});
        box.push_back(line);
        segment = {{KIV_3D_LINE_SEGMENT, false, vec(d, d, d), vec(d + 10, d, d)}, line};
        for (const auto& unit : units) {
            for (int mode = 0; mode < 2; ++mode) {
                for (const char* drawing : drawings) {
                    const std::string file = name(drawing, o, unit.first, mode);
                    SCOPED_TRACE(file);
                    const std::vector<Want>& wants = std::string(drawing) == "box" ? box : segment;
                    Kiv3DShapeArray loaded;
                    KivVar path(dir.file(file).c_str());
                    ASSERT_EQ(Kiv3DFileOperation().Load(&loaded, path), 0);
                    expectShapes(loaded, wants);
                    for (const char* suffix : {"igs", "dxf"}) {
                        SCOPED_TRACE(suffix);
                        KivVar again(dir.file(std::string("again.") + suffix).c_str());
                        ASSERT_EQ(Kiv3DFileOperation().Save(loaded, again), 0);
                        Kiv3DShapeArray back;
                        ASSERT_EQ(Kiv3DFileOperation().Load(&back, again), 0);
                        expectShapes(back, wants);
                    }
                }
            }
        }
    }
}
