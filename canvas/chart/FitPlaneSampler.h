#pragma once
#include "KivRangeImage.h"

#include <QVector>

// Samples the height profile of one image row of a range image for the
// fit-plane chart.
class FitPlaneSampler {
public:
    // Value stored for a sample without a height: the largest float.
    static constexpr double invalidMarker = 3.4028234663852886e38;

    // Up to sampleCount samples spread evenly from the left edge (x 0) to the
    // right edge (x width) of the line at scene y rowY; the sample at (x, y)
    // is read at column and row floor(x - 1) and floor(y - 1), at least 0.
    // Missing samples and samples outside the image give invalidMarker.
    static QVector<double> sampleRow(const KivRangeImage& image, double rowY, int sampleCount);
};
