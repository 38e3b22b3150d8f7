#pragma once

// What the logger's tests share: children that log into a folder of their
// own, the log read back, the writer kept from the file, a crash flush.

#include "KivFastLoggerPrivate.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A child process logging into a folder of its own, with the given cap.
inline void useLogFolder(const std::string& cache, const char* maxBytes = nullptr, const char* files = nullptr)
{
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    if (maxBytes)
        setenv("KIV_LOG_MAX_FILE_BYTES", maxBytes, 1);
    if (files)
        setenv("KIV_LOG_FILES", files, 1);
}

// Takes the lock file of the log folder under `cache`, which the writer
// then waits for: the lines logged meanwhile stay for a crash flush,
// whenever the writer wakes. The descriptor, or -1.
inline int holdLogLock(const std::string& cache)
{
    const std::string folder = cache + "/kiv";
    ::mkdir(folder.c_str(), 0755);
    const int lock = ::open((folder + "/.kiv.log.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0 && ::flock(lock, LOCK_EX) != 0) {
        ::close(lock);
        return -1;
    }
    return lock;
}

inline std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline void flushThenDie(int sig)
{
    KIVNS::KivFastLoggerPrivate::FlushFromSignal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
