#pragma once

#include "Kiv3DAxisTransform.h"
#include "Kiv3DFileOperation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace cadtest {

using namespace KIVNS;

inline void expectNear(const KivVector3d& a, const KivVector3d& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A line shape from the base, as float holds it, whose step from its first
// point to its second runs along the direction to 1e-6.
inline void expectLineAlong(const Kiv3DShape& shape, const std::array<double, 3>& base,
                            const std::array<double, 3>& direction)
{
    KivVector3d a, b;
    Kiv3DLineType type;
    ASSERT_TRUE(shape.Get3DLine(a, b, type));
    EXPECT_EQ(a, KivVector3d(static_cast<float>(base[0]), static_cast<float>(base[1]), static_cast<float>(base[2])));
    const double step[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double stepLength = std::sqrt(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]);
    const double length =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    ASSERT_GT(stepLength, 0.0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(step[k] / stepLength, direction[size_t(k)] / length, 1e-6) << k;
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
