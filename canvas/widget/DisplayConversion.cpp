/*
 * Converts picture data between KivImage and QImage, with the colour tables for one-channel
 * pictures and a small text helper. toDisplayQImage() chooses a QImage format by channel count,
 * prepares the target on the calling thread and then has rows filled, in parallel for large
 * pictures. Row functions process most of a row with vector code where the processor has it and
 * finish the rest with a plain loop. Targets must be prepared, and their pixel address taken,
 * before workers start, because QImage may copy its data when asked for writable pixels.
 * fromDisplayQImage() goes the other way on the calling thread alone.
 */
#include "DisplayConversion.h"

#include "KivTextCodec.h"

// TBB names a member `emit`, which Qt defines as a macro.
#pragma push_macro("emit")
#undef emit
#include "KivParallel.h"
#include <tbb/blocked_range.h>
#pragma pop_macro("emit")

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only the marked functions are compiled for SSSE3 or AVX2; run-time checks choose them, so the
// program still starts on processors without these.
#define KIV_DISPLAY_X86 1
#endif

namespace {

// Below this many source bytes a picture is converted on the caller's
// thread: handing rows to workers would cost more than it saves.
constexpr std::size_t kSerialBytes = std::size_t(1) << 18;

// Runs body(first row, end row) over bands of rows.
template <class BandBody>
void forEachBand(int rows, std::size_t bytesPerRow, const BandBody& body)
{
    if (rows <= 0)
        return;
    const auto band = [&body](const tbb::blocked_range<int>& range) { body(range.begin(), range.end()); };
    // With 512-byte rows, 511 rows stay on this thread, while 512 rows reach the limit exactly and
    // go to the workers.
    if (static_cast<std::size_t>(rows) * bytesPerRow < kSerialBytes) {
        band(tbb::blocked_range<int>(0, rows));
        return;
    }
    // Bands of at least 64 KiB keep the hand-over cost small.
    const int grain =
        static_cast<int>(std::max<std::size_t>(1, (std::size_t(1) << 16) / std::max<std::size_t>(1, bytesPerRow)));
    // Rows of 5760 bytes give a grain of 11. Rows above 64 KiB would divide to 0, which a TBB
    // range does not accept, hence the lower bound of 1.
    kiv::parallelFor(tbb::blocked_range<int>(0, rows, grain), band);
}

// The body may run for several rows at once on different threads, so it must write to nothing but
// its own row or data private to its thread.
template <class RowBody>
void forEachRow(int rows, std::size_t bytesPerRow, const RowBody& body)
{
    forEachBand(rows, bytesPerRow, [&body](int first, int end) {
        for (int y = first; y < end; ++y)
            body(y);
    });
}

// Copies rows of `bytes` bytes; one block per band where neither side pads.
void copyRows(const cv::Mat& mat, QImage* out, std::size_t bytes)
{
    const std::size_t stride = static_cast<std::size_t>(out->bytesPerLine());
    // QImage pads lines to 4 bytes: a grey row of 640 pixels has stride 640 and can be copied in
    // blocks, one of 641 has stride 644 and goes row by row.
    const bool flat = mat.isContinuous() && stride == bytes;
    // bits() is evaluated once here, on the calling thread, because it may detach the picture from
    // other holders of its pixels.
    forEachBand(mat.rows, bytes, [&, bits = out->bits()](int first, int end) {
        if (flat) {
            std::memcpy(bits + first * stride, mat.ptr(first), (end - first) * bytes);
            return;
        }
        for (int y = first; y < end; ++y)
            std::memcpy(bits + y * stride, mat.ptr(y), bytes);
    });
}

void setPalette(QImage* out, int coding)
{
    // Setting a table scans it; a picture that already holds it keeps it.
    const QVector<QRgb>& palette = displayPalette(coding);
    if (out->colorTable() != palette)
        out->setColorTable(palette);
}

QVector<QRgb> makePalette(bool colourTable)
{
    QVector<QRgb> palette(256);
    for (int i = 0; i < 256; ++i) {
        int r = i, g = i, b = i;
        // The colour table runs from blue over cyan, green and yellow to red in four steps of 64:
        // index 0 is (0,0,255), 64 is (0,255,255), 128 is (0,255,0), 192 is (255,255,0) and 255 is
        // (255,3,0).
        if (colourTable) {
            if (i < 64) {
                r = 0; g = 4 * i; b = 255;
            } else if (i < 128) {
                r = 0; g = 255; b = 255 - 4 * (i - 64);
            } else if (i < 192) {
                r = 4 * (i - 128); g = 255; b = 0;
            } else {
                r = 255; g = 255 - 4 * (i - 192); b = 0;
            }
        }
        palette[i] = qRgb(r, g, b);
    }
    return palette;
}

// Scan lines of a picture the workers fill; taken once, because the
// non-const scanLine() checks for sharing on every call.
class ScanLines {
public:
    // The picture must outlive this object and must not be copied or reassigned while workers
    // write through it.
    explicit ScanLines(QImage& picture) : m_bits(picture.bits()), m_stride(picture.bytesPerLine()) {}
    uchar* operator[](int y) const { return m_bits + static_cast<std::ptrdiff_t>(y) * m_stride; }

private:
    uchar* m_bits;
    qsizetype m_stride;
};

// Makes *out a picture of the size and format, reusing its pixels when it
// already is one that nobody else shares; false (with *out null) when no
// picture can be made.
bool preparePicture(QImage* out, int w, int h, QImage::Format format)
{
    // The sharing test matters: writing to a shared picture would first copy old pixels that are
    // about to be overwritten. A new picture starts with undefined pixels, so callers have to fill
    // each row.
    if (out->width() != w || out->height() != h || out->format() != format || !out->isDetached())
        *out = QImage(w, h, format);
    // QImage is null for a zero width or height and when memory runs out.
    return !out->isNull();
}

bool isSupportedDepth(const KivImage& image)
{
    return image.BitDepth() == KIV_IMAGE_8U || image.BitDepth() == KIV_IMAGE_16U;
}

// Per-pixel divisions of the four-channel road: trunc(v / 65535 * 255),
// which is v div 257 for every 16-bit value.
void divideSamplesDown(const unsigned short* in, std::size_t count, unsigned char* out)
{
    // Truncation differs from divideSamplesBy257(): 65534 becomes 254 here and 255 there.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(in[i] / 257u);
}

#ifdef KIV_DISPLAY_X86
// Handles 16 pixels per step and returns where it stopped. out is a reference and advances too, so
// the caller's next loop carries on from both positions.
__attribute__((target("ssse3"))) const unsigned char* bgr24ToRgb32Ssse3(const unsigned char* p,
                                                                        const unsigned char* end,
                                                                        unsigned char*& out)
{
    // An index of -1 writes zero, which leaves the fourth byte of each pixel free for the alpha
    // value.
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Four steps of 12 bytes read through three loads of 16: at least 48
    // bytes must remain.
    while (end - p >= 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        // The four registers start at source bytes 0, 12, 24 and 36, so each begins on a pixel
        // border and holds four whole pixels in its low 12 bytes.
        const __m128i p0 = a;
        const __m128i p1 = _mm_alignr_epi8(b, a, 12);
        const __m128i p2 = _mm_alignr_epi8(c, b, 8);
        const __m128i p3 = _mm_srli_si128(c, 4);
        __m128i* o = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(o, _mm_or_si128(_mm_shuffle_epi8(p0, shuffle), alpha));
        _mm_storeu_si128(o + 1, _mm_or_si128(_mm_shuffle_epi8(p1, shuffle), alpha));
        _mm_storeu_si128(o + 2, _mm_or_si128(_mm_shuffle_epi8(p2, shuffle), alpha));
        _mm_storeu_si128(o + 3, _mm_or_si128(_mm_shuffle_epi8(p3, shuffle), alpha));
        p += 48;
        out += 64;
    }
    return p;
}

// Same contract as the SSSE3 version, with two registers of eight pixels per step.
__attribute__((target("avx2"))) const unsigned char* bgr24ToRgb32Avx2(const unsigned char* p,
                                                                      const unsigned char* end,
                                                                      unsigned char*& out)
{
    // Each lane takes four pixels (12 bytes) of a 32-byte load that covers 24.
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    // The byte shuffle cannot cross the 128-bit halves. The spread above therefore puts source
    // bytes 0 to 11 in the lower half and 12 to 23 in the upper one first.
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                                             4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // The second load starts at 24 and reads 32 bytes, so 56 must remain although a step consumes
    // only 48.
    while (end - p >= 56) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 24));
        const __m256i ra = _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(a, spread), shuffle), alpha);
        const __m256i rb = _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(b, spread), shuffle), alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), ra);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), rb);
        p += 48;
        out += 64;
    }
    return p;
}

