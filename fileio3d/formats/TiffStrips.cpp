#include "TiffStrips.h"

#include "FileOperationImpl.h"
#include "PathText.h"
#include "KivSafeFileWriter.h"

#include "KivInputFile.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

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

// The file's size comes back in fileSize.
TiffHandle openForReading(const std::string& path, uint64_t* fileSize = nullptr)
{
    TIFFSetWarningHandler(nullptr);
    KIVNS::KivInputFile file;
    if (!file.open(path) || !piecesFitFile(file.descriptor(), file.size()))
        return nullptr;
    if (fileSize != nullptr)
        *fileSize = file.size();
    // The descriptor belongs to libtiff from here on.
    TiffHandle tif(TIFFFdOpen(file.release(), path.c_str(), "r"));
    if (tif && !TIFFSetDirectory(tif.get(), 0))
        tif.reset();
    return tif;
}

// A growing file in memory for libtiff's client interface. Its room is
// scratch memory that is never cleared: only bytes libtiff wrote, or the
// zeros of a gap it sought past, are ever read or written out.
struct MemoryFile {
    std::unique_ptr<FileOperationImpl::Scratch> room = std::make_unique<FileOperationImpl::Scratch>();
    unsigned char* bytes = nullptr;
    uint64_t capacity = 0;
    uint64_t size = 0;
    uint64_t pos = 0;

    explicit MemoryFile(uint64_t expected) { reserve(expected); }

    void reserve(uint64_t n)
    {
        if (n <= capacity)
            return;
        auto bigger = std::make_unique<FileOperationImpl::Scratch>();
        unsigned char* b = bigger->sized(static_cast<size_t>(n));
        if (size > 0)
            std::memcpy(b, bytes, static_cast<size_t>(size));
        room = std::move(bigger);
        bytes = b;
        capacity = n;
    }
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (n < 0 || f->pos >= f->size)
        return 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), f->size - f->pos);
    std::memcpy(buf, f->bytes + f->pos, count);
    f->pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (n < 0)
        return -1;
    const uint64_t end = f->pos + static_cast<uint64_t>(n);
    if (end > f->capacity)
        f->reserve(std::max(end, 2 * f->capacity));
    if (f->pos > f->size)
        std::memset(f->bytes + f->size, 0, static_cast<size_t>(f->pos - f->size));
    std::memcpy(f->bytes + f->pos, buf, static_cast<size_t>(n));
    f->pos = end;
    f->size = std::max(f->size, end);
    return n;
}

toff_t memSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    switch (whence) {
    case SEEK_SET: f->pos = off; break;
    case SEEK_CUR: f->pos += off; break;
    case SEEK_END: f->pos = f->size + off; break;
    default: return static_cast<toff_t>(-1);
    }
    return f->pos;
}

int memClose(thandle_t)
{
    return 0;
}

toff_t memSize(thandle_t h)
{
    return static_cast<MemoryFile*>(h)->size;
}

int memMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void memUnmap(thandle_t, void*, toff_t) {}

} // namespace

