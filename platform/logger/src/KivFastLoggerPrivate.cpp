#include "KivFastLoggerPrivate.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

namespace KIVNS {

namespace {

// Whole lines are gathered and written with one append each time, so that
// several processes sharing the log file never split each other's lines;
// the gathered lines go out at most 100 ms after they are logged, when the
// batch is large, and at exit.
struct LogSink {
    static constexpr std::size_t kBatchBytes = 32 * 1024;

    std::mutex mutex;
    int fd = -1;
    bool opened = false;
    KivFastLoggerPrivate::CaptureHook hook;
    std::string pending;
    std::time_t stampSecond = -1;
    char stamp[32] = {};
    std::size_t stampLength = 0;
    std::chrono::steady_clock::time_point lastFlush;

    void writePending()
    {
        const char* data = pending.data();
        std::size_t left = pending.size();
        while (fd >= 0 && left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        pending.clear();
    }

    ~LogSink()
    {
        writePending();
        if (fd >= 0)
            ::close(fd);
    }
};

LogSink& sink()
{
    static LogSink s;
    return s;
}

std::string cacheFolder()
{
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::string(xdg) + "/kiv";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/kiv";
    return "/tmp/kiv";
}

void makeFolders(const std::string& path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/')
            ::mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

} // namespace

KivFastLoggerPrivate::KivFastLoggerPrivate() = default;
KivFastLoggerPrivate::~KivFastLoggerPrivate() = default;

std::string KivFastLoggerPrivate::LogFilePath()
{
    return cacheFolder() + "/kiv.log";
}

void KivFastLoggerPrivate::SetCaptureHook(CaptureHook hook)
{
    LogSink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hook = std::move(hook);
}

long KivFastLoggerPrivate::Log(const char* tag, const char* module, const char* function, int line)
{
    tag = tag ? tag : "";
    module = module ? module : "";
    function = function ? function : "";
    const unsigned long thread = static_cast<unsigned long>(pthread_self());

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);

    // Everything after the time stamp is formatted before taking the lock.
    char text[512];
    const int length = std::snprintf(text, sizeof text, ".%03d [%lx] %s %s::%s:%d\n", millis, thread, tag,
                                     module, function, line);
    const std::size_t textLength =
        length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof text - 1);
    if (length >= static_cast<int>(sizeof text))
        text[sizeof text - 2] = '\n';

    LogSink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.hook)
        s.hook(KivLogRecord{tag, module, function, line, thread});
    if (!s.opened) {
        s.opened = true;
        const std::string folder = cacheFolder();
        makeFolders(folder);
        s.fd = ::open((folder + "/kiv.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (s.fd < 0)
        return 1;
    if (seconds != s.stampSecond) {
        std::tm local {};
        localtime_r(&seconds, &local);
        s.stampLength = std::strftime(s.stamp, sizeof s.stamp, "%Y-%m-%d %H:%M:%S", &local);
        s.stampSecond = seconds;
    }
    s.pending.append(s.stamp, s.stampLength);
    s.pending.append(text, textLength);
    const auto steadyNow = std::chrono::steady_clock::now();
    if (s.pending.size() >= LogSink::kBatchBytes || steadyNow - s.lastFlush >= std::chrono::milliseconds(100)) {
        s.writePending();
        s.lastFlush = steadyNow;
    }
    return 0;
}

void KivFastLoggerPrivate::Flush()
{
    LogSink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.writePending();
}

} // namespace KIVNS
