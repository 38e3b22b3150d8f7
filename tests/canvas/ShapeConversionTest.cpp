/*
 * Checks that shape records survive conversion to two kinds of container, regions of interest and
 * overlays, and back. A table pairs each kind of record with the type codes expected in both
 * containers, a function that fills the record and one that checks what is read back; a single
 * loop runs the table. Further tests cover sources without a record form, wide text, and lists of
 * overlays. A failed conversion must leave its target reset, so targets are given a circle
 * beforehand to show up stale contents.
 */
#include "ImageWndShape.h"

#include "../platform/kivdata/SamePoints.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using kivtest::samePoint;
using kivtest::samePoints;

namespace {

// Unequal in both coordinates, with one negative value and fractions that binary floating point
// holds exactly, so swapped points or axes show.
const KivPoint A(3.5, -8.0);
const KivPoint B(100.25, 7.0);

// Builds the same three points at each call: the table writes one copy and the check compares with
// another.
KivPointArray somePoints()
{
    KivPointArray points;
    points.Append(A);
    points.Append(B);
    points.Append(KivPoint(0, 1));
    return points;
}

// Geometry shared by both container forms: the record after conversion
// must read back the values the container was generated with.
struct Form {
    const char* name;
    int roiType;     // -1: no region-of-interest form
    int overlayType; // -1: no overlay form
    ImageWndShape::ImageWndShapeType kind;
    std::function<void(ImageWndShape&)> write;
    // Null for the kinds without either form. The loop calls it only when a type code is 0 or
    // more, so a kind that gains a form needs a check too: calling an empty function throws.
    std::function<void(const ImageWndShape&)> check;
};

std::vector<Form> forms()
{
    // Kinds whose readers share a signature share a checker. The returned function keeps its own
    // copy of the member pointer, so it outlives this call. A failed ASSERT leaves only the
    // checker, not the loop that runs the table.
    auto checkPair = [](bool (ImageWndShape::*reader)(KivPoint*, KivPoint*) const) {
        return [reader](const ImageWndShape& s) {
            KivPoint p, q;
            ASSERT_TRUE((s.*reader)(&p, &q));
            EXPECT_TRUE(samePoint(p, A) && samePoint(q, B));
        };
    };
    // The expected 5, 6, 45 are fixed here, so the rect2, ellipse and arc entries have to write
    // just these; the distinct values reveal a swapped pair.
    auto checkThree = [](bool (ImageWndShape::*reader)(KivPoint*, double*, double*, double*) const) {
        return [reader](const ImageWndShape& s) {
            KivPoint p;
            double a = 0, b = 0, c = 0;
            ASSERT_TRUE((s.*reader)(&p, &a, &b, &c));
            EXPECT_TRUE(samePoint(p, A));
            EXPECT_EQ(std::vector<double>({a, b, c}), std::vector<double>({5, 6, 45}));
        };
    };
    auto checkPoints = [](bool (ImageWndShape::*reader)(KivPointArray*) const) {
        return [reader](const ImageWndShape& s) {
            KivPointArray pts;
            ASSERT_TRUE((s.*reader)(&pts));
            EXPECT_TRUE(samePoints(pts, somePoints()));
        };
    };
    return {
        {"point", KIV_ROI_POINT, KIV_OVERLAY_POINT, ImageWndShape::Point, [](ImageWndShape& s) { s.fromPoint(A); },
         [](const ImageWndShape& s) {
             KivPoint p;
             ASSERT_TRUE(s.toPoint(&p));
             EXPECT_TRUE(samePoint(p, A));
         }},
        {"rect1", KIV_ROI_RECT1, KIV_OVERLAY_RECT1, ImageWndShape::Rect1, [](ImageWndShape& s) { s.fromRect1(A, B); },
         checkPair(&ImageWndShape::toRect1)},
        {"circle", KIV_ROI_CIRCLE, KIV_OVERLAY_CIRCLE, ImageWndShape::Circle,
         [](ImageWndShape& s) { s.fromCircle(A, 9); },
         [](const ImageWndShape& s) {
             KivPoint p;
             double r = 0;
             ASSERT_TRUE(s.toCircle(&p, &r));
             EXPECT_EQ(r, 9);
         }},
        {"torus", KIV_ROI_TORUS, KIV_OVERLAY_TORUS, ImageWndShape::Torus,
         [](ImageWndShape& s) { s.fromTorus(A, 1, 2, 3, 4); },
         [](const ImageWndShape& s) {
             KivPoint p;
             double a, b, c, d;
             ASSERT_TRUE(s.toTorus(&p, &a, &b, &c, &d));
             EXPECT_EQ(std::vector<double>({a, b, c, d}), std::vector<double>({1, 2, 3, 4}));
         }},
        {"rect2", KIV_ROI_RECT2, KIV_OVERLAY_RECT2, ImageWndShape::Rect2,
         [](ImageWndShape& s) { s.fromRect2(A, 5, 6, 45); }, checkThree(&ImageWndShape::toRect2)},
        {"line", KIV_ROI_LINE, KIV_OVERLAY_LINE, ImageWndShape::Line, [](ImageWndShape& s) { s.fromLine(A, B); },
         checkPair(&ImageWndShape::toLine)},
        {"ellipse", KIV_ROI_ELLIPSE, KIV_OVERLAY_ELLIPSE, ImageWndShape::Ellipse,
         [](ImageWndShape& s) { s.fromEllipse(A, 5, 6, 45); }, checkThree(&ImageWndShape::toEllipse)},
        {"arc", KIV_ROI_ARC, KIV_OVERLAY_ARC, ImageWndShape::Arc, [](ImageWndShape& s) { s.fromArc(A, 5, 6, 45); },
         checkThree(&ImageWndShape::toArc)},
        {"polygon", KIV_ROI_POLYGON, KIV_OVERLAY_POLYGON, ImageWndShape::Polygon,
         [](ImageWndShape& s) { s.fromPolygon(somePoints()); }, checkPoints(&ImageWndShape::toPolygon)},
        {"irregular", KIV_ROI_IRREGULAR, KIV_OVERLAY_IRREGULAR, ImageWndShape::Irregular,
         [](ImageWndShape& s) { s.fromIrregular(somePoints()); }, checkPoints(&ImageWndShape::toIrregular)},
        {"polyline", -1, KIV_OVERLAY_POLYLINE, ImageWndShape::PolyLine,
         [](ImageWndShape& s) { s.fromPolyLine(somePoints()); }, checkPoints(&ImageWndShape::toPolyLine)},
        {"arrow", -1, KIV_OVERLAY_ARROW_LINE, ImageWndShape::Arrow, [](ImageWndShape& s) { s.fromArrow(A, B); },
         checkPair(&ImageWndShape::toArrow)},
        {"region", -1, KIV_OVERLAY_REGION, ImageWndShape::Region,
         [](ImageWndShape& s) {
             KivRegion region(8, 8);
             region.AppendRun(1, 2, 3);
             s.fromRegion(region);
         },
         [](const ImageWndShape& s) {
             KivRegion region;
             ASSERT_TRUE(s.toRegion(&region));
             ASSERT_EQ(region.Length(), 1);
             EXPECT_EQ(region[0].row, 1);
         }},
        {"text", -1, KIV_OVERLAY_TEXT, ImageWndShape::Text,
         [](ImageWndShape& s) { s.fromText(A, KivVar("label"), KivFont()); },
         [](const ImageWndShape& s) {
             KivPoint p;
             KivVar text;
             ASSERT_TRUE(s.toText(&p, &text, nullptr));
             EXPECT_STREQ(text.S(), "label");
         }},
        {"contours", -1, -1, ImageWndShape::Contours, [](ImageWndShape& s) { s.fromContours(KivContourArray()); },
         nullptr},
        {"rect2 matrix", -1, -1, ImageWndShape::Rect2Matrix,
         [](ImageWndShape& s) { s.fromRect2Matrix(somePoints(), 1, 2, 3, -1); }, nullptr},
        {"circle matrix", -1, -1, ImageWndShape::CircleMatrix,
         [](ImageWndShape& s) { s.fromCircleMatrix(somePoints(), 1, 2, -1); }, nullptr},
        {"any polygon", -1, -1, ImageWndShape::AnyPolygon,
         [](ImageWndShape& s) { s.fromAnyPolygon(somePoints(), QVector<int>{0, 0}); }, nullptr},
        {"image", -1, -1, ImageWndShape::Image, [](ImageWndShape& s) { s.fromImage(A, KivImage(2, 2, KIV_IMAGE_8U, 1)); },
         nullptr},
        {"rake rect1", -1, -1, ImageWndShape::RakeRect1, [](ImageWndShape& s) { s.fromRakeRect1(A, B, 1, 2); },
         nullptr},
        {"rake rect2", -1, -1, ImageWndShape::RakeRect2, [](ImageWndShape& s) { s.fromRakeRect2(A, 1, 2, 3, 4, 5); },
         nullptr},
        {"spoke torus", -1, -1, ImageWndShape::SpokeTorus,
         [](ImageWndShape& s) { s.fromSpokeTorus(A, 1, 2, 3, 4, 5, 6); }, nullptr},
    };
}

} // namespace

