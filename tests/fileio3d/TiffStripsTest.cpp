#include "KivFastLoggerPrivate.h"
#include "TestSupport.h"
#include "TiffStrips.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

using namespace kiv3dio;

namespace {

// Writes a TIFF with libtiff; `tags` sets what the case needs, `strips`
// the strip payloads.
void makeTiff(const std::string& path, const std::function<void(TIFF*)>& tags,
              const std::vector<std::vector<unsigned char>>& strips)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    tags(t);
    for (size_t i = 0; i < strips.size(); ++i)
        TIFFWriteEncodedStrip(t, static_cast<uint32_t>(i), const_cast<unsigned char*>(strips[i].data()),
                              static_cast<tmsize_t>(strips[i].size()));
    TIFFClose(t);
}

std::vector<unsigned char> counting(size_t n, int start)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(start + i);
    return v;
}

// A little-endian grey 8-bit TIFF of one strip, its directory first and
// 100 bytes of strip data at offset 200, whatever the tags claim; rows
// per strip default to the height.
std::string minimalTiff(unsigned width, unsigned height, unsigned compression, unsigned byteCount,
                        unsigned rowsPerStrip = 0)
{
    std::string t("II*\0\x08\0\0\0", 8);
    auto u16 = [&](unsigned v) {
        t += static_cast<char>(v & 0xFF);
        t += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const unsigned entries[][4] = {{256, 4, 1, width}, {257, 4, 1, height},      {258, 3, 1, 8},
                                   {259, 3, 1, compression}, {262, 3, 1, 1},   {273, 4, 1, 200},
                                   {277, 3, 1, 1},     {278, 4, 1, rowsPerStrip ? rowsPerStrip : height},     {279, 4, 1, byteCount}};
    u16(9);
    for (const auto& e : entries) {
        u16(e[0]);
        u16(e[1]);
        u32(e[2]);
        u32(e[3]);
    }
    u32(0);
    t.resize(200, '\0');
    t += std::string(100, '\x11');
    return t;
}

// The whole first image into bytes, as one buffer.
int readTiffSamples(const std::string& path, std::vector<unsigned char>& bytes, int& width, int& height,
                    int& layout, float& pixelSizeX, float& pixelSizeY)
{
    TiffImage image;
    std::vector<unsigned char> out;
    TiffRowSink sink;
    sink.whole = [&](const TiffImage& i, const std::vector<int>&) {
        out.resize(i.rowBytes * size_t(i.height));
        return out.data();
    };
    const int r = readTiffImage(path, image, sink);
    width = image.width;
    height = image.height;
    if (r != 0)
        return r;
    layout = image.layout;
    pixelSizeX = image.pixelSizeX;
    pixelSizeY = image.pixelSizeY;
    bytes = std::move(out);
    return 0;
}

} // namespace

TEST(TiffStrips, WriterTagsAndStrips)
{
    kivtest::TempDir dir;
    const std::string f = dir.file("w.tif");
    std::vector<float> pixels(5 * 2 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<float>(i) * 0.5f - 3.0f;
    ASSERT_EQ(writeTiffFloatStrips(f, pixels.data(), 5, 2, 5), 0);

    TIFF* t = TIFFOpen(f.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t w = 0, h = 0, rows = 0;
    uint16_t bits = 0, spp = 0, format = 0, unit = 0, comp = 0, photo = 0, planar = 0, orient = 0;
    float xres = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rows);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &comp);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
    TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(t, TIFFTAG_ORIENTATION, &orient);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(spp, 3);
    EXPECT_EQ(format, SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_EQ(comp, COMPRESSION_NONE);
    EXPECT_EQ(photo, PHOTOMETRIC_RGB);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(orient, ORIENTATION_TOPLEFT);
    EXPECT_FALSE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres));
    ASSERT_EQ(TIFFNumberOfStrips(t), 2u);
    EXPECT_EQ(TIFFStripSize(t), 60);
    EXPECT_EQ(TIFFNumberOfDirectories(t), 1);
    std::vector<float> row(15);
    for (uint32_t s = 0; s < 2; ++s) {
        ASSERT_EQ(TIFFReadEncodedStrip(t, s, row.data(), 60), 60);
        EXPECT_EQ(std::memcmp(row.data(), pixels.data() + s * 15, 60), 0);
    }
    TIFFClose(t);

    std::vector<unsigned char> bytes;
    int width = 0, height = 0, layout = -1;
    float sx = 0, sy = 0;
    ASSERT_EQ(readTiffSamples(f, bytes, width, height, layout, sx, sy), 0);
    EXPECT_EQ(layout, TiffPointsFloat);
    ASSERT_EQ(bytes.size(), 120u);
    EXPECT_EQ(std::memcmp(bytes.data(), pixels.data(), 120), 0);

    // Another element type writes nothing and keeps an existing file.
    kivtest::writeFileBytes(f, "old");
    EXPECT_EQ(writeTiffFloatStrips(f, pixels.data(), 5, 2, 6), -1);
    EXPECT_EQ(kivtest::readFileBytes(f), "old");
    EXPECT_EQ(writeTiffFloatStrips(dir.file("none/w.tif"), pixels.data(), 5, 2, 5), -1);
}

