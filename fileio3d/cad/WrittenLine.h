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

} // namespace kiv3dio
