#pragma once

#include "KivExport.h"

#include <cstdint>
#include <optional>

namespace KIVNS {

// Frames per second of a stream, measured on the frames' own arrival times
// (ns of one steady clock). A rate exists only once the frames seen span a
// whole interval: it is the frames after the interval's first one over the
// time to the last one. The frame that closes an interval opens the next.
// A stream that falls silent for a whole interval, and for twice its last
// frame gap, has the rate 0 until its next frame closes the interval.
class KIV_EXPORT FrameRateMeter {
public:
    static constexpr int64_t kIntervalNs = 1'000'000'000;

    // Forgets the frames seen and the rate.
    void restart();
    // A frame that arrived at `ns`. True when the rate changed.
    bool addFrame(int64_t ns);
    // No frame came until `nowNs`. True when the rate changed.
    bool idle(int64_t nowNs);
    std::optional<double> rate() const { return m_rate; }

private:
    bool m_started = false;
    int64_t m_first = 0;
    int64_t m_last = 0;
    int64_t m_frames = 0;
    // The mean frame gap of the last measured interval, 0 before one.
    int64_t m_gap = 0;
    std::optional<double> m_rate;
};

} // namespace KIVNS