TEST(TiffStrips, StripsLandInOrderAndTagsDefault)
{
    kivtest::TempDir dir;
    const std::string f = dir.file("g.tif");
    // 16-bit grey, 10 rows of 2 pixels, 4 rows per strip (the last short).
    makeTiff(
        f,
        [](TIFF* t) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 10);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
            TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, 4.0f);
        },
        {counting(16, 0), counting(16, 16), counting(8, 32)});
    std::vector<unsigned char> bytes;
    int width = 0, height = 0, layout = -1;
    float sx = 0, sy = 0;
    ASSERT_EQ(readTiffSamples(f, bytes, width, height, layout, sx, sy), 0);
    EXPECT_EQ(layout, TiffGrey16);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 10);
    EXPECT_EQ(bytes, counting(40, 0));
    EXPECT_FLOAT_EQ(sx, 1.0f / 72.0f);
    EXPECT_FLOAT_EQ(sy, 0.25f);
    int bits = 0, spp = 0;
    EXPECT_EQ(readTiffHead(f, bits, spp), 0);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(spp, 1);

    // No SamplesPerPixel or RowsPerStrip tag: one 8-bit sample, one strip.
    makeTiff(
        f,
        [](TIFF* t) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        },
        {counting(6, 5)});
    ASSERT_EQ(readTiffSamples(f, bytes, width, height, layout, sx, sy), 0);
    EXPECT_EQ(layout, TiffGrey8);
    EXPECT_EQ(bytes, counting(6, 5));
}

namespace {

// A grey 16-bit image of over a megabyte, which several workers read; its
// bytes in `all`, its strips counted. In strips of three rows, or in one
// strip of height rows, compressed as `compression` says.
size_t makeLargeTiff(const std::string& path, std::vector<unsigned char>& all, int seed, uint32_t height = 700,
                     uint32_t rowsPerStrip = 3, uint16_t compression = COMPRESSION_NONE)
{
    const uint32_t width = 1000;
    std::vector<std::vector<unsigned char>> strips;
    all.clear();
    for (uint32_t r = 0; r < height; r += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, height - r);
        strips.push_back(counting(size_t(rows) * width * 2, int(r) + seed));
        all.insert(all.end(), strips.back().begin(), strips.back().end());
    }
    makeTiff(
        path,
        [&](TIFF* t) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
            TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
        },
        strips);
    return strips.size();
}

} // namespace

// A grey image of over a megabyte is read by several workers, each strip
// straight into its rows; a strip no worker can read fails the whole read.
TEST(TiffStrips, LargeImagesReadInParallelRuns)
{
    kivtest::TempDir dir;
    const std::string f = dir.file("big.tif");
    std::vector<unsigned char> all;
    const size_t strips = makeLargeTiff(f, all, 0);
    std::vector<unsigned char> bytes;
    int w = 0, h = 0, layout = -1;
    float sx = 0, sy = 0;
    ASSERT_EQ(readTiffSamples(f, bytes, w, h, layout, sx, sy), 0);
    EXPECT_EQ(layout, TiffGrey16);
    EXPECT_TRUE(bytes == all);

    // One strip offset in the middle moved past the end of the file.
    std::string file = kivtest::readFileBytes(f);
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, &file[at], 4);
        return v;
    };
    const uint32_t ifd = u32(4);
    uint16_t entries = 0;
    std::memcpy(&entries, &file[ifd], 2);
    bool moved = false;
    for (uint16_t i = 0; i < entries; ++i) {
        const size_t at = ifd + 2 + size_t(i) * 12;
        uint16_t tag = 0;
        std::memcpy(&tag, &file[at], 2);
        if (tag == TIFFTAG_STRIPOFFSETS) {
            const uint32_t past = 0x7ffffff0u;
            std::memcpy(&file[u32(at + 8) + 4 * (strips / 2)], &past, 4);
            moved = true;
        }
    }
    ASSERT_TRUE(moved);
    kivtest::writeFileBytes(f, file);
    EXPECT_EQ(readTiffSamples(f, bytes, w, h, layout, sx, sy), kTiffDamaged);
}


