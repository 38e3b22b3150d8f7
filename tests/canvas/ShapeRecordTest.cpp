/*
 * Checks that a shape record gives back the geometry written into it and that readers of other
 * kinds refuse it. A table pairs a writer with a reading check for each kind, and a probe runs the
 * readers over one record and lists the kinds that accept it. The round-trip test applies both to
 * fresh, copied and rewritten records. The other tests cover independence of copies, repeated
 * writes, contour input, the element count of matrix records and copying from several threads. A
 * record has to be written before a reader can accept it, and the latest write decides which one
 * does.
 */
#include "ImageWndShape.h"

#include "../platform/kivdata/SamePoints.h"

#include <gtest/gtest.h>

#include <QThread>

#include <functional>
#include <memory>
#include <vector>

using kivtest::samePoint;
using kivtest::samePoints;

namespace {

// Point i is (offset + 1.5 i, offset - 2.25 i), so three points are (0, 0), (1.5, -2.25) and (3,
// -4.5). The steps are exact in binary, which lets results be compared without a tolerance. A
// count of 0 gives an empty array.
KivPointArray makePoints(int n, double offset = 0.0)
{
    KivPointArray points;
    for (int i = 0; i < n; ++i)
        points.Append(KivPoint(offset + i * 1.5, offset - i * 2.25));
    return points;
}

// Calls every reader with sentinel outputs; returns the kinds whose reader
// answered true and checks that a refusing reader wrote nothing.
std::vector<int> acceptingReaders(ImageWndShape& shape)
{
    // Filled in ascending order of kind, so a record with one valid reader must give exactly a
    // one-element list.
    std::vector<int> accepted;
    const KivPoint sentinel(-777.0, -777.0);
    const double ds = -555.0;
    const int is = -333;
    auto untouchedPoint = [&](const KivPoint& p) { EXPECT_TRUE(samePoint(p, sentinel)); };
    // The lambda passed as untouched holds the outputs by reference and runs after the reader has
    // returned, so it sees what the reader left in them, not the values from before the call.
    auto check = [&](int kind, bool ok, const std::function<void()>& untouched) {
        if (ok)
            accepted.push_back(kind);
        else
            untouched();
    };
    {
        KivPoint p = sentinel;
        check(0, shape.toPoint(&p), [&] { untouchedPoint(p); });
    }
    {
        KivPoint p = sentinel, q = sentinel;
        check(1, shape.toRect1(&p, &q), [&] { untouchedPoint(p); untouchedPoint(q); });
    }
    {
        KivPoint p = sentinel;
        double a = ds;
        check(2, shape.toCircle(&p, &a), [&] { untouchedPoint(p); EXPECT_EQ(a, ds); });
    }
    {
        KivPoint p = sentinel;
        double a = ds, b = ds, c = ds, d = ds;
        // The four outputs are checked through their sum, which is -2220 while each still holds
        // -555.
        check(3, shape.toTorus(&p, &a, &b, &c, &d), [&] { untouchedPoint(p); EXPECT_EQ(a + b + c + d, 4 * ds); });
    }
    {
        KivPoint p = sentinel;
        double a = ds, b = ds, c = ds;
        check(4, shape.toRect2(&p, &a, &b, &c), [&] { untouchedPoint(p); EXPECT_EQ(a + b + c, 3 * ds); });
    }
    {
        KivPoint p = sentinel, q = sentinel;
        check(5, shape.toLine(&p, &q), [&] { untouchedPoint(p); untouchedPoint(q); });
    }
    {
        KivPoint p = sentinel;
        double a = ds, b = ds, c = ds;
        check(6, shape.toEllipse(&p, &a, &b, &c), [&] { untouchedPoint(p); EXPECT_EQ(a + b + c, 3 * ds); });
    }
    {
        KivPoint p = sentinel;
        double a = ds, b = ds, c = ds;
        check(7, shape.toArc(&p, &a, &b, &c), [&] { untouchedPoint(p); EXPECT_EQ(a + b + c, 3 * ds); });
    }
    {
        // The array starts with one point at (-9, -9), so a reader that clears it or appends to it
        // before refusing is noticed.
        KivPointArray pts = makePoints(1, -9);
        check(8, shape.toPolygon(&pts), [&] { EXPECT_TRUE(samePoints(pts, makePoints(1, -9))); });
    }
    {
        KivPointArray pts = makePoints(1, -9);
        check(9, shape.toIrregular(&pts), [&] { EXPECT_TRUE(samePoints(pts, makePoints(1, -9))); });
    }
    {
        // A region of width 3 serves as the sentinel; a reader that replaced it before refusing
        // would normally change the width.
        KivRegion region(3, 3);
        check(10, shape.toRegion(&region), [&] { EXPECT_EQ(region.Width(), 3); });
    }
    {
        KivPoint p = sentinel;
        KivVar text("keep");
        KivFont font;
        check(11, shape.toText(&p, &text, &font), [&] { untouchedPoint(p); EXPECT_STREQ(text.S(), "keep"); });
    }
    {
        KivPoint p = sentinel, q = sentinel;
        check(12, shape.toArrow(&p, &q), [&] { untouchedPoint(p); untouchedPoint(q); });
    }
    {
        KivContourArray contours;
        // One empty contour is the sentinel here, since an empty array could not show that a
        // refusing reader had cleared it.
        contours.Append(KivContour());
        check(13, shape.toContours(&contours), [&] { EXPECT_EQ(contours.Length(), 1); });
    }
    {
        // The path starts empty because the matrix readers append to it: a length of 0 afterwards
        // means that no element was added before the refusal.
        KivOverlayPath path;
        KivPointArray pts = makePoints(1, -9);
        double a = ds, b = ds, c = ds;
        int n = is;
        check(14, shape.toRect2Matrix(&path, &pts, &a, &b, &c, &n), [&] {
            EXPECT_EQ(path.Length(), 0);
            EXPECT_EQ(n, is);
            EXPECT_EQ(a + b + c, 3 * ds);
        });
    }
    {
        KivOverlayPath path;
        KivPointArray pts = makePoints(1, -9);
        double a = ds, b = ds;
        int n = is;
        check(15, shape.toCircleMatrix(&path, &pts, &a, &b, &n), [&] {
            EXPECT_EQ(path.Length(), 0);
            EXPECT_EQ(n, is);
        });
    }
    {
        KivPointArray pts = makePoints(1, -9);
        check(16, shape.toPolyLine(&pts), [&] { EXPECT_TRUE(samePoints(pts, makePoints(1, -9))); });
    }
    {
        KivPointArray pts = makePoints(1, -9);
        QVector<int> flags{7};
        check(17, shape.toAnyPolygon(&pts, &flags), [&] { EXPECT_EQ(flags, QVector<int>{7}); });
    }
    {
        // The numbers are the record's own type values, which is why they step from 17 to 20 here.
        KivPoint p = sentinel;
        KivImage image;
        check(20, shape.toImage(&p, &image), [&] { untouchedPoint(p); EXPECT_EQ(image.Width(), 0); });
    }
    {
        KivPoint p = sentinel, q = sentinel;
        int r1 = is, r2 = is;
        check(21, shape.toRakeRect1(&p, &q, &r1, &r2), [&] { untouchedPoint(p); EXPECT_EQ(r1 + r2, 2 * is); });
    }
    {
        KivPoint p = sentinel;
        double a = ds, b = ds, c = ds;
        int r1 = is, r2 = is;
        check(22, shape.toRakeRect2(&p, &a, &b, &c, &r1, &r2), [&] { untouchedPoint(p); EXPECT_EQ(r1, is); });
    }
    {
        KivPoint p = sentinel;
        double a = ds, b = ds, c = ds, d = ds;
        int s1 = is, s2 = is;
        check(23, shape.toSpokeTorus(&p, &a, &b, &c, &d, &s1, &s2), [&] { untouchedPoint(p); EXPECT_EQ(s2, is); });
    }
    return accepted;
}

// One row of the round-trip table. The kind must equal the record's type value, as it is compared
// both with shapeType() and with the probe's answer. An ASSERT inside a lambda returns from that
// lambda only, so the test goes on with its next step after such a failure.
struct RoundTrip {
    int kind;
    std::function<void(ImageWndShape&)> write;
    std::function<void(ImageWndShape&)> read; // checks the written geometry
};

// Fractions, a negative coordinate and a large one, all exactly representable as doubles, so
// reading them back can be held to equality.
const KivPoint P(12.5, -3.25);
const KivPoint Q(-40.0, 1e6);

std::vector<RoundTrip> roundTrips()
{
    return {
        {0, [](ImageWndShape& s) { s.fromPoint(P); },
         [](ImageWndShape& s) {
             KivPoint p;
             ASSERT_TRUE(s.toPoint(&p));
             EXPECT_TRUE(samePoint(p, P));
         }},
        {1, [](ImageWndShape& s) { s.fromRect1(P, Q); },
         [](ImageWndShape& s) {
             KivPoint p, q;
             ASSERT_TRUE(s.toRect1(&p, &q));
             EXPECT_TRUE(samePoint(p, P) && samePoint(q, Q));
         }},
        {2, [](ImageWndShape& s) { s.fromCircle(P, 7.5); },
         [](ImageWndShape& s) {
             KivPoint p;
             double r = 0;
             ASSERT_TRUE(s.toCircle(&p, &r));
             EXPECT_TRUE(samePoint(p, P));
             EXPECT_EQ(r, 7.5);
         }},
        {3, [](ImageWndShape& s) { s.fromTorus(P, 10, 20, 30, -40); },
         [](ImageWndShape& s) {
             KivPoint p;
             double a, b, c, d;
             ASSERT_TRUE(s.toTorus(&p, &a, &b, &c, &d));
             EXPECT_TRUE(samePoint(p, P));
             // The four values differ from each other, so two outputs swapped by the reader or the
             // writer would fail the comparison.
             EXPECT_EQ(std::vector<double>({a, b, c, d}), std::vector<double>({10, 20, 30, -40}));
         }},
        {4, [](ImageWndShape& s) { s.fromRect2(P, 4, 5, 33.5); },
         [](ImageWndShape& s) {
             KivPoint p;
             double a, b, c;
             ASSERT_TRUE(s.toRect2(&p, &a, &b, &c));
             EXPECT_EQ(std::vector<double>({p.x, a, b, c}), std::vector<double>({P.x, 4, 5, 33.5}));
         }},
        {5, [](ImageWndShape& s) { s.fromLine(P, Q); },
         [](ImageWndShape& s) {
             KivPoint p, q;
             ASSERT_TRUE(s.toLine(&p, &q));
             EXPECT_TRUE(samePoint(p, P) && samePoint(q, Q));
         }},
        {6, [](ImageWndShape& s) { s.fromEllipse(P, 9, 3, -15); },
         [](ImageWndShape& s) {
             KivPoint p;
             double a, b, c;
             ASSERT_TRUE(s.toEllipse(&p, &a, &b, &c));
             EXPECT_EQ(std::vector<double>({p.y, a, b, c}), std::vector<double>({P.y, 9, 3, -15}));
         }},
        {7, [](ImageWndShape& s) { s.fromArc(P, 11, 90, 270); },
         [](ImageWndShape& s) {
             KivPoint p;
             double a, b, c;
             ASSERT_TRUE(s.toArc(&p, &a, &b, &c));
             EXPECT_EQ(std::vector<double>({a, b, c}), std::vector<double>({11, 90, 270}));
         }},
        {8, [](ImageWndShape& s) { s.fromPolygon(makePoints(5)); },
         [](ImageWndShape& s) {
             KivPointArray pts;
             ASSERT_TRUE(s.toPolygon(&pts));
             EXPECT_TRUE(samePoints(pts, makePoints(5)));
         }},
        {9, [](ImageWndShape& s) { s.fromIrregular(makePoints(7)); },
         [](ImageWndShape& s) {
             KivPointArray pts;
             ASSERT_TRUE(s.toIrregular(&pts));
             EXPECT_TRUE(samePoints(pts, makePoints(7)));
         }},
        {10,
         [](ImageWndShape& s) {
             KivRegion region(20, 10);
             // The third argument comes back as the run's lastColumn, which the reader below
             // expects to be 9.
             region.AppendRun(2, 3, 9);
             s.fromRegion(region);
         },
         [](ImageWndShape& s) {
             KivRegion region;
             ASSERT_TRUE(s.toRegion(&region));
             ASSERT_EQ(region.Length(), 1);
             EXPECT_EQ(region.Width(), 20);
             EXPECT_EQ(region[0].lastColumn, 9);
         }},
        {11,
         [](ImageWndShape& s) {
             KivFont font;
             font.SetSize(31);
             s.fromText(P, KivVar(L"wide \u00e9"), font);
         },
         [](ImageWndShape& s) {
             KivPoint p;
             KivVar text;
             KivFont font;
             ASSERT_TRUE(s.toText(&p, &text, &font));
             // The text must stay wide inside the record, while S() hands it out as UTF-8, where
             // the accented letter takes two bytes.
             EXPECT_EQ(text.ValType(), KIV_VAR_WSTRING);
             EXPECT_STREQ(text.S(), u8"wide \u00e9");
             EXPECT_EQ(font.Size(), 31);
         }},
        {12, [](ImageWndShape& s) { s.fromArrow(Q, P); },
         [](ImageWndShape& s) {
             // The arrow is written from Q to P, the reverse of the line above, so its ends must
             // come back in the order given and not sorted.
             KivPoint p, q;
             ASSERT_TRUE(s.toArrow(&p, &q));
             EXPECT_TRUE(samePoint(p, Q) && samePoint(q, P));
         }},
        {13,
         [](ImageWndShape& s) {
             KivContourArray contours;
             KivContour contour;
             contour.FromPointArray(makePoints(3));
             contours.Append(contour);
             // The same contour goes in twice and the reader looks at the second one, so keeping
             // only the first would be noticed.
             contours.Append(contour);
             s.fromContours(contours);
         },
         [](ImageWndShape& s) {
             KivContourArray contours;
             ASSERT_TRUE(s.toContours(&contours));
             ASSERT_EQ(contours.Length(), 2);
             KivPointArray pts;
             contours[1].ToPointArray(&pts);
             EXPECT_TRUE(samePoints(pts, makePoints(3)));
         }},
        {14, [](ImageWndShape& s) { s.fromRect2Matrix(makePoints(4), 6, 7, 8, 3); },
         [](ImageWndShape& s) {
             KivOverlayPath path;
             KivPointArray pts;
             double a, b, c;
             int n;
             ASSERT_TRUE(s.toRect2Matrix(&path, &pts, &a, &b, &c, &n));
             EXPECT_TRUE(samePoints(pts, makePoints(4)));
             // The integer count is widened to double so that it can be compared in one vector
             // with the sizes. The path filled by this call is left to the test of matrix counts.
             EXPECT_EQ(std::vector<double>({a, b, c, double(n)}), std::vector<double>({6, 7, 8, 3}));
         }},
        {15, [](ImageWndShape& s) { s.fromCircleMatrix(makePoints(4), 6, 7, 2); },
         [](ImageWndShape& s) {
             KivOverlayPath path;
             KivPointArray pts;
             double a, b;
             int n;
             ASSERT_TRUE(s.toCircleMatrix(&path, &pts, &a, &b, &n));
             EXPECT_TRUE(samePoints(pts, makePoints(4)));
             EXPECT_EQ(std::vector<double>({a, b, double(n)}), std::vector<double>({6, 7, 2}));
         }},
        {16, [](ImageWndShape& s) { s.fromPolyLine(makePoints(2)); },
         [](ImageWndShape& s) {
             KivPointArray pts;
             ASSERT_TRUE(s.toPolyLine(&pts));
             EXPECT_TRUE(samePoints(pts, makePoints(2)));
         }},
        {17, [](ImageWndShape& s) { s.fromAnyPolygon(makePoints(4), QVector<int>{0, 1}); },
         [](ImageWndShape& s) {
             KivPointArray pts;
             QVector<int> flags;
             ASSERT_TRUE(s.toAnyPolygon(&pts, &flags));
             EXPECT_TRUE(samePoints(pts, makePoints(4)));
             // Two flags go with four points: the two lists keep their own lengths.
             EXPECT_EQ(flags, (QVector<int>{0, 1}));
         }},
        {20,
         [](ImageWndShape& s) {
             KivImage image(5, 3, KIV_IMAGE_16U, 1);
             // Row 2, column 4 is the last pixel of an image 5 wide and 3 high, and 4242 does not
             // fit in 8 bits, so both the full extent and the 16-bit depth must survive.
             image.Mat().at<unsigned short>(2, 4) = 4242;
             s.fromImage(P, image);
         },
         [](ImageWndShape& s) {
             KivPoint p;
             KivImage image;
             ASSERT_TRUE(s.toImage(&p, &image));
             ASSERT_EQ(image.Width(), 5);
             EXPECT_EQ(image.Mat().at<unsigned short>(2, 4), 4242);
         }},
        {21, [](ImageWndShape& s) { s.fromRakeRect1(P, Q, 4, 9); },
         [](ImageWndShape& s) {
             KivPoint p, q;
             int r1, r2;
             ASSERT_TRUE(s.toRakeRect1(&p, &q, &r1, &r2));
             EXPECT_TRUE(samePoint(q, Q));
             // Packs both values into one number: 4 * 100 + 9 = 409, whereas swapped values would
             // give 904.
             EXPECT_EQ(r1 * 100 + r2, 409);
         }},
        {22, [](ImageWndShape& s) { s.fromRakeRect2(P, 1, 2, 3, -5, 6); },
         [](ImageWndShape& s) {
             KivPoint p;
             double a, b, c;
             int r1, r2;
             ASSERT_TRUE(s.toRakeRect2(&p, &a, &b, &c, &r1, &r2));
             EXPECT_EQ(std::vector<double>({a, b, c, double(r1), double(r2)}),
                       std::vector<double>({1, 2, 3, -5, 6}));
         }},
        {23, [](ImageWndShape& s) { s.fromSpokeTorus(P, 1, 2, 3, 4, 5, 6); },
         [](ImageWndShape& s) {
             KivPoint p;
             double a, b, c, d;
             int s1, s2;
             ASSERT_TRUE(s.toSpokeTorus(&p, &a, &b, &c, &d, &s1, &s2));
             EXPECT_EQ(std::vector<double>({a, b, c, d, double(s1), double(s2)}),
                       std::vector<double>({1, 2, 3, 4, 5, 6}));
         }},
    };
}

} // namespace

