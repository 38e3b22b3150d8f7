// The line chart widget on screen: layout, painting, wheel zoom, panning and
// the style it hands to shapes.
#include "ChartLabelFixture.h"
#include "ImageWndShape.h"
#include "LineChartLabel.h"
#include "LineChartScene.h"
#include "LineChartView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// As a y value this marks a break in a curve. The marker test at the end of its cases also expects
// it as the x of the mouse point when nothing was snapped to.
constexpr double D = ChartLayout::gapValue;

class ChartViewTest : public ChartLabelFixture {};

// Looks at a square of 2 * radius + 1 pixels a side, so radius 1 covers at most 9 pixels. The
// colour limits leave room for antialiased edges. Pixels outside the image are skipped, so a
// centre near the border gives a lower count instead of an invalid read.
int redPixelsNear(const QImage& image, const QPoint& centre, int radius)
{
    int count = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            if (!image.rect().contains(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.green() < 120 && c.blue() < 120;
        }
    return count;
}

// Compares the exact colour, so it holds just where nothing was painted, not even the soft edge of
// a line or a letter.
bool isBackground(const QColor& c)
{
    return c == QColor(153, 153, 153);
}

} // namespace

TEST_F(ChartViewTest, FreshChartShowsOnlyItsBackground)
{
    qint64 id = 0;
    EXPECT_FALSE(label.getMainLineId(&id));
    // The list starts with an entry so that an empty result proves getScaleTitle clears what the
    // caller passes in.
    QStringList texts{"x"};
    label.getScaleTitle(XAxis, &texts);
    EXPECT_TRUE(texts.isEmpty());
    const QImage image = grab();
    // The viewport's area in the coordinates of the grabbed image; a sample every 7 pixels each
    // way keeps the scan short.
    const QRect area(onGrab(QPointF(0, 0)), view->viewport()->size());
    for (int y = area.top(); y <= area.bottom(); y += 7)
        for (int x = area.left(); x <= area.right(); x += 7)
            ASSERT_TRUE(isBackground(image.pixelColor(x, y))) << x << "," << y;
}

TEST_F(ChartViewTest, LaysOutThePlotAndMapsValues)
{
    // The pixel positions below hold for this viewport size alone, so a different size stops the
    // test here.
    ASSERT_EQ(view->viewport()->size(), QSize(700, 500));
    EXPECT_EQ(view->sceneRect(), QRectF(0, 0, 700, 500));
    QVector<QPointF> curve{{0, 0}, {5, 50}, {10, 100}};
    const qint64 id = label.addLine(curve);
    qint64 main = 0;
    ASSERT_TRUE(label.getMainLineId(&main));
    EXPECT_EQ(main, id);
    // A second line must not take over the role of main line from the first.
    QVector<QPointF> other{{0, 5}};
    label.addLine(other);
    label.getMainLineId(&main);
    EXPECT_EQ(main, id);

    // The plot ends at x = 55 + 591 = 646 and y = 40 + 421 = 461. Value (0, 0) lands 25 pixels
    // inside its lower left corner: 55 + 25 = 80 and 461 - 25 = 436.
    EXPECT_EQ(view->plotRect(), QRectF(55, 40, 591, 421));
    QPointF p, v;
    view->mapToValue(QPointF(10, 100), p);
    view->mapFromValue(p, v);
    EXPECT_NEAR(v.x(), 10, 1e-9);
    EXPECT_NEAR(v.y(), 100, 1e-9);
    view->mapToValue(QPointF(0, 0), p);
    EXPECT_EQ(p, QPointF(80, 436));

    QStringList y;
    label.getScaleTitle(YAxis, &y);
    EXPECT_EQ(y.size(), 5);
    EXPECT_EQ(y.first(), "0");
    EXPECT_EQ(y.last(), "100");
    label.setScaleNum(YAxis, 1);
    label.getScaleTitle(YAxis, &y);
    EXPECT_EQ(y, QStringList{"0"});
    QVector<double> x;
    label.getScaleTitle(XAxis, &x);
    // Asked twice on purpose: 20 entries instead of 40 show that the vector is refilled and not
    // appended to.
    label.getScaleTitle(XAxis, &x);
    EXPECT_EQ(x.size(), 20);
}

