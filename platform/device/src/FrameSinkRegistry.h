#pragma once

#include "IFrameSink.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace DeviceLogic {

// Frame sinks by camera id ("" for every camera). Several streaming threads
// deliver at once; Remove waits until no delivery to the sink runs, unless
// it is made from inside a delivery to that sink.
class FrameSinkRegistry {
public:
    int Add(const std::string& cameraId, IFrameSink* sink);
    int Remove(const std::string& cameraId, IFrameSink* sink);
    // Calls every sink of the frame's camera; false when none is registered.
    bool Deliver(const GrabFrame& frame);
    bool HasSinks(const std::string& cameraId) const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<std::pair<std::string, IFrameSink*>> m_sinks;
    std::map<IFrameSink*, int> m_running;
};

} // namespace DeviceLogic
