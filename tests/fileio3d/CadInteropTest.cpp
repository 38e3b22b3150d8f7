// Files we write, read by other programs: Debian's python3-ezdxf audits our
// DXF files and Open CASCADE's DRAW reads our IGES files. Each test skips
// when its program is not installed.
#include "CadTestUtil.h"
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KIVNS;

namespace {

// Runs a command line made only of fixed text and our own temporary paths.
std::string run(const std::string& command, int& status)
{
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    status = ::pclose(p);
    return out;
}

// Every kind the writers turn into entities, with the entity count each
// format gives them.
Kiv3DShapeArray allKinds()
{
    Kiv3DShapeArray s = cadtest::exchangeShapes();
    KivVector3dArray poly;
    poly.Append(KivVector3d(0, 0, 0));
    poly.Append(KivVector3d(1, 0, 0));
    poly.Append(KivVector3d(1, 1, 0));
    s.Add3DPolygon(poly);
    s.Add3DBox(KivVector3d(1, 2, 3), KivVector3d(10, 20, 30), KivVector3d(1, 2, 3));
    s.Add3DEllipse(KivVector3d(0, 0, 0), KivVector3d(10, 20, 30), 3, 1);
    Kiv3DShape more[3];
    more[0].Gen3DRect(KivVector3d(0, 0, 0), KivVector3d(0, 0, 45), 4, 2);
    more[1].Gen3DTriangle(KivVector3d(0, 0, 0), KivVector3d(1, 0, 0), KivVector3d(0, 1, 0));
    more[2].Gen3DPlane(KivVector3d(0, 0, 0), KivVector3d(0, 1, 1));
    for (const Kiv3DShape& m : more)
        s.Insert(s.Length(), m);
    return s;
}

// Entities of allKinds: point, 3 lines, 2 circles, 2 arcs, 3 polygon edges,
// 12 box edges, an ellipse, 4 rectangle edges, 3 triangle edges, 4 plane
// edges.
constexpr int kDxfEntities = 1 + 3 + 2 + 2 + 3 + 12 + 1 + 4 + 3 + 4;

// The same in IGES: the tilted circle adds its matrix, the ellipse and the
// plane are not written.
constexpr int kIgesEntities = 1 + 3 + 3 + 2 + 3 + 12 + 4 + 3;

// Where the command interpreter of Open CASCADE finds the plug-ins it loads
// by their unversioned names, which only the development packages install.
void linkDrawPlugins(const kivtest::TempDir& dir)
{
    for (const char* lib : {"TKTopTest", "TKXSDRAW"}) {
        const std::string target = std::string("/usr/lib/x86_64-linux-gnu/lib") + lib + ".so.7";
        ASSERT_EQ(::symlink(target.c_str(), dir.file(std::string("lib") + lib + ".so").c_str()), 0);
    }
}

// What Open CASCADE made of one IGES entity: a vertex, or an edge with its
// end vertices and, for a circle, its centre, axis and radius.
struct OcctShape {
    std::string kind; // "vertex", "line" or "circle"
    std::vector<KivVector3d> points;
    KivVector3d centre, axis;
    double radius = 0;
};

KivVector3d vec(double x, double y, double z)
{
    return KivVector3d(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

bool near(const KivVector3d& a, const KivVector3d& b, double tol = 1e-5)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

double length(const KivVector3d& v)
{
    return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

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

bool ezdxfInstalled()
{
    int status = 0;
    run("/usr/bin/python3 -c 'import ezdxf'", status);
    return status == 0;
}

} // namespace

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
    const std::string out = run("/usr/bin/python3 " + script + " " + file, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("errors 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("entities " + std::to_string(kDxfEntities) + "\n"), std::string::npos) << out;
}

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
    const std::string script = dir.file("read.tcl");
    std::ofstream(script) << "pload XSDRAW\n"
                             "igesread " << file << " shape *\n"
                             "exit\n";
    int status = 0;
    const std::string out =
        run("LD_LIBRARY_PATH=" + dir.file("") + " /usr/bin/occt-draw -b -f " + script, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Total number of loaded entities " + std::to_string(kIgesEntities) + "."), std::string::npos)
        << out;
}

TEST(CadInterop, OpenCascadeTransfersEachIgesEntityWithItsGeometry)
{
    if (::access("/usr/bin/occt-draw", X_OK) != 0 || ::access("/usr/bin/timeout", X_OK) != 0)
        GTEST_SKIP() << "occt-draw is not installed";
    // Each shape and what a receiver must make of it, one item per point,
    // line, circle and arc entity. A point list holds the vertex or the
    // edge's end points; a circle also its centre, normal and radius.
    struct Expected {
        const char* kind;
        std::vector<KivVector3d> points;
        KivVector3d centre, normal;
        float radius;
    };
    struct Row {
        const char* name;
        Kiv3DShape shape;
        std::vector<Expected> items;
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
    const std::string script = dir.file("transfer.tcl");
    std::ofstream(script)
        << "pload MODELING\n"
           "pload XSDRAW\n"
           "igesbrep " << file << " s *\n"
           "regexp {Nb Items \\(Transfer\\) : ([0-9]+)} [tpstat *] -> n\n"
           "puts \"transferred $n\"\n"
           "foreach e [explode s] {\n"
           "  if {[string match *VERTEX* [whatis $e]]} {\n"
           "    mkpoint p $e; coord p x y z; puts \"vertex [dval x] [dval y] [dval z]\"; continue\n"
           "  }\n"
           "  puts edge\n"
           "  foreach v [explode $e V] { mkpoint p $v; coord p x y z; puts \"end [dval x] [dval y] [dval z]\" }\n"
           "  mkcurve c $e\n"
           "  set d [dump c]\n"
           "  if {[regexp {Center :([^,]+), ([^,]+), (\\S+)\\s+Axis +:([^,]+), ([^,]+), (\\S+).*Radius :(\\S+)} $d -> \\\n"
           "      cx cy cz ax ay az r]} { puts \"circle $cx $cy $cz $ax $ay $az $r\" }\n"
           "}\n"
           "exit\n";
    int status = 0;
    const std::string out = run("LD_LIBRARY_PATH=" + dir.file("") + " /usr/bin/timeout 120 /usr/bin/occt-draw -b -f " +
                                    script,
                                status);
    ASSERT_EQ(status, 0) << out;
    int transferred = 0;
    const std::vector<OcctShape> got = parseDraw(out, transferred);
    EXPECT_EQ(transferred, static_cast<int>(items)) << out;
    ASSERT_EQ(got.size(), items) << out;
    size_t k = 0;
    for (const Row& row : rows) {
        for (const Expected& want : row.items) {
            SCOPED_TRACE(std::string(row.name) + " item " + std::to_string(k));
            const OcctShape& g = got[k++];
            ASSERT_EQ(g.kind, want.kind);
            if (g.kind == "circle") {
                EXPECT_TRUE(near(g.centre, want.centre)) << out;
                EXPECT_NEAR(g.radius, want.radius, 1e-5);
                // The normal either way round.
                const double dot = g.axis.x * want.normal.x + g.axis.y * want.normal.y + g.axis.z * want.normal.z;
                EXPECT_NEAR(std::fabs(dot), 1.0, 1e-5);
                // A full circle has one vertex, on the circle.
                if (want.points.empty()) {
                    ASSERT_EQ(g.points.size(), 1u);
                    EXPECT_NEAR(length(g.points[0] - want.centre), want.radius, 1e-5);
                    continue;
                }
            }
            ASSERT_EQ(g.points.size(), want.points.size());
            for (size_t i = 0; i < want.points.size(); ++i)
                EXPECT_TRUE(near(g.points[i], want.points[i])) << i << ": " << g.points[i].x << " " << g.points[i].y
                                                               << " " << g.points[i].z;
        }
    }
}
