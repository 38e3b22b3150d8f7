/*
 * Checks that an overlay holds one shape at a time and gives it back exactly, and that a path
 * collects such overlays in order. A table pairs each generator with the getter that should answer
 * it; the tests run that table against a default overlay, against overlays of every listed kind
 * and against the fixed kind codes. Since the code check matches by position, the order of the
 * table is part of the test. Separate cases cover null arguments, refused getters and the
 * independence of copies.
 */
#include "KivOverlay.h"
#include "KivOverlayPath.h"
#include "SamePoints.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kivtest::samePoint;
using kivtest::samePoints;

// The points include fractions and a negative x, so storage that rounded or clipped coordinates
// would fail the comparison.
KivPointArray fourPoints()
{
    KivPointArray points;
    points.Append(KivPoint(0, 0));
    points.Append(KivPoint(8.5, 0));
    points.Append(KivPoint(8.5, 6));
    points.Append(KivPoint(-1, 6.25));
    return points;
}

// Sets bold and strike-out but leaves italic off, so a getter that mixed up the flags can be told
// from a correct one.
KivFont boldCourier()
{
    KivFont font;
    font.SetName(KivVar("Courier"));
    font.SetSize(21);
    font.SetBold(true);
    font.SetStrikeOut(true);
    return font;
}

// One overlay kind with the call that stores a sample shape and the check that reads it back.
struct OverlayCase {
    KivOverlayType type;
    std::function<void(KivOverlay&)> gen;
    // The getter runs first and its outputs are compared only if it succeeded. False therefore
    // means either a refusal or different contents.
    std::function<bool(const KivOverlay&)> getMatches;
};