// Axes, grid and a curve with a gap, checked on the widget's pixels.
TEST_F(ChartViewTest, PaintsFrameGridAndCurveWithGap)
{
    // The third point carries the gap value, so the curve falls into two pieces, 0 to 2 and 6 to
    // 10.
    QVector<QPointF> curve{{0, 0}, {2, 50}, {4, D}, {6, 100}, {10, 20}};
    const qint64 id = label.addLine(curve);
    label.setCurveColor(id, 255, 0, 0, 255);
    const QImage image = grab();
    const QRectF plot = view->plotRect();

    // The frame: both vertical sides are drawn down the plot's height.
    for (double x : {plot.left(), plot.left() + plot.width()}) {
        // A side of the frame sits on a pixel boundary and may be painted in the column left or
        // right of it, so either one being dark is enough.
        const QPoint at = onGrab(QPointF(x, plot.top() + 100));
        const QColor c = image.pixelColor(at.x() - 1, at.y());
        const QColor d = image.pixelColor(at.x(), at.y());
        EXPECT_TRUE(c.value() < 120 || d.value() < 120) << x;
    }
    // The grid: the middle horizontal line is dotted, dark and background in turn.
    QPointF tick;
    view->mapToValue(QPointF(5, 50), tick);
    int dark = 0, background = 0;
    for (int x = int(plot.left()) + 5; x < int(plot.left() + plot.width()) - 5; ++x) {
        // The middle grid line lies halfway between the 25 pixel insets: (421 - 50) / 2 + 25 =
        // 210.5 below the plot's top.
        const QPoint at = onGrab(QPointF(x, plot.top() + (plot.height() - 50) / 2 + 25));
        bool anyDark = false;
        // Three rows are read because the line's y ends in .5 and may be painted in a neighbouring
        // row.
        for (int dy = -1; dy <= 1; ++dy)
            anyDark |= image.pixelColor(at.x(), at.y() + dy).value() < 145;
        dark += anyDark;
        background += !anyDark;
    }
    EXPECT_GT(dark, 50);
    EXPECT_GT(background, 50);
    // Everything left of the frame stays background apart from texts.
    EXPECT_TRUE(isBackground(image.pixelColor(onGrab(QPointF(5, 250)))));

    // Gives the image position halfway between two chart values. For the ends of the gap, (2, 50)
    // and (6, 100), that is (4, 75), where a bridging line would have to pass.
    const auto along = [this](double x0, double y0, double x1, double y1) {
        QPointF p;
        view->mapToValue(QPointF((x0 + x1) / 2, (y0 + y1) / 2), p);
        return onGrab(p);
    };
    EXPECT_GT(redPixelsNear(image, along(0, 0, 2, 50), 2), 0);
    EXPECT_GT(redPixelsNear(image, along(6, 100, 10, 20), 2), 0);
    // No line bridges the gap.
    EXPECT_EQ(redPixelsNear(image, along(2, 50, 6, 100), 4), 0);
}

// A curve whose points share one x and a view too small for its margins
// still map to finite positions and paint.
TEST_F(ChartViewTest, DegenerateCurvesAndTinyViewsStayFinite)
{
    // With one x for all three points the x range is zero, and a mapping that divides by it would
    // give infinity or NaN.
    QVector<QPointF> flat{{3, 1}, {3, 2}, {3, 5}};
    label.addLine(flat);
    QPointF p;
    view->mapToValue(QPointF(3, 2), p);
    EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    // At the usual size the plot starts 55 pixels from the left, more than this whole window is
    // wide.
    label.resize(40, 30);
    QApplication::processEvents();
    view->mapToValue(QPointF(3, 5), p);
    EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    // Each y is a gap, so there is no value from which a y range could be taken; the chart must
    // still paint.
    QVector<QPointF> gaps{{0, D}, {1, D}};
    label.clearLines();
    label.addLine(gaps);
    EXPECT_FALSE(grab().isNull());
}

