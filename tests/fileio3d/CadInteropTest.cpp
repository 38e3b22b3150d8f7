// Files we write, read by other programs: Debian's python3-ezdxf audits our
// DXF files and Open CASCADE's DRAW reads our IGES files. Each test skips
// when its program is not installed.
#include "CadTestUtil.h"
#include "DxfGeometry.h"
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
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

bool ezdxfInstalled()
{
    int status = 0;
    run("/usr/bin/python3 -c 'import ezdxf'", status);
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

// Drawings ezdxf wrote at R12, R2000, R2007 and R2018, and one shaped as CAD
// programs save theirs: each loads as the shapes ezdxf's own reading of
// their entities gives, to 1e-6 (relative beyond 1: shapes hold floats).
TEST(CadInterop, DxfFromEzdxfLoadsAsItsShapes)
{
    const std::string dir = KIV_DXF_FIXTURES;
    const auto expected = expectedShapes(dir + "/expected.txt");
    const char* const fixtures[] = {"entities-R12.dxf", "entities-R2000.dxf", "entities-R2007.dxf",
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
            const ShapeNumbers got = numbersOf(loaded[i]);
            ASSERT_EQ(got.kind, want.kind);
            ASSERT_EQ(got.values.size(), want.values.size());
            for (size_t k = 0; k < got.values.size(); ++k)
                EXPECT_NEAR(got.values[k], want.values[k], 1e-6 * std::max(1.0, std::fabs(want.values[k])))
                    << "value " << k;
        }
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
    // The command interpreter loads its plug-ins by their unversioned
    // names, which only the development packages install.
    for (const char* lib : {"TKTopTest", "TKXSDRAW"}) {
        const std::string target = std::string("/usr/lib/x86_64-linux-gnu/lib") + lib + ".so.7";
        ASSERT_EQ(::symlink(target.c_str(), dir.file(std::string("lib") + lib + ".so").c_str()), 0);
    }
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