TEST(ShapeRecordTest, DefaultRecordIsEmptyAndEveryReaderRefuses)
{
    ImageWndShape shape;
    EXPECT_EQ(shape.shapeType(), ImageWndShape::Empty);
    // The probe also checks here that the refusing readers leave their outputs alone.
    EXPECT_TRUE(acceptingReaders(shape).empty());
}

TEST(ShapeRecordTest, EveryKindRoundTripsAndOnlyItsOwnReaderAccepts)
{
    for (const RoundTrip& trip : roundTrips()) {
        SCOPED_TRACE(trip.kind);
        ImageWndShape shape;
        trip.write(shape);
        EXPECT_EQ(static_cast<int>(shape.shapeType()), trip.kind);
        trip.read(shape);
        EXPECT_EQ(acceptingReaders(shape), std::vector<int>{trip.kind});
        // A copy reads the same; rewriting an unshared record in place with
        // another kind leaves only that kind readable.
        ImageWndShape copy(shape);
        // Read once before the rewrites, so that a failure of the same check after them points at
        // the rewriting and not at the copying.
        trip.read(copy);
        // Each kind is written over the one before it without a fresh record in between, so
        // anything left from the previous kind could disturb the reader that follows.
        for (const RoundTrip& other : roundTrips()) {
            other.write(shape);
            other.read(shape);
        }
        // The rewrites went to shape only, so the copy must still hold the kind it was made from.
        trip.read(copy);
    }
}

