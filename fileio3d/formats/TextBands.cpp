#include "TextBands.h"

#include <algorithm>

namespace kiv3dio {

std::vector<TextBand> splitTextBands(const char* begin, const char* end, size_t bandBytes)
{
    std::vector<TextBand> bands;
    bands.reserve(static_cast<size_t>(end - begin) / bandBytes + 1);
    for (const char* pos = begin; pos < end;) {
        const char* stop = pos + std::min(bandBytes, static_cast<size_t>(end - pos));
        if (stop < end) {
            const char* nl = static_cast<const char*>(std::memchr(stop - 1, '\n', static_cast<size_t>(end - stop + 1)));
            stop = nl != nullptr ? nl + 1 : end;
        }
        bands.push_back({pos, stop});
        pos = stop;
    }
    return bands;
}

std::vector<TextBand> splitTextBands(const MappedFile& file, const char* begin, const char* end)
{
    // The line ends near the cuts are looked up by read calls: one byte
    // touched through the map brings in a whole large folio of the page
    // cache, and the text would be resident before any band is read.
    std::vector<TextBand> bands;
    bands.reserve(static_cast<size_t>(end - begin) / kTextBandBytes + 1);
    char window[4096];
    for (const char* pos = begin; pos < end;) {
        const char* stop = pos + std::min(kTextBandBytes, static_cast<size_t>(end - pos));
        for (const char* from = stop - 1; stop < end;) {
            const size_t n = std::min(sizeof window, static_cast<size_t>(end - from));
            if (!file.readAt(static_cast<uint64_t>(from - file.data()), window, n))
                throw FileChanged();
            const void* nl = std::memchr(window, '\n', n);
            if (nl != nullptr) {
                stop = from + (static_cast<const char*>(nl) - window) + 1;
                break;
            }
            from += n;
            if (from >= end)
                stop = end;
        }
        bands.push_back({pos, stop});
        pos = stop;
    }
    return bands;
}

uint64_t countByte(const char* begin, const char* end, char c)
{
    return static_cast<uint64_t>(std::count(begin, end, c));
}

uint64_t countLines(const char* begin, const char* end)
{
    if (begin >= end)
        return 0;
    return countByte(begin, end, '\n') + (end[-1] != '\n' ? 1 : 0);
}

} // namespace kiv3dio