// Swaps the outer bytes of five pixels per step. It looks ahead to p[17], beyond the 16 bytes the
// loop checks, so the caller must pass an end at least 2 bytes before the real one.
__attribute__((target("ssse3"))) const unsigned char* bgr24ToRgb888Ssse3(const unsigned char* p,
                                                                         const unsigned char* end,
                                                                         unsigned char*& out)
{
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -1);
    // A step reads and writes 16 bytes but covers 15: source and
    // destination both need 16 bytes left.
    while (end - p >= 16) {
        // The sixteenth byte read is the first byte of the sixth pixel; the step after this one,
        // or the caller's plain loop, handles that pixel in full.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i r = _mm_shuffle_epi8(v, shuffle);
        // Byte 15 belongs to the next pixel: keep what the destination
        // would receive from it (its own first byte goes to its third).
        r = _mm_insert_epi16(r, (_mm_extract_epi16(r, 7) & 0x00FF) | (p[17] << 8), 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
        p += 15;
        out += 15;
    }
    return p;
}

// Drops the fourth byte of each pixel, four pixels per step.
__attribute__((target("ssse3"))) const unsigned char* rgb32ToBgr24Ssse3(const unsigned char* p,
                                                                        const unsigned char* end,
                                                                        unsigned char*& out)
{
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // 16 bytes stored for 12 written: the destination (3/4 of the
    // remaining source) needs 16 bytes left, so 24 source bytes.
    while (end - p >= 24) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The last four bytes stored are zeros beyond the 12 wanted. At least 8 source bytes still
        // follow, which yield 6 output bytes and overwrite them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, shuffle));
        p += 16;
        out += 12;
    }
    return p;
}

