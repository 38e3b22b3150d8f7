#include "PointTextFormat.h"

#include "CloudFileCommon.h"
#include "MappedFile.h"
#include "PlanarKernels.h"
#include "KivSafeFileWriter.h"
#include "PathText.h"
#include "StatusCodes.h"
#include "BatchWriter.h"
#include "TextBands.h"
#include "TextNumbers.h"

#include "KivParallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kiv3dio {

namespace {

// Column layouts: which values a point line holds.
struct Layout {
    int values;       // per point
    int intFirst;     // first integer column, or -1
    int intCount;     // integer columns
    int normalFirst;  // first normal column, or -1
    bool intensity;   // fourth column is an intensity
};

const Layout kPlain{3, -1, 0, -1, false};
const Layout kIntensity{4, -1, 0, -1, true};
const Layout kNormals{6, -1, 0, 3, false};
const Layout kColors{7, 3, 4, -1, false};
const Layout kColorsNormals{10, 3, 4, 7, false};

int countParts(std::string_view line, char separator)
{
    int n = 0;
    size_t i = 0;
    while (i < line.size()) {
        const size_t next = std::min(line.find(separator, i), line.size());
        if (next > i)
            ++n;
        i = next + 1;
    }
    return n;
}

Layout chooseLayout(std::string_view firstLine, bool withNormals, bool withColors)
{
    const int n = std::max(countParts(firstLine, ' '), countParts(firstLine, '\t'));
    switch (n) {
    case 10:
        return kColorsNormals;
    case 7:
        return kColors;
    case 6:
        return kNormals;
    case 3:
        return kPlain;
    case 4:
        return kIntensity;
    default:
        if (withNormals && withColors)
            return kColorsNormals;
        if (withColors)
            return kColors;
        return withNormals ? kNormals : kPlain;
    }
}

bool isIntColumn(const Layout& l, int column)
{
    return l.intFirst >= 0 && column >= l.intFirst && column < l.intFirst + l.intCount;
}

// One number of the column's kind, as its conversion reads it.
bool scanWord(const Layout& l, int column, const char*& p, const char* end, uint32_t& w)
{
    if (isIntColumn(l, column)) {
        int v = 0;
        if (!scanInt(p, end, v))
            return false;
        w = static_cast<uint32_t>(v);
        return true;
    }
    float v = 0.0f;
    if (!scanFloat(p, end, v))
        return false;
    std::memcpy(&w, &v, 4);
    return true;
}

// The numbers of one stretch of the file, parsed as if its first number
// were column `start`. A number that cannot be read ends the whole read, as
// a conversion that cannot move past its text does.
struct Chunk {
    const char* begin = nullptr;
    const char* end = nullptr;
    int start = 0;
    std::vector<uint32_t> words;  // float bits or int values, by column
    bool failed = false;

    void parse(const Layout& l)
    {
        words.clear();
        failed = false;
        words.reserve(static_cast<size_t>(end - begin) / 4 + 4);
        const char* p = begin;
        int column = start;
        while (true) {
            while (p < end && isSpace(*p))
                ++p;
            if (p >= end)
                return;
            uint32_t w = 0;
            if (!scanWord(l, column, p, end, w)) {
                failed = true;
                return;
            }
            words.push_back(w);
            if (++column == l.values)
                column = 0;
        }
    }
};

inline float asFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

unsigned char intensityByte(float v)
{
    // Truncated toward zero and held within a byte.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : static_cast<unsigned char>(v);
}

// Where each column of a point goes.
struct Sink {
    const Layout& l;
    float* pts;
    float* nrm;
    unsigned char* px;

