#pragma once
#include <QPointF>
#include <QRectF>
#include <QVector>

// Where a line chart puts its values: the plot rectangle in viewport pixels,
// the inner margins, the extremes of the main curve and the value per pixel
// along each axis. Chart values have y upwards, chart positions y downwards.
class ChartLayout {
public:
    // A y equal to this marks a gap in a curve.
    static constexpr double gapValue = 1.7976931348623157e308;
    static bool isGap(const QPointF& p) { return p.y() == gapValue; }

    // Chart position of a chart value, and back; exact inverses.
    QPointF mapToValue(const QPointF& value) const;
    QPointF mapFromValue(const QPointF& position) const;
    // Chart position of the smallest values (x and y) of the main curve.
    QPointF origin() const;

    // The extreme points of a curve, gaps skipped; a flat curve gets a Y
    // range of 5. A curve without a single point leaves the extremes as they
    // are and returns false.
    bool computeExtents(const QVector<QPointF>& values);
    // Value per pixel from the extremes and the plot rectangle. A zero span
    // counts as 1; when the plot leaves no room for the values the scales
    // keep their last values, so positions always stay finite.
    void updateValueScales();

    // The plot rectangle of a view area: the outer margins split in halves,
    // each half rounded down.
    static QRectF plotRectFor(const QRectF& area, int viewSpaceX, int viewSpaceY);
    // The zoom scale after one wheel step forward or back, kept within
    // 0.001 and 1000.
    static float wheelZoomScale(float scale, bool forward);

    QRectF plotRect;
    double axisSpaceX = 50.0;
    double axisSpaceY = 50.0;
    QPointF maxXPoint;
    QPointF maxYPoint;
    QPointF minXPoint;
    QPointF minYPoint;
    double valueScaleX = 1.0;
    double valueScaleY = 1.0;
};