bool hasSsse3()
{
    // Asked once and remembered; the initialisation of a local static is thread-safe, which
    // matters because workers call this for each row.
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}

bool hasAvx2()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#endif

} // namespace

// Coding 1 selects the colour table, any other value the grey one. Both are built on first use and
// live until the program ends, so the reference may be kept.
const QVector<QRgb>& displayPalette(int coding)
{
    static const QVector<QRgb> grey = makePalette(false);
    static const QVector<QRgb> colour = makePalette(true);
    return coding == 1 ? colour : grey;
}

bool isValidImage(const KivImage* image)
{
    // A null pointer counts as invalid, so callers need no check of their own.
    return image && image->Width() != 0 && image->Height() != 0;
}

void bgr24ToRgb32(const unsigned char* begin, const unsigned char* end, unsigned char* out)
{
    const unsigned char* p = begin;
#ifdef KIV_DISPLAY_X86
    // Each stage takes what the one before left. For 640 pixels, 1920 bytes, AVX2 runs 39 steps
    // and stops with 48 bytes, too few for its loads; SSSE3 takes those in one step and the plain
    // loop has nothing to do.
    if (hasAvx2())
        p = bgr24ToRgb32Avx2(p, end, out);
    if (hasSsse3())
        p = bgr24ToRgb32Ssse3(p, end, out);
#endif
    for (; end - p >= 3; p += 3, out += 4) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = 255;
    }
}

