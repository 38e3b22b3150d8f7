/*
 * Builds matrices with the axis transform helpers, sends known vectors through them and compares
 * the results within float tolerances. The helpers report through a return value, zero for
 * success, so each result is read only after its status has been asserted or where the input is
 * known to be good. Matrices start out as the identity, which lets a test change one entry and
 * leave the rest valid.
 */
#include "Kiv3DAxisTransform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectNear(const KivVector3d& a, const KivVector3d& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expectNear(const KivMatrix4& a, const KivMatrix4& b, float tol = 1e-6f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.Value(r, c), b.Value(r, c), tol) << r << "," << c;
}

const KivVector3d kZero(0, 0, 0);
const KivVector3d kOne(1, 1, 1);

} // namespace

TEST(Kiv3DAxisTransform, FrameOfANormalAndItsInverseDescribeTheSamePlane)
{
    const KivVector3d normals[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 3, 4}, {-1, 2, -2}, {0.001f, 0, 1}};
    for (const KivVector3d& n : normals) {
        KivMatrix4 frame, toZ;
        ASSERT_EQ(Kiv3DAxisTransform::GenTransformMatrix(n, 0, kZero, kOne, frame), 0);
        ASSERT_EQ(Kiv3DAxisTransform::VectorToDirectionZ(n, toZ), 0);
        // With no angle, no shift and unit scale, the frame turns +Z onto the normal and the other
        // matrix turns the normal onto +Z, so each must undo the other.
        expectNear(frame, toZ.Inverse());
        KivVector3d z;
        ASSERT_EQ(Kiv3DAxisTransform::TransformDirection(KivVector3d(0, 0, 1), frame, z), 0);
        expectNear(z, n.Normalized());
        ASSERT_EQ(Kiv3DAxisTransform::TransformDirection(n, toZ, z), 0);
        // The turn keeps length: the normal (0, 3, 4) arrives as (0, 0, 5).
        expectNear(z, KivVector3d(0, 0, n.Norm()), 1e-5f);
    }
    // +Z has the identity as its frame, exactly.
    KivMatrix4 frame;
    Kiv3DAxisTransform::GenTransformMatrix(KivVector3d(0, 0, 2), 0, kZero, kOne, frame);
    EXPECT_TRUE(frame == KivMatrix4());
}

TEST(Kiv3DAxisTransform, AngleTranslationAndScaleComposeAfterTheFrame)
{
    KivMatrix4 m;
    ASSERT_EQ(Kiv3DAxisTransform::GenTransformMatrix(KivVector3d(0, 0, 1), 90, KivVector3d(1, 2, 3),
                                                     KivVector3d(2, 2, 2), m),
              0);
    KivVector3d p;
    ASSERT_EQ(Kiv3DAxisTransform::TransformPoint(KivVector3d(1, 0, 0), m, p), 0);
    // Scale gives (2, 0, 0), the turn by 90 about Z gives (0, 2, 0), and the shift, itself
    // unscaled, gives (1, 4, 3).
    expectNear(p, KivVector3d(1, 4, 3));
}

TEST(Kiv3DAxisTransform, RotationAnglesRoundTripThroughTheMatrix)
{
    // The Y angles stay inside 90 either way, because at 90 the X and Z turns share an axis and
    // can't be told apart.
    const KivVector3d cases[] = {{0, 0, 0}, {30, -20, 75}, {-170, 45, 10}, {90, 0, 0}, {0, 89, -120}};
    for (const KivVector3d& a : cases) {
        KivMatrix4 m = Kiv3DAxisTransform::RotationFromAngles(a);
        m.Value(0, 3) = 5;
        KivVector3d angles, t, s;
        ASSERT_EQ(Kiv3DAxisTransform::GetRotateAnglesFromTransformMatrix4(m, 0, angles, t, s), 0);
        expectNear(angles, a, 2e-3f);
        expectNear(t, KivVector3d(5, 0, 0));
        expectNear(s, kOne);
    }
    // Roll about X first: +Y turned by 90 about X lies along +Z.
    KivVector3d y;
    Kiv3DAxisTransform::TransformDirection(KivVector3d(0, 1, 0),
                                           Kiv3DAxisTransform::RotationFromAngles(KivVector3d(90, 0, 0)), y);
    expectNear(y, KivVector3d(0, 0, 1));
}

TEST(Kiv3DAxisTransform, DegenerateInputIsRefused)
{
    KivMatrix4 m;
    const float nan = std::nanf("");
    EXPECT_NE(Kiv3DAxisTransform::GenTransformMatrix(kZero, 0, kZero, kOne, m), 0);
    EXPECT_NE(Kiv3DAxisTransform::VectorToDirectionZ(KivVector3d(nan, 0, 1), m), 0);
    KivVector3d a, t, s;
    EXPECT_NE(Kiv3DAxisTransform::GetRotateAnglesFromTransformMatrix4(KivMatrix4(), 1, a, t, s), 0);
    KivMatrix4 flat;
    // A zero here flattens Z, so no direction is left to read a rotation from.
    flat.Value(2, 2) = 0;
    EXPECT_NE(Kiv3DAxisTransform::GetRotateAnglesFromTransformMatrix4(flat, 0, a, t, s), 0);
    KivVector3d p;
    EXPECT_NE(Kiv3DAxisTransform::TransformPoint(KivVector3d(nan, 0, 0), KivMatrix4(), p), 0);
}
