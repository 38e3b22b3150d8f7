#include "TiffStrips.h"

#include "DeflateStripRows.h"
#include "FileLoad.h"
#include "TiffReadHandle.h"

#include "FileOperationImpl.h"
#include "PathText.h"
#include "KivSafeFileWriter.h"

#include "KivInputFile.h"
#include "KivParallel.h"
#include "KivThreadLocal.h"

#include <tbb/blocked_range.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace kiv3dio {

namespace {

// Larger images are refused rather than allocated from a header's word.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;
// No codec libtiff decodes here packs more bytes into one stored byte.
constexpr uint64_t kMaxPackingRatio = 4096;

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Reads an unsigned field of `size` bytes at `offset`; false past the end.
bool readField(int fd, uint64_t offset, unsigned size, bool bigEndian, uint64_t& value)
{
    unsigned char b[8];
    if (size > sizeof b || pread(fd, b, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size))
        return false;
    value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= uint64_t(b[bigEndian ? size - 1 - i : i]) << (8 * i);
    return true;
}

// While it opens a file, libtiff allocates and clears a table of offsets
// and one of byte counts with an entry per strip (or tile) that the image
// and strip sizes of the first directory imply, whatever the file stores.
// A file with more than one piece stores at least two bytes per table
// entry, so more pieces than that are refused before libtiff sees them.
// Anything this does not understand is left for libtiff to refuse.
bool piecesFitFile(int fd, uint64_t fileSize)
{
    unsigned char head[4];
    if (pread(fd, head, 4, 0) != 4 || head[0] != head[1] || (head[0] != 'I' && head[0] != 'M'))
        return true;
    const bool be = head[0] == 'M';
    const unsigned version = be ? (head[2] << 8 | head[3]) : (head[3] << 8 | head[2]);
    const bool big = version == 43;
    if (!big && version != 42)
        return true;
    const unsigned offsetSize = big ? 8 : 4;
    const unsigned countSize = big ? 8 : 2;
    const unsigned entrySize = big ? 20 : 12;
    uint64_t dir = 0, entries = 0;
    if (!readField(fd, big ? 8 : 4, offsetSize, be, dir) || !readField(fd, dir, countSize, be, entries))
        return true;
    uint64_t width = 0, height = 0, rowsPerStrip = UINT32_MAX, tileWidth = 0, tileLength = 0;
    uint64_t samples = 1, planar = PLANARCONFIG_CONTIG;
    const uint64_t first = dir + countSize;
    const uint64_t stored = first < fileSize ? (fileSize - first) / entrySize : 0;
    for (uint64_t i = 0; i < std::min(entries, stored); ++i) {
        const uint64_t at = first + i * entrySize;
        uint64_t tag = 0, type = 0, count = 0, value = 0;
        if (!readField(fd, at, 2, be, tag) || !readField(fd, at + 2, 2, be, type)
            || !readField(fd, at + 4, offsetSize, be, count) || count != 1)
            continue;
        const unsigned valueSize = type == TIFF_SHORT ? 2 : type == TIFF_LONG ? 4 : type == TIFF_LONG8 ? 8 : 0;
        if (valueSize == 0 || !readField(fd, at + 4 + offsetSize, valueSize, be, value))
            continue;
        switch (tag) {
        case TIFFTAG_IMAGEWIDTH: width = value; break;
        case TIFFTAG_IMAGELENGTH: height = value; break;
        case TIFFTAG_ROWSPERSTRIP: rowsPerStrip = value; break;
        case TIFFTAG_TILEWIDTH: tileWidth = value; break;
        case TIFFTAG_TILELENGTH: tileLength = value; break;
        case TIFFTAG_SAMPLESPERPIXEL: samples = value; break;
        case TIFFTAG_PLANARCONFIG: planar = value; break;
        default: break;
        }
    }
    auto across = [](uint64_t size, uint64_t step) { return step == 0 ? 1 : size / step + (size % step != 0); };
    const uint64_t limit = std::max<uint64_t>(1, fileSize / 2);
    uint64_t pieces = across(height, tileLength ? tileLength : rowsPerStrip);
    if (tileWidth != 0 || tileLength != 0) {
        const uint64_t columns = across(width, tileWidth);
        if (columns != 0 && pieces > limit / columns)
            return false;
        pieces *= columns;
    }
    if (planar == PLANARCONFIG_SEPARATE) {
        if (samples != 0 && pieces > limit / samples)
            return false;
        pieces *= samples;
    }
    return pieces <= limit;
}

// A handle of a read on the open file, at its first directory; null when
// it does not open as a TIFF.
TiffReadHandle openForReading(const KIVNS::KivInputFile& file, const std::string& path, TiffMessages& messages)
{
    if (!piecesFitFile(file.descriptor(), file.size()))
        return TiffReadHandle();
    TiffReadHandle tif(file, path, messages);
    if (tif && !TIFFSetDirectory(tif.get(), 0))
        return TiffReadHandle();
    return tif;
}

// A file libtiff writes straight through the safe writer. Appends go out
// as they come, except strips that lie in the band being written: those
// are gathered while they lie end to end in the band and go out in one
// write once the band is done (flush). Bytes libtiff writes again (the
// header's directory offset) go in place, and a gap it seeks past is
// written as zeros.
struct StreamFile {
    KIVNS::KivSafeFileWriter& out;
    uint64_t pos = 0;
    const unsigned char* band = nullptr;
    size_t bandBytes = 0;
    const unsigned char* run = nullptr;
    size_t runBytes = 0;