void bgr24ToRgb888(const unsigned char* begin, const unsigned char* end, unsigned char* out)
{
    const unsigned char* p = begin;
#ifdef KIV_DISPLAY_X86
    // Passing end - 3 keeps the look-ahead inside the row: a step then runs only with 19 or more
    // real bytes left. With 21 bytes one step takes 15 and the plain loop the last two pixels;
    // with 18 the vector loop does not run.
    if (hasSsse3() && end - p >= 18)
        p = bgr24ToRgb888Ssse3(p, end - 3, out);
#endif
    for (; end - p >= 3; p += 3, out += 3) {
        const unsigned char b = p[0];
        out[1] = p[1];
        out[0] = p[2];
        out[2] = b;
    }
}

void rgb32ToBgr24(const unsigned char* begin, const unsigned char* end, unsigned char* out)
{
    const unsigned char* p = begin;
#ifdef KIV_DISPLAY_X86
    if (hasSsse3())
        p = rgb32ToBgr24Ssse3(p, end, out);
#endif
    // Takes the pixels the vector code left, or the whole row without SSSE3. Alpha is dropped.
    for (; end - p >= 4; p += 4, out += 3) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
    }
}

void divideSamplesBy257(const unsigned short* in, std::size_t count, unsigned char* out)
{
    // round(v / 257) == ((v * 0xFF01) >> 16) + 128) >> 8 for every 16-bit v.
    std::size_t i = 0;
#ifdef __SSE2__
    // The cast only changes the sign of the stored constant; _mm_mulhi_epu16 reads it as unsigned
    // 65281 again.
    const __m128i factor = _mm_set1_epi16(static_cast<short>(0xFF01));
    const __m128i half = _mm_set1_epi16(128);
    for (; i + 16 <= count; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        // The sum fits in 16 bits: the largest sample, 65535, gives 65280 + 128 = 65408, which
        // shifts down to 255. Near the first rounding border, 128 gives 127 + 128 = 255 and so 0,
        // while 129 gives 128 + 128 = 256 and so 1.
        a = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(a, factor), half), 8);
        b = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(b, factor), half), 8);
        // The values are at most 255, so the saturating pack leaves them unchanged and only joins
        // the two halves in order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    // Uses the same formula, so a sample converts alike whether it falls in a block of 16 or in
    // the tail. The product stays below 2^32.
    for (; i < count; ++i)
        out[i] = static_cast<unsigned char>((((in[i] * 0xFF01u) >> 16) + 128u) >> 8);
}

