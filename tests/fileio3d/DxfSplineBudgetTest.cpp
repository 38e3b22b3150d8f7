// DXF splines against the chords a drawing may make: real-size drawings
// whose every spline keeps the chords it gets alone, and drawings that run
// short of chords.
#include "CadTestUtil.h"
#include "DxfGeometry.h"
#include "DxfShapeConverter.h"
#include "DxfTestUtil.h"
#include "FileIoTestUtil.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace KIVNS;
using cadtest::expectNear;
using dxftest::drawing;
using dxftest::readDxf;

namespace {

// A number as the shortest text that reads back the same, as CAD programs
// write theirs.
std::string number(double v)
{
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// A SPLINE of degree 3 on uniform clamped knots from 0 to 1, with the
// groups a CAD program writes around it.
std::string cubicSpline(const std::vector<std::array<double, 3>>& controls, std::vector<double>* knots = nullptr)
{
    const size_t spans = controls.size() - 3;
    std::vector<double> t(4, 0.0);
    for (size_t i = 1; i < spans; ++i)
        t.push_back(static_cast<double>(i) / static_cast<double>(spans));
    t.insert(t.end(), 4, 1.0);
    std::string g = "  0\nSPLINE\n  5\n2A\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbSpline\n210\n0.0\n220\n0.0\n"
                    "230\n1.0\n 70\n8\n 71\n3\n 72\n"
                  + std::to_string(t.size()) + "\n 73\n" + std::to_string(controls.size()) + "\n 74\n0\n";
    for (const double k : t)
        g += " 40\n" + number(k) + "\n";
    for (const auto& c : controls)
        g += " 10\n" + number(c[0]) + "\n 20\n" + number(c[1]) + "\n 30\n" + number(c[2]) + "\n";
    if (knots != nullptr)
        *knots = t;
    return g;
}

// A chain of segments, each starting where the one before ends.
struct Chain {
    KivVector3d first, last;
    std::vector<KivVector3d> vertices;
};

std::vector<Chain> chainsOf(const Kiv3DShapeArray& shapes)
{
    std::vector<Chain> chains;
    for (int i = 0; i < shapes.Length(); ++i) {
        KivVector3d a, b;
        Kiv3DLineType t;
        if (!shapes[i].Get3DLine(a, b, t) || t != KIV_3D_LINE_SEGMENT)
            return {};
        if (chains.empty() || !(chains.back().last == a)) {
            chains.push_back({a, a, {a}});
        }
        chains.back().vertices.push_back(b);
        chains.back().last = b;
    }
    return chains;
}

// Control points that turn hard at every corner: a zigzag of the given
// height along X, in the plane z.
std::vector<std::array<double, 3>> zigzag(size_t count, double height, double z)
{
    std::vector<std::array<double, 3>> c;
    for (size_t j = 0; j < count; ++j)
        c.push_back({static_cast<double>(j), j % 2 == 0 ? 0.0 : height, z});
    return c;
}

// Every spline of a drawing of the given splines loads, each as the chain
// of chords it gets when it is the file's only curve, from its first
// control point to its last: none is dropped, and none made coarser
// because others came before it.
void expectEverySplineAsIfAlone(size_t splines,
                                const std::function<std::vector<std::array<double, 3>>(size_t)>& controls)
{
    Kiv3DShapeArray shapes;
    ASSERT_EQ(readDxf(drawing(cubicSpline(controls(0))), shapes), 0);
    const std::vector<Chain> alone = chainsOf(shapes);
    ASSERT_EQ(alone.size(), 1u);
    const size_t chords = alone[0].vertices.size() - 1;
    std::string groups;
    for (size_t i = 0; i < splines; ++i)
        groups += cubicSpline(controls(i));
    const std::string file = drawing(groups);
    ASSERT_GT(file.size(), 16u << 20);
    ASSERT_EQ(readDxf(file, shapes), 0);
    const std::vector<Chain> chains = chainsOf(shapes);
    ASSERT_EQ(chains.size(), splines);
    for (size_t i = 0; i < chains.size(); ++i) {
        const std::vector<std::array<double, 3>> p = controls(i);
        const Chain& chain = chains[i];
        ASSERT_EQ(chain.vertices.size() - 1, chords) << "spline " << i;
        ASSERT_TRUE(chain.first == KivVector3d(float(p.front()[0]), float(p.front()[1]), float(p.front()[2])))
            << "spline " << i;
        ASSERT_TRUE(chain.last == KivVector3d(float(p.back()[0]), float(p.back()[1]), float(p.back()[2])))
            << "spline " << i;
    }
}

} // namespace

// A drawing of real size: 70 000 cubic splines of 4 control points on
// knots from 0 to 1 (about 18 MB).
TEST(DxfSplineBudget, SeventyThousandShortSplinesAreAllSampledAsIfAlone)
{
    expectEverySplineAsIfAlone(70000, [](size_t i) {
        const double x = 10.0 * static_cast<double>(i % 300), y = 10.0 * static_cast<double>(i / 300);
        return std::vector<std::array<double, 3>>{{x, y, 0}, {x + 1, y + 0.5, 0}, {x + 2, y - 0.5, 0}, {x + 3, y, 0}};
    });
}

// 400 cubic splines of 1000 control points in a zigzag that asks more
// chords than a curve may have (about 19 MB).
TEST(DxfSplineBudget, FourHundredLongSplinesAreAllSampledAsIfAlone)
{
    expectEverySplineAsIfAlone(400, [](size_t i) { return zigzag(1000, 100, static_cast<double>(i)); });
}

// When a file's chords run short, the splines share what is left in
// proportion to their control points, each keeping at least its ends and
// the curve's point under each corner of its control polygon; a file whose
// splines cannot have even that is refused with its status and no shape.
TEST(DxfSplineBudget, SplinesShortOfChordsKeepTheirEndsAndCorners)
{
    std::vector<double> t;
    std::string groups;
    std::vector<std::vector<std::array<double, 3>>> controls;
    for (int i = 0; i < 2; ++i) {
        controls.push_back(zigzag(1000, 100, i));
        groups += cubicSpline(controls.back(), &t);
    }
    const std::string file = drawing(groups);
    Kiv3DShapeArray shapes;
    // Each alone asks more than 3000 chords.
    ASSERT_EQ(readDxf(drawing(cubicSpline(controls[0])), shapes), 0);
    ASSERT_EQ(chainsOf(shapes).size(), 1u);
    ASSERT_GT(shapes.Length(), 3000);

    struct Case {
        const char* name;
        long chords;
        long status;
    };
    const Case cases[] = {
        {"3000 chords for both", 3000, 0},
        {"2000 chords for both: their corners", 2000, 0},
        {"1500 chords for both", 1500, 30603106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shapes.Clear();
        ASSERT_EQ(kiv3dio::DxfShapeConverter(c.chords).readShapes(file.data(), file.size(), shapes), c.status);
        if (c.status != 0) {
            EXPECT_EQ(shapes.Length(), 0);
            continue;
        }
        EXPECT_LE(shapes.Length(), c.chords);
        const std::vector<Chain> chains = chainsOf(shapes);
        ASSERT_EQ(chains.size(), 2u);
        // Shared alike, give or take the corners that their even steps meet.
        EXPECT_LE(std::abs(long(chains[0].vertices.size()) - long(chains[1].vertices.size())), 10);
        for (size_t i = 0; i < chains.size(); ++i) {
            SCOPED_TRACE("spline " + std::to_string(i));
            // The ends, and each corner's point (the mean of its 3 knots).
            std::vector<double> corners;
            for (size_t j = 0; j < 1000; ++j)
                corners.push_back((t[j + 1] + t[j + 2] + t[j + 3]) / 3);
            size_t found = 0;
            for (const double u : corners) {
                const std::array<double, 3> q = kiv3dio::splinePoint(u, 3, t, controls[i], 1000);
                const KivVector3d point{float(q[0]), float(q[1]), float(q[2])};
                const auto& v = chains[i].vertices;
                found += std::find(v.begin(), v.end(), point) != v.end();
            }
            EXPECT_EQ(found, corners.size());
            expectNear(chains[i].first, KivVector3d(0, 0, float(i)), 0);
            expectNear(chains[i].last, KivVector3d(999, 100, float(i)), 0);
        }
    }
}

// A spline of a degree above the highest the reader evaluates is refused
// with the reader's failure, not left out.
TEST(DxfSplineBudget, SplinesOfATooHighDegreeAreRefused)
{
    const auto spline = [](int degree) {
        std::string g = "  0\nSPLINE\n 70\n8\n 71\n" + std::to_string(degree) + "\n 72\n"
                      + std::to_string(2 * degree + 2) + "\n 73\n" + std::to_string(degree + 1) + "\n";
        for (int i = 0; i < 2 * degree + 2; ++i)
            g += i <= degree ? " 40\n0\n" : " 40\n1\n";
        for (int i = 0; i <= degree; ++i)
            g += " 10\n" + std::to_string(i) + "\n 20\n" + std::to_string(i % 2) + "\n 30\n0\n";
        return g;
    };
    struct Case {
        int degree;
        long status;
    };
    for (const Case c : {Case{31, 0}, Case{32, 30603233}}) {
        SCOPED_TRACE(c.degree);
        Kiv3DShapeArray shapes;
        EXPECT_EQ(readDxf(drawing("  0\nPOINT\n 10\n1\n 20\n2\n 30\n3\n" + spline(c.degree)), shapes), c.status);
        EXPECT_EQ(shapes.Length() > 1, c.status == 0);
        EXPECT_EQ(shapes.Length() == 0, c.status != 0);
    }
}