    uint64_t size() const { return out.size() + runBytes; }

    bool flush()
    {
        const bool ok = runBytes == 0 || out.write(run, runBytes);
        runBytes = 0;
        return ok;
    }

    bool inBand(const unsigned char* p, size_t n) const
    {
        return band != nullptr && p >= band && n <= bandBytes && static_cast<size_t>(p - band) <= bandBytes - n;
    }

    bool write(const unsigned char* p, size_t n)
    {
        if (pos == size() && inBand(p, n)) {
            if (runBytes > 0 && run + runBytes == p) {
                runBytes += n;
            } else {
                if (!flush())
                    return false;
                run = p;
                runBytes = n;
            }
            pos += n;
            return true;
        }
        if (!flush())
            return false;
        if (pos > out.size() && !out.write(std::string(static_cast<size_t>(pos - out.size()), '\0')))
            return false;
        // Whatever of it lies over written bytes goes in place, the rest is appended.
        const size_t over = pos < out.size() ? static_cast<size_t>(std::min<uint64_t>(n, out.size() - pos)) : 0;
        if ((over > 0 && !out.writeAt(pos, p, over)) || (n > over && !out.write(p + over, n - over)))
            return false;
        pos += n;
        return true;
    }
};

tmsize_t streamRead(thandle_t, void*, tmsize_t)
{
    return 0;
}

tmsize_t streamWrite(thandle_t h, void* buf, tmsize_t n)
{
    if (n < 0)
        return -1;
    return static_cast<StreamFile*>(h)->write(static_cast<const unsigned char*>(buf), static_cast<size_t>(n)) ? n
                                                                                                             : -1;
}

toff_t streamSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<StreamFile*>(h);
    switch (whence) {
    case SEEK_SET: f->pos = off; break;
    case SEEK_CUR: f->pos += off; break;
    case SEEK_END: f->pos = f->size() + off; break;
    default: return static_cast<toff_t>(-1);
    }
    return f->pos;
}

int streamClose(thandle_t)
{
    return 0;
}

toff_t streamSize(thandle_t h)
{
    return static_cast<StreamFile*>(h)->size();
}

int streamMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void streamUnmap(thandle_t, void*, toff_t) {}

// Strips larger than this are read row by row when the rows go to a band
// buffer, so that no worker holds a buffer of a large strip.
constexpr uint64_t kMaxBandStrip = uint64_t(2) << 20;
// Images smaller than this are read on the caller's thread alone.
constexpr uint64_t kParallelBytes = uint64_t(1) << 20;
// Runs are about this large, and at most this many; the band takers may
// keep a row or two of every run, at most about kKeptRowBytes in all.
constexpr uint64_t kRunBytes = uint64_t(256) << 10;
constexpr uint64_t kMaxRuns = 64;
constexpr uint64_t kKeptRowBytes = uint64_t(16) << 20;

