#include "RangeCsvFormat.h"

#include "MappedFile.h"
#include "RangeKernels.h"
#include "KivSafeFileWriter.h"
#include "LargeMatAllocator.h"
#include "PathText.h"
#include "RangeCalibration.h"
#include "StatusCodes.h"
#include "BatchWriter.h"
#include "TextBands.h"
#include "TextNumbers.h"
#include "KivParallel.h"

#include <tbb/blocked_range.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kiv3dio {

namespace {

constexpr int kParallelRows = 64;

// Calls f for every non-empty part between commas; stops early when f
// returns false.
template <typename F>
void forEachField(std::string_view line, F&& f)
{
    size_t start = 0;
    while (start <= line.size()) {
        size_t comma = line.find(',', start);
        if (comma == std::string_view::npos)
            comma = line.size();
        if (comma > start && !f(line.substr(start, comma - start)))
            return;
        start = comma + 1;
    }
}

int countFields(std::string_view line)
{
    int n = 0;
    forEachField(line, [&](std::string_view) {
        ++n;
        return true;
    });
    return n;
}

// The field without surrounding blanks and without a leading "+".
std::string_view numberText(std::string_view t)
{
    while (!t.empty() && isSpace(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back()))
        t.remove_suffix(1);
    if (t.size() > 1 && t.front() == '+' && t[1] != '-' && t[1] != '+')
        t.remove_prefix(1);
    return t;
}

// A whole field as a real number; anything else is 0.
template <typename Real>
Real toReal(std::string_view field)
{
    const std::string_view t = numberText(field);
    Real v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (r.ptr != t.data() + t.size())
        return 0;
    if (r.ec == std::errc::result_out_of_range) {
        double d = 0;
        const auto rd = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
        return rd.ec == std::errc() ? static_cast<Real>(d) : 0;
    }
    return r.ec == std::errc() ? v : 0;
}

// A whole field as an integer of type T, saturated to T's range; a field
// that is not an integer is 0.
template <typename T>
T saturated(long long v)
{
    if (v < static_cast<long long>(std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    if (v > static_cast<long long>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

template <typename T>
T toInteger(std::string_view field)
{
    const std::string_view t = numberText(field);
    long long v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ptr != t.data() + t.size() || t.empty())
        return 0;
    if (r.ec == std::errc::result_out_of_range)
        return t.front() == '-' ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
    if (r.ec != std::errc())
        return 0;
    return saturated<T>(v);
}

// Whether a field is a number, blanks around it and a leading "+" allowed.
bool isNumber(std::string_view field)
{
    const std::string_view t = numberText(field);
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    return !t.empty() && r.ptr == t.data() + t.size()
           && (r.ec == std::errc() || r.ec == std::errc::result_out_of_range);
}

template <typename T>
T convertField(std::string_view field)
{
    if constexpr (std::is_floating_point_v<T>)
        return toReal<T>(field);
    else
        return toInteger<T>(field);
}

template <typename Body>
void forRows(int rows, Body&& body)
{
    const tbb::blocked_range<int> all(0, rows);
    if (rows < kParallelRows)
        body(all);
    else
        kiv::parallelFor(all, body, tbb::auto_partitioner());
}

// The usual field, a number with nothing but blanks around it, read in
// place; false for any other field, which convertField decides.
template <typename T>
bool plainField(const char*& p, const char* end, T& value)
{
    const char* q = p;
    while (q < end && isSpace(*q))
        ++q;
    if (q + 1 < end && *q == '+' && q[1] != '-' && q[1] != '+' && q[1] != ',')
        ++q;
    std::conditional_t<std::is_floating_point_v<T>, T, long long> v = 0;
    const auto r = std::from_chars(q, end, v);
    if (r.ec != std::errc() || r.ptr == q)
        return false;
    const char* after = r.ptr;
    while (after < end && isSpace(*after))
        ++after;
    if (after < end && *after != ',')
        return false;
    if constexpr (std::is_floating_point_v<T>)
        value = v;
    else
        value = saturated<T>(v);
    p = after;
    return true;
}

// The fields of one line into row as forEachField and convertField take
// them, in one pass: up to width of them, and one more counted in strict
// mode. Returns the count; with numbersNeeded, -1 for a row that holds no
// number or a field with a zero byte, which no text holds.
template <typename T>
int parseRow(std::string_view line, int width, bool strict, bool numbersNeeded, T* row)
{
    const char* p = line.data();
    const char* end = p + line.size();
    int n = 0;
    bool number = false;
    while (p < end) {
        // An empty part between commas does not count.
        if (*p == ',') {
            ++p;
            continue;
        }
        if (n == width)
            break;
        if (plainField(p, end, row[n])) {
            number = true;
        } else {
            const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
            const char* stop = comma != nullptr ? comma : end;
            const std::string_view field(p, static_cast<size_t>(stop - p));
            row[n] = convertField<T>(field);
            if (numbersNeeded) {
                if (isNumber(field))
                    number = true;
                else if (field.find('\0') != std::string_view::npos)
                    return -1;
            }
            p = stop;
        }
        ++n;
    }
    if (numbersNeeded && !number)
        return -1;
    return strict && n == width && p < end ? n + 1 : n;
}

// Whether the first line holds a number, found without reading further
// than its first number, or than a zero byte before it.
bool firstLineHoldsNumber(const MappedFile& file)
{
    const char* p = file.data();
    const char* end = p + file.size();
    while (p < end && *p != '\n') {
        if (*p == ',') {
            ++p;
            continue;
        }
        const char* field = p;
        for (; p < end && *p != ',' && *p != '\n'; ++p) {
            if (*p == '\0')
                return false;
        }
        if (isNumber(std::string_view(field, static_cast<size_t>(p - field))))
            return true;
    }
    return false;
}

// The lines of a mapped text in bands, each band knowing the number of
// its first line; LF or CR LF, and a final line needs no line end.
struct CsvLines {
    std::vector<TextBand> bands;
    std::vector<uint64_t> first;

    uint64_t count() const { return first.back(); }
};

CsvLines csvLines(const MappedFile& file)
{
    CsvLines lines;
    lines.bands = splitTextBands(file, file.data(), file.data() + file.size());
    lines.first = bandStarts(file, lines.bands, [](const TextBand& b) { return countLines(b.begin, b.end); });
    return lines;
}

// Line k (below the line count) found from the start: only the first lines
// are looked up this way.
std::string_view lineOf(const MappedFile& file, uint64_t k)
{
    const char* p = file.data();
    const char* end = p + file.size();
    for (uint64_t i = 0;; ++i) {
        const char* stop = nullptr;
        const char* next = lineAt(p, end, stop);
        if (i == k)
            return std::string_view(p, static_cast<size_t>(stop - p));
        p = next;
    }
}

// Fills a row of width samples from every line from line skip on; strict:
// every line must have exactly width fields, else each must have at least
// width (the rest is ignored), and hold a number. False when a line falls
// short of that; throws FileChanged when a band holds other lines than
// when it was counted.
template <typename T>
bool fillRows(const MappedFile& file, const CsvLines& lines, uint64_t skip, int width, bool strict, cv::Mat& out)
{
    out = largeMat(static_cast<int>(lines.count() - skip), width, cv::DataType<T>::type);
    std::atomic<bool> bad{false};
    forEachBand(file, lines.bands, [&](size_t b, const TextBand& band) {
        forCountedLines(band, lines.first[b], lines.first[b + 1], [&](uint64_t k, const char* p, const char* stop) {
            if (bad.load(std::memory_order_relaxed))
                return false;
            const std::string_view line(p, static_cast<size_t>(stop - p));
            if (k >= skip && parseRow(line, width, strict, !strict, out.ptr<T>(static_cast<int>(k - skip))) != width)
                bad = true;
            return true;
        });
    });
    return !bad;
}

// The first header field and the range-image type, as whole integers.
int headerInt(std::string_view field)
{
    return toInteger<int>(field);
}

// A real number truncated toward zero; -1 for what no int holds.
int truncatedType(std::string_view field)
{
    const double v = std::trunc(toReal<double>(field));
    if (!(v >= std::numeric_limits<int>::lowest() && v <= std::numeric_limits<int>::max()))
        return -1;
    return static_cast<int>(v);
}

long readCsvBody(RangeBuffers& out, const std::wstring& path)
{
    MappedFile file;
    if (!file.open(utf8Path(path), false))
        return OpenFailed;
    if (file.size() == 0)
        return NothingToWrite;
    out.colors.release();
    const CsvLines lines = csvLines(file);
    std::vector<std::string_view> head;
    forEachField(lineOf(file, 0), [&](std::string_view f) {
        head.push_back(f);
        return head.size() <= 8;
    });
    if (head.size() != 8)
        return BadContent;
    RangeHeader& h = out.header;
    double v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = toReal<double>(head[2 + i]);
    switch (headerInt(head[0])) {
    case 1:
        h.type = headerInt(head[1]);
        h.resolutionX = v[0];
        h.resolutionY = v[1];
        h.resolutionZ = v[2];
        h.offsetX = v[3];
        h.offsetY = v[4];
        h.offsetZ = v[5];
        break;
    case 2:
        h.type = truncatedType(head[1]);
        for (int i = 0; i < 4; ++i)
            h.parameters[i] = v[i];
        h.resolutionZ = v[4];
        h.offsetZ = v[5];
        break;
    default:
        return BadContent;
    }
    const uint64_t rows = lines.count() - 1;
    if (rows == 0 || rows > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return BadContent;
    const int width = countFields(lineOf(file, 1));
    if (width == 0)
        return BadContent;
    cv::Mat samples;
    if (!fillRows<float>(file, lines, 1, width, true, samples))
        return BadContent;
    out.samples = samples;
    return Ok;
}

long readCsvPlainBody(cv::Mat& samples, const std::wstring& path, int depth)
{
    MappedFile file;
    if (!file.open(utf8Path(path), false))
        return OpenFailed;
    // Text that does not begin as sample rows is refused before the whole
    // file is read through.
    if (!firstLineHoldsNumber(file))
        return BadContent;
    const CsvLines lines = csvLines(file);
    if (lines.count() == 0 || lines.count() > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return BadContent;
    const int width = countFields(lineOf(file, 0));
    if (width == 0)
        return BadContent;
    auto plainRows = [&](auto sample, cv::Mat& out) {
        return fillRows<decltype(sample)>(file, lines, 0, width, false, out);
    };
    cv::Mat out;
    bool ok = false;
    switch (depth) {
    case CV_8U: ok = plainRows(uint8_t(), out); break;
    case CV_8S: ok = plainRows(int8_t(), out); break;
    case CV_16U: ok = plainRows(uint16_t(), out); break;
    case CV_16S: ok = plainRows(int16_t(), out); break;
    case CV_32S: ok = plainRows(int32_t(), out); break;
    case CV_32F: ok = plainRows(float(), out); break;
    case CV_64F: ok = plainRows(double(), out); break;
    default: return ArgumentOutOfRange;
    }
    if (!ok)
        return BadContent;
    samples = out;
    return Ok;
}

void appendDouble(std::string& s, double v)
{
    char buf[32];
    s.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

long writeCsvBody(const RangeSource& in, const std::wstring& path)
{
    const RangeHeader& h = in.header;
    if (h.type != 0 && h.type != 1)
        return TypeRefused;
    cv::Mat heights;
    const bool converted = in.samples.depth() != CV_32F || in.samples.channels() != 1;
    // Converted heights are stored as floats and their calibration dropped:
    // one that makes them no number or carries them past the floats would
    // lose them.
    if (converted && !heightsFit(in.samples, h.offsetZ, h.resolutionZ, HeightStore::Floats))
        return NothingToWrite;
    if (!converted)
        heights = in.samples;
    else if (!transTypeAlgCSV(in.samples, heights, h.offsetZ, h.resolutionZ))
        return NothingToWrite;
    // Converted samples are heights already: a header that kept their Z
    // calibration would have a reader apply it a second time.
    const double resolutionZ = converted ? 1.0 : h.resolutionZ;
    const double offsetZ = converted ? 0.0 : h.offsetZ;

    std::string head = h.type == 1 ? "2, 1" : "1, 0";
    const double values0[6] = {h.resolutionX, h.resolutionY, resolutionZ, h.offsetX, h.offsetY, offsetZ};
    const double values1[6] = {h.parameters[0], h.parameters[1], h.parameters[2],
                               h.parameters[3], resolutionZ, offsetZ};
    for (double v : h.type == 1 ? values1 : values0) {
        head += ", ";
        appendDouble(head, v);
    }
    head += '\n';

    KIVNS::KivSafeFileWriter out;
    if (!out.open(utf8Path(path)))
        return OpenFailed;
    out.write(head);
    // A row: each value in at most 15 characters and its separator.
    const int cols = heights.cols;
    const auto format = [&heights, cols](char* o, int64_t b, int64_t e) {
        for (int64_t r = b; r < e; ++r) {
            const float* row = heights.ptr<float>(static_cast<int>(r));
            for (int c = 0; c < cols; ++c) {
                if (c > 0)
                    *o++ = ',';
                o = formatFloat(o, row[c]);
            }
            *o++ = '\n';
        }
        return o;
    };
    if (!writeItems(out, heights.rows, 16 * static_cast<size_t>(cols) + 1, format))
        return CsvWriteFailed;
    return out.commit() ? Ok : CsvWriteFailed;
}

} // namespace

long readRangeImageCsv(FileOperationImpl&, RangeBuffers& out, const std::wstring& path, bool)
{
    return guardedRead(CsvReadFailed, CsvReadFailed, [&] { return readCsvBody(out, path); });
}

long writeRangeImageCsv(FileOperationImpl&, const RangeSource& in, const std::wstring& path, bool, int)
{
    return guarded(CsvWriteFailed, [&] { return writeCsvBody(in, path); });
}

long readRangeImageCsvPlain(FileOperationImpl&, cv::Mat& samples, const std::wstring& path, int depth)
{
    return guardedRead(CsvReadFailed, CsvReadFailed, [&] { return readCsvPlainBody(samples, path, depth); });
}

} // namespace kiv3dio
