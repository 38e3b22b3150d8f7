#pragma once

#include "Kiv3DShape.h"

namespace kiv3dio {

// A line shape as the CAD writers put it out: from its first point through
// its second, with the points of a reversed ray swapped.
struct WrittenLine {
    KIVNS::KivVector3d from;
    KIVNS::KivVector3d through;
    KIVNS::Kiv3DLineType type = KIVNS::KIV_3D_LINE_SEGMENT;

    explicit WrittenLine(const KIVNS::Kiv3DShape& shape);

    // A ray or an unbounded line through two equal points has no direction:
    // no program could tell where it runs.
    bool placeless() const;
};

// The shape of a ray or unbounded line that a file gives by its base and
// its direction, in double. Its second point is the base moved by the
// direction where float keeps that direction to within 1e-4; otherwise,
// as a base far from the origin or a short direction would lose it, the
// point lies along the direction as far from the base as the base lies
// from the origin (at least 1), where float keeps it to about 1e-7. False
// for a direction of (0, 0, 0) and for one that float cannot hold there
// at all (a base beyond float's range).
bool directedLine(const double (&base)[3], const double (&direction)[3], KIVNS::Kiv3DLineType type,
                  KIVNS::Kiv3DShape& shape);

} // namespace kiv3dio