// The file changes once its head is read, before its strips are: one
// rewritten, touched or replaced under its name is refused, so that no
// image mixes two files.
TEST(TiffStrips, FilesChangedWhileReadAreRefused)
{
    kivtest::TempDir dir;
    const std::string f = dir.file("big.tif");
    const std::string other = dir.file("other.tif");
    const struct {
        const char* what;
        std::function<bool()> change;
        int status;
    } cases[] = {
        {"left alone", [] { return true; }, 0},
        {"changed in place",
         [&] {
             const int fd = ::open(f.c_str(), O_WRONLY | O_CLOEXEC);
             const off_t end = ::lseek(fd, 0, SEEK_END);
             const bool done = fd >= 0 && ::pwrite(fd, "\x7f", 1, end / 2) == 1;
             if (fd >= 0)
                 ::close(fd);
             return done;
         },
         kTiffDamaged},
        {"touched", [&] { return ::utimensat(AT_FDCWD, f.c_str(), nullptr, 0) == 0; }, kTiffDamaged},
        {"replaced under its name", [&] { return std::rename(other.c_str(), f.c_str()) == 0; }, kTiffDamaged},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> all, replacement;
        makeLargeTiff(f, all, 0);
        makeLargeTiff(other, replacement, 1);
        ASSERT_TRUE(kivtest::dateBack(f, 60));
        TiffImage image;
        std::vector<unsigned char> out;
        TiffRowSink sink;
        sink.whole = [&](const TiffImage& i, const std::vector<int>&) {
            EXPECT_TRUE(c.change()) << c.what;
            out.resize(i.rowBytes * size_t(i.height));
            return out.data();
        };
        EXPECT_EQ(readTiffImage(f, image, sink), c.status) << c.what;
        if (c.status == 0) {
            EXPECT_TRUE(out == all) << c.what;
        }
    }
}

// The path is made to name another file of the same size and layout at a
// moment of a read: once the head is read, while the rows come, or before
// rows are asked for again; by a link switched, or by the folder renamed
// and another taking its name. The read goes on with the file it opened
// first, whose rows all rows, those read again included, are.
namespace {

struct SwitchLayout {
    const char* what;
    uint32_t height, rowsPerStrip;
    uint16_t compression;
};

const SwitchLayout kSwitchLayouts[] = {
    {"strips read by workers", 700, 3, COMPRESSION_NONE},
    {"compressed strips read by workers", 700, 3, COMPRESSION_LZW},
    {"one large compressed strip read row by row", 1100, 1100, COMPRESSION_LZW},
    {"one large Deflate strip decoded in pieces", 1100, 1100, COMPRESSION_ADOBE_DEFLATE},
};

class PathSwitched : public ::testing::TestWithParam<int> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryLayout, PathSwitched,
                         ::testing::Range(0, int(sizeof kSwitchLayouts / sizeof kSwitchLayouts[0])));

