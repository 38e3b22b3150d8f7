#pragma once

#include "KivFastLoggerPrivate.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kivtest {

// Collects the log records made while it lives, each as its tag, function
// and line.
class LogCapture {
public:
    LogCapture()
    {
        KIVNS::KivFastLoggerPrivate::SetCaptureHook([this](const KIVNS::KivLogRecord& r) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back(r.tag + " " + r.function + " " + std::to_string(r.line));
        });
    }
    ~LogCapture() { KIVNS::KivFastLoggerPrivate::SetCaptureHook({}); }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_records, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_records;
};

} // namespace kivtest