TEST_F(ChartViewTest, WheelZoomCapsAndSurvivesResize)
{
    QVector<QPointF> curve{{0, 0}, {10, 100}};
    label.addLine(curve);
    int wheels = 0;
    // Counts the signals to show that a wheel step is reported even when the scale stays at its
    // cap.
    QObject::connect(&label, &LineChartLabel::wheelSig, [&wheels] { ++wheels; });
    LineChartScene* scene = view->lineChartScene();
    // The chart position under the mouse stays under it.
    for (int i = 0; i < 3; ++i) {
        const QPointF under = view->mapToScene(QPoint(200, 150));
        wheel(QPointF(200, 150), 120);
        const QPointF after = view->mapToScene(QPoint(200, 150));
        EXPECT_NEAR(after.x(), under.x(), 1.0);
        EXPECT_NEAR(after.y(), under.y(), 1.0);
    }
    // With the three steps above this makes 31, which end at the upper cap. The 32nd leaves the
    // scale alone but still raises the signal count to 32.
    for (int i = 3; i < 31; ++i)
        wheel(QPointF(350, 250), 120);
    EXPECT_EQ(scene->getScale(), 1000.0f);
    wheel(QPointF(350, 250), 120);
    EXPECT_EQ(scene->getScale(), 1000.0f);
    EXPECT_EQ(wheels, 32);
    // A delta of 0 zooms out just as a negative one does; 62 such steps lead from 1000 down to the
    // lower cap.
    for (int i = 0; i < 62; ++i)
        wheel(QPointF(350, 250), 0);
    EXPECT_EQ(scene->getScale(), 0.001f);

    for (int i = 0; i < 66; ++i)
        wheel(QPointF(350, 250), 120);
    wheel(QPointF(350, 250), -120);
    // The scale reached is stored and compared exactly, since a resize that fits the chart anew
    // would replace it.
    const float zoomed = scene->getScale();
    label.resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(scene->getScale(), zoomed);
}

TEST_F(ChartViewTest, RightDragPansTheZoomedChart)
{
    QVector<QPointF> curve{{0, 0}, {10, 100}};
    label.addLine(curve);
    // Without zoom the scroll bar may have no range to move in, so the pan needs these steps
    // first.
    for (int i = 0; i < 5; ++i)
        wheel(QPointF(350, 250), 120);
    QScrollBar* bar = view->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), bar->minimum());
    const int before = bar->value();
    QStringList textsBefore, textsAfter;
    label.getScaleTitle(XAxis, &textsBefore);
    mouse(QEvent::MouseButtonPress, QPointF(300, 250), Qt::RightButton, Qt::RightButton);
    // Qt reports a move with no causing button; the held right button appears in the second
    // argument, which tells a drag from a plain move.
    mouse(QEvent::MouseMove, QPointF(330, 250), Qt::NoButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, QPointF(330, 250), Qt::RightButton, Qt::NoButton);
    // The chart follows the hand: 30 pixels to the right lower the scroll value by 30.
    EXPECT_EQ(bar->value(), before - 30);
    label.getScaleTitle(XAxis, &textsAfter);
    EXPECT_NE(textsBefore, textsAfter);
}