// The layout of a head, or -1 with the refusal readTiffImage gives.
int layoutOf(uint16_t bits, uint16_t spp, uint16_t format, int& refusal)
{
    refusal = kTiffOtherLayout;
    if (spp == 1) {
        if (bits == 8)
            return TiffGrey8;
        if (bits == 16)
            return TiffGrey16;
        if (bits == 32 && format == SAMPLEFORMAT_INT)
            return TiffGreyInt32;
        if (bits == 32 && format == SAMPLEFORMAT_IEEEFP)
            return TiffGreyFloat;
    } else if (spp == 3) {
        if (bits == 8)
            return TiffColour8;
        if (bits == 16)
            refusal = kTiffColour16;
        else if (bits == 32 && format == SAMPLEFORMAT_IEEEFP)
            return TiffPointsFloat;
    } else if (spp == 4) {
        refusal = kTiffFourSamples;
    }
    return -1;
}

// Whether the strips are Deflate data that decode straight to the rows:
// no predictor, bits in their usual order, samples in the machine's order.
bool plainDeflate(TIFF* t, uint16_t compression)
{
    uint16_t predictor = PREDICTOR_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetField(t, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetField(t, TIFFTAG_FILLORDER, &fillOrder);
    return (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE)
           && predictor == PREDICTOR_NONE && fillOrder == FILLORDER_MSB2LSB && !TIFFIsByteSwapped(t);
}

// How the strips of an image lie.
struct StripPlan {
    uint32_t strips = 0;
    uint32_t rowsPerStrip = 0;
    tmsize_t stripSize = 0;
    tmsize_t scanlineSize = 0;
};

StripPlan stripPlanOf(TIFF* t, uint32_t height)
{
    StripPlan p;
    p.strips = TIFFNumberOfStrips(t);
    uint32_t rows = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
    p.rowsPerStrip = std::min(rows, height);
    p.stripSize = TIFFStripSize(t);
    p.scanlineSize = TIFFScanlineSize(t);
    return p;
}

bool samePlan(const StripPlan& a, const StripPlan& b)
{
    return a.strips == b.strips && a.rowsPerStrip == b.rowsPerStrip && a.stripSize == b.stripSize
           && a.scanlineSize == b.scanlineSize;
}

// Reads the strips of runs one after the other, each strip straight into
// the whole image or through a band buffer of one strip.
class StripRuns {
public:
    StripRuns(const TiffImage& image, const StripPlan& plan, const TiffRowSink& sink, unsigned char* whole)
        : m_image(image), m_plan(plan), m_sink(sink), m_whole(whole)
    {
    }

    // Strips [first, end) of run `run`; false when one does not decode to
    // its rows.
    bool read(TIFF* t, int run, uint32_t first, uint32_t end, std::vector<unsigned char>& buffer) const
    {
        for (uint32_t s = first; s < end; ++s) {
            if (!readStrip(t, s, buffer, [&](int row, int rows, const unsigned char* bytes) {
                    if (m_whole == nullptr)
                        m_sink.band(run, row, rows, bytes);
                }))
                return false;
        }
        return true;
    }

    // Strip s, into the whole image or through buffer, then to band(first
    // row, rows, bytes).
    template <typename Band>
    bool readStrip(TIFF* t, uint32_t s, std::vector<unsigned char>& buffer, Band&& band) const
    {
        const uint64_t row = uint64_t(s) * m_plan.rowsPerStrip;
        const uint64_t rows = std::min<uint64_t>(m_plan.rowsPerStrip, uint64_t(m_image.height) - row);
        const uint64_t bytes = rows * m_image.rowBytes;
        unsigned char* to = m_whole != nullptr ? m_whole + row * m_image.rowBytes : buffer.data();
        if (TIFFReadEncodedStrip(t, s, to, static_cast<tmsize_t>(bytes)) != static_cast<tmsize_t>(bytes))
            return false;
        band(static_cast<int>(row), static_cast<int>(rows), to);
        return true;
    }

private:
    const TiffImage& m_image;
    const StripPlan& m_plan;
    const TiffRowSink& m_sink;
    unsigned char* m_whole;
};

// Every handle of the read goes through the descriptor of file: should
// the path name another file meanwhile, the read still sees only this one.
int readStrips(const KIVNS::KivInputFile& file, const std::string& path, TiffImage& image, const TiffRowSink& sink)
{
    TiffMessages messages(path);
    const auto openHandle = [&] { return openForReading(file, path, messages); };
    const uint64_t fileSize = file.size();
    const TiffReadHandle tif = openHandle();
    if (!tif)
        return kTiffDamaged;
    TIFF* t = tif.get();
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    if (w > 0x7fffffffu || h > 0x7fffffffu)
        return kTiffDamaged;
    image = TiffImage();
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    uint16_t bits = 0, spp = 0, format = 0, planar = PLANARCONFIG_CONTIG;
    float xres = 0.0f, yres = 0.0f;
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
    if (bits == 0)
        return kTiffOtherLayout;
    if (spp == 0) {
        if (bits == 8 || bits == 16 || bits == 32)
            spp = 1;
        else if (bits == 24 || bits == 96)
            spp = 3;
    }
    image.pixelSizeX = xres > 0.0f ? 1.0f / xres : 0.0f;
    image.pixelSizeY = yres > 0.0f ? 1.0f / yres : 0.0f;
    int refusal = 0;
    const int kind = layoutOf(bits, spp, format, refusal);
    if (kind < 0)
        return refusal;
    // Only contiguous strips hold the pixels as rows of interleaved samples.
    if (TIFFIsTiled(t) || (spp > 1 && planar != PLANARCONFIG_CONTIG) || w == 0 || h == 0)
        return kTiffOtherLayout;
    image.rowBytes = size_t(w) * spp * (bits / 8);
    const uint64_t total = uint64_t(image.rowBytes) * h;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    const uint64_t room = compression == COMPRESSION_NONE ? fileSize : fileSize * kMaxPackingRatio;
    if (total > kMaxImageBytes || total > room)
        return kTiffDamaged;
    // Every strip but the last holds whole rows of exactly these bytes.
    const StripPlan plan = stripPlanOf(t, h);
    if (plan.rowsPerStrip == 0 || plan.scanlineSize != static_cast<tmsize_t>(image.rowBytes)
        || plan.stripSize != static_cast<tmsize_t>(uint64_t(plan.rowsPerStrip) * image.rowBytes)
        || plan.strips != (h - 1) / plan.rowsPerStrip + 1)
        return kTiffDamaged;

    // Large strips are few: they are read on this thread, and row by row
    // when they go to bands.
    const bool largeStrips = uint64_t(plan.stripSize) > kMaxBandStrip;
    uint64_t runCount = 1;
    if (!largeStrips && plan.strips > 1 && total >= kParallelBytes) {
        runCount = std::min<uint64_t>({plan.strips, total / kRunBytes + 1, kMaxRuns});
        runCount = std::min<uint64_t>(runCount, std::max<uint64_t>(1, kKeptRowBytes / image.rowBytes));
    }
    std::vector<int> runs;
    std::vector<uint32_t> runStrips;
    for (uint64_t k = 0; k < runCount; ++k) {
        runStrips.push_back(static_cast<uint32_t>(k * plan.strips / runCount));
        runs.push_back(static_cast<int>(uint64_t(runStrips.back()) * plan.rowsPerStrip));
    }
    runStrips.push_back(plan.strips);
    runs.push_back(image.height);
    image.layout = kind;
    unsigned char* whole = sink.whole(image, runs);

    // Each worker reads through a handle of its own: libtiff keeps a file
    // position and a strip buffer per handle.
    struct Worker {
        TiffReadHandle tif;
        std::vector<unsigned char> buffer;
        bool usable = false;
    };
    kiv::ThreadLocal<Worker> workers;
    const auto worker = [&]() -> Worker& {
        Worker& w = workers.local();
        if (!w.tif) {
            w.tif = openHandle();
            // A file rewritten in place since its head was checked may
            // show another.
            w.usable = w.tif && samePlan(stripPlanOf(w.tif.get(), h), plan);
            w.buffer = std::vector<unsigned char>(whole != nullptr ? 0 : size_t(plan.stripSize));
        }
        return w;
    };
    const StripRuns reader(image, plan, sink, whole);
    std::vector<unsigned char> buffer;
    // Large Deflate strips that decode straight to their rows are decoded
    // here a piece at a time: libtiff would hold a strip's stored bytes
    // whole while its rows are read.
    std::vector<std::unique_ptr<DeflateStripRows>> deflated;
    if (whole == nullptr && largeStrips && plainDeflate(t, compression)) {
        for (uint32_t s = 0; s < plan.strips; ++s) {
            const uint64_t at = TIFFGetStrileOffset(t, s);
            const uint64_t stored = TIFFGetStrileByteCount(t, s);
            if (stored == 0 || at > fileSize || stored > fileSize - at)
                return kTiffDamaged;
            const uint32_t rows = std::min(plan.rowsPerStrip, h - s * plan.rowsPerStrip);
            deflated.push_back(std::make_unique<DeflateStripRows>(file.descriptor(), at, stored, image.rowBytes, rows));
        }
    }
    // Rows [first, end) of large strips, in order, one at a time to band.
    // libtiff decodes a compressed strip row after row from its start, and
    // only forward: a strip is begun again at its first row. nextRow is the
    // row its handle reads next.
    uint32_t nextRow = 0;
    const auto largeRows = [&](uint32_t first, uint32_t end, const TiffBand& band) {
        while (first < end) {
            const uint32_t s = first / plan.rowsPerStrip;
            const uint32_t top = s * plan.rowsPerStrip;
            const uint32_t stop = std::min(end, top + plan.rowsPerStrip);
            if (!deflated.empty()) {
                if (!deflated[s]->read(first - top, stop - top, [&](uint32_t r, const unsigned char* bytes) {
                        band(static_cast<int>(top + r), 1, bytes);
                    }))
                    return false;
            } else {
                buffer.resize(image.rowBytes);
                for (uint32_t r = nextRow >= top && nextRow <= first ? nextRow : top; r < stop; ++r) {
                    if (TIFFReadScanline(t, buffer.data(), r, 0) < 0)
                        return false;
                    if (r >= first)
                        band(static_cast<int>(r), 1, buffer.data());
                }
                nextRow = stop;
            }
            first = stop;
        }
        return true;
    };
    if (whole == nullptr && largeStrips) {
        if (!largeRows(0, h, [&](int row, int rows, const unsigned char* bytes) { sink.band(0, row, rows, bytes); }))
            return kTiffDamaged;
        for (const auto& d : deflated)
            d->rest();
    } else if (runCount == 1) {
        buffer.resize(whole != nullptr ? 0 : size_t(plan.stripSize));
        if (!reader.read(t, 0, 0, plan.strips, buffer))
            return kTiffDamaged;
    } else {
        std::atomic<bool> failed{false};
        kiv::parallelFor(tbb::blocked_range<size_t>(0, runCount, 1), [&](const tbb::blocked_range<size_t>& r) {
            Worker& w = worker();
            for (size_t k = r.begin(); k != r.end() && !failed; ++k) {
                if (!w.usable
                    || !reader.read(w.tif.get(), static_cast<int>(k), runStrips[k], runStrips[k + 1], w.buffer))
                    failed = true;
            }
        });
        if (failed)
            return kTiffDamaged;
    }
    if (!sink.done)
        return 0;
    // Rows asked for again: in large strips row by row, in order, on this
    // thread; else the strips that hold them, on many threads when they are
    // many.
    const TiffRowsAgain again = [&](const std::vector<int>& rows,
                                    const TiffBand& band) {
        if (whole != nullptr)
            return false;
        if (largeStrips) {
            // Runs of following rows, each from where the last one ended.
            for (size_t k = 0; k < rows.size();) {
                size_t e = k + 1;
                while (e < rows.size() && rows[e] == rows[e - 1] + 1)
                    ++e;
                if (rows[k] < 0 || uint32_t(rows[e - 1]) >= h || (k > 0 && rows[k] <= rows[k - 1])
                    || !largeRows(uint32_t(rows[k]), uint32_t(rows[e - 1]) + 1, band))
                    return false;
                k = e;
            }
            return true;
        }
        std::vector<uint32_t> strips;
        for (int r : rows) {
            if (r < 0 || uint32_t(r) >= h)
                return false;
            const uint32_t s = uint32_t(r) / plan.rowsPerStrip;
            if (strips.empty() || strips.back() != s)
                strips.push_back(s);
        }
        if (runCount == 1 || uint64_t(strips.size()) * uint64_t(plan.stripSize) < kParallelBytes) {
            buffer.resize(size_t(plan.stripSize));
            for (uint32_t s : strips) {
                if (!reader.readStrip(t, s, buffer, band))
                    return false;
            }
            return true;
        }
        std::atomic<bool> lost{false};
        const size_t grain = std::max<size_t>(1, strips.size() / kMaxRuns);
        kiv::parallelFor(tbb::blocked_range<size_t>(0, strips.size(), grain), [&](const tbb::blocked_range<size_t>& r) {
            Worker& w = worker();
            for (size_t k = r.begin(); k != r.end() && !lost; ++k) {
                if (!w.usable || !reader.readStrip(w.tif.get(), strips[k], w.buffer, band))
                    lost = true;
            }
        });
        return !lost;
    };
    return sink.done(again) ? 0 : kTiffDamaged;
}

} // namespace

