#pragma once

#include "KivVector3d.h"
#include "KivVector3dArray.h"

namespace kiv3dio {

// Points along an elliptical arc from its start to its end parameter.
class EllipseArcSampler {
public:
    EllipseArcSampler(const KIVNS::KivVector3d& centre, const KIVNS::KivVector3d& normal,
                      const KIVNS::KivVector3d& majorEnd, float ratio, float start, float end);

    KIVNS::KivVector3d pointAt(float t) const;
    // 60 samples a full turn; the end parameter itself is not sampled, and
    // fewer than three samples make none.
    static int sampleCount(float span);
    KIVNS::KivVector3dArray samples() const;

private:
    KIVNS::KivVector3d m_centre, m_majorDir, m_minorDir;
    float m_a, m_b, m_start, m_end;
};

} // namespace kiv3dio
