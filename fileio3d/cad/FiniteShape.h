#pragma once

#include "Kiv3DShape.h"
#include "Kiv3DShapeArray.h"

namespace kiv3dio {

// Whether every number of the shape (points, directions, angles, radii and
// sizes) is finite. A shape that is not has no place a file could name.
bool finiteShape(const KIVNS::Kiv3DShape& shape);

// Whether every shape of the array is finite, whatever its kind.
bool finiteShapes(const KIVNS::Kiv3DShapeArray& shapes);

} // namespace kiv3dio
