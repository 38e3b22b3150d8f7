#pragma once

#include "MappedFile.h"

#include "KivParallel.h"
#include "KivThreadLocal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kiv3dio {

// Stretches of a text read on all cores. Every band but the first begins
// right behind a line feed, so no line, number or CR LF pair is cut in two.
struct TextBand {
    const char* begin;
    const char* end;
};

constexpr size_t kTextBandBytes = size_t(1) << 20;

std::vector<TextBand> splitTextBands(const char* begin, const char* end, size_t bandBytes = kTextBandBytes);

// Bytes equal to c in [begin, end).
uint64_t countByte(const char* begin, const char* end, char c);

// Lines in [begin, end): line feeds, plus one for a last line without one.
uint64_t countLines(const char* begin, const char* end);

// Runs count(band) on every band in parallel. Element i of the result is
// the sum of the counts of the bands before band i; the last element is the
// sum of all of them. A count is a number or anything else with +=.
template <typename Count>
auto bandStarts(const std::vector<TextBand>& bands, Count&& count)
{
    using Total = decltype(count(bands.front()));
    std::vector<Total> starts(bands.size() + 1, Total{});
    kiv::parallelFor(size_t(0), bands.size(), [&](size_t i) { starts[i + 1] = count(bands[i]); });
    for (size_t i = 0; i < bands.size(); ++i)
        starts[i + 1] += starts[i];
    return starts;
}

// Runs body(index, band) on every band in parallel; the bands may be
// changed in place.
template <typename Bands, typename Body>
void forEachBand(Bands& bands, Body&& body)
{
    kiv::parallelFor(size_t(0), bands.size(), [&](size_t i) { body(i, bands[i]); });
}

// The same over the text of a mapped file opened without reading it in,
// leaving its pages unmapped; throws FileChanged when the file was cut.
std::vector<TextBand> splitTextBands(const MappedFile& file, const char* begin, const char* end);

// The same over the text of a mapped file opened without reading it in:
// each band's pages are read in just before its count or body runs and let
// go right after, so the file never stays resident whole.
template <typename Count>
auto bandStarts(const MappedFile& file, const std::vector<TextBand>& bands, Count&& count)
{
    return bandStarts(bands, [&](const TextBand& band) {
        file.readIn(band.begin, band.end);
        const auto n = count(band);
        file.dropPages(band.begin, band.end);
        return n;
    });
}

template <typename Bands, typename Body>
void forEachBand(const MappedFile& file, Bands& bands, Body&& body)
{
    forEachBand(bands, [&](size_t i, auto& band) {
        file.readIn(band.begin, band.end);
        body(i, band);
        file.dropPages(band.begin, band.end);
    });
}

// Copies bands out of the file by read calls into a buffer of the calling
// thread: text read once costs no page-table work that way, which on a
// virtual machine is several times the copy.
class BandCopies {
public:
    explicit BandCopies(const MappedFile& file) : m_file(file) {}

    // The band's text, or null when it cannot be read.
    const char* text(const TextBand& band)
    {
        std::vector<char>& buffer = m_buffers.local();
        const auto size = static_cast<size_t>(band.end - band.begin);
        if (buffer.size() < size)
            buffer.resize(size);
        return m_file.readAt(static_cast<uint64_t>(band.begin - m_file.data()), buffer.data(), size) ? buffer.data()
                                                                                                      : nullptr;
    }

private:
    const MappedFile& m_file;
    kiv::ThreadLocal<std::vector<char>> m_buffers;
};

// The line that starts at p, up to its line feed or end; stop is behind
// its text without a carriage return at its end, and the result is where
// the next line starts.
inline const char* lineAt(const char* p, const char* end, const char*& stop)
{
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    stop = nl != nullptr ? nl : end;
    const char* next = nl != nullptr ? nl + 1 : end;
    if (stop > p && stop[-1] == '\r')
        --stop;
    return next;
}

// The lines of a band that a first pass counted as lines [first, last),
// walked again by a second pass that stores what they hold:
// line(index, begin, stop) gets each, stop being behind its text without a
// carriage return at its end, and returns false to end the walk early.
// Another program rewrote the file between the passes when the band now
// holds more or fewer lines: FileChanged is thrown, before any line past
// the count is handed on.
template <typename Line>
void forCountedLines(const TextBand& band, uint64_t first, uint64_t last, Line&& line)
{
    const char* p = band.begin;
    for (uint64_t i = first; i < last; ++i) {
        if (p >= band.end)
            throw FileChanged();
        const char* stop = nullptr;
        const char* next = lineAt(p, band.end, stop);
        if (!line(i, p, stop))
            return;
        p = next;
    }
    if (p < band.end)
        throw FileChanged();
}

} // namespace kiv3dio
