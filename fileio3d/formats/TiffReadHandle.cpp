/*
 * Opens a TIFF through libtiff's client callbacks on a file the caller already holds open. The
 * callbacks get a Source with the file, its size and this handle's own position; reads and seeks
 * move only that position, and writing, mapping and closing do nothing.
 */
#include "TiffReadHandle.h"

#include <algorithm>

namespace kiv3dio {

namespace {

using Source = TiffReadHandle::Source;

tmsize_t readAt(thandle_t h, void* buffer, tmsize_t n)
{
    auto* s = static_cast<Source*>(h);
    if (n < 0)
        return -1;
    // This also keeps the subtraction below from wrapping after a seek past the end.
    if (s->pos >= s->size)
        return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(uint64_t(n), s->size - s->pos));
    const size_t got = s->file->readAt(s->pos, buffer, want);
    s->pos += got;
    return static_cast<tmsize_t>(got);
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
    // TIFFClose calls this, but the file belongs to the caller and stays open.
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

TiffReadHandle::TiffReadHandle(const KIVNS::KivInputFile& file, const std::string& name, TiffMessages& messages)
    : m_source(std::make_unique<Source>())
{
    // Only the address is kept, so the file must outlive the handle. The Source is on the heap, so
    // moving the handle leaves libtiff's pointer to it valid.
    m_source->file = &file;
    m_source->size = file.size();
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