// Builds the table for the tests below. The lambdas capture p and q by value because they are
// called after this function has returned. A new kind must go in at the place that matches its
// code in KindCodesAreFixed.
std::vector<OverlayCase> overlayCases()
{
    const KivPoint p(12.5, 7.0);
    const KivPoint q(-3.0, 40.25);
    return {
        {KIV_OVERLAY_POINT, [=](KivOverlay& o) { o.GenPoint(p); },
         [=](const KivOverlay& o) {
             KivPoint a;
             return o.GetPoint(&a) && samePoint(a, p);
         }},
        {KIV_OVERLAY_ARROW_LINE, [=](KivOverlay& o) { o.GenArrowLine(p, q); },
         [=](const KivOverlay& o) {
             KivPoint a, b;
             return o.GetArrowLine(&a, &b) && samePoint(a, p) && samePoint(b, q);
         }},
        {KIV_OVERLAY_LINE, [=](KivOverlay& o) { o.GenLine(q, p); },
         [=](const KivOverlay& o) {
             KivPoint a, b;
             return o.GetLine(&a, &b) && samePoint(a, q) && samePoint(b, p);
         }},
        {KIV_OVERLAY_RECT1, [=](KivOverlay& o) { o.GenRect1(p, q); },
         [=](const KivOverlay& o) {
             // p has the larger x and q the larger y, so the corners must come back as given, not
             // sorted into upper left and lower right.
             KivPoint a, b;
             return o.GetRect1(&a, &b) && samePoint(a, p) && samePoint(b, q);
         }},
        {KIV_OVERLAY_CIRCLE, [=](KivOverlay& o) { o.GenCircle(p, 4.5); },
         [=](const KivOverlay& o) {
             KivPoint c;
             double r = 0;
             return o.GetCircle(&c, &r) && samePoint(c, p) && r == 4.5;
         }},
        {KIV_OVERLAY_ELLIPSE, [=](KivOverlay& o) { o.GenEllipse(p, 9.0, 2.0, 45.0); },
         [=](const KivOverlay& o) {
             KivPoint c;
             double a = 0, b = 0, t = 0;
             return o.GetEllipse(&c, &a, &b, &t) && samePoint(c, p) && a == 9.0 && b == 2.0 && t == 45.0;
         }},
        {KIV_OVERLAY_POLYGON, [](KivOverlay& o) { o.GenPolygon(fourPoints()); },
         [](const KivOverlay& o) {
             KivPointArray out;
             return o.GetPolygon(&out) && samePoints(out, fourPoints());
         }},
        {KIV_OVERLAY_POLYLINE, [](KivOverlay& o) { o.GenPolyLine(fourPoints()); },
         [](const KivOverlay& o) {
             KivPointArray out;
             return o.GetPolyLine(&out) && samePoints(out, fourPoints());
         }},
        {KIV_OVERLAY_RECT2, [=](KivOverlay& o) { o.GenRect2(p, 20.0, 5.0, -30.0); },
         [=](const KivOverlay& o) {
             KivPoint c;
             double w = 0, h = 0, t = 0;
             // The negative angle has to keep its sign; a value brought into 0 to 360 would come
             // back as 330.
             return o.GetRect2(&c, &w, &h, &t) && samePoint(c, p) && w == 20.0 && h == 5.0 && t == -30.0;
         }},
        {KIV_OVERLAY_TORUS, [=](KivOverlay& o) { o.GenTorus(p, 3.0, 6.0, 0.0, 350.0); },
         [=](const KivOverlay& o) {
             KivPoint c;
             double r1 = 0, r2 = 0, s = 0, w = 0;
             return o.GetTorus(&c, &r1, &r2, &s, &w) && samePoint(c, p) && r1 == 3.0 && r2 == 6.0 && s == 0.0
                    && w == 350.0;
         }},
        {KIV_OVERLAY_ARC, [=](KivOverlay& o) { o.GenArc(q, 11.0, 90.0, 180.0); },
         [=](const KivOverlay& o) {
             KivPoint c;
             double r = 0, s = 0, w = 0;
             return o.GetArc(&c, &r, &s, &w) && samePoint(c, q) && r == 11.0 && s == 90.0 && w == 180.0;
         }},
        {KIV_OVERLAY_IRREGULAR, [](KivOverlay& o) { o.GenIrregular(fourPoints()); },
         [](const KivOverlay& o) {
             KivPointArray out;
             return o.GetIrregular(&out) && samePoints(out, fourPoints());
         }},
        {KIV_OVERLAY_TEXT, [=](KivOverlay& o) { o.GenText(p, "Z = 1.25 mm", boldCourier()); },
         [=](const KivOverlay& o) {
             KivPoint at;
             KivVar text;
             KivFont font;
             // The strings are wrapped in std::string so that their contents are compared and not
             // their addresses.
             return o.GetText(&at, &text, &font) && samePoint(at, p) && text.ValType() == KIV_VAR_STRING
                    && std::string(text.S()) == "Z = 1.25 mm" && std::string(font.Name().S()) == "Courier"
                    && font.Size() == 21 && font.Bold() && font.StrikeOut() && !font.Italic();
         }},
        {KIV_OVERLAY_REGION,
         [](KivOverlay& o) {
             KivRegion region(5, 5);
             // One run in row 4, the last of 5 rows, covering columns 1 to 3.
             region.AppendRun(4, 1, 3);
             o.GenRegion(region);
         },
         [](const KivOverlay& o) {
             KivRegion out;
             return o.GetRegion(&out) && out.Width() == 5 && out.Length() == 1 && out[0].row == 4
                    && out[0].lastColumn == 3;
         }},
    };
}

} // namespace

TEST(KivOverlay, DefaultHoldsNothing)
{
    const KivOverlay overlay;
    EXPECT_EQ(overlay.OverlayType(), KIV_OVERLAY_NONE);
    for (const OverlayCase& c : overlayCases())
        EXPECT_FALSE(c.getMatches(overlay)) << "getter of kind " << c.type;
}

