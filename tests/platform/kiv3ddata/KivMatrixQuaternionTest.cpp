#include "KivMatrix4.h"
#include "KivQuaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace KIVNS;

namespace {

const float Pi = 3.14159265358979f;

KivMatrix4 product(const KivMatrix4& a, const KivMatrix4& b)
{
    KivMatrix4 p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += double(a.Value(r, k)) * b.Value(k, c);
            p.Value(r, c) = static_cast<float>(sum);
        }
    return p;
}

void expectNear(const KivMatrix4& a, const KivMatrix4& b, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.Value(r, c), b.Value(r, c), tolerance) << r << "," << c;
}

void expectNear(const KivVector3d& a, const KivVector3d& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
}

} // namespace

TEST(KivMatrix4, DefaultIsTheIdentityAndValuesAreRowByRow)
{
    const KivMatrix4 identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(KivMatrix4(), identity);
    const KivMatrix4 m(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.Value(r, c), static_cast<float>(4 * r + c));
    KivMatrix4 changed = identity;
    changed.Value(2, 3) = 1e-7f;
    EXPECT_NE(changed, identity);
    EXPECT_THROW(m.Value(4, 0), std::out_of_range);
    EXPECT_THROW(m.Value(0, -1), std::out_of_range);
    EXPECT_THROW(changed.Value(-1, 2), std::out_of_range);
}

TEST(KivMatrix4, InverseUndoesTheTransformation)
{
    EXPECT_EQ(KivMatrix4().Inverse(), KivMatrix4());

    // Rotation by 90 degrees about Z, then a shift.
    const KivMatrix4 rigid(0, -1, 0, 5, 1, 0, 0, -2, 0, 0, 1, 3, 0, 0, 0, 1);
    const KivMatrix4 inverse = rigid.Inverse();
    expectNear(inverse, KivMatrix4(0, 1, 0, 2, -1, 0, 0, 5, 0, 0, 1, -3, 0, 0, 0, 1), 1e-6f);
    expectNear(product(rigid, inverse), KivMatrix4(), 1e-6f);

    // A first pivot of 0 needs a row exchange.
    const KivMatrix4 general(0, 2, 1, 4, 3, 0, 2, 1, 1, 1, 0, 2, 0, 0, 0, 2);
    expectNear(product(general.Inverse(), general), KivMatrix4(), 1e-5f);
}

TEST(KivMatrix4, SingularMatricesGiveNaN)
{
    const KivMatrix4 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const KivMatrix4 flat(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1);
    for (const KivMatrix4& m : {zero, flat}) {
        const KivMatrix4 inverse = m.Inverse();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_TRUE(std::isnan(inverse.Value(r, c)));
    }
}

TEST(KivQuaternion, ComponentsInOrderAndIdentityDefault)
{
    const KivQuaternion q(0.5f, -0.5f, 0.25f, 1.0f);
    EXPECT_EQ(q.w, 0.5f);
    EXPECT_EQ(q.x, -0.5f);
    EXPECT_EQ(q.y, 0.25f);
    EXPECT_EQ(q.z, 1.0f);
    KivVector3d out;
    ASSERT_TRUE(KivQuaternion().TransformDirection(KivVector3d(1, 2, 3), &out));
    EXPECT_EQ(out, KivVector3d(1, 2, 3));
}

TEST(KivQuaternion, RotatesDirectionsAboutTheAxis)
{
    struct Case {
        KivVector3d axis;
        float angle;
        KivVector3d in;
        KivVector3d expected;
    };
    const Case cases[] = {
        {{0, 0, 1}, Pi / 2, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 5}, Pi / 2, {1, 0, 0}, {0, 1, 0}},   // axis length does not matter
        {{-1, 0, 0}, Pi / 2, {0, 0, 1}, {0, 1, 0}},  // +Z onto +Y
        {{0, 1, 0}, Pi, {1, 0, 0}, {-1, 0, 0}},
        {{1, 1, 1}, 2 * Pi / 3, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1}, 0.0f, {3, 4, 5}, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        KivQuaternion q;
        ASSERT_TRUE(q.GenQuaternion(c.axis, c.angle));
        EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-6f);
        KivVector3d out;
        ASSERT_TRUE(q.TransformDirection(c.in, &out));
        expectNear(out, c.expected);
    }
}

TEST(KivQuaternion, RefusesWhatItCannotUse)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KivQuaternion q(0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_FALSE(q.GenQuaternion(KivVector3d(), 1.0f));
    EXPECT_FALSE(q.GenQuaternion(KivVector3d(nan, 0, 1), 1.0f));
    EXPECT_FALSE(q.GenQuaternion(KivVector3d(0, 0, 1), nan));
    EXPECT_EQ(q.w, 0.5f);
    EXPECT_EQ(q.z, 0.5f);

    EXPECT_FALSE(q.TransformDirection(KivVector3d(1, 0, 0), nullptr));
    KivVector3d out(7, 7, 7);
    EXPECT_FALSE(KivQuaternion(0, 0, 0, 0).TransformDirection(KivVector3d(1, 0, 0), &out));
    EXPECT_FALSE(KivQuaternion(nan, 0, 0, 0).TransformDirection(KivVector3d(1, 0, 0), &out));
    EXPECT_EQ(out, KivVector3d(7, 7, 7));

    // A scaled quaternion rotates like its unit form.
    ASSERT_TRUE(KivQuaternion(2.0f, 0.0f, 0.0f, 2.0f).TransformDirection(KivVector3d(1, 0, 0), &out));
    expectNear(out, KivVector3d(0, 1, 0));
}
