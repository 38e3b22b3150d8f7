#pragma once

// Row kernels whose output goes past the caches. A call whose images are
// larger than the caches gains nothing by keeping its output there: it only
// pushes the inputs out, and the processor must first read every line it is
// about to overwrite. Non-temporal stores skip that read.
#include "HalBands.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tbbup {

// Bytes read by one call from which its output is streamed: for a call of
// one image whose bands run on several threads, for one whose bands all run
// on the caller's thread, and for a call of two images (or more).
struct StreamThresholds {
    std::size_t oneImage;
    std::size_t oneImageSerial;
    std::size_t twoImages;
};

// The thresholds on a machine whose last-level cache holds `cacheBytes`
// (as sysconf reports it: 0 or less when unknown) shared by `cores` cores.
// Streamed stores skip the caches: they cost a call whose output would
// still be there for the next one, and pay once the images leave them.
// Measured with StreamStoreBench (streamed and plain stores on the same
// bands, alternating, on 8- and 16-bit images, one thread and all) on a
// machine whose calls behaved as with a 32 MB cache: calls of two images
// streamed in 0.78 to 0.94 of the plain time from 8 MB read on (a quarter
// of the cache), on one thread and on all, but not below. Calls of one
// image on all threads broke even from 8 to 10 MB read and gained from
// 12 MB (3/8 of the cache; 0.86 to 0.92); on one thread they were 1.06 to
// 1.14 times the plain time up to 16 MB read and gained from 24 MB (3/4 of
// the cache; 0.84 to 0.96). A larger figure than 4 MB per core is not
// believed: a virtual machine may report its host's whole cache, as that
// one did (508 MB for 8 cores, where calls of one image reading 24 to
// 64 MB already gained by streaming), and no common processor has more
// per core. Unknown, the cache counts as those 32 MB; it never counts as
// less than 8 MB, so that a call held in the second-level cache never
// streams.
StreamThresholds streamThresholds(long cacheBytes, long cores);

// This machine's thresholds, from its cache and cores: computed once, as a
// constant of the machine.
const StreamThresholds& machineStreamThresholds();

// Whether a call that reads `inputs` (null entries are skipped) and writes
// one output of the same size streams its output: the inputs add up to this
// machine's threshold for their count and the processor has the 512-bit
// kernels.
bool streamsOutput(std::initializer_list<const cv::Mat*> inputs);

// Operations of one or two images that the streamed kernels give exactly as
// OpenCV's row functions do.
enum class BandOp { And, Or, Xor, Not, AddSat, SubSat, Max, Min, AbsDiff };

// dst = op(a, b) over rows first .. end - 1 of images of one size and type
// (8 or 16 bits; Not reads only a), with streamed stores. Only where
// streamsOutput said so.
// Makes streamed stores visible to other threads; call it when a band that
// streamed ends.
void fenceStreams(bool streamed);

template <typename T>
void streamBand(BandOp op, const cv::Mat& a, const cv::Mat& b, cv::Mat& dst, int first, int end);

// dst = op(a, constant) in the same way, for Max, Min and AbsDiff.
template <typename T>
void streamConstBand(BandOp op, const cv::Mat& a, T constant, cv::Mat& dst, int first, int end);

// The band streamed when `stream` is set, else by OpenCV's row function f,
// which gives the same samples.
template <typename T>
void opBand(BandOp op, HalRowFunction<T> f, bool stream, const cv::Mat& a, const cv::Mat& b, cv::Mat& dst, int first,
            int end, void* extra = nullptr)
{
    if (stream)
        streamBand<T>(op, a, b, dst, first, end);
    else
        halBand<T>(f, a, b, dst, first, end, extra);
}

// The band against a constant, streamed when `stream` is set, else by
// OpenCV's row function f (see halConstBand).
template <typename T>
void opConstBand(BandOp op, HalRowFunction<T> f, bool stream, const cv::Mat& a, T constant, cv::Mat& dst, int first,
                 int end)
{
    if (stream)
        streamConstBand<T>(op, a, constant, dst, first, end);
    else
        halConstBand<T, T>(f, a, constant, dst, first, end);
}

#if defined(__x86_64__)
// A sample of 8 or 16 bits in every lane of a 64-byte vector.
template <typename T>
__attribute__((target("avx512f,avx512bw"))) inline __m512i splat64(T v)
{
    if constexpr (sizeof(T) == 1)
        return _mm512_set1_epi8(static_cast<char>(v));
    else
        return _mm512_set1_epi16(static_cast<short>(v));
}

// f over the first `count` (at most 64) bytes, through masks.
template <class F>
__attribute__((target("avx512f,avx512bw"))) inline void maskedBytes(const char* a, const char* b, char* d,
                                                                     std::size_t count, const F& f)
{
    const __mmask64 m = count >= 64 ? ~__mmask64(0) : (__mmask64(1) << count) - 1;
    const __m512i x = _mm512_maskz_loadu_epi8(m, a);
    const __m512i y = b ? _mm512_maskz_loadu_epi8(m, b) : x;
    _mm512_mask_storeu_epi8(d, m, f(x, y));
}

// d[k] = f(a[k], b[k]) over `bytes` bytes, 64 at a time: the bytes up to
// d's next 64-byte line and the last ones through masks, the lines between
// by non-temporal stores. Without b, f gets a's vector twice. The caller
// fences (_mm_sfence) before another thread may read d.
template <class F>
__attribute__((target("avx512f,avx512bw"))) void streamBytes(const void* a, const void* b, void* d,
                                                             std::size_t bytes, const F& f)
{
    const auto* pa = static_cast<const char*>(a);
    const auto* pb = static_cast<const char*>(b);
    auto* pd = static_cast<char*>(d);
    std::size_t i = (64 - (reinterpret_cast<std::uintptr_t>(pd) & 63)) & 63;
    if (i >= bytes) {
        maskedBytes(pa, pb, pd, bytes, f);
        return;
    }
    if (i > 0)
        maskedBytes(pa, pb, pd, i, f);
    if (pb) {
        for (; i + 64 <= bytes; i += 64)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(pd + i),
                                f(_mm512_loadu_si512(pa + i), _mm512_loadu_si512(pb + i)));
    } else {
        for (; i + 64 <= bytes; i += 64) {
            const __m512i x = _mm512_loadu_si512(pa + i);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(pd + i), f(x, x));
        }
    }
    if (i < bytes)
        maskedBytes(pa + i, pb ? pb + i : nullptr, pd + i, bytes - i, f);
}
#endif

} // namespace tbbup
