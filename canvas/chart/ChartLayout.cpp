/*
 * Converts between chart values and pixel positions with one linear scale per axis, anchored at
 * origin(). The order of calls matters: computeExtents finds the extremes, updateValueScales turns
 * them and plotRect into value per pixel, and both mappings read the results. After a change to
 * the extremes, plotRect or the margins, the scales must be computed again.
 */
#include "ChartLayout.h"

#include <cmath>

QPointF ChartLayout::origin() const
{
    // A plot at (0, 0) of 400 by 300 with margins of 50 has its origin at (25, 275).
    return QPointF(plotRect.left() + axisSpaceX / 2.0, plotRect.top() + plotRect.height() - axisSpaceY / 2.0);
}

QPointF ChartLayout::mapToValue(const QPointF& value) const
{
    const QPointF o = origin();
    return QPointF((value.x() - minXPoint.x()) / valueScaleX + o.x(),
                   o.y() - (value.y() - minYPoint.y()) / valueScaleY);
}

QPointF ChartLayout::mapFromValue(const QPointF& position) const
{
    const QPointF o = origin();
    return QPointF((position.x() - o.x()) * valueScaleX + minXPoint.x(),
                   -(position.y() - o.y()) * valueScaleY + minYPoint.y());
}

bool ChartLayout::computeExtents(const QVector<QPointF>& values)
{
    const double d = gapValue;
    // Each start lies at the far end of the range, so the first ordinary point replaces all four;
    // on ties the earlier point stays.
    QPointF maxX(-d, 0), maxY(0, -d), minX(d, 0), minY(0, d);
    bool any = false;
    for (const QPointF& p : values) {
        if (isGap(p))
            continue;
        any = true;
        if (p.x() > maxX.x())
            maxX = p;
        if (p.y() > maxY.y())
            maxY = p;
        if (p.x() < minX.x())
            minX = p;
        if (p.y() < minY.y())
            minY = p;
    }
    if (!any)
        return false;
    // Values all at 2 give a range from 2 to 7: only the top moves, so the curve lies level with
    // the origin.
    if (std::fabs(minY.y() - maxY.y()) < 1e-8)
        maxY.ry() += 5.0;
    maxXPoint = maxX;
    maxYPoint = maxY;
    minXPoint = minX;
    minYPoint = minY;
    return true;
}

void ChartLayout::updateValueScales()
{
    const auto scaleFor = [](double span, double pixels, double current) {
        // Written as a negation so that a NaN pixel count is turned away too.
        if (!(pixels > 0.0) || !std::isfinite(span))
            return current;
        if (span == 0.0)
            span = 1.0;
        return span / pixels;
    };
    valueScaleY = scaleFor(maxYPoint.y() - minYPoint.y(), plotRect.height() - axisSpaceY, valueScaleY);
    valueScaleX = scaleFor(maxXPoint.x() - minXPoint.x(), plotRect.width() - axisSpaceX, valueScaleX);
}

QRectF ChartLayout::plotRectFor(const QRectF& area, int viewSpaceX, int viewSpaceY)
{
    // Whole-number halves: a space of 25 puts 12 at the left and leaves 13 at the right.
    return QRectF(viewSpaceX / 2, viewSpaceY / 2, area.width() - viewSpaceX, area.height() - viewSpaceY);
}

float ChartLayout::wheelZoomScale(float scale, bool forward)
{
    const double s = scale;
    if (forward)
        return s * 1.25 > 1000.0 ? 1000.0f : static_cast<float>(s * 1.25);
    return s / 1.25 < 0.001 ? 0.001f : static_cast<float>(s / 1.25);
}
