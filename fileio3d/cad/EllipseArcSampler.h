#pragma once

#include "KivVector3d.h"
#include "KivVector3dArray.h"

namespace kiv3dio {

// Points along an elliptical arc from its start to its end parameter.
class EllipseArcSampler {
public:
    EllipseArcSampler(const KIVNS::KivVector3d& centre, const KIVNS::KivVector3d& normal,
                      const KIVNS::KivVector3d& majorEnd, float ratio, double start, double end);

    KIVNS::KivVector3d pointAt(double t) const;
    // Steps along a span: 60 a full turn; below three, one for each sixtieth
    // of a turn or part of one; none for a span that is not positive.
    static int sampleCount(double span);
    // One point a step from the start, and the end point: steps + 1 points.
    KIVNS::KivVector3dArray samples() const;

private:
    KIVNS::KivVector3d m_centre, m_majorDir, m_minorDir;
    float m_a, m_b;
    // In double: a short arc's ends would round onto one value in float.
    double m_start, m_end;
};

} // namespace kiv3dio