// A file rewritten while its strips were read, or replaced under its name
// (which unlinks it), is refused: it no longer looks as at its opening.
int readTiffImage(const std::string& path, TiffImage& image, const TiffRowSink& sink)
{
    KIVNS::KivInputFile file;
    if (!file.open(path))
        return kTiffNoFile;
    const int read = readStrips(file, path, image, sink);
    const bool unchanged = file.unchanged();
    // A read that failed on a file changed meanwhile fails as a changed
    // file, the status a host can retry on.
    if (!unchanged && FileLoad::current() != nullptr)
        FileLoad::current()->noticeChange();
    return read == 0 && !unchanged ? kTiffDamaged : read;
}

int readTiffHead(const std::string& path, int& bitsPerSample, int& samplesPerPixel)
{
    KIVNS::KivInputFile file;
    if (!file.open(path))
        return -1;
    TiffMessages messages(path);
    const TiffReadHandle tif = openForReading(file, path, messages);
    if (!tif)
        return -1;
    uint16_t bits = 0, spp = 0;
    TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    bitsPerSample = bits;
    samplesPerPixel = spp;
    return 0;
}

int writeTiffFloatStrips(const std::string& path, const float* pixels, int width, int height, int elementType)
{
    if (elementType != 5 || pixels == nullptr)
        return -1;
    const int written = writeTiffFloatStripBands(path, width, height, [&](int begin, int end, float* out) {
        std::memcpy(out, pixels + size_t(begin) * size_t(width) * 3, size_t(end - begin) * size_t(width) * 12);
        return true;
    });
    return written == 0 ? 0 : -1;
}