TEST(ShapeRecordTest, WritingACopyLeavesTheOriginalAlone)
{
    ImageWndShape a;
    a.fromCircle(KivPoint(1, 2), 3);
    ImageWndShape b;
    // Assigns to a record that already exists, which takes a different path from the copy
    // constructor used in the round-trip test.
    b = a;
    b.fromPoint(KivPoint(9, 9));
    EXPECT_EQ(a.shapeType(), ImageWndShape::Circle);
    KivPoint centre;
    double radius = 0;
    ASSERT_TRUE(a.toCircle(&centre, &radius));
    EXPECT_TRUE(samePoint(centre, KivPoint(1, 2)));
    EXPECT_EQ(radius, 3);
    // The writer started a fresh record: nothing of the circle came along.
    EXPECT_EQ(acceptingReaders(b), std::vector<int>{0});
    double leaked = -1;
    // The record is a point now, so the circle reader must refuse and leave the radius at -1.
    EXPECT_FALSE(b.toCircle(nullptr, &leaked));
    EXPECT_EQ(leaked, -1);

    // The reference makes the next line a self-assignment. An operator that let go of its content
    // before taking it from the source would lose the circle here.
    ImageWndShape& self = a;
    a = self;
    EXPECT_TRUE(a.toCircle(&centre, &radius));
}

