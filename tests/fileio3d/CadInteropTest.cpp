// Files we write, read by other programs: Debian's python3-ezdxf audits our
// DXF files and Open CASCADE's DRAW reads our IGES files. Each test skips
// when its program is not installed.
#include "CadTestUtil.h"
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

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
