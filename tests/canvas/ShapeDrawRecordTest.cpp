#include "ShapeTestScene.h"

#include "ImageWndShape.h"
#include "OverlayDrawRecord.h"
#include "OverlayShapePainter.h"
#include "ShapeDrawRecord.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

// Drawn-only records of the image and overlay layers: the paths they build
// once from a shape record.

namespace {

ImageWndShape torusRecord(double inner, double outer, double start, double sweep)
{
    ImageWndShape record;
    record.fromTorus(KivPoint(100, 100), inner, outer, start, sweep);
    return record;
}

ImageWndShape arrowRecord(QPointF from, QPointF to)
{
    ImageWndShape record;
    record.fromArrow(KivPoint(from.x(), from.y()), KivPoint(to.x(), to.y()));
    return record;
}

ImageWndShape textRecord(const char* text)
{
    ImageWndShape record;
    record.fromText(KivPoint(10, 20), KivVar(text), KivFont());
    return record;
}

QPointF elementAt(const QPainterPath& path, int i)
{
    const QPainterPath::Element e = path.elementAt(i);
    return QPointF(e.x, e.y);
}

int subpaths(const QPainterPath& path)
{
    int n = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        n += path.elementAt(i).isMoveTo() ? 1 : 0;
    return n;
}

void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-4)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

bool colourNear(const QImage& picture, QPointF p, QRgb colour)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q = p.toPoint() + QPoint(dx, dy);
            if (picture.rect().contains(q) && picture.pixel(q) == colour)
                return true;
        }
    }
    return false;
}

} // namespace

// A sweep above 360 is drawn as a full ring and an inner radius of 0 or
// less as a vanishing one.
TEST(ShapeDrawRecordTest, TorusSweepAndInnerRadiusAreClamped)
{
    ShapeTestScene scene;
    const ShapeDrawRecord clamped(torusRecord(0, 40, 30, 400), &scene);
    ASSERT_TRUE(clamped.isValid());
    EXPECT_EQ(clamped.path(), ShapeDrawRecord(torusRecord(1e-8, 40, 30, 360), &scene).path());
    EXPECT_EQ(ShapeDrawRecord(torusRecord(-5, 40, 30, 360), &scene).path(), clamped.path());
    const QRectF bounds = clamped.path().boundingRect();
    EXPECT_NEAR(bounds.left(), 60, 0.05);
    EXPECT_NEAR(bounds.top(), 60, 0.05);
    EXPECT_NEAR(bounds.width(), 80, 0.1);
}

// An arc's rectangle is its square rounded to whole numbers; its path
// keeps the exact square.
TEST(ShapeDrawRecordTest, ArcRectangleIsRoundedWhileItsPathIsExact)
{
    ShapeTestScene scene;
    ImageWndShape arc;
    arc.fromArc(KivPoint(10.4, 20.6), 5.3, 0, 360);
    const ShapeDrawRecord record(arc, &scene);
    EXPECT_EQ(record.rect(), QRectF(5, 15, 11, 11));
    const QRectF bounds = record.path().boundingRect();
    EXPECT_NEAR(bounds.left(), 5.1, 1e-3);
    EXPECT_NEAR(bounds.top(), 15.3, 1e-3);
    EXPECT_NEAR(bounds.width(), 10.6, 1e-3);
    EXPECT_NEAR(bounds.height(), 10.6, 1e-3);
}

// A text's rectangle starts 5 units right of and below its anchor and is at
// least as large as the text (one line height more than its lines), the
// view and the scene.
TEST(ShapeDrawRecordTest, TextRectangleCoversTextViewAndScene)
{
    ShapeTestScene scene;
    const ShapeDrawRecord small(textRecord("ab\ncd"), &scene);
    EXPECT_EQ(small.rect(), QRectF(15, 25, 640, 480));

    scene.setFont(QFont(QStringLiteral("Arial"), 300));
    const ShapeDrawRecord one(textRecord("ab"), &scene);
    const ShapeDrawRecord two(textRecord("ab\ncd"), &scene);
    const QFontMetrics metrics(two.font());
    ASSERT_GT(metrics.height() * 2, 480);
    EXPECT_EQ(one.rect().topLeft(), QPointF(15, 25));
    EXPECT_DOUBLE_EQ(one.rect().height(), 2.0 * metrics.height());
    EXPECT_DOUBLE_EQ(two.rect().height(), 3.0 * metrics.height());
    EXPECT_EQ(two.text(), QStringLiteral("ab\ncd"));
    const QString wide = QString(40, QLatin1Char('W'));
    const ShapeDrawRecord wideText(textRecord(wide.toUtf8().constData()), &scene);
    EXPECT_DOUBLE_EQ(wideText.rect().width(), metrics.horizontalAdvance(wide + QLatin1Char(' ')));
}

// -1 draws every centre of a matrix; a smaller count that many; any other
// negative count none.
TEST(ShapeDrawRecordTest, MatrixCountsSelectTheDrawnElements)
{
    ShapeTestScene scene;
    KivPointArray centres;
    for (int i = 0; i < 3; ++i)
        centres.Append(KivPoint(50 + 40 * i, 60));
    struct Case {
        int count;
        int elements;
    };
    for (const Case& c : {Case{-1, 3}, Case{2, 2}, Case{0, 0}, Case{-2, 0}, Case{9, 3}}) {
        SCOPED_TRACE(c.count);
        ImageWndShape rects;
        rects.fromRect2Matrix(centres, 20, 10, 30, c.count);
        // Each rectangle is one closed outline and a cross of two strokes.
        EXPECT_EQ(subpaths(ShapeDrawRecord(rects, &scene).path()), 3 * c.elements);
        ImageWndShape rings;
        rings.fromCircleMatrix(centres, 5, 10, c.count);
        // Each element is two circles and a cross.
        EXPECT_EQ(subpaths(ShapeDrawRecord(rings, &scene).path()), 4 * c.elements);
    }
}