TEST_P(PathSwitched, ToAnotherFileWhileReadGivesTheFirst)
{
    enum Moment { AfterHead, AmongRows, BeforeAgain };
    {
        const SwitchLayout& layout = kSwitchLayouts[GetParam()];
        // The two files, made once and copied for each case.
        kivtest::TempDir made;
        std::vector<unsigned char> first, second;
        makeLargeTiff(made.file("a.tif"), first, 0, layout.height, layout.rowsPerStrip, layout.compression);
        makeLargeTiff(made.file("b.tif"), second, 1, layout.height, layout.rowsPerStrip, layout.compression);
        ASSERT_NE(first, second);
        const std::string firstFile = kivtest::readFileBytes(made.file("a.tif"));
        const std::string secondFile = kivtest::readFileBytes(made.file("b.tif"));
        ASSERT_EQ(firstFile.size(), secondFile.size());
        for (const Moment moment : {AfterHead, AmongRows, BeforeAgain}) {
            for (const bool byFolder : {false, true}) {
                SCOPED_TRACE(std::string(layout.what) + ", moment " + std::to_string(moment)
                             + (byFolder ? ", folder renamed" : ", link switched"));
                kivtest::TempDir dir;
                ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0700), 0);
                ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0700), 0);
                kivtest::writeFileBytes(dir.file("a/scan.tif"), firstFile);
                kivtest::writeFileBytes(dir.file("b/scan.tif"), secondFile);
                const std::string link = dir.file("latest.tif");
                ASSERT_EQ(::symlink(dir.file("a/scan.tif").c_str(), link.c_str()), 0);
                std::atomic<bool> switched{false};
                const auto switchOnce = [&](Moment now) {
                    if (now != moment || switched.exchange(true))
                        return;
                    if (byFolder) {
                        EXPECT_EQ(std::rename(dir.file("a").c_str(), dir.file("old").c_str()), 0);
                        EXPECT_EQ(std::rename(dir.file("b").c_str(), dir.file("a").c_str()), 0);
                    } else {
                        const std::string next = dir.file("next.tif");
                        EXPECT_EQ(::symlink(dir.file("b/scan.tif").c_str(), next.c_str()), 0);
                        EXPECT_EQ(std::rename(next.c_str(), link.c_str()), 0);
                    }
                };
                const std::string path = byFolder ? dir.file("a/scan.tif") : link;
                TiffImage image;
                std::vector<unsigned char> out;
                std::atomic<size_t> againWrong{0}, againRows{0};
                std::mutex bandMutex;
                TiffRowSink sink;
                sink.whole = [&](const TiffImage& i, const std::vector<int>&) -> unsigned char* {
                    out.assign(i.rowBytes * size_t(i.height), 0);
                    switchOnce(AfterHead);
                    return nullptr;
                };
                sink.band = [&](int, int row, int rows, const unsigned char* bytes) {
                    const size_t rowBytes = out.size() / layout.height;
                    std::memcpy(&out[size_t(row) * rowBytes], bytes, size_t(rows) * rowBytes);
                    if (row >= int(layout.height) / 3)
                        switchOnce(AmongRows);
                };
                sink.done = [&](const TiffRowsAgain& again) {
                    switchOnce(BeforeAgain);
                    std::vector<int> rows;
                    // Every strip, enough of them to be read on several threads.
                    for (int r = 1; r < int(layout.height); r += 2)
                        rows.push_back(r);
                    const size_t rowBytes = out.size() / layout.height;
                    return again(rows, [&](int row, int count, const unsigned char* bytes) {
                        const std::lock_guard<std::mutex> lock(bandMutex);
                        againRows += size_t(count);
                        if (std::memcmp(&first[size_t(row) * rowBytes], bytes, size_t(count) * rowBytes) != 0)
                            ++againWrong;
                    });
                };
                ASSERT_EQ(readTiffImage(path, image, sink), 0);
                EXPECT_TRUE(switched);
                EXPECT_TRUE(out == first);
                EXPECT_GE(againRows.load(), size_t(layout.height) / 2);
                EXPECT_EQ(againWrong.load(), 0u);
            }
        }
    }
}