TEST(ShapeRecordTest, RakeWrittenTwiceReadsTheSecondPair)
{
    ImageWndShape shape;
    shape.fromRakeRect1(KivPoint(0, 0), KivPoint(1, 1), 1, 2);
    // The second write has the same kind as the first, so its values must replace the old ones. If
    // they were added behind them, the reader could still find 1 and 2.
    shape.fromRakeRect1(KivPoint(0, 0), KivPoint(1, 1), 3, 4);
    int r1 = 0, r2 = 0;
    // Outputs the caller does not need may be null; the reader still accepts the record and fills
    // the other two.
    ASSERT_TRUE(shape.toRakeRect1(nullptr, nullptr, &r1, &r2));
    EXPECT_EQ(r1, 3);
    EXPECT_EQ(r2, 4);
}

TEST(ShapeRecordTest, IrregularFromContourReadsAsPointsAndContour)
{
    KivContour contour;
    contour.FromPointArray(makePoints(6));
    ImageWndShape shape;
    // Writing from a contour must give the same kind of record as writing from points: both
    // readers below accept it and return the same six points.
    shape.fromIrregular(contour);
    EXPECT_EQ(shape.shapeType(), ImageWndShape::Irregular);
    KivPointArray pts;
    ASSERT_TRUE(shape.toIrregular(&pts));
    EXPECT_TRUE(samePoints(pts, makePoints(6)));
    KivContour back;
    ASSERT_TRUE(shape.toIrregular(&back));
    KivPointArray backPts;
    back.ToPointArray(&backPts);
    EXPECT_TRUE(samePoints(backPts, makePoints(6)));
}

