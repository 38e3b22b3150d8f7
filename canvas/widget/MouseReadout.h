#pragma once

#include "MousePositionInfo.h"

#include <QPointF>

class ImageCtrlScene;

// What lies under the cursor for the status line: the image's colour or
// 16-bit sample, or the range image's value or 3D point.
namespace MouseReadout {

// Fills info for scene position pos; rangeXYZ reads a range image as 3D
// points instead of values. False when there is nothing to show: no
// background, or a 16-bit image with no sample there.
bool read(ImageCtrlScene& scene, QPointF pos, bool rangeXYZ, MousePositionInfo* info);

} // namespace MouseReadout
