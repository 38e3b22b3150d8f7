// Value mapping, zoom steps, tick marks and curve geometry of the line chart.
#include "ChartLayout.h"
#include "ChartScales.h"
#include "CurveGeometry.h"
#include "LineShapeManage.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A point whose y is this value is a gap: it breaks the curve and takes no part in the extents.
constexpr double D = ChartLayout::gapValue;

// The layout of a 700 x 500 view with a main curve from (0, 0) to (10, 100).
ChartLayout referenceLayout()
{
    ChartLayout layout;
    // The scales leave an inner margin of 25 pixels on each side, so the plot spans x 55 to 644
    // and y 40 to 459, while the curve spans x 80 to 619 and y 434 up to 65. That gives 539 by 369
    // pixels, the numbers behind the expected positions below.
    layout.plotRect = QRectF(55, 40, 589, 419);
    EXPECT_TRUE(layout.computeExtents({{0, 0}, {5, 50}, {10, 100}}));
    layout.updateValueScales();
    return layout;
}

bool isFinite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

TEST(ChartLayoutTest, MapsValuesToPositionsAndBack)
{
    const ChartLayout layout = referenceLayout();
    EXPECT_DOUBLE_EQ(layout.valueScaleX, 10.0 / 539.0);
    EXPECT_DOUBLE_EQ(layout.valueScaleY, 100.0 / 369.0);
    // The last case lies outside the curve and shows that mapping extrapolates instead of
    // clamping: x = -1 gives 80 - 53.9 = 26.1 and y = 200 gives 434 - 738 = -304.
    const struct {
        QPointF value;
        QPointF position;
    } cases[] = {{{0, 0}, {80, 434}}, {{10, 100}, {619, 65}}, {{5, 50}, {349.5, 249.5}}, {{-1, 200}, {26.1, -304}}};
    for (const auto& c : cases) {
        // mapToValue takes a chart value and returns its position; mapFromValue takes a position
        // and returns the value.
        const QPointF p = layout.mapToValue(c.value);
        EXPECT_NEAR(p.x(), c.position.x(), 1e-9);
        EXPECT_NEAR(p.y(), c.position.y(), 1e-9);
        const QPointF back = layout.mapFromValue(p);
        EXPECT_NEAR(back.x(), c.value.x(), 1e-9);
        EXPECT_NEAR(back.y(), c.value.y(), 1e-9);
    }
}

TEST(ChartLayoutTest, PlotRectangleHalvesTheMarginsRoundedDown)
{
    EXPECT_EQ(ChartLayout::plotRectFor(QRectF(0, 0, 698, 498), 110, 80), QRectF(55, 40, 588, 418));
    // The odd margin of 111 puts 55 on the left, yet the width loses all of it: 700 - 111 = 589.
    // The spare pixel therefore falls on the right.
    EXPECT_EQ(ChartLayout::plotRectFor(QRectF(0, 0, 700, 500), 111, 80), QRectF(55, 40, 589, 420));
}

TEST(ChartLayoutTest, ExtentsSkipGapsAndWidenFlatCurves)
{
    ChartLayout layout;
    ASSERT_TRUE(layout.computeExtents({{0, 4}, {1, D}, {2, 4}}));
    // Both real points have y = 4, so the maximum is raised by 5 to 9 and the y span cannot be
    // zero. The gap's own y never counts.
    EXPECT_EQ(layout.minYPoint.y(), 4.0);
    EXPECT_EQ(layout.maxYPoint.y(), 9.0);
    EXPECT_EQ(layout.maxXPoint.x(), 2.0);
    // The first of equal points wins.
    ASSERT_TRUE(layout.computeExtents({{0, 1}, {1, 7}, {2, 7}, {3, 1}}));
    EXPECT_EQ(layout.maxYPoint, QPointF(1, 7));
    EXPECT_EQ(layout.minYPoint, QPointF(0, 1));
}

