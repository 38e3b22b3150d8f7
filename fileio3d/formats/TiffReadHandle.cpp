#include "TiffReadHandle.h"

#include "KivFastLoggerPrivate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace kiv3dio {

namespace {

// Lines of one file beyond these are not written: a damaged file can make
// libtiff complain of every strip.
constexpr size_t kMaxLines = 16;

using Source = TiffReadHandle::Source;

tmsize_t readAt(thandle_t h, void* buffer, tmsize_t n)
{
    auto* s = static_cast<Source*>(h);
    if (n < 0)
        return -1;
    auto* to = static_cast<char*>(buffer);
    tmsize_t done = 0;
    while (done < n && s->pos < s->size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(uint64_t(n - done), s->size - s->pos));
        const ssize_t got = ::pread(s->fd, to + done, want, static_cast<off_t>(s->pos));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
        s->pos += static_cast<uint64_t>(got);
    }
    return done;
}

tmsize_t noWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekTo(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<Source*>(h);
    uint64_t from = 0;
    switch (whence) {
    case SEEK_SET: break;
    case SEEK_CUR: from = s->pos; break;
    case SEEK_END: from = s->size; break;
    default: return static_cast<toff_t>(-1);
    }
    // libtiff passes a backward move as an offset wrapped around.
    s->pos = from + off;
    return s->pos;
}

int keepOpen(thandle_t)
{
    return 0;
}

toff_t sizeOf(thandle_t h)
{
    return static_cast<Source*>(h)->size;
}

int noMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void noUnmap(thandle_t, void*, toff_t) {}

} // namespace

TIFFOpenOptions* TiffMessages::openOptions()
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options != nullptr) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffMessages::error, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffMessages::warning, this);
    }
    return options;
}

int TiffMessages::warning(TIFF*, void* self, const char* module, const char* format, va_list args)
{
    static_cast<TiffMessages*>(self)->say(false, module, format, args);
    return 1;
}

int TiffMessages::error(TIFF*, void* self, const char* module, const char* format, va_list args)
{
    static_cast<TiffMessages*>(self)->say(true, module, format, args);
    return 1;
}

void TiffMessages::say(bool isError, const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = "TIFF " + m_file + ": ";
    if (module != nullptr && *module != '\0' && m_file != module)
        line += std::string(module) + ": ";
    line += text;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_said.size() >= kMaxLines || std::find(m_said.begin(), m_said.end(), line) != m_said.end())
            return;
        m_said.push_back(line);
    }
    using Log = KIVNS::KivFastLoggerPrivate;
    Log::LogText(isError ? Log::TextError : Log::TextWarning, "Kiv3DFileOperation", line);
}

TiffReadHandle::TiffReadHandle(int fd, uint64_t size, const std::string& name, TiffMessages& messages)
    : m_source(std::make_unique<Source>())
{
    m_source->fd = fd;
    m_source->size = size;
    TIFFOpenOptions* options = messages.openOptions();
    if (options == nullptr)
        return;
    // Not mapped: strips are read straight into their rows, and a map's
    // pages would all stay resident.
    m_tif.reset(TIFFClientOpenExt(name.c_str(), "rm", m_source.get(), readAt, noWrite, seekTo, keepOpen, sizeOf,
                                  noMap, noUnmap, options));
    TIFFOpenOptionsFree(options);
}

} // namespace kiv3dio
