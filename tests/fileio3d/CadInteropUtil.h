#pragma once

// What the tests of files exchanged with ezdxf and Open CASCADE share.
#include "CadTestUtil.h"

#include <cstdio>
#include <string>

namespace cadinterop {

using namespace KIVNS;

// Runs a command line made only of fixed text and our own temporary paths.
inline std::string run(const std::string& command, int& status)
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
inline Kiv3DShapeArray allKinds()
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

inline KivVector3d vec(double x, double y, double z)
{
    return KivVector3d(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

} // namespace cadinterop