int readTiffSamples(const std::string& path, std::vector<unsigned char>& bytes, int& width, int& height,
                    int& layout, float& pixelSizeX, float& pixelSizeY)
{
    uint64_t fileSize = 0;
    TiffHandle tif = openForReading(path, &fileSize);
    if (!tif)
        return kTiffUnreadable;
    TIFF* t = tif.get();
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    if (w > 0x7fffffffu || h > 0x7fffffffu)
        return kTiffUnreadable;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    uint16_t bits = 0, spp = 0, format = 0, planar = PLANARCONFIG_CONTIG;
    float xres = 0.0f, yres = 0.0f;
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
    if (bits == 0)
        return kTiffUnreadable;
    if (spp == 0) {
        if (bits == 8 || bits == 16 || bits == 32)
            spp = 1;
        else if (bits == 24 || bits == 96)
            spp = 3;
    }
    pixelSizeX = xres > 0.0f ? 1.0f / xres : 0.0f;
    pixelSizeY = yres > 0.0f ? 1.0f / yres : 0.0f;

    int kind = -1;
    if (spp == 1) {
        if (bits == 8)
            kind = TiffGrey8;
        else if (bits == 16)
            kind = TiffGrey16;
        else if (bits == 32 && format == SAMPLEFORMAT_INT)
            kind = TiffGreyInt32;
        else if (bits == 32 && format == SAMPLEFORMAT_IEEEFP)
            kind = TiffGreyFloat;
    } else if (spp == 3) {
        if (bits == 8)
            kind = TiffColour8;
        else if (bits == 16)
            return kTiffColour16;
        else if (bits == 32 && format == SAMPLEFORMAT_IEEEFP)
            kind = TiffPointsFloat;
    } else if (spp == 4) {
        return kTiffFourSamples;
    }
    if (kind < 0)
        return kTiffUnreadable;
    // Only contiguous strips hold the pixels as rows of interleaved samples.
    if (TIFFIsTiled(t) || (spp > 1 && planar != PLANARCONFIG_CONTIG) || w == 0 || h == 0)
        return kTiffUnreadable;
    const uint64_t total = uint64_t(w) * h * spp * (bits / 8);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    const uint64_t room = compression == COMPRESSION_NONE ? fileSize : fileSize * kMaxPackingRatio;
    if (total > kMaxImageBytes || total > room)
        return kTiffUnreadable;
    std::vector<unsigned char> out(static_cast<size_t>(total));
    uint64_t filled = 0;
    const uint32_t strips = TIFFNumberOfStrips(t);
    for (uint32_t i = 0; i < strips && filled < total; ++i) {
        const tmsize_t got = TIFFReadEncodedStrip(t, i, out.data() + filled, static_cast<tmsize_t>(total - filled));
        if (got < 0)
            return kTiffUnreadable;
        filled += static_cast<uint64_t>(got);
    }
    if (filled != total)
        return kTiffUnreadable;
    bytes = std::move(out);
    layout = kind;
    return 0;
}

int readTiffHead(const std::string& path, int& bitsPerSample, int& samplesPerPixel)
{
    TiffHandle tif = openForReading(path);
    if (!tif)
        return kTiffUnreadable;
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
    return writeTiffFloatStripBands(path, width, height, [&](int begin, int end, float* out) {
        std::memcpy(out, pixels + size_t(begin) * size_t(width) * 3, size_t(end - begin) * size_t(width) * 12);
        return true;
    });
}

int writeTiffFloatStripBands(const std::string& path, int width, int height,
                             const std::function<bool(int begin, int end, float* out)>& rows)
{
    if (width <= 0 || height <= 0)
        return -1;
    // The strips, two tables of a word per strip and the directory.
    MemoryFile mem(uint64_t(width) * 12 * uint64_t(height) + 8 * uint64_t(height) + 4096);
    {
        TiffHandle tif(TIFFClientOpen(path.c_str(), "wm", &mem, memRead, memWrite, memSeek, memClose, memSize,
                                      memMap, memUnmap));
        if (!tif)
            return -1;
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
        // they lie, so they go in raw, a band of rows at a time.
        const int bandRows = std::max(1, static_cast<int>((size_t(4) << 20) / size_t(stripSize)));
        FileOperationImpl::Scratch band;
        auto* bytes = band.sized(size_t(std::min(bandRows, height)) * size_t(stripSize));
        for (int begin = 0; begin < height; begin += bandRows) {
            const int end = std::min(height, begin + bandRows);
            if (!rows(begin, end, reinterpret_cast<float*>(bytes)))
                return -1;
            for (int r = begin; r < end; ++r) {
                if (TIFFWriteRawStrip(t, static_cast<uint32_t>(r), bytes + size_t(r - begin) * stripSize, stripSize) < 0)
                    return -1;
            }
        }
        if (!TIFFWriteDirectory(t))
            return -1;
    }
    KIVNS::KivSafeFileWriter out;
    if (!out.open(path))
        return -1;
    out.write(mem.bytes, static_cast<size_t>(mem.size));
    return out.commit() ? 0 : -1;
}

} // namespace kiv3dio