// Degenerate curves and views never give infinite or undefined positions.
TEST(ChartLayoutTest, DegenerateSpansAndTinyViewsKeepPositionsFinite)
{
    ChartLayout layout;
    layout.plotRect = QRectF(55, 40, 589, 419);
    // With x always 3, a scale in units per pixel taken from the raw span would be 0, and turning
    // a value into a position divides by it. Hence the check below for a scale above 0.
    ASSERT_TRUE(layout.computeExtents({{3, 1}, {3, 2}, {3, 5}}));
    layout.updateValueScales();
    EXPECT_TRUE(std::isfinite(layout.valueScaleX));
    EXPECT_GT(layout.valueScaleX, 0.0);
    EXPECT_TRUE(isFinite(layout.mapToValue({3, 2})));
    EXPECT_TRUE(isFinite(layout.mapFromValue({100, 100})));

    // A curve of gaps alone changes nothing.
    const ChartLayout before = layout;
    EXPECT_FALSE(layout.computeExtents({{0, D}, {1, D}}));
    // An empty curve is refused in the same way, and the extents found before stay in force.
    EXPECT_FALSE(layout.computeExtents({}));
    EXPECT_EQ(layout.maxYPoint, before.maxYPoint);
    EXPECT_EQ(layout.minXPoint, before.minXPoint);

    // A plot rectangle smaller than the inner margins keeps the last scales.
    for (const QRectF& tiny : {QRectF(0, 0, 0, 0), QRectF(5, 5, 50, 50), QRectF(5, 5, 20, 10)}) {
        ChartLayout small = referenceLayout();
        // Of these sizes, 50 x 50 is the boundary: two margins of 25 leave exactly nothing to
        // divide by. The smaller ones would give a negative span and turn the chart over.
        small.plotRect = tiny;
        small.updateValueScales();
        EXPECT_DOUBLE_EQ(small.valueScaleX, 10.0 / 539.0);
        EXPECT_DOUBLE_EQ(small.valueScaleY, 100.0 / 369.0);
        EXPECT_TRUE(isFinite(small.mapToValue({10, 100})));
    }
}

TEST(ChartLayoutTest, WheelZoomStopsAtItsCaps)
{
    float in = 1.0f, out = 1.0f;
    // One step multiplies or divides by 1.25. After 30 steps the scales are about 808 and 0.00124,
    // still inside the caps; step 31 would give about 1010 and 0.00099, so it is the first to be
    // clamped.
    for (int i = 1; i <= 30; ++i) {
        in = ChartLayout::wheelZoomScale(in, true);
        out = ChartLayout::wheelZoomScale(out, false);
    }
    EXPECT_LT(in, 1000.0f);
    EXPECT_GT(out, 0.001f);
    in = ChartLayout::wheelZoomScale(in, true);
    out = ChartLayout::wheelZoomScale(out, false);
    // Exact comparison holds because a clamped step returns the cap itself, not a product close to
    // it.
    EXPECT_EQ(in, 1000.0f);
    EXPECT_EQ(out, 0.001f);
    EXPECT_EQ(ChartLayout::wheelZoomScale(in, true), 1000.0f);
    EXPECT_EQ(ChartLayout::wheelZoomScale(out, false), 0.001f);
    EXPECT_FLOAT_EQ(ChartLayout::wheelZoomScale(2.0f, true), 2.5f);
    EXPECT_FLOAT_EQ(ChartLayout::wheelZoomScale(2.5f, false), 2.0f);
}