TEST(ShapeRecordTest, MatrixCountsSelectHowManyElementsReachThePath)
{
    struct Case {
        bool circles;
        int centres;
        int count;
        // Elements added by the reader, not counting the one already in the path.
        int expectedElements;
    };
    // -1 means every element for both kinds, any other negative count
    // none, as the drawn records read it; a count above the centres is
    // capped by them.
    const Case cases[] = {{false, 5, 2, 2}, {false, 5, -1, 5}, {false, 3, 9, 3}, {false, 4, 0, 0},
                          {false, 4, -2, 0}, {false, 4, -100, 0},
                          {true, 3, -1, 3}, {true, 3, 2, 2},   {true, 2, 7, 2},  {true, 0, -1, 0},
                          {true, 3, -2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.circles << " " << c.centres << " " << c.count);
        ImageWndShape shape;
        KivOverlayPath path;
        path.AddRect2(KivPoint(), 1, 1, 0); // appended to, never cleared
        KivPointArray centres;
        int count = 0;
        if (c.circles) {
            shape.fromCircleMatrix(makePoints(c.centres), 4, 8, c.count);
            ASSERT_TRUE(shape.toCircleMatrix(&path, &centres, nullptr, nullptr, &count));
        } else {
            shape.fromRect2Matrix(makePoints(c.centres), 4, 8, 30, c.count);
            ASSERT_TRUE(shape.toRect2Matrix(&path, &centres, nullptr, nullptr, nullptr, &count));
        }
        // The count comes back as it was written, without the cap: 9 for three centres still reads
        // as 9, although only three elements reach the path.
        EXPECT_EQ(count, c.count);
        // The centres are returned in full, whatever the count selects for the path.
        EXPECT_EQ(centres.Length(), c.centres);
        // The leading 1 is the rectangle put in beforehand. With five centres and a count of 2 the
        // length is 3; with a count of -1 it is 6.
        ASSERT_EQ(path.Length(), 1 + c.expectedElements);
        for (int i = 1; i < path.Length(); ++i) {
            KivPoint centre;
            double r1 = 0, r2 = 0, start = -1, sweep = 0, w = 0, h = 0, angle = 0;
            if (c.circles) {
                // A circle element arrives in the path as a torus, with the two sizes given to the
                // writer as its radii.
                ASSERT_TRUE(path[i].GetTorus(&centre, &r1, &r2, &start, &sweep));
                EXPECT_EQ(r1, 4);
                EXPECT_EQ(r2, 8);
                EXPECT_EQ(start, 0.0);
                EXPECT_EQ(sweep, 360.0); // a full ring
            } else {
                ASSERT_TRUE(path[i].GetRect2(&centre, &w, &h, &angle));
                EXPECT_EQ(angle, 30);
            }
            // Element i belongs to centre i - 1 because of the rectangle at index 0. Elements keep
            // the order of the centres, so a count of 2 takes the first two.
            EXPECT_TRUE(samePoint(centre, makePoints(c.centres)[i - 1]));
        }
    }
}