// The head is two barbs of the scene's arrow size at 30 degrees to the
// shaft, drawn P, tip, Q, whichever way the arrow points.
TEST(ShapeDrawRecordTest, ArrowHeadBarbsFollowTheShaft)
{
    ShapeTestScene scene;
    scene.setArrowSize(12);
    const double along = 12 * std::cos(M_PI / 6);
    const double across = 12 * std::sin(M_PI / 6);
    struct Case {
        QPointF from, to, p, q;
    };
    const Case cases[] = {
        {{10, 10}, {110, 10}, {110 - along, 10 - across}, {110 - along, 10 + across}},
        {{10, 110}, {10, 10}, {10 - across, 10 + along}, {10 + across, 10 + along}},
    };
    for (const Case& c : cases) {
        const QPainterPath path = ShapeDrawRecord(arrowRecord(c.from, c.to), &scene).path();
        ASSERT_EQ(path.elementCount(), 5);
        expectNear(elementAt(path, 0), c.from);
        expectNear(elementAt(path, 1), c.to);
        EXPECT_TRUE(path.elementAt(2).isMoveTo());
        expectNear(elementAt(path, 2), c.p);
        expectNear(elementAt(path, 3), c.to);
        expectNear(elementAt(path, 4), c.q);
    }
}

// An overlay arc runs a radius from its centre to the start of the arc.
TEST(ShapeOverlayRecordTest, ArcStartsWithARadius)
{
    ImageWndShape arc;
    arc.fromArc(KivPoint(100, 100), 50, 0, 90);
    const QPainterPath path = OverlayDrawRecord(arc).path();
    ASSERT_GE(path.elementCount(), 3);
    expectNear(elementAt(path, 0), {100, 100});
    EXPECT_TRUE(path.elementAt(1).isLineTo());
    expectNear(elementAt(path, 1), {150, 100});
    expectNear(elementAt(path, path.elementCount() - 1), {100, 50});
}

// The overlay takes an annulus as it stands, without the clamping of the
// image layer's records.
TEST(ShapeOverlayRecordTest, TorusIsTakenUnchanged)
{
    ShapeTestScene scene;
    const OverlayDrawRecord wide(torusRecord(10, 40, 30, 400));
    EXPECT_NE(wide.path(), OverlayDrawRecord(torusRecord(10, 40, 30, 360)).path());
    EXPECT_EQ(ShapeDrawRecord(torusRecord(10, 40, 30, 360), &scene).path(),
              OverlayDrawRecord(torusRecord(10, 40, 30, 360)).path());
}

// An overlay text is the outline of its glyphs in Times 18 with the
// baseline at the shape's position.
TEST(ShapeOverlayRecordTest, TextIsGlyphOutlinesOnItsBaseline)
{
    const QPainterPath path = OverlayDrawRecord(textRecord("Hx")).path();
    ASSERT_FALSE(path.isEmpty());
    const QFontMetrics metrics(QFont(QStringLiteral("Times"), 18));
    const QRectF bounds = path.boundingRect();
    EXPECT_GE(bounds.left(), 10 - 1);
    EXPECT_LT(bounds.top(), 20 - metrics.ascent() / 2);
    EXPECT_GE(bounds.top(), 20 - metrics.ascent() - 1);
    EXPECT_LE(bounds.bottom(), 20 + 1);
}

// The overlay head is fixed: 7 back and 3.5 aside, truncated to whole
// pixels.
TEST(ShapeOverlayRecordTest, ArrowHeadIsFixedAndWhole)
{
    struct Case {
        QPointF from, to, p, q;
    };
    const Case cases[] = {
        {{0, 0}, {100, 0}, {93, 3}, {93, -3}},
        {{0, 0}, {10, 10}, {3, 8}, {8, 3}},
    };
    for (const Case& c : cases) {
        const QPainterPath path = OverlayDrawRecord(arrowRecord(c.from, c.to)).path();
        ASSERT_EQ(path.elementCount(), 5);
        EXPECT_EQ(elementAt(path, 2), c.p);
        EXPECT_EQ(elementAt(path, 3), c.to);
        EXPECT_EQ(elementAt(path, 4), c.q);
    }
}

// An overlay rotated rectangle turns counter-clockwise on the screen by its
// angle about its centre.
TEST(ShapeOverlayRecordTest, Rect2TurnsCounterClockwise)
{
    ShapeTestScene scene;
    scene.setPen(Qt::red);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    for (double angle : {0.0, 30.0, 90.0}) {
        SCOPED_TRACE(angle);
        OverlayShapePainter overlay(&scene);
        ImageWndShape rect;
        rect.fromRect2(KivPoint(100, 100), 80, 10, angle);
        overlay.addShape(rect);
        QImage picture(200, 200, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            overlay.draw(&painter);
        }
        const double t = angle * M_PI / 180;
        // The middle of the short edge at the long axis' right end, and
        // where a clockwise turn would put it.
        const QPointF end(100 + 40 * std::cos(t), 100 - 40 * std::sin(t));
        const QPointF mirrored(100 + 40 * std::cos(t), 100 + 40 * std::sin(t));
        EXPECT_TRUE(colourNear(picture, end, red));
        if (angle == 30.0)
            EXPECT_TRUE(colourNear(picture, mirrored, white) && !colourNear(picture, mirrored, red));
    }
}