TEST(ChartScalesTest, TickPositionsAndTexts)
{
    const ChartLayout layout = referenceLayout();
    struct Case {
        const char* name;
        bool fixValueScale;
        int precision;
        // The ticks spread evenly from the lowest to the highest value. One tick sits at the
        // lowest and zero gives none, so these counts must not lead to a division by scaleNumY -
        // 1.
        int scaleNumY;
        QVector<double> yPositions;
        QStringList yTexts;
    };
    // Without fixValueScale the texts are even values and the positions are rounded: 434 - 369 / 4
    // = 341.75 becomes 342. With it the positions stay exact and the text is the value at the
    // pixel rounded down: (434 - 341) / 3.69 = 25.203.
    const Case cases[] = {
        // Ticks that follow the view sit on whole viewport pixels.
        {"running values", false, 3, 5, {434, 342, 250, 157, 65}, {"0", "25", "50", "75", "100"}},
        {"running values, no decimals", false, 0, 5, {434, 342, 250, 157, 65}, {"0", "25", "50", "75", "100"}},
        {"read back at whole pixels", true, 3, 5, {434, 341.75, 249.5, 157.25, 65},
         {"0", "25.203", "50.136", "75.068", "100"}},
        {"single tick", false, 3, 1, {434}, {"0"}},
        {"single tick read back", true, 3, 1, {434}, {"0"}},
        {"no ticks", true, 3, 0, {}, {}},
        {"two ticks", false, 1, 2, {434, 65}, {"0", "100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartScaleSettings settings;
        settings.fixValueScale = c.fixValueScale;
        settings.yPrecision = c.precision;
        settings.scaleNumY = c.scaleNumY;
        ChartScales scales;
        scales.rebuild(layout, settings, QTransform());
        ASSERT_EQ(scales.yScaleTexts, c.yTexts);
        // Each tick adds two points, the left and right end of its line. This is an assertion
        // because the loop below indexes by that size.
        ASSERT_EQ(scales.horizontalGridLines.size(), 2 * c.yPositions.size());
        for (int j = 0; j < c.yPositions.size(); ++j) {
            EXPECT_EQ(scales.horizontalGridLines[2 * j], QPointF(55, c.yPositions[j]));
            EXPECT_EQ(scales.horizontalGridLines[2 * j + 1], QPointF(644, c.yPositions[j]));
            // The tick mark reaches 5 pixels left of the plot, from 55 to 50, and the text box
            // ends where the mark ends, centred on it in height.
            EXPECT_EQ(scales.yTicks[2 * j + 1], QPointF(50, c.yPositions[j]));
            EXPECT_EQ(scales.yTextRects[j], QRectF(-50, c.yPositions[j] - 5, 100, 10));
        }
    }
}

TEST(ChartScalesTest, XTicksAndClientTexts)
{
    const ChartLayout layout = referenceLayout();
    ChartScaleSettings settings;
    // Two titles for ten ticks: they replace the first two texts, and the ticks beyond the list
    // keep their numbers, so the last still reads 10.
    settings.xUserTitles = QStringList{"a", "b"};
    settings.xUserTitleEnabled = true;
    ChartScales scales;
    scales.rebuild(layout, settings, QTransform());
    ASSERT_EQ(scales.xScaleTexts.size(), 10);
    EXPECT_EQ(scales.xScaleTexts[0], "a");
    EXPECT_EQ(scales.xScaleTexts[1], "b");
    EXPECT_EQ(scales.xScaleTexts[9], "10");
    for (int i = 0; i < 10; ++i) {
        // Ten ticks leave nine steps across the 539 pixels, about 59.9 each, which puts the last
        // one at 619.
        const double x = 80 + i * 539.0 / 9.0;
        EXPECT_DOUBLE_EQ(scales.verticalGridLines[2 * i].x(), x);
        EXPECT_EQ(scales.xTicks[2 * i], QPointF(x, 459));
        EXPECT_EQ(scales.xTicks[2 * i + 1], QPointF(x, 464));
        EXPECT_EQ(scales.xTextRects[i], QRectF(x - 100, 464, 200, 15));
    }
    // Under a zoom of 2 the fixed ticks read smaller values, ticks that
    // follow the view move instead.
    QTransform zoom = QTransform::fromScale(2, 2);
    scales.rebuild(layout, ChartScaleSettings(), zoom);
    // The fixed tick stays at viewport pixel 434, which is chart position 217 under the zoom. Its
    // text is the value there, (434 - 217) / 3.69, about 58.807.
    EXPECT_EQ(scales.yScaleTexts.first(), ChartScales::formatScaleText(layout.mapFromValue({27, 217}).y(), 3));
    ChartScaleSettings follow;
    follow.fixValueScale = false;
    scales.rebuild(layout, follow, zoom);
    // The following tick keeps its value 0 and moves to 2 * 434 = 868.
    EXPECT_EQ(scales.horizontalGridLines[0].y(), 868.0);
    EXPECT_EQ(scales.yScaleTexts.first(), "0");
}

TEST(ChartScalesTest, TextFormat)
{
    // Trailing zeros go only after a decimal point: 2.500 reads 2.5 and 3.000 reads 3, but 10 and
    // 100 stay whole. A value that rounds to zero loses its sign, so -0.0001 reads 0.
    const struct {
        double value;
        int precision;
        const char* text;
    } cases[] = {{2.5, 3, "2.5"}, {3, 3, "3"},        {10, 3, "10"},     {100, 0, "100"},
                 {50, 0, "50"},   {-1.25, 1, "-1.3"}, {-0.0001, 3, "0"}, {0.1234, 2, "0.12"}};
    for (const auto& c : cases)
        EXPECT_EQ(ChartScales::formatScaleText(c.value, c.precision), QString(c.text)) << c.value;
}

TEST(CurveGeometryTest, GapsSplitTheCurve)
{
    const ChartLayout layout = referenceLayout();
    QPainterPath path;
    QVector<QPointF> points;
    // The fourth argument is false, so positions come back unrounded and compare directly with
    // mapToValue. The gaps leave two runs, one of a single point and one of two.
    CurveGeometry::buildPath({{0, 1}, {1, D}, {2, 3}, {3, 4}, {4, D}}, layout, QTransform(), false, &path, &points);
    // The lone first point draws nothing (QPainterPath folds its moveTo into
    // the next one); the line runs from the second run's first point.
    ASSERT_EQ(path.elementCount(), 2);
    EXPECT_TRUE(path.elementAt(0).isMoveTo());
    EXPECT_TRUE(path.elementAt(1).isLineTo());
    EXPECT_EQ(QPointF(path.elementAt(0)), layout.mapToValue({2, 3}));
    EXPECT_EQ(QPointF(path.elementAt(1)), layout.mapToValue({3, 4}));
    // The lone point is missing from the path but present here, so it can still be shown as a dot.
    EXPECT_EQ(points, (QVector<QPointF>{layout.mapToValue({0, 1}), layout.mapToValue({2, 3}), layout.mapToValue({3, 4})}));

    // Viewport pixels are whole and follow the view transform.
    CurveGeometry::buildPath({{0, 0}, {10, 100}}, layout, QTransform::fromTranslate(-10.4, 3.6), true, &path,
                             &points);
    ASSERT_EQ(points.size(), 2);
    // 80 - 10.4 = 69.6 rounds to 70 and 434 + 3.6 = 437.6 rounds to 438.
    EXPECT_EQ(points[0], QPointF(70, 438));
    EXPECT_EQ(points[1], QPointF(609, 69));
}

// Dense curves keep at most four points per pixel column, and their lowest
// and highest points, so the path covers the same pixels: whether x grows
// along the curve (columns found by search) or goes back and forth.
TEST(CurveGeometryTest, DenseCurvesKeepExtremesPerColumn)
{
    // The 150-pixel plot below leaves 100 pixels between its inner margins, so about 1000 points
    // of the growing curve share each column.
    const int n = 100000;
    QVector<QPointF> growing, sawtooth;
    for (int i = 0; i < n; ++i) {
        const double y = std::sin(i * 0.37) * 50 + (i % 97 == 0 ? 400 : 0);
        growing.append(QPointF(i, y));
        // x falls back to 0 at 30000, 60000 and 90000, which makes four sweeps over the same
        // columns, so x is not sorted and a search cannot find column borders.
        sawtooth.append(QPointF(i % 30000, y));
    }
    // One gap in the middle splits each curve into two runs, hence the two moveTo elements
    // expected below.
    growing[n / 2].setY(D);
    sawtooth[n / 2].setY(D);
    const struct {
        const char* name;
        const QVector<QPointF>& values;
        // Four points for each of the 101 columns, 0 to 100 inclusive, plus a few for the split at
        // the gap. The sawtooth sweeps the columns four times, so its bound is fourfold.
        int maxElements;
    } cases[] = {{"x grows", growing, 4 * 101 + 4}, {"x goes back", sawtooth, 4 * 4 * 101 + 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChartLayout layout;
        layout.plotRect = QRectF(0, 0, 150, 150);
        ASSERT_TRUE(layout.computeExtents(c.values));
        layout.updateValueScales();

        QPainterPath full;
        bool start = true;
        for (const QPointF& v : c.values) {
            if (ChartLayout::isGap(v)) {
                start = true;
                continue;
            }
            QPointF p = layout.mapToValue(v);
            // The unreduced reference must use the same rounding, floor(v + 0.5), as the path
            // under test, or the bounding rectangles would differ.
            p = QPointF(std::floor(p.x() + 0.5), std::floor(p.y() + 0.5));
            start ? full.moveTo(p) : full.lineTo(p);
            start = false;
        }
        QPainterPath reduced;
        QVector<QPointF> points;
        CurveGeometry::buildPath(c.values, layout, QTransform(), true, &reduced, &points);
        EXPECT_LE(reduced.elementCount(), c.maxElements);
        EXPECT_EQ(reduced.boundingRect(), full.boundingRect());
        // The dots are not reduced: every point but the gap keeps its own.
        ASSERT_EQ(points.size(), c.values.size() - 1);
        // The gap has no dot, so later dots move down by one: values[n / 2 + 1] is found at
        // points[n / 2].
        const QPointF afterGap = layout.mapToValue(c.values[n / 2 + 1]);
        EXPECT_EQ(points[n / 2], QPointF(std::floor(afterGap.x() + 0.5), std::floor(afterGap.y() + 0.5)));
        int moves = 0;
        for (int i = 0; i < reduced.elementCount(); ++i)
            moves += reduced.elementAt(i).isMoveTo();
        EXPECT_EQ(moves, 2);

        const auto draw = [](const QPainterPath& path) {
            QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.drawPath(path);
            return image;
        };
        const QImage a = draw(full), b = draw(reduced);
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += a.pixel(x, y) != b.pixel(x, y);
        // The rasteriser may end a line one pixel sooner or later.
        EXPECT_LE(differing, 10);
    }
}

// Panning by whole pixels moves the kept reduction; any other change of the
// mapping, and new values, reduce the curve again. Either way the result is
// what a fresh reduction gives.
TEST(CurveGeometryTest, CachedReductionMatchesAFreshOne)
{
    const ChartLayout layout = referenceLayout();
    QVector<QPointF> values;
    for (int i = 0; i < 5000; ++i)
        values.append(QPointF(i * 0.002, 50 + std::sin(i * 0.37) * 40 + (i == 2500 ? D : 0)));
    // The order of the steps matters, since each starts from what the previous one left in the
    // cache. The second moves by -3 and 2 whole pixels and may reuse it; the sub-pixel step moves
    // by half a pixel, which changes the rounding, and the zoom changes the scale.
    const struct {
        const char* name;
        QTransform transform;
        bool pixels;
    } steps[] = {
        {"first", QTransform::fromTranslate(-10.4, 3.6), true},
        {"panned by whole pixels", QTransform::fromTranslate(-13.4, 5.6), true},
        {"panned back", QTransform::fromTranslate(-10.4, 3.6), true},
        {"sub-pixel shift", QTransform::fromTranslate(-10.9, 3.6), true},
        {"zoomed", QTransform(1.25, 0, 0, 1.25, -40.4, -20.6), true},
        {"zoomed and panned", QTransform(1.25, 0, 0, 1.25, -47.4, -19.6), true},
        {"chart positions", QTransform::fromTranslate(-13.4, 5.6), false},
        {"chart positions panned", QTransform::fromTranslate(-17.4, 5.6), false},
    };
    CurveGeometry::PathCache cache;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        QPainterPath cached, fresh;
        QVector<QPointF> cachedPoints, freshPoints;
        CurveGeometry::buildPath(values, layout, step.transform, step.pixels, &cached, &cachedPoints, &cache);
        // Called without a cache, so nothing kept can influence this reference.
        CurveGeometry::buildPath(values, layout, step.transform, step.pixels, &fresh, &freshPoints);
        EXPECT_TRUE(cache.valid);
        EXPECT_EQ(cached, fresh);
        EXPECT_EQ(cachedPoints, freshPoints);
        // Without points asked for, the cache still serves the path.
        CurveGeometry::buildPath(values, layout, step.transform, step.pixels, &cached, nullptr, &cache);
        EXPECT_EQ(cached, fresh);
    }

    // New values drop the curve's kept reduction.
    LineShapeManage lines;
    const qint64 id = lines.addLine(values);
    // Fills the kept reduction from the old values. The next update differs only by a pan of -2
    // whole pixels, which alone would allow reuse, so the old curve would be drawn if setLineValue
    // did not drop it.
    lines.updateCurvePaths(layout, QTransform(), true, true);
    QVector<QPointF> other{{0, 0}, {10, 100}};
    lines.setLineValue(id, other);
    lines.updateCurvePaths(layout, QTransform::fromTranslate(-2, 0), true, true);
    QPainterPath expected;
    CurveGeometry::buildPath(other, layout, QTransform::fromTranslate(-2, 0), true, &expected, nullptr);
    QImage a(700, 500, QImage::Format_ARGB32_Premultiplied), b(700, 500, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::white);
    b.fill(Qt::white);
    QPainter pa(&a), pb(&b);
    lines.paintCurves(&pa);
    pb.drawPath(expected);
    // Both painters end before the images are compared, so that all drawing has reached them.
    pa.end();
    pb.end();
    EXPECT_EQ(a, b);
}

TEST(CurveGeometryTest, NearestPoint)
{
    const QVector<QPointF> values{{0, 5}, {1, 6}, {2, 7}, {3, D}, {4, 1}};
    // The closest point wins and a tie goes to the later one: 0.5 gives 1. An x left of the curve
    // gives the first point, but one past the last gives -1. Between a point and a gap nothing is
    // found, even at 2.4, which is nearer to the real point at 2.
    const struct {
        double x;
        int index;
    } cases[] = {{-3, 0}, {0, 0}, {0.5, 1}, {1.4, 1}, {1.5, 2}, {2.4, -1}, {2.6, -1}, {4, 4}, {4.1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(CurveGeometry::nearestIndex(values, c.x), c.index) << c.x;
    EXPECT_EQ(CurveGeometry::nearestIndex({}, 1), -1);
}

TEST(LineShapeManageTest, MainCurveFollowsAdditionsAndRemovals)
{
    LineShapeManage lines;
    qint64 main = 0;
    EXPECT_FALSE(lines.getMainLineId(&main));
    const qint64 a = lines.addLine({{0, 1}});
    const qint64 b = lines.addLine({{0, 2}});
    const qint64 c = lines.addLine({{0, 3}});
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    ASSERT_TRUE(lines.getMainLineId(&main));
    // The first curve added becomes the main one, and later additions do not change that.
    EXPECT_EQ(main, a);
    lines.removeLine(a);
    lines.getMainLineId(&main);
    // Removing the main curve passes the role to the earliest one left, b rather than c.
    EXPECT_EQ(main, b);
    lines.removeLine(c);
    lines.getMainLineId(&main);
    EXPECT_EQ(main, b);
    // An unknown id is ignored, so the main curve always names an existing line.
    lines.changeMainLine(12345);
    lines.getMainLineId(&main);
    EXPECT_EQ(main, b);
    lines.removeLine(b);
    EXPECT_FALSE(lines.getMainLineId(&main));
    EXPECT_TRUE(lines.isEmpty());

    const qint64 d = lines.addLine({{1, 1}, {2, 2}});
    // Ids are not reused even after the last curve is gone, so an id a caller still holds cannot
    // come to mean a new curve.
    EXPECT_GT(d, c);
    lines.getMainLineId(&main);
    EXPECT_EQ(main, d);
    QVector<QPointF> out{{9, 9}};
    EXPECT_FALSE(lines.getLineValue(d + 1, &out));
    // A failed lookup leaves the caller's vector as it was.
    EXPECT_EQ(out, (QVector<QPointF>{{9, 9}}));
    lines.setLineValue(d, {{5, 5}});
    EXPECT_TRUE(lines.getLineValue(d, &out));
    EXPECT_EQ(out, (QVector<QPointF>{{5, 5}}));
    lines.clearLines();
    EXPECT_FALSE(lines.getMainLineId(&main));
    // clearLines does not restart the ids either, and a curve without points still gets one.
    EXPECT_GT(lines.addLine({}), d);
}