// Null arguments, unsupported channel counts and other depths return with *out unchanged, while a
// picture that cannot be made leaves *out null. coding matters for one channel only, and the last
// argument is ignored.
void toDisplayQImage(const KivImage* image, int coding, QImage* out, KIVNS::KivImageOperation*)
{
    if (!image || !out)
        return;
    const int channels = image->Channels();
    if (channels < 1 || channels > 4 || !isSupportedDepth(*image))
        return;
    const cv::Mat& mat = image->Mat();
    const int w = image->Width();
    const int h = image->Height();
    const bool deep = image->BitDepth() == KIV_IMAGE_16U;
    // rowBytes is the source size and only steers the choice between serial and parallel work.
    // samples is the number of values in a row, which is also the byte count after narrowing to 8
    // bits.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * channels * (deep ? 2 : 1);
    const std::size_t samples = static_cast<std::size_t>(w) * channels;

    switch (channels) {
    case 1:
    case 2:
        // Two-channel data is not converted to colour: the two bytes of a pixel, narrowed first if
        // they were 16-bit, are taken together as one RGB16 pixel.
        if (!preparePicture(out, w, h, channels == 1 ? QImage::Format_Indexed8 : QImage::Format_RGB16))
            return;
        if (deep) {
            // The line addresses are taken while this lambda is made, on the calling thread and
            // after preparePicture(), so workers never trigger a detach.
            forEachRow(h, rowBytes, [&, lines = ScanLines(*out)](int y) {
                divideSamplesBy257(mat.ptr<unsigned short>(y), samples, lines[y]);
            });
        } else {
            copyRows(mat, out, samples);
        }
        if (channels == 1)
            setPalette(out, coding);
        return;
    case 3:
        if (preparePicture(out, w, h, QImage::Format_RGB32)) {
            forEachRow(h, rowBytes, [&, lines = ScanLines(*out)](int y) {
                if (deep) {
                    // One buffer per worker thread, kept between rows and calls, so memory is
                    // requested only when a row is longer than those before.
                    thread_local std::vector<unsigned char> narrowed;
                    narrowed.resize(samples);
                    divideSamplesBy257(mat.ptr<unsigned short>(y), samples, narrowed.data());
                    bgr24ToRgb32(narrowed.data(), narrowed.data() + samples, lines[y]);
                } else {
                    const unsigned char* row = mat.ptr<unsigned char>(y);
                    bgr24ToRgb32(row, row + samples, lines[y]);
                }
            });
        } else if (!deep && preparePicture(out, w, h, QImage::Format_RGB888)) {
            forEachRow(h, rowBytes, [&, lines = ScanLines(*out)](int y) {
                const unsigned char* row = mat.ptr<unsigned char>(y);
                bgr24ToRgb888(row, row + samples, lines[y]);
            });
        }
        return;
    // Only four channels get here, because the count was checked above.
    default:
        // Blue, green, red, alpha bytes are the ARGB32 pixel as it lies in memory.
        if (!preparePicture(out, w, h, QImage::Format_ARGB32))
            return;
        if (deep) {
            forEachRow(h, rowBytes, [&, lines = ScanLines(*out)](int y) {
                // This path truncates, unlike the other 16-bit ones, so near the top of a step its
                // values can be one lower.
                divideSamplesDown(mat.ptr<unsigned short>(y), samples, lines[y]);
            });
        } else {
            copyRows(mat, out, samples);
        }
        return;
    }
}

void fromDisplayQImage(const QImage* image, KivImage* out)
{
    if (!out)
        return;
    if (!image) {
        // A null source empties the target instead of leaving the old picture in it.
        out->Mat() = cv::Mat();
        return;
    }
    const int w = image->width();
    const int h = image->height();
    cv::Mat pixels;
    switch (image->format()) {
    // Copies the palette indexes as grey values; the colour table is not applied, so a picture
    // shown in colour comes back as its original 8-bit samples.
    case QImage::Format_Indexed8:
        pixels.create(h, w, CV_8UC1);
        // Copied row by row because QImage pads its lines, while the new matrix is packed.
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels.ptr(y), image->constScanLine(y), static_cast<std::size_t>(w));
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    // Premultiplied colours are taken as stored, not divided by alpha: white at alpha 128 comes
    // back as 128.
    case QImage::Format_ARGB32_Premultiplied:
        pixels.create(h, w, CV_8UC3);
        for (int y = 0; y < h; ++y) {
            const uchar* line = image->constScanLine(y);
            rgb32ToBgr24(line, line + static_cast<std::size_t>(w) * 4, pixels.ptr(y));
        }
        break;
    // Other formats, among them RGB16 and RGB888, which toDisplayQImage() can produce, leave the
    // target with an empty matrix.
    default:
        break;
    }
    // Assigning a cv::Mat shares the pixel data by reference count, so no pixels are copied here.
    out->Mat() = pixels;
}

// The text must be null-terminated UTF-8; a null pointer gives an empty string, and the flag is
// ignored.
std::wstring toWideString(const char* text, bool)
{
    return text ? KIVNS::KivUtf8ToWide(text) : std::wstring();
}
