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
