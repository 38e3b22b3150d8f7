#pragma once

namespace KIVNS {

// A 2D point of doubles: x along the width, y along the height.
struct KivPoint {
    double x = 0.0;
    double y = 0.0;

    KivPoint() = default;
    KivPoint(double px, double py) : x(px), y(py) {}
};

} // namespace KIVNS

using KIVNS::KivPoint;
