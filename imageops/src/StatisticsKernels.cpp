/*
 * Computes per-sample statistics of 8- and 16-bit images: one image against a constant, and the
 * mean of several images with or without their extremes. The launch functions pick the sample type
 * by depth and do nothing at other depths. The rows are then handed out in bands; a band writes
 * only its own rows of dst and keeps its scratch to itself, so bands need no locking. Where a row
 * is done in vector steps, a scalar loop with the same rounding finishes the tail.
 */
#include "StatisticsKernels.h"

#include "ArithmeticKernels.h"
#include "Avx2Steps.h"
#include "HalBands.h"
#include "ModuleState.h"
#include "RowSplit.h"
#include "StreamKernels.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>
#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <vector>


namespace tbbup {

namespace {

int splitSetting()
{
    return kivops::ModuleState::settings().rowSplit;
}

inline unsigned halfEven(unsigned v, unsigned c)
{
    // An odd sum lies halfway between two integers, and q is the lower one; adding one when q is
    // odd picks the even neighbour. 2 and 3 give 5, q = 2, which stays; 3 and 4 give 7, q = 3,
    // which becomes 4.
    const unsigned sum = v + c;
    unsigned q = sum >> 1;
    if ((sum & 1u) && (q & 1u))
        ++q;
    return q;
}

#if CV_SIMD128
template <typename T>
struct Lane;
template <>
struct Lane<unsigned char> {
    using V = cv::v_uint8x16;
    static V all(unsigned c) { return cv::v_setall_u8(static_cast<unsigned char>(c)); }
    // x / 2 per lane: a 16-bit shift with the bit that crossed a lane masked off.
    static V half(const V& x)
    {
        return cv::v_reinterpret_as_u8(cv::v_reinterpret_as_u16(x) >> 1) & cv::v_setall_u8(0x7F);
    }
};
template <>
struct Lane<unsigned short> {
    using V = cv::v_uint16x8;
    static V all(unsigned c) { return cv::v_setall_u16(static_cast<unsigned short>(c)); }
    static V half(const V& x) { return x >> 1; }
};

// The mean of v and c, halves to even: the rounded-up mean, less one where
// it is odd and the sum was odd.
template <typename T, typename V>
inline V averageLanes(const V& v, const V& c, const V& one)
{
    // v | c less half of v ^ c is the mean rounded up, reached without the extra bit that v + c
    // would need. The low bit of v ^ c tells whether the sum was odd. For 2 and 3, up = 3 - 0 = 3
    // and both low bits are set, so the result is 2; for 3 and 4, up = 7 - 3 = 4, which is even
    // and stays.
    const V up = (v | c) - Lane<T>::half(v ^ c);
    return up - (((v ^ c) & up) & one);
}
#endif

template <typename T>
void averageRow(const T* s, T* d, int n, unsigned c)
{
    // c must fit T: the vector steps narrow it to a lane while the scalar tail adds it whole, so a
    // larger value would be treated in two ways within one row.
    int i = 0;
#if CV_SIMD128
    using V = typename Lane<T>::V;
    const V vc = Lane<T>::all(c);
    const V one = Lane<T>::all(1);
    constexpr int step = V::nlanes;
    for (; i + step <= n; i += step)
        cv::v_store(d + i, averageLanes<T>(cv::v_load(s + i), vc, one));
#endif
    for (; i < n; ++i)
        d[i] = static_cast<T>(halfEven(s[i], c));
}

template <typename T>
void statRows(cv::Mat* dst, const cv::Mat& src, int op, unsigned c)
{
    const int n = src.cols * src.channels();
    if (op != kStatAverage) {
        // OpenCV's own row functions give these exactly.
        HalRowFunction<T> f;
        // The row function chosen here and bandOp below must name the same operation; an op that
        // is neither maximum nor minimum means the absolute difference in both.
        if constexpr (sizeof(T) == 1)
            f = op == kStatMax ? cv::hal::max8u : op == kStatMin ? cv::hal::min8u : cv::hal::absdiff8u;
        else
            f = op == kStatMax ? cv::hal::max16u : op == kStatMin ? cv::hal::min16u : cv::hal::absdiff16u;
        const BandOp bandOp = op == kStatMax ? BandOp::Max : op == kStatMin ? BandOp::Min : BandOp::AbsDiff;
        const bool stream = streamsOutput({&src});
        runRowBands(
            [dst, &src, f, c, bandOp, stream](int first, int end) {
                opConstBand<T>(bandOp, f, stream, src, static_cast<T>(c), *dst, first, end);
            },
            src.rows, n, splitSetting(), kMemoryBoundSerialSamples);
        return;
    }
    runRowBands(
        [dst, &src, c, n](int first, int end) {
            for (int r = first; r < end; ++r) {
                const T* s = src.ptr<T>(r);
                averageRow(s, dst->ptr<T>(r), n, c);
            }
        },
        src.rows, n, splitSetting());
}

// sum += samples (sum = samples when `first`), in single precision.
template <bool FIRST, typename T>
void accumulateRow(const T* s, float* sum, int n)
{
    // Single precision holds integers exactly up to 2^24, so the sum is exact for up to 256
    // full-scale 16-bit images (256 * 65535 = 16776960). Beyond that additions may round, and the
    // order of the images can matter.
    int i = 0;
#if CV_SIMD128
    if constexpr (sizeof(T) == 2) {
        for (; i + 8 <= n; i += 8) {
            cv::v_uint32x4 lo, hi;
            cv::v_expand(cv::v_load(s + i), lo, hi);
            // The conversion takes signed lanes; widened samples are at most 65535, so the
            // reinterpretation changes no value.
            const cv::v_float32x4 f0 = cv::v_cvt_f32(cv::v_reinterpret_as_s32(lo));
            const cv::v_float32x4 f1 = cv::v_cvt_f32(cv::v_reinterpret_as_s32(hi));
            cv::v_store(sum + i, FIRST ? f0 : cv::v_load(sum + i) + f0);
            cv::v_store(sum + i + 4, FIRST ? f1 : cv::v_load(sum + i + 4) + f1);
        }
    } else {
        for (; i + 16 <= n; i += 16) {
            cv::v_uint16x8 w0, w1;
            cv::v_expand(cv::v_load(s + i), w0, w1);
            cv::v_uint32x4 q[4];
            cv::v_expand(w0, q[0], q[1]);
            cv::v_expand(w1, q[2], q[3]);
            for (int k = 0; k < 4; ++k) {
                const cv::v_float32x4 f = cv::v_cvt_f32(cv::v_reinterpret_as_s32(q[k]));
                cv::v_store(sum + i + 4 * k, FIRST ? f : cv::v_load(sum + i + 4 * k) + f);
            }
        }
    }
#endif
    for (; i < n; ++i)
        sum[i] = FIRST ? static_cast<float>(s[i]) : sum[i] + static_cast<float>(s[i]);
}

// The mean of one row without trackers: the sum stays in registers, in the
// same order and precision as the summing rows, and is scaled and rounded
// as a float row converted to the depth is.
template <typename T>
inline void loadQuads(const T* p, cv::v_float32x4& f0, cv::v_float32x4& f1)
{
    cv::v_uint32x4 lo, hi;
    if constexpr (sizeof(T) == 1)
        cv::v_expand(cv::v_load_expand(p), lo, hi);
    else
        cv::v_expand(cv::v_load(p), lo, hi);
    f0 = cv::v_cvt_f32(cv::v_reinterpret_as_s32(lo));
    f1 = cv::v_cvt_f32(cv::v_reinterpret_as_s32(hi));
}

#if defined(__x86_64__)
// The 128-bit steps below eight lanes wide, sixteen samples a step: the
// same sums in the same order, the same product, rounded halves to even by
// the conversion and narrowed by the saturating packs. Returns the samples done.
template <typename T>
__attribute__((target("avx2"))) int meanRowAvx2(const T* const* rows, size_t count, T* d, int n, float scale)
{
    const __m256 vs = _mm256_set1_ps(scale);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256 s0 = avx2Load8(rows[0] + i), s1 = avx2Load8(rows[0] + i + 8);
        for (size_t k = 1; k < count; ++k) {
            s0 = _mm256_add_ps(s0, avx2Load8(rows[k] + i));
            s1 = _mm256_add_ps(s1, avx2Load8(rows[k] + i + 8));
        }
        // Means of samples lie in 0 .. M (the packs saturate all the same).
        avx2StoreSixteen(d + i, _mm256_cvtps_epi32(_mm256_mul_ps(s0, vs)),
                         _mm256_cvtps_epi32(_mm256_mul_ps(s1, vs)));
    }
    return i;
}
#endif

template <typename T>
void meanRow(const T* const* rows, size_t count, T* d, int n, float scale)
{
    // The loops hand i on to one another. For n = 45 with AVX2 and the 128-bit steps, the first
    // covers 32 samples; 16-bit rows then take one step of eight and leave five to the scalar
    // loop, 8-bit rows leave it thirteen. Each step reads its samples from all images before it
    // stores, so d may be one of the rows itself.
    int i = 0;
#if defined(__x86_64__)
    if (avx2Active())
        i = meanRowAvx2(rows, count, d, n, scale);
#endif
#if CV_SIMD128
    const cv::v_float32x4 vs = cv::v_setall_f32(scale);
    if constexpr (sizeof(T) == 1) {
        // Sixteen samples a step, narrowed by the two native packs.
        for (; i + 16 <= n; i += 16) {
            cv::v_float32x4 s[4], f[4];
            loadQuads(rows[0] + i, s[0], s[1]);
            loadQuads(rows[0] + i + 8, s[2], s[3]);
            for (size_t k = 1; k < count; ++k) {
                loadQuads(rows[k] + i, f[0], f[1]);
                loadQuads(rows[k] + i + 8, f[2], f[3]);
                for (int q = 0; q < 4; ++q)
                    s[q] = s[q] + f[q];
            }
            const cv::v_int16x8 lo = cv::v_pack(cv::v_round(s[0] * vs), cv::v_round(s[1] * vs));
            const cv::v_int16x8 hi = cv::v_pack(cv::v_round(s[2] * vs), cv::v_round(s[3] * vs));
            cv::v_store(d + i, cv::v_pack_u(lo, hi));
        }
    } else {
        // 16-bit means go up to 65535, past the signed 16-bit range, so these lanes are packed
        // straight to unsigned in one step.
        for (; i + 8 <= n; i += 8) {
            cv::v_float32x4 s0, s1, f0, f1;
            loadQuads(rows[0] + i, s0, s1);
            for (size_t k = 1; k < count; ++k) {
                loadQuads(rows[k] + i, f0, f1);
                s0 = s0 + f0;
                s1 = s1 + f1;
            }
            cv::v_store(d + i, cv::v_pack_u(cv::v_round(s0 * vs), cv::v_round(s1 * vs)));
        }
    }
#endif
    for (; i < n; ++i) {
        float sum = static_cast<float>(rows[0][i]);
        for (size_t k = 1; k < count; ++k)
            sum = sum + static_cast<float>(rows[k][i]);
        d[i] = cv::saturate_cast<T>(sum * scale);
    }
}

template <typename T>
void averageRows(cv::Mat* dst, MatSpan images, bool dropMin, bool dropMax, int divisor)
{
    const int n = dst->cols * dst->channels();
    // The divisor must not be zero and is not adjusted for dropped values: for five images less
    // both extremes the caller has to pass 3 to get a mean.
    const double scale = 1.0 / divisor;
    const long long work = static_cast<long long>(n) * static_cast<long long>(images.size());
    runRowBands(
        [dst, images, dropMin, dropMax, scale, n](int first, int end) {
            // A few images' rows without a heap allocation.
            cv::AutoBuffer<const T*, 8> rows(images.size());
            if (!dropMin && !dropMax) {
                bool gapless = dst->isContinuous();
                for (const cv::Mat& m : images)
                    gapless = gapless && m.isContinuous();
                // A gap in one image or in dst forces row by row, because a run spanning several
                // rows uses a single start pointer per image.
                forRowRuns(first, end, n, gapless, [&](int r, int samples) {
                    for (size_t k = 0; k < images.size(); ++k)
                        rows[k] = images[k].ptr<T>(r);
                    meanRow(rows.data(), images.size(), dst->ptr<T>(r), samples, static_cast<float>(scale));
                });
                return;
            }
            std::vector<float> sum(static_cast<size_t>(n));
            std::vector<T> lowest(static_cast<size_t>(n)), highest(static_cast<size_t>(n));
            // These headers wrap the vectors without copying, so sumRow shows what accumulateRow
            // writes, and the copies and extrema below land in lowest and highest.
            const cv::Mat sumRow(1, n, CV_32F, sum.data());
            cv::Mat lowRow(1, n, cv::DataType<T>::depth, lowest.data());
            cv::Mat highRow(1, n, cv::DataType<T>::depth, highest.data());
            for (int r = first; r < end; ++r) {
                const T* s0 = images.front().ptr<T>(r);
                accumulateRow<true>(s0, sum.data(), n);
                for (size_t k = 1; k < images.size(); ++k)
                    accumulateRow<false>(images[k].ptr<T>(r), sum.data(), n);
                {
                    const cv::Mat firstRow(1, n, cv::DataType<T>::depth, const_cast<T*>(s0));
                    firstRow.copyTo(lowRow);
                    firstRow.copyTo(highRow);
                    for (size_t k = 1; k < images.size(); ++k) {
                        const cv::Mat row(1, n, cv::DataType<T>::depth, const_cast<T*>(images[k].ptr<T>(r)));
                        cv::min(lowRow, row, lowRow);
                        cv::max(highRow, row, highRow);
                    }
                    // One occurrence of an extreme goes, not all equal samples: 7, 7 and 2 sum to
                    // 16, less the highest 9, less the lowest 7, so one 7 remains.
                    for (int i = 0; i < n; ++i) {
                        const size_t k = static_cast<size_t>(i);
                        if (dropMax)
                            sum[k] = sum[k] - static_cast<float>(highest[k]);
                        if (dropMin)
                            sum[k] = sum[k] - static_cast<float>(lowest[k]);
                    }
                }
                // A header over dst's own row: size and type already match, so convertTo writes
                // there instead of allocating.
                cv::Mat target(1, n, dst->depth(), dst->ptr<T>(r));
                sumRow.convertTo(target, dst->depth(), scale);
            }
        },
        dst->rows, work, splitSetting());
}

} // namespace

// dst must already be allocated with src's size and type, since the bands write through its row
// pointers and nothing here creates it.
void launchConstStatistic(cv::Mat* dst, const cv::Mat& src, int op, unsigned constant)
{
    if (src.depth() == CV_8U)
        statRows<unsigned char>(dst, src, op, constant);
    else if (src.depth() == CV_16U)
        statRows<unsigned short>(dst, src, op, constant);
}

// The depth of dst alone picks the type through which the images are read, so they must share it,
// and there must be at least one image.
void launchAverage(cv::Mat* dst, MatSpan images, bool dropMin, bool dropMax, int divisor)
{
    if (dst->depth() == CV_8U)
        averageRows<unsigned char>(dst, images, dropMin, dropMax, divisor);
    else if (dst->depth() == CV_16U)
        averageRows<unsigned short>(dst, images, dropMin, dropMax, divisor);
}

} // namespace tbbup
