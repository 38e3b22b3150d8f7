#include "TiffReadHandle.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace kiv3dio {

namespace {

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