// Large Deflate strips go to their rows a piece at a time, and rows asked
// for again, in any runs and as often as asked, are those of the file:
// from the strip's start, from a place within it, or past the rows last
// given. A strip with a predictor is left to libtiff, and one whose stored
// bytes are damaged fails the read.
TEST(TiffStrips, LargeDeflateStripsGiveTheirRowsAgainAnywhere)
{
    kivtest::TempDir dir;
    const std::string f = dir.file("deflate.tif");
    // A first strip of 6 MB, with a place within it to begin again from.
    const uint32_t width = 2000, height = 2000, rowsPerStrip = 1500;
    // Rows of a smooth ramp with a few bytes of noise, so that the strips
    // hold both repeated and literal stretches.
    uint32_t seed = 5;
    std::vector<unsigned char> all(size_t(width) * 2 * height);
    for (size_t i = 0; i < all.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        all[i] = static_cast<unsigned char>(i / 4096 + (i % 7 == 0 ? seed >> 24 : 0));
    }
    const auto write = [&](uint16_t compression, uint16_t predictor) {
        std::vector<std::vector<unsigned char>> strips;
        for (uint32_t r = 0; r < height; r += rowsPerStrip) {
            const size_t from = size_t(r) * width * 2, to = size_t(std::min(height, r + rowsPerStrip)) * width * 2;
            strips.emplace_back(all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to));
        }
        makeTiff(
            f,
            [&](TIFF* t) {
                TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
                TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
                TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
                TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
                TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
                TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
                TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
                if (predictor != PREDICTOR_NONE)
                    TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
            },
            strips);
    };
    const size_t rowBytes = size_t(width) * 2;
    const std::vector<std::vector<int>> asked = {
        {5, 6, 7, 1499, 1500, 1999},
        {3, 1000, 1001, 1002, 1600},
        {1998, 1999},
        {0, 1, 2, 3, 700, 1400, 1401, 1499},
    };
    const auto read = [&](std::vector<unsigned char>& out, size_t& wrong, size_t& given) {
        TiffImage image;
        TiffRowSink sink;
        sink.whole = [&](const TiffImage& i, const std::vector<int>&) -> unsigned char* {
            out.assign(i.rowBytes * size_t(i.height), 0);
            return nullptr;
        };
        sink.band = [&](int, int row, int rows, const unsigned char* bytes) {
            std::memcpy(&out[size_t(row) * rowBytes], bytes, size_t(rows) * rowBytes);
        };
        sink.done = [&](const TiffRowsAgain& again) {
            for (const std::vector<int>& rows : asked) {
                size_t next = 0;
                const bool ok = again(rows, [&](int row, int count, const unsigned char* bytes) {
                    for (int k = 0; k < count; ++k, ++next) {
                        if (next >= rows.size() || rows[next] != row + k
                            || std::memcmp(&all[size_t(row + k) * rowBytes], bytes + size_t(k) * rowBytes, rowBytes)
                                   != 0)
                            ++wrong;
                    }
                });
                if (!ok)
                    return false;
                given += next;
            }
            return true;
        };
        return readTiffImage(f, image, sink);
    };
    for (const uint16_t predictor : {uint16_t(PREDICTOR_NONE), uint16_t(PREDICTOR_HORIZONTAL)}) {
        SCOPED_TRACE(predictor);
        write(COMPRESSION_ADOBE_DEFLATE, predictor);
        std::vector<unsigned char> out;
        size_t wrong = 0, given = 0;
        ASSERT_EQ(read(out, wrong, given), 0);
        EXPECT_TRUE(out == all);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(given, 21u);
    }

    // Stored bytes written over in the middle of the first strip.
    write(COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE);
    std::string bytes = kivtest::readFileBytes(f);
    for (size_t i = 0; i < 64; ++i)
        bytes[bytes.size() / 4 + i] = char(0xFF);
    kivtest::writeFileBytes(f, bytes);
    std::vector<unsigned char> out;
    size_t wrong = 0, given = 0;
    EXPECT_EQ(read(out, wrong, given), kTiffDamaged);
}

namespace {

int g_hostWarnings = 0;

void hostWarning(const char*, const char*, va_list)
{
    ++g_hostWarnings;
}

} // namespace

