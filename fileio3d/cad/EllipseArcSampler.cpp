/*
 * Turns an elliptical arc into a run of points. The constructor reduces the ellipse to a centre,
 * two unit directions and two half-axis lengths; samples() divides the parameter span into the
 * steps sampleCount() gives and has pointAt() place each one.
 */
#include "EllipseArcSampler.h"

#include <cmath>

using namespace KIVNS;

namespace kiv3dio {

EllipseArcSampler::EllipseArcSampler(const KivVector3d& centre, const KivVector3d& normal, const KivVector3d& majorEnd,
                                     float ratio, double start, double end)
    : m_centre(centre),
      m_majorDir((majorEnd - centre).Normalized()),
      m_minorDir(normal.Normalized().Cross(m_majorDir)),
      m_a((centre - majorEnd).Norm()),
      m_b(ratio * m_a),
      m_start(start),
      m_end(end)
{
}

KivVector3d EllipseArcSampler::pointAt(double t) const
{
    return m_centre + m_majorDir * static_cast<float>(m_a * std::cos(t))
         + m_minorDir * static_cast<float>(m_b * std::sin(t));
}

int EllipseArcSampler::sampleCount(double span)
{
    const double n = span * 60.0 / (2.0 * 3.141592653589793);
    // Written as a negation so that NaN, too, gives 0.
    if (!(n > 0.0) || n > 1e6)
        return 0;
    // A short arc still runs from its start to its end.
    if (n < 3.0)
        return static_cast<int>(std::ceil(n));
    // A span of whole sixtieths, but for rounding, takes that many steps.
    return static_cast<int>(n + 1e-9);
}

KivVector3dArray EllipseArcSampler::samples() const
{
    KivVector3dArray out;
    const double span = m_end - m_start;
    const int n = sampleCount(span);
    if (n == 0)
        return out;
    const double step = span / n;
    for (int i = 0; i < n; ++i)
        out.Append(pointAt(m_start + i * step));
    // Taken from m_end itself, so rounding in step cannot shift the last point; a quarter turn
    // gives 15 steps and 16 points.
    out.Append(pointAt(m_end));
    return out;
}

} // namespace kiv3dio