// Tries all 14 getters on each of the 14 kinds, 196 combinations, and expects an answer just where
// the kinds agree.
TEST(KivOverlay, EveryKindRoundTripsAndOnlyItsOwnGetterAnswers)
{
    const std::vector<OverlayCase> cases = overlayCases();
    for (const OverlayCase& made : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << made.type);
        KivOverlay overlay;
        made.gen(overlay);
        EXPECT_EQ(overlay.OverlayType(), made.type);
        for (const OverlayCase& asked : cases)
            EXPECT_EQ(asked.getMatches(overlay), asked.type == made.type) << "getter of kind " << asked.type;

        const KivOverlay copy = overlay;
        // The original is reset before the copy is read, so a copy that depended on it would fail.
        overlay = KivOverlay();
        EXPECT_TRUE(made.getMatches(copy));
    }
}

TEST(KivOverlay, KindCodesAreFixed)
{
    const std::vector<OverlayCase> cases = overlayCases();
    // Codes in table order, with gaps: 4 is followed by 6, and 16 by 19. Renumbering the
    // enumeration breaks this test.
    const int expected[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 14, 15, 16, 19};
    // Must stop the test on a mismatch, because the loop indexes expected by the size of cases.
    ASSERT_EQ(cases.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(static_cast<int>(cases[i].type), expected[i]);
}

TEST(KivOverlay, WrongGetterAndNullOutputs)
{
    KivOverlay overlay;
    overlay.GenText(KivPoint(1, 1), nullptr, KivFont());
    // Starts as a wide string, so the narrow type and empty text seen below can only come from the
    // getter. Null text is thus stored as an empty string.
    KivVar text(L"kept");
    EXPECT_FALSE(overlay.GetLine(nullptr, nullptr));
    ASSERT_TRUE(overlay.GetText(nullptr, &text, nullptr));
    EXPECT_EQ(text.ValType(), KIV_VAR_STRING);
    EXPECT_STREQ(text.S(), "");

    // Generating a polygon replaces the text, so GetText must now refuse and leave its outputs
    // alone.
    overlay.GenPolygon(fourPoints());
    KivPoint untouched(5, 5);
    EXPECT_FALSE(overlay.GetText(&untouched, &text, nullptr));
    EXPECT_TRUE(samePoint(untouched, KivPoint(5, 5)));
}

TEST(KivOverlayPath, AppendsOverlaysRectanglesAndAnnuli)
{
    KivOverlayPath path;
    EXPECT_EQ(path.Length(), 0);
    KivOverlay point;
    point.GenPoint(KivPoint(2, 3));
    path.Append(point);
    path.AddRect2(KivPoint(10, 10), 4, 2, 15);
    path.AddTorus(KivPoint(20, 5), 1, 3, 0.0, 350.0);
    // An overlay without a shape still takes a place, which brings the length to 4.
    path.Append(KivOverlay());
    ASSERT_EQ(path.Length(), 4);

    EXPECT_EQ(path[0].OverlayType(), KIV_OVERLAY_POINT);
    KivPoint centre;
    double w = 0, h = 0, angle = 0;
    ASSERT_TRUE(path[1].GetRect2(&centre, &w, &h, &angle));
    EXPECT_TRUE(samePoint(centre, KivPoint(10, 10)));
    EXPECT_EQ(w, 4.0);
    EXPECT_EQ(h, 2.0);
    EXPECT_EQ(angle, 15.0);
    // start begins at -1 because the stored value is 0; a getter that skipped it would otherwise
    // go unnoticed.
    double r1 = 0, r2 = 0, start = -1, sweep = 0;
    ASSERT_TRUE(path[2].GetTorus(&centre, &r1, &r2, &start, &sweep));
    EXPECT_EQ(r2, 3.0);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(sweep, 350.0);
    EXPECT_EQ(path[3].OverlayType(), KIV_OVERLAY_NONE);
    // Index 4 equals the length, the first position out of range.
    EXPECT_THROW(path[4], std::out_of_range);

    const KivOverlayPath copy = path;
    path.Clear();
    EXPECT_EQ(path.Length(), 0);
    EXPECT_EQ(copy.Length(), 4);
}
