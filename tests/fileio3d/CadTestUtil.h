#pragma once

#include "Kiv3DAxisTransform.h"
#include "Kiv3DFileOperation.h"

#include <gtest/gtest.h>

namespace cadtest {

using namespace KIVNS;

inline void expectNear(const KivVector3d& a, const KivVector3d& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// One array with every kind of shape, in the forms both CAD formats carry
// back as the same shapes.
inline Kiv3DShapeArray exchangeShapes()
{
    Kiv3DShapeArray s;
    s.Add3DPoint(KivVector3d(1.5f, -2.25f, 3));
    s.Add3DLine(KivVector3d(0, 0, 0), KivVector3d(4, 5, 6), KIV_3D_LINE_SEGMENT);
    s.Add3DLine(KivVector3d(1, 1, 1), KivVector3d(0, 1, 0), KIV_3D_LINE_RAY);
    s.Add3DLine(KivVector3d(2, 0, 0), KivVector3d(0, 0, 1), KIV_3D_LINE_INFINITE);
    s.Add3DCircle(KivVector3d(1, 2, 3), KivVector3d(0, 0, 1), 2.5f);
    s.Add3DCircle(KivVector3d(-1, 4, 2), KivVector3d(0, 0.6f, 0.8f), 1.25f);
    s.Add3DArc(KivVector3d(3, 3, 0), KivVector3d(0, 0, 0), 2, 30, 120);
    // Crosses +x counter-clockwise.
    s.Add3DArc(KivVector3d(0, 0, 1), KivVector3d(0, 0, 0), 1.5f, 300, 100);
    return s;
}

} // namespace cadtest