int writeTiffFloatStripBands(const std::string& path, int width, int height,
                             const std::function<bool(int begin, int end, float* out)>& rows)
{
    if (width <= 0 || height <= 0)
        return -1;
    KIVNS::KivSafeFileWriter out;
    if (!out.open(path))
        return kTiffNotWritten;
    StreamFile file{out};
    TiffMessages messages(path);
    {
        TIFFOpenOptions* options = messages.openOptions();
        if (options == nullptr)
            return kTiffNotWritten;
        TiffHandle tif(TIFFClientOpenExt(path.c_str(), "wm", &file, streamRead, streamWrite, streamSeek, streamClose,
                                         streamSize, streamMap, streamUnmap, options));
        TIFFOpenOptionsFree(options);
        if (!tif)
            return kTiffNotWritten;
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
        const tmsize_t stripSize = TIFFStripSize(t);
        const uint32_t strips = TIFFNumberOfStrips(t);
        if (stripSize != static_cast<tmsize_t>(width) * 12 || strips != static_cast<uint32_t>(height)
            || TIFFIsByteSwapped(t))
            return -1;
        // Uncompressed strips in the machine's own byte order are stored as
        // they lie, so they go in raw, a band of rows at a time, and reach
        // the file in one write per band.
        const int bandRows = std::max(1, static_cast<int>((size_t(4) << 20) / size_t(stripSize)));
        FileOperationImpl::Scratch band;
        auto* bytes = band.sized(size_t(std::min(bandRows, height)) * size_t(stripSize));
        file.band = bytes;
        file.bandBytes = size_t(std::min(bandRows, height)) * size_t(stripSize);
        for (int begin = 0; begin < height; begin += bandRows) {
            const int end = std::min(height, begin + bandRows);
            if (!rows(begin, end, reinterpret_cast<float*>(bytes)))
                return -1;
            for (int r = begin; r < end; ++r) {
                if (TIFFWriteRawStrip(t, static_cast<uint32_t>(r), bytes + size_t(r - begin) * stripSize, stripSize) < 0)
                    return kTiffNotWritten;
            }
            if (!file.flush())
                return kTiffNotWritten;
        }
        file.band = nullptr;
        if (!TIFFWriteDirectory(t))
            return kTiffNotWritten;
    }
    return file.flush() && out.commit() ? 0 : kTiffNotWritten;
}

} // namespace kiv3dio