// What libtiff says of a damaged file goes to the library's log at its
// level, naming the file; nothing reaches stderr, and a handler the host
// program set for its own use of libtiff stays and is not called.
TEST(TiffStrips, LibraryMessagesGoToTheLogNotStderr)
{
    kivtest::TempDir dir;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> logged;
    KIVNS::KivFastLoggerPrivate::SetCaptureHook([&](const KIVNS::KivLogRecord& r) {
        const std::lock_guard<std::mutex> lock(mutex);
        logged.emplace_back(r.tag, r.function);
    });
    const TIFFErrorHandler before = TIFFSetWarningHandler(hostWarning);
    g_hostWarnings = 0;

    // A compressed file cut short; one with a tag libtiff does not know,
    // whose strip the file ends inside.
    const std::string cut = dir.file("cut.tif");
    std::vector<unsigned char> all;
    makeLargeTiff(cut, all, 0, 700, 3, COMPRESSION_LZW);
    const std::string whole = kivtest::readFileBytes(cut);
    kivtest::writeFileBytes(cut, whole.substr(0, whole.size() / 2));
    const std::string odd = dir.file("odd.tif");
    std::string bytes = minimalTiff(16, 16, 1, 4096);
    // The last entry's tag (StripByteCounts) becomes one of no known kind.
    const size_t last = 8 + 2 + 8 * 12;
    bytes[last] = char(0x50);
    bytes[last + 1] = char(0xC3);
    kivtest::writeFileBytes(odd, bytes);

    testing::internal::CaptureStderr();
    std::vector<unsigned char> out;
    int width = 0, height = 0, layout = -1;
    float sx = 0, sy = 0;
    EXPECT_EQ(readTiffSamples(cut, out, width, height, layout, sx, sy), kTiffDamaged);
    EXPECT_EQ(readTiffSamples(odd, out, width, height, layout, sx, sy), kTiffDamaged);
    const std::string printed = testing::internal::GetCapturedStderr();
    KIVNS::KivFastLoggerPrivate::SetCaptureHook({});
    EXPECT_EQ(TIFFSetWarningHandler(before), hostWarning);
    EXPECT_EQ(g_hostWarnings, 0);
    EXPECT_EQ(printed, "");

    const auto saw = [&](const char* level, const std::string& file) {
        return std::any_of(logged.begin(), logged.end(), [&](const auto& r) {
            return r.first == level && r.second.find(file) != std::string::npos;
        });
    };
    EXPECT_TRUE(saw("ERROR", cut));
    EXPECT_TRUE(saw("WARN", odd));
    // However many handles met it, a line is written once.
    for (size_t i = 0; i < logged.size(); ++i)
        for (size_t j = i + 1; j < logged.size(); ++j)
            EXPECT_NE(logged[i], logged[j]);
}

TEST(TiffStrips, UnsafeLayoutsAndShortFilesAreRefused)
{
    kivtest::TempDir dir;
    const std::string f = dir.file("b.tif");
    std::vector<unsigned char> bytes;
    int width = 0, height = 0, layout = -1;
    float sx = 0, sy = 0;

    // Planes one after the other are not rows of interleaved samples.
    makeTiff(
        f,
        [](TIFF* t) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
        },
        {counting(16, 0), counting(16, 0), counting(16, 0)});
    EXPECT_EQ(readTiffSamples(f, bytes, width, height, layout, sx, sy), kTiffOtherLayout);

    // Tiles.
    {
        TIFF* t = TIFFOpen(f.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 16);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<unsigned char> tile(256, 7);
        TIFFWriteEncodedTile(t, 0, tile.data(), 256);
        TIFFClose(t);
    }
    EXPECT_EQ(readTiffSamples(f, bytes, width, height, layout, sx, sy), kTiffOtherLayout);

    // A strip that the file ends inside: 4096 bytes declared, 100 there, 256 needed.
    kivtest::writeFileBytes(f, minimalTiff(16, 16, 1, 4096));
    EXPECT_EQ(readTiffSamples(f, bytes, width, height, layout, sx, sy), kTiffDamaged);
    int bits = 0, spp = 0;
    EXPECT_EQ(readTiffHead(f, bits, spp), 0);
    EXPECT_EQ(bits, 8);

    // Sizes no stored bytes can fill are refused before anything is
    // allocated for them.
    kivtest::writeFileBytes(f, minimalTiff(60000, 60000, 1, 100));
    EXPECT_EQ(readTiffSamples(f, bytes, width, height, layout, sx, sy), kTiffDamaged);
    kivtest::writeFileBytes(f, minimalTiff(20000, 20000, 8, 100));
    EXPECT_EQ(readTiffSamples(f, bytes, width, height, layout, sx, sy), kTiffDamaged);

    // More strips than the file could list offsets for: refused before
    // libtiff allocates and clears tables for all of them.
    for (const unsigned rows : {1u, 2u, 7u}) {
        SCOPED_TRACE(rows);
        kivtest::writeFileBytes(f, minimalTiff(4, 3u << 20, 1, 100, rows));
        EXPECT_EQ(readTiffSamples(f, bytes, width, height, layout, sx, sy), kTiffDamaged);
        EXPECT_EQ(readTiffHead(f, bits, spp), -1);
    }

    // Not a TIFF at all.
    kivtest::writeFileBytes(f, "II*\0garbage");
    EXPECT_EQ(readTiffSamples(f, bytes, width, height, layout, sx, sy), kTiffDamaged);
    EXPECT_EQ(readTiffHead(f, bits, spp), -1);
    EXPECT_EQ(readTiffHead(dir.file("none.tif"), bits, spp), -1);
    EXPECT_TRUE(bytes.empty());
}