TEST(ShapeConversionTest, EveryKindThroughRoiAndOverlayAndBack)
{
    // A kind can convert to one container and not the other: polyline has -1 for the first, so it
    // takes the else branch there and the full round trip through the overlay.
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        ImageWndShape shape;
        form.write(shape);

        KivROI roi;
        // Radius 1 differs from the 9 in the table, so even for the circle entry, where the type
        // alone would match, the check tells new contents from old.
        roi.GenCircle(B, 1); // replaced in every case
        EXPECT_EQ(shape.toRoi(&roi), form.roiType >= 0);
        if (form.roiType >= 0) {
            EXPECT_EQ(roi.ROIType(), form.roiType);
            ImageWndShape back;
            back.fromRoi(roi);
            EXPECT_EQ(back.shapeType(), form.kind);
            form.check(back);
        } else {
            // A refused conversion must still wipe the circle: the type has to be that of a new
            // container.
            EXPECT_EQ(roi.ROIType(), KivROI().ROIType());
        }

        KivOverlay overlay;
        overlay.GenCircle(B, 1);
        EXPECT_EQ(shape.toOverlay(&overlay), form.overlayType >= 0);
        if (form.overlayType >= 0) {
            EXPECT_EQ(overlay.OverlayType(), form.overlayType);
            ImageWndShape back;
            back.fromOverlay(overlay);
            EXPECT_EQ(back.shapeType(), form.kind);
            form.check(back);
        } else {
            EXPECT_EQ(overlay.OverlayType(), KIV_OVERLAY_NONE);
        }
    }
}

