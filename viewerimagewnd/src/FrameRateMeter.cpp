#include "FrameRateMeter.h"

#include <algorithm>

namespace KIVNS {

void FrameRateMeter::restart()
{
    *this = FrameRateMeter();
}

bool FrameRateMeter::addFrame(int64_t ns)
{
    // A time before the last frame's belongs to no interval of this stream:
    // the measurement starts again from it.
    if (!m_started || ns < m_last) {
        m_started = true;
        m_first = m_last = ns;
        m_frames = 0;
        return false;
    }
    ++m_frames;
    m_last = ns;
    const int64_t span = m_last - m_first;
    if (span < kIntervalNs)
        return false;
    const std::optional<double> before = m_rate;
    m_rate = double(m_frames) * 1e9 / double(span);
    m_gap = span / m_frames;
    m_first = m_last;
    m_frames = 0;
    return m_rate != before;
}

bool FrameRateMeter::idle(int64_t nowNs)
{
    // A slow stream (a triggered camera) is not silent between its frames.
    if (!m_started || nowNs - m_last < std::max(kIntervalNs, 2 * m_gap))
        return false;
    // The interval stays open: the next frame closes it.
    const std::optional<double> before = m_rate;
    m_rate = 0.0;
    return m_rate != before;
}

} // namespace KIVNS
