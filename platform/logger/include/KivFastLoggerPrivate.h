#pragma once

#include "KivExport.h"

#include <functional>
#include <string>

namespace KIVNS {

// One record as the logger writes it.
struct KivLogRecord {
    std::string tag;
    std::string module;
    std::string function;
    int line = 0;
    unsigned long thread = 0;
};

// Appends start and end records of exported operations to the log file
// "kiv.log" in the user's cache folder. Safe to use from many threads.
class KIV_EXPORT KivFastLoggerPrivate {
public:
    using CaptureHook = std::function<void(const KivLogRecord&)>;

    KivFastLoggerPrivate();
    ~KivFastLoggerPrivate();

    long Log(const char* tag, const char* module, const char* function, int line);

    // Tests see every record through the hook; an empty hook removes it.
    static void SetCaptureHook(CaptureHook hook);
    // Writes out records still buffered; they are also written at most
    // 100 ms after they are logged, and when the process exits normally.
    static void Flush();
    // Path of the log file, created on first use.
    static std::string LogFilePath();
};

} // namespace KIVNS
