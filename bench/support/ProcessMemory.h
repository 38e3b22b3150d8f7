#pragma once

// Resident and peak resident memory of this process, for benchmarks that
// report what a load holds beside its time.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace peerbench {

// A size field of /proc/self/status ("VmRSS:", "VmHWM:") in MB.
inline double statusMB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, n, key) == 0)
            return std::atof(line.c_str() + n) / 1024.0;
    }
    return 0.0;
}

// Starts the peak resident size (VmHWM) again from the present one.
inline void restartPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace peerbench
