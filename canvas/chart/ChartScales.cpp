/*
 * Builds the grid lines, tick marks, scale texts and text boxes of both axes from a ChartLayout,
 * in one of three modes set by fixValueScale and griddingTransform. For each axis, rebuild spreads
 * the ticks between the inner margins, picks a value for each and formats it, then lays user
 * titles over the numbers. The lists are filled in step: entry i of the texts and boxes belongs to
 * points 2i and 2i + 1 of the lines and ticks.
 */
#include "ChartScales.h"

#include <cmath>

namespace {

// Chart position under a whole viewport pixel, as QGraphicsView::mapToScene
// of an integer point gives it.
QPointF viewportToScene(const QTransform& sceneToViewport, const QPointF& p)
{
    const QPointF whole(static_cast<int>(p.x()), static_cast<int>(p.y()));
    return sceneToViewport.inverted().map(whole);
}

QPoint sceneToViewportPixel(const QTransform& sceneToViewport, const QPointF& p)
{
    // toPoint rounds to the nearest pixel, whereas viewportToScene cuts the fraction off.
    return sceneToViewport.map(p).toPoint();
}

void applyUserTitles(QStringList& texts, const QStringList& user, bool enabled)
{
    if (!enabled)
        return;
    // Surplus titles are ignored, and ticks beyond the end of the list keep their numbers.
    for (int i = 0; i < user.size() && i < texts.size(); ++i)
        texts[i] = user[i];
}

} // namespace

double ChartScales::tickOffset(int i, int n, double span)
{
    if (n <= 1)
        return 0.0;
    // Five ticks over 200 lie at 0, 50, 100, 150 and 200. A single tick has no gap to divide by,
    // hence the early return.
    return i * (span / static_cast<double>(n - 1));
}

QString ChartScales::formatScaleText(double value, int precision)
{
    QString text = QString::number(value, 'f', precision);
    // Without this check a precision of 0 would turn 100 into 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // At three decimals -0.0001 becomes -0.000, which the trimming above cuts to -0.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

void ChartScales::rebuild(const ChartLayout& layout, const ChartScaleSettings& s, const QTransform& sceneToViewport)
{
    horizontalGridLines.clear();
    verticalGridLines.clear();
    yTicks.clear();
    xTicks.clear();
    xScaleTexts.clear();
    yScaleTexts.clear();
    xTextRects.clear();
    yTextRects.clear();

    const QRectF& r = layout.plotRect;
    const double left = r.left(), right = r.left() + r.width();
    const double top = r.top(), bottom = r.top() + r.height();
    const double w = layout.axisSpaceX, h = layout.axisSpaceY;
    // When following, lines move with zoom and scroll and keep their values. With fixValueScale
    // they stay in place and their values change instead; with griddingTransform alone both stay.
    const bool follow = !s.fixValueScale && !s.griddingTransform;

    for (int j = 0; j < s.scaleNumY; ++j) {
        // Counted up from the bottom, so tick 0 is level with the layout's origin: a plot from 0
        // to 300 with a margin of 50 and five ticks gives 275, 212.5, 150, 87.5 and 25.
        const double y = bottom - (h / 2.0 + tickOffset(j, s.scaleNumY, bottom - top - h));
        QPointF a(left, y), b(right, y), c(left - s.scaleLength, y);
        if (follow) {
            const double my = sceneToViewportPixel(sceneToViewport, a).y();
            a.setY(my);
            b.setY(my);
            c.setY(my);
        }
        double value;
        if (s.fixValueScale) {
            // The line's position is read as a viewport pixel, so the text gives the value now
            // shown under it.
            value = layout.mapFromValue(viewportToScene(sceneToViewport, a)).y();
        } else {
            // The same even spread as the positions, so extremes of 0 and 10 with five ticks read
            // 0, 2.5, 5, 7.5 and 10.
            value = layout.minYPoint.y() + tickOffset(j, s.scaleNumY, layout.maxYPoint.y() - layout.minYPoint.y());
        }
        horizontalGridLines << a << b;
        yTicks << a << c;
        yScaleTexts << formatScaleText(value, s.yPrecision);
        yTextRects << QRectF(QPointF(c.x() - 100, c.y() - 5), QPointF(c.x(), c.y() + 5));
    }
    for (int i = 0; i < s.scaleNumX; ++i) {
        const double x = left + w / 2.0 + tickOffset(i, s.scaleNumX, right - left - w);
        QPointF p(x, bottom), q(x, top), t(x, bottom + 5);
        if (follow) {
            const double mx = sceneToViewportPixel(sceneToViewport, p).x();
            p.setX(mx);
            q.setX(mx);
            t.setX(mx);
        }
        double value;
        if (s.fixValueScale) {
            value = layout.mapFromValue(viewportToScene(sceneToViewport, p)).x();
        } else {
            value = layout.minXPoint.x() + tickOffset(i, s.scaleNumX, layout.maxXPoint.x() - layout.minXPoint.x());
        }
        verticalGridLines << p << q;
        xTicks << p << t;
        xScaleTexts << formatScaleText(value, s.xPrecision);
        // The box is centred under the tick, 100 to each side; the Y boxes end at the tick's outer
        // end instead.
        xTextRects << QRectF(QPointF(t.x() - 100, t.y()), QPointF(t.x() + 100, t.y() + 15));
    }
    // Comes last because it overwrites texts already made, and needs their final count.
    applyUserTitles(xScaleTexts, s.xUserTitles, s.xUserTitleEnabled);
    applyUserTitles(yScaleTexts, s.yUserTitles, s.yUserTitleEnabled);
}