TEST_F(ChartViewTest, MouseMarkerSnapsToTheNearestPoint)
{
    QVector<QPointF> curve{{0, 0}, {1, 10}, {2, 20}};
    label.addLine(curve);
    label.setMouseHightLightPoint(true);
    // Snapping goes by x. At 1.5 both neighbours are equally far in x and the later point wins,
    // although (1, 10) shares the mouse's y.
    const struct {
        double x;
        QPointF snapped;
    } cases[] = {{1.4, {1, 10}}, {1.5, {2, 20}}, {0.2, {0, 0}}};
    for (const auto& c : cases) {
        QPointF pos;
        view->mapToValue(QPointF(c.x, 10), pos);
        mouse(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
        QPointF expected;
        view->mapToValue(c.snapped, expected);
        EXPECT_EQ(view->mousePoint(), expected.toPoint()) << c.x;
    }
    // The curve ends at x = 2, so 2.5 has no point to snap to and the gap value is reported.
    QPointF beyond;
    view->mapToValue(QPointF(2.5, 10), beyond);
    mouse(QEvent::MouseMove, beyond, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view->mousePoint().x(), D);
}

// Every point of every curve gets its dot, also where several fall into
// one pixel column (the line itself is drawn from fewer); a highlighted range
// draws none.
TEST_F(ChartViewTest, HighlightingAllPointsDotsEveryPoint)
{
    // The first five points span 0.004 of an x range of 10. On a plot 591 pixels wide that is less
    // than a quarter of a pixel, so they share a column or touch two.
    QVector<QPointF> column{{0, 0}, {0.001, 100}, {0.002, 20}, {0.003, 80}, {0.004, 40}, {10, 60}};
    QVector<QPointF> second{{5, 30}, {5.001, 70}};
    // No curve colour is set, so red pixels stand for dots; the zero counts further down rely on
    // the lines not being red.
    label.addLine(column);
    label.addLine(second);
    label.highLightPoint(true);
    QImage image = grab();
    for (const QVector<QPointF>* curve : {&column, &second})
        for (const QPointF& value : *curve) {
            QPointF p;
            view->mapToValue(value, p);
            // At least 5 of the 9 pixels around the point must be red, so a stray edge pixel does
            // not pass for a dot.
            EXPECT_GE(redPixelsNear(image, onGrab(p), 1), 5) << value.x() << "," << value.y();
        }

    label.highLightPoint(2, 5);
    image = grab();
    for (const QPointF& value : column) {
        QPointF p;
        view->mapToValue(value, p);
        // The wider radius of 3 also catches a dot painted slightly off its point.
        EXPECT_EQ(redPixelsNear(image, onGrab(p), 3), 0) << value.x() << "," << value.y();
    }
}

TEST_F(ChartViewTest, ShapeStyleDefaultsAndFontRoundTrip)
{
    EXPECT_EQ(label.getPen(), QColor(0, 0, 255, 255));
    EXPECT_EQ(label.getBrush(), QColor(0, 255, 0, 0));
    EXPECT_EQ(label.getCrossSize(), 5);
    label.setCrossSize(7);
    EXPECT_EQ(label.getCrossSize(), 7);
    KivFont start = label.getFont();
    EXPECT_STREQ(start.Name().S(), "Times");
    EXPECT_EQ(start.Size(), 18);

    KivFont font;
    font.SetName(KivVar(L"DejaVu Sans"));
    font.SetSize(11);
    font.SetBold(true);
    font.SetItalic(true);
    label.setFont(font);
    const KivFont back = label.getFont();
    EXPECT_STREQ(back.Name().S(), "DejaVu Sans");
    EXPECT_EQ(back.Size(), 11);
    EXPECT_TRUE(back.Bold());
    EXPECT_TRUE(back.Italic());
    EXPECT_FALSE(back.Underline());
}

// Interactive shapes live in chart values and go by the shared shape ids.
TEST_F(ChartViewTest, InteractiveShapesByLayerAndKind)
{
    QVector<QPointF> curve{{0, 0}, {10, 100}};
    label.addLine(curve);
    ImageWndShape line;
    line.fromLine(KivPoint(2, 20), KivPoint(8, 70));
    ImageWndShape circle;
    circle.fromCircle(KivPoint(5, 50), 1.0);
    // A refused shape gives -1 instead of an id: first for a kind the layer does not take, then
    // for a layer number that it does not know.
    EXPECT_EQ(label.displayShape(circle, LineChartLabel::InteractiveShapeLayer), -1);
    EXPECT_EQ(label.displayShape(line, static_cast<LineChartLabel::Layer>(2)), -1);
    const qint64 id = label.displayShape(line, LineChartLabel::InteractiveShapeLayer);
    ASSERT_GE(id, 0);

    ImageWndShape back;
    ASSERT_EQ(label.getShape(id, &back), 0);
    KivPoint start, end;
    ASSERT_TRUE(back.toLine(&start, &end));
    EXPECT_NEAR(start.x, 2, 1e-6);
    EXPECT_NEAR(start.y, 20, 1e-6);
    EXPECT_NEAR(end.x, 8, 1e-6);
    EXPECT_NEAR(end.y, 70, 1e-6);
    // These calls return 0 when the id is found and -1 otherwise. One shape is on display, so id +
    // 1000 is unknown.
    EXPECT_EQ(label.enableShapeMove(id, false), 0);
    EXPECT_EQ(label.enableShapeResize(id + 1000, false), -1);

    label.removeShape(id);
    EXPECT_EQ(label.getShape(id, &back), -1);
    const qint64 again = label.displayShape(line, LineChartLabel::InteractiveShapeLayer);
    // An id is not handed out again after its shape was removed, so an old id cannot reach a newer
    // shape.
    EXPECT_NE(again, id);
    label.clearShape(LineChartLabel::InteractiveShapeLayer);
    EXPECT_EQ(label.getShape(again, &back), -1);
}