TEST(ShapeConversionTest, UnconvertibleContainersLeaveAnEmptyRecord)
{
    KivROI wholeImage; // type 3: no record form
    KivROI region;
    region.GenRegion(KivRegion(4, 4));
    KivOverlay none;
    // The conversions run on a record with no living copy and on one whose copy is still held,
    // since emptying the one must not touch the other.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        ImageWndShape fresh;
        fresh.fromRoi(wholeImage);
        EXPECT_EQ(fresh.shapeType(), ImageWndShape::Empty);

        // A record that held a circle must not pass it off as converted.
        for (int which = 0; which < 3; ++which) {
            ImageWndShape shape;
            shape.fromCircle(A, 4);
            // The copy holds the same circle. In the unshared round it is overwritten with an
            // empty record, which leaves shape as the only holder.
            ImageWndShape holder(shape);
            if (!shared)
                holder = ImageWndShape();
            if (which == 0)
                shape.fromRoi(wholeImage);
            else if (which == 1)
                shape.fromRoi(region);
            else
                shape.fromOverlay(none);
            EXPECT_EQ(shape.shapeType(), ImageWndShape::Empty);
            // Asked for the wrong kind, the reader answers false; no outputs are needed for that.
            EXPECT_FALSE(shape.toCircle(nullptr, nullptr));
            if (shared) {
                EXPECT_EQ(holder.shapeType(), ImageWndShape::Circle);
            }
        }
    }
}

TEST(ShapeConversionTest, WideTextReachesTheOverlayAsUtf8)
{
    ImageWndShape shape;
    // Eight characters, four of them outside ASCII. In UTF-8 the two German letters take two bytes
    // each and the two Chinese ones three each, so 4 + 4 + 6 = 14 bytes come back.
    shape.fromText(A, KivVar(L"Gr\u00fc\u00dfe \u4f60\u597d"), KivFont());
    KivOverlay overlay;
    ASSERT_TRUE(shape.toOverlay(&overlay));
    ImageWndShape back;
    back.fromOverlay(overlay);
    KivVar text;
    ASSERT_TRUE(back.toText(nullptr, &text, nullptr));
    // Wide text went in, yet a plain byte string comes out: the way back does not restore the wide
    // type.
    EXPECT_EQ(text.ValType(), KIV_VAR_STRING);
    EXPECT_STREQ(text.S(), u8"Gr\u00fc\u00dfe \u4f60\u597d");
}

TEST(ShapeConversionTest, OverlayPathGivesOneRecordPerOverlayInOrder)
{
    KivOverlayPath path;
    KivOverlay point;
    point.GenPoint(A);
    KivOverlay unassigned; // type 0 converts to nothing
    KivOverlay circle;
    circle.GenCircle(B, 3);
    path.Append(point);
    path.Append(unassigned);
    path.Append(circle);
    const QList<ImageWndShape> shapes = ImageWndShape::KivOverlayPathToImageWndShapeList(path);
    // The unassigned overlay keeps its place as an empty record, so entry i of the list belongs to
    // overlay i of the path; dropping it would move the circle from 2 to 1.
    ASSERT_EQ(shapes.size(), 3);
    EXPECT_EQ(shapes[0].shapeType(), ImageWndShape::Point);
    EXPECT_EQ(shapes[1].shapeType(), ImageWndShape::Empty);
    EXPECT_EQ(shapes[2].shapeType(), ImageWndShape::Circle);
    EXPECT_TRUE(ImageWndShape::KivOverlayPathToImageWndShapeList(KivOverlayPath()).isEmpty());
}