    void store(uint64_t point, int column, uint32_t w) const
    {
        if (column < 3) {
            pts[3 * point + static_cast<uint64_t>(column)] = asFloat(w);
        } else if (isIntColumn(l, column)) {
            px[4 * point + static_cast<uint64_t>(column - l.intFirst)] = static_cast<unsigned char>(w);
        } else if (l.intensity) {
            unsigned char* p = px + 4 * point;
            p[0] = 0;
            p[1] = 0;
            p[2] = intensityByte(asFloat(w));
            p[3] = 0;
        } else {
            nrm[3 * point + static_cast<uint64_t>(column - l.normalFirst)] = asFloat(w);
        }
    }
};

// Both readings store every column of every point they size for, so the
// arrays are not marked missing first.
Sink sizeArrays(CloudBuffers& out, const Layout& l, int n)
{
    const FilledArrays a = sizeFilledArrays(out, n, l.normalFirst >= 0, l.intFirst >= 0 || l.intensity ? 4 : 0);
    return Sink{l, a.points, a.normals, a.colors};
}

bool rowBreak(char c)
{
    return c == '\n' || c == '\r';
}

// The values of the row [p, end) up to its line break.
int rowValues(const char* p, const char* end)
{
    int n = 0;
    while (p < end && !rowBreak(*p)) {
        while (p < end && !rowBreak(*p) && isSpace(*p))
            ++p;
        if (p >= end || rowBreak(*p))
            break;
        ++n;
        while (p < end && !isSpace(*p))
            ++p;
    }
    return n;
}

// Whether the text, whose values do not end on a whole point, ends in a
// row of fewer values than its first row, which fixes the columns: the
// mark of a file cut inside its last row. A file of one row, or one whose
// last row is as long as its first, spreads its points over its rows in
// some other way and keeps its loading.
bool endsInShortRow(const char* data, size_t size)
{
    const char* end = data + size;
    const char* first = data;
    while (first < end && isSpace(*first))
        ++first;
    const char* last = end;
    while (last > first && isSpace(last[-1]))
        --last;
    if (first >= last)
        return false;
    const char* lastRow = last;
    while (lastRow > first && !rowBreak(lastRow[-1]))
        --lastRow;
    if (lastRow == first)
        return false;
    return rowValues(lastRow, end) < rowValues(first, end);
}

// The usual shape of these files, one whole point per line, read straight
// into the arrays: every stretch knows its first point from the line ends
// before it. False, with the arrays in any state, when some line does not
// hold exactly one point; the general reading decides those files. Throws
// FileChanged when a stretch holds other lines than when it was counted.
bool readPointPerLine(const MappedFile& file, const std::vector<TextBand>& bands, const Layout& l, CloudBuffers& out,
                      long* status)
{
    const std::vector<uint64_t> firstLine =
        bandStarts(file, bands, [](const TextBand& b) { return countLines(b.begin, b.end); });
    const uint64_t lines = firstLine.back();
    if (lines == 0 || lines > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return false;
    const Sink sink = sizeArrays(out, l, static_cast<int>(lines));
    std::atomic<bool> regular{true};
    forEachBand(file, bands, [&](size_t i, const TextBand& c) {
        forCountedLines(c, firstLine[i], firstLine[i + 1], [&](uint64_t point, const char* p, const char* lineEnd) {
            if (!regular.load(std::memory_order_relaxed))
                return false;
            for (int column = 0; column < l.values; ++column) {
                uint32_t w = 0;
                if (!scanWord(l, column, p, lineEnd, w)) {
                    regular.store(false, std::memory_order_relaxed);
                    return false;
                }
                sink.store(point, column, w);
            }
            while (p < lineEnd && isSpace(*p))
                ++p;
            if (p != lineEnd) {
                regular.store(false, std::memory_order_relaxed);
                return false;
            }
            return true;
        });
    });
    if (!regular.load())
        return false;
    *status = Ok;
    return true;
}

long readText(CloudBuffers& out, const std::wstring& path, bool withNormals, bool withColors)
{
    out.points.Clear();
    out.normals.Clear();
    out.colors.Clear();
    MappedFile file;
    if (!file.open(utf8Path(path), false))
        return OpenFailed;
    const char* data = file.data();
    const size_t size = file.size();
    if (size == 0)
        return BadContent;
    const char* lineEnd = static_cast<const char*>(std::memchr(data, '\n', size));
    std::string_view first(data, lineEnd != nullptr ? static_cast<size_t>(lineEnd - data) : size);
    if (!first.empty() && first.back() == '\r')
        first.remove_suffix(1);
    const Layout l = chooseLayout(first, withNormals, withColors);

    const std::vector<TextBand> bands = splitTextBands(file, data, data + size);
    long status = BadContent;
    if (readPointPerLine(file, bands, l, out, &status))
        return status;
    std::vector<Chunk> chunks(bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        chunks[i].begin = bands[i].begin;
        chunks[i].end = bands[i].end;
    }
    const int chunkCount = static_cast<int>(chunks.size());
    out.points.Clear();
    out.normals.Clear();
    out.colors.Clear();
    // Points spread over lines in any other way: every stretch is first
    // read as if it began a point; a stretch that does not is read again.
    kiv::parallelFor(0, chunkCount, [&](int i) { chunks[static_cast<size_t>(i)].parse(l); });
    std::vector<uint64_t> firstWord(static_cast<size_t>(chunkCount) + 1, 0);
    for (int i = 0; i < chunkCount; ++i) {
        Chunk& c = chunks[static_cast<size_t>(i)];
        const int start = static_cast<int>(firstWord[static_cast<size_t>(i)] % static_cast<uint64_t>(l.values));
        if (start != c.start) {
            c.start = start;
            c.parse(l);
        }
        if (c.failed)
            return BadContent;
        firstWord[static_cast<size_t>(i) + 1] = firstWord[static_cast<size_t>(i)] + c.words.size();
    }
    const uint64_t points = firstWord.back() / static_cast<uint64_t>(l.values);
    if (points == 0)
        return BadContent;
    // A file cut inside a row is refused where its last row shows the cut.
    if (firstWord.back() % static_cast<uint64_t>(l.values) != 0 && endsInShortRow(data, size))
        return BadContent;
    if (points > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return TextCloudReadFailed;
    const Sink sink = sizeArrays(out, l, static_cast<int>(points));
    const uint64_t totalWords = points * static_cast<uint64_t>(l.values);
    kiv::parallelFor(0, chunkCount, [&](int ci) {
        const Chunk& c = chunks[static_cast<size_t>(ci)];
        uint64_t g = firstWord[static_cast<size_t>(ci)];
        for (uint32_t w : c.words) {
            if (g >= totalWords)
                break;
            const uint64_t point = g / static_cast<uint64_t>(l.values);
            sink.store(point, static_cast<int>(g - point * static_cast<uint64_t>(l.values)), w);
            ++g;
        }
    });
    // The stretches were read straight from the map: a cut file shows only now.
    file.checkWhole();
    return Ok;
}

// Longest line: ten values of at most 15 characters and their separators.
constexpr size_t kMaxLine = 192;

long writeText(const CloudSource& in, const std::wstring& path, bool withNormals, bool withColors)
{
    const int n = in.points.Length();
    if (n <= 0 || (withNormals && in.normals.Length() < n))
        return NothingToWrite;
    const cv::Mat* colorMat = nullptr;
    cv::Mat continuous;
    if (withColors) {
        const cv::Mat& m = in.colors.Mat();
        if (m.depth() != CV_8U || m.channels() < 3 || in.colors.Length() < n)
            return NothingToWrite;
        continuous = m.isContinuous() ? m : m.clone();
        colorMat = &continuous;
    }
    KIVNS::KivSafeFileWriter file;
    if (!file.open(utf8Path(path)))
        return OpenFailed;
    const float* pts = in.points.Data();
    const float* nrm = withNormals ? in.normals.Data() : nullptr;
    const unsigned char* px = colorMat != nullptr ? colorMat->ptr<unsigned char>() : nullptr;
    const size_t step = colorMat != nullptr ? static_cast<size_t>(colorMat->channels()) : 0;

    const bool written = writeItems(file, n, kMaxLine, [&](char* o, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            const float* p = pts + 3 * static_cast<size_t>(i);
            o = formatFloat(o, p[0]);
            *o++ = ' ';
            o = formatFloat(o, p[1]);
            *o++ = ' ';
            o = formatFloat(o, p[2]);
            if (px != nullptr) {
                const unsigned char* c = px + step * static_cast<size_t>(i);
                for (int j = 0; j < 3; ++j) {
                    *o++ = ' ';
                    o = formatInt(o, c[j]);
                }
                std::memcpy(o, " 255", 4);
                o += 4;
            }
            if (nrm != nullptr) {
                const float* v = nrm + 3 * static_cast<size_t>(i);
                for (int j = 0; j < 3; ++j) {
                    *o++ = ' ';
                    o = formatFloat(o, v[j]);
                }
            }
            *o++ = '\n';
        }
        return o;
    });
    if (!written)
        return TextCloudWriteFailed;
    return file.commit() ? Ok : TextCloudWriteFailed;
}

} // namespace

long readTextCloud(FileOperationImpl&, CloudBuffers& out, const std::wstring& path, bool withNormals, bool withColors)
{
    return guardedRead(TextCloudReadFailed, TextCloudReadFailed, [&] { return readText(out, path, withNormals, withColors); });
}

long writeTextCloud(FileOperationImpl&, const CloudSource& in, const std::wstring& path, bool withNormals,
                    bool withColors, int)
{
    return guarded(TextCloudWriteFailed, [&] { return writeText(in, path, withNormals, withColors); });
}

} // namespace kiv3dio
