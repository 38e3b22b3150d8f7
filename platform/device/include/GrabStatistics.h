#pragma once

#include <cstdint>

namespace DeviceLogic {

// Counters of a camera since it was opened.
struct GrabStatistics {
    uint64_t frames = 0;             // frames delivered to the sinks
    uint64_t dropped = 0;            // frames lost: incomplete, missing ids, no free buffer
    double frameRate = 0.0;          // delivered frames per second over the last second
};

} // namespace DeviceLogic
