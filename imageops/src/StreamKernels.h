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

// Bytes read and written by one call from which its output is streamed.
// Streamed stores made 16-bit calls of 640x480 (under 2 MB, held in the
// second-level cache) 1.5 to 2.5 times slower. From about 10 MB on they
// paid, though the third-level cache holds 32 MB: it is shared with every
// other process on the machine. Measured on the same calls, streamed and
// plain in turns, four in a row each: 8-bit calls of 4096x3072 (25 to
// 38 MB) took 0.73 to 0.86 of the plain time on one thread and 0.72 to
// 1.06 on all; calls of 2448x2048 (10 to 30 MB) 0.80 to 1.03 on one thread
// and 0.76 to 1.08 on all; calls of 1600x1200 (4 to 12 MB) went either way
// (0.74 to 1.08).
constexpr std::size_t kStreamBytes = std::size_t(16) << 20;

// Whether a call that reads or writes `mats` (null entries are skipped)
// streams its output: the bytes add up to kStreamBytes and the processor
// has the 512-bit kernels.
bool streamsOutput(std::initializer_list<const cv::Mat*> mats);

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

#if defined(__x86_64__)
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
