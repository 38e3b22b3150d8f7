/*
 * Converts samples between 8 and 16 bits without scaling. convertDepthExact picks the direction
 * from the two depths, and convertRows feeds whole rows, or one joined run, to narrowRow or
 * widenRow. Those let a vector loop do blocks of 32 samples and finish the rest one by one, so any
 * length works.
 */
#include "DepthKernels.h"

#include "ArithmeticKernels.h"
#include "HalBands.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tbbup {

namespace {

#if defined(__x86_64__)
// Returns the samples done; the rest is left to the scalar loop.
__attribute__((target("avx512f,avx512bw"))) int narrowAvx512(const unsigned short* s, unsigned char* d, int n)
{
    int i = 0;
    // The conversion saturates unsigned words, so 300 becomes 255 with no separate limit.
    for (; i + 32 <= n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm512_cvtusepi16_epi8(_mm512_loadu_si512(s + i)));
    return i;
}

__attribute__((target("avx2"))) int narrowAvx2(const unsigned short* s, unsigned char* d, int n)
{
    // Without this limit, 65535 would be read as -1 and packed to 0 instead of 255.
    const __m256i top = _mm256_set1_epi16(255);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        // Limited to 255 first: the pack saturates signed words.
        const __m256i lo = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), top);
        const __m256i hi = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 16)), top);
        // The pack works within each 128-bit half and leaves the quarters as lo, hi, lo, hi; 0xD8
        // swaps the middle two to restore sample order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
    }
    return i;
}

__attribute__((target("avx512f,avx512bw"))) int widenAvx512(const unsigned char* s, unsigned short* d, int n)
{
    int i = 0;
    for (; i + 32 <= n; i += 32)
        _mm512_storeu_si512(d + i, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i))));
    return i;
}
#endif

void narrowRow(const unsigned short* s, unsigned char* d, int n)
{
    int i = 0;
#if defined(__x86_64__)
    // i stays 0 when neither vector loop runs, and the scalar loop then does the whole row.
    if (avx512bwActive())
        i = narrowAvx512(s, d, n);
    else if (avx2Active())
        i = narrowAvx2(s, d, n);
#endif
    for (; i < n; ++i)
        d[i] = static_cast<unsigned char>(std::min<unsigned>(s[i], 255u));
}

void widenRow(const unsigned char* s, unsigned short* d, int n)
{
    int i = 0;
#if defined(__x86_64__)
    if (avx512bwActive())
        i = widenAvx512(s, d, n);
#endif
    // Plain widening: the compiler vectorises what is left.
    for (; i < n; ++i)
        d[i] = s[i];
}

template <typename S, typename D, class Row>
void convertRows(const cv::Mat& src, cv::Mat& dst, Row row)
{
    const int samples = src.cols * src.channels();
    // Two gapless images of 640 x 480 with 3 channels become one run of 921600 samples instead of
    // 480 rows of 1920.
    const auto [length, rows] = bandShape(samples, 0, src.rows, src.isContinuous() && dst.isContinuous());
    for (int r = 0; r < rows; ++r)
        row(src.ptr<S>(r), dst.ptr<D>(r), length);
}

} // namespace

bool convertDepthExact(const cv::Mat& src, cv::Mat& dst)
{
    if (src.depth() == CV_16U && dst.depth() == CV_8U) {
        convertRows<unsigned short, unsigned char>(src, dst, narrowRow);
        return true;
    }
    if (src.depth() == CV_8U && dst.depth() == CV_16U) {
        convertRows<unsigned char, unsigned short>(src, dst, widenRow);
        return true;
    }
    return false;
}

} // namespace tbbup
