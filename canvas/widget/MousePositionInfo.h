#pragma once

#include <QPointF>
#include <QSize>

// What lies under the cursor, as the widget hands it to its status line.
struct MousePositionInfo {
    QSize imageSize{-1, -1};
    QPointF position{0, 0};
    int red = 0;
    int green = 0;
    int blue = 0;
    double pointX = 0;
    double pointY = 0;
    double pointZ = 0;
    float zoom = 0;
    // 0 plain image value, 1 range sample value, 2 range 3D point.
    int kind = 0;
    double rangeValue = 0;
    // 0 valid; kind 1: 1 no valid sample; kind 2: 1 no valid Z, 2 no valid point.
    int validity = 0;
};