TEST(ShapeRecordTest, CopiesSharedAcrossThreadsReleaseTheRecordOnce)
{
    ImageWndShape origin;
    origin.fromPolygon(makePoints(50));
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing by value gives each thread function its own copy of the record, so the threads
        // never touch the origin object itself, only content it may share with their copies.
        threads.emplace_back(QThread::create([origin] {
            for (int i = 0; i < 2000; ++i) {
                // Each pass creates two more holders of the same content and drops them at its
                // end, 8000 times over the four threads. A reference count that was not atomic
                // could go wrong here.
                ImageWndShape copy(origin);
                ImageWndShape other;
                other = copy;
                // On 20 of the 2000 passes one holder is rewritten while others still hold the
                // polygon, so the write must give it content of its own.
                if (i % 100 == 0)
                    other.fromPoint(KivPoint(i, i));
            }
        }));
        threads.back()->start();
    }
    // Waiting has to come before the vector goes out of scope, because destroying a QThread that
    // is still running aborts the program.
    for (auto& thread : threads)
        thread->wait();
    KivPointArray pts;
    // Had the content been released once too often, the origin would now be reading freed memory;
    // all 50 points must still be there.
    ASSERT_TRUE(origin.toPolygon(&pts));
    EXPECT_EQ(pts.Length(), 50);
}
