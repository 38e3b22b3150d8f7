/*
 * Walks along one image row in even steps and reads a height at each, putting a marker where there
 * is none.
 */
#include "FitPlaneSampler.h"

#include "GeometryHelpers.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace {

// floor(v), at least 0; kept inside int so far positions stay outside the image.
int pixelIndex(double v)
{
    return static_cast<int>(std::clamp(std::floor(v), 0.0, 2147483647.0));
}

} // namespace

QVector<double> FitPlaneSampler::sampleRow(const KivRangeImage& image, double rowY, int sampleCount)
{
    QVector<double> values;
    const QPointF a(0.0, rowY);
    const QPointF b(image.Width(), rowY);
    // Only an image of zero width makes the ends meet.
    if (std::fabs(a.x() - b.x()) <= 1e-12 && std::fabs(a.y() - b.y()) <= 1e-12)
        return values;
    const double length = QLineF(a, b).length();
    // At most one sample per pixel of width: 300 wanted on a width of 200 gives 200.
    const int n = static_cast<int>(std::min<double>(sampleCount, std::floor(length)));
    if (n <= 0)
        return values;
    const QPointF step = (b - a) / std::max(1, n - 1);
    values.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QPointF p = a + step * i;
        const int row = pixelIndex(p.y() - 1.0);
        // At width 200, x 0 gives -1, raised to column 0, and x 200 gives the last column, 199.
        const int column = pixelIndex(p.x() - 1.0);
        double value = 0.0;
        values.append(rangeImageValueAt(image, row, column, &value) ? value : invalidMarker);
    }
    return values;
}
