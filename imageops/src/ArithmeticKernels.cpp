#include "ArithmeticKernels.h"

#include "Avx2Steps.h"
#include "HalBands.h"
#include "ModuleState.h"
#include "RowSplit.h"
#include "StreamKernels.h"

#include <opencv2/core/hal/hal.hpp>
#include <opencv2/core/hal/intrin.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <vector>

namespace tbbup {

namespace {

template <typename T>
constexpr float sampleMax()
{
    return sizeof(T) == 1 ? 255.0f : 65535.0f;
}

// Upper limit first, then the lower one, as the vector lanes do (NaN ends at M in both).
inline float limit(float v, float m)
{
    v = v < m ? v : m;
    return v > 0.0f ? v : 0.0f;
}

template <int OP>
inline float combine(float a, float b)
{
    if constexpr (OP == kOpAdd)
        return a + b;
    else if constexpr (OP == kOpSubtract)
        return a - b;
    else
        return a * b;
}

// One sample, exactly as one lane of the vector code.
template <int OP, typename T>
inline T scalarSample(float a, float b, float gain, float offset)
{
    if constexpr (OP == kOpDivide) {
        if (b == 0.0f)
            return 0;
        float q = a / b;
        q = q * gain;
        q = q + offset;
        q = q + 0.5f;
        return static_cast<T>(static_cast<int>(limit(q, sampleMax<T>())));
    } else {
        float v = combine<OP>(a, b);
        v = v * gain;
        v = v + offset;
        return static_cast<T>(cvRound(limit(v, sampleMax<T>())));
    }
}

#if CV_SIMD128
struct Lanes {
    cv::v_float32x4 gain, offset, zero, max, half;
};

template <typename T>
Lanes makeLanes(float gain, float offset)
{
    return Lanes{cv::v_setall_f32(gain), cv::v_setall_f32(offset), cv::v_setzero_f32(),
                 cv::v_setall_f32(sampleMax<T>()), cv::v_setall_f32(0.5f)};
}

inline cv::v_float32x4 toFloat(const cv::v_uint32x4& v)
{
    return cv::v_cvt_f32(cv::v_reinterpret_as_s32(v));
}

inline cv::v_float32x4 limit(const cv::v_float32x4& v, const Lanes& l)
{
    return cv::v_max(cv::v_min(v, l.max), l.zero);
}

template <int OP>
inline cv::v_int32x4 quad(const cv::v_float32x4& a, const cv::v_float32x4& b, const Lanes& l)
{
    if constexpr (OP == kOpDivide) {
        cv::v_float32x4 q = a / b;
        q = q * l.gain;
        q = q + l.offset;
        q = q + l.half;
        q = cv::v_select(b == l.zero, l.zero, q);
        return cv::v_trunc(limit(q, l));
    } else {
        cv::v_float32x4 v;
        if constexpr (OP == kOpAdd)
            v = a + b;
        else if constexpr (OP == kOpSubtract)
            v = a - b;
        else
            v = a * b;
        v = v * l.gain;
        v = v + l.offset;
        return cv::v_round(limit(v, l));
    }
}

// 16 samples of 8 bits; `second` yields the four float quads of b.
template <int OP, class Second>
inline cv::v_uint8x16 step8(const unsigned char* a, const Second& second, const Lanes& l)
{
    cv::v_uint16x8 a0, a1;
    cv::v_expand(cv::v_load(a), a0, a1);
    cv::v_uint32x4 q0, q1, q2, q3;
    cv::v_expand(a0, q0, q1);
    cv::v_expand(a1, q2, q3);
    const cv::v_int32x4 r0 = quad<OP>(toFloat(q0), second(0), l);
    const cv::v_int32x4 r1 = quad<OP>(toFloat(q1), second(1), l);
    const cv::v_int32x4 r2 = quad<OP>(toFloat(q2), second(2), l);
    const cv::v_int32x4 r3 = quad<OP>(toFloat(q3), second(3), l);
    return cv::v_pack_u(cv::v_pack(r0, r1), cv::v_pack(r2, r3));
}

template <int OP, class Second>
inline cv::v_uint16x8 step16(const unsigned short* a, const Second& second, const Lanes& l)
{
    cv::v_uint32x4 q0, q1;
    cv::v_expand(cv::v_load(a), q0, q1);
    const cv::v_int32x4 r0 = quad<OP>(toFloat(q0), second(0), l);
    const cv::v_int32x4 r1 = quad<OP>(toFloat(q1), second(1), l);
    return cv::v_pack_u(r0, r1);
}

struct FloatQuads8 {
    cv::v_float32x4 q[4];
    explicit FloatQuads8(const unsigned char* b)
    {
        cv::v_uint16x8 b0, b1;
        cv::v_expand(cv::v_load(b), b0, b1);
        cv::v_uint32x4 u0, u1, u2, u3;
        cv::v_expand(b0, u0, u1);
        cv::v_expand(b1, u2, u3);
        q[0] = toFloat(u0);
        q[1] = toFloat(u1);
        q[2] = toFloat(u2);
        q[3] = toFloat(u3);
    }
    cv::v_float32x4 operator()(int i) const { return q[i]; }
};

struct FloatQuads16 {
    cv::v_float32x4 q[2];
    explicit FloatQuads16(const unsigned short* b)
    {
        cv::v_uint32x4 u0, u1;
        cv::v_expand(cv::v_load(b), u0, u1);
        q[0] = toFloat(u0);
        q[1] = toFloat(u1);
    }
    cv::v_float32x4 operator()(int i) const { return q[i]; }
};

struct ConstQuad {
    cv::v_float32x4 c;
    cv::v_float32x4 operator()(int) const { return c; }
};
#endif

#if CV_SIMD128
inline cv::v_uint8x16 splat(unsigned char v)
{
    return cv::v_setall_u8(v);
}

inline cv::v_uint16x8 splat(unsigned short v)
{
    return cv::v_setall_u16(v);
}

// Without gain and offset a saturating integer sum, difference or product is
// the same value as the single-precision rule, exactly. Returns the number
// of samples done; the rest is left to the general code.
template <int OP, typename T, class Second>
int exactRow(const T* a, const Second& second, T* dst, int samples)
{
    int i = 0;
    if constexpr (OP == kOpDivide) {
        return i;
    } else {
        constexpr int step = 16 / static_cast<int>(sizeof(T));
        for (; i + step <= samples; i += step) {
            const auto va = cv::v_load(a + i);
            const auto vb = second(i);
            if constexpr (OP == kOpAdd) {
                cv::v_store(dst + i, va + vb);
            } else if constexpr (OP == kOpSubtract) {
                cv::v_store(dst + i, va - vb);
            } else if constexpr (sizeof(T) == 1) {
                cv::v_uint16x8 lo, hi;
                cv::v_mul_expand(va, vb, lo, hi);
                cv::v_store(dst + i, cv::v_pack(lo, hi));
            } else {
                cv::v_uint32x4 lo, hi;
                cv::v_mul_expand(va, vb, lo, hi);
                cv::v_store(dst + i, cv::v_pack(lo, hi));
            }
        }
        return i;
    }
}
#endif

#if defined(__x86_64__)
// The same lanes eight at a time, on processors that have AVX2; every lane
// computes exactly what the 128-bit code computes.
// Read while the library loads, so the processor data is set up first.
bool detectAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool g_avx2 = detectAvx2();

struct Avx2Lanes {
    __m256 gain, offset, zero, max, half;
};

template <typename T>
__attribute__((target("avx2"))) inline Avx2Lanes makeAvx2Lanes(float gain, float offset)
{
    return Avx2Lanes{_mm256_set1_ps(gain), _mm256_set1_ps(offset), _mm256_setzero_ps(),
                     _mm256_set1_ps(sampleMax<T>()), _mm256_set1_ps(0.5f)};
}

// Division by a constant as a product with its reciprocal in double
// precision: for integers below 2^16 the product rounded to single precision
// is the single-precision quotient exactly (the double error, under 2^-52,
// is far below the distance of a/b from any single-precision half-way
// point, at least 2^-41 relative), and a product costs a fraction of a division.
template <typename T>
__attribute__((target("avx2"))) inline __m256 avx2Quotient8(const T* p, __m256d reciprocal)
{
    __m256i v;
    if constexpr (sizeof(T) == 1)
        v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    else
        v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), reciprocal));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), reciprocal));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

bool detectAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

const bool g_avx512 = detectAvx512();

bool detectAvx512bw()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw");
}

const bool g_avx512bw = detectAvx512bw();

// Division by a constant b (1 .. 65535) without gain or offset, in 16-bit
// lanes, 32 samples at a time: floor((a + floor(b / 2)) / b), the single-
// precision rule's result for every sample and divisor of 16 bits. The
// quotient floor(a / b) comes from a multiply-high by a 16-bit magic
// number (Granlund and Montgomery's round-up method, checked for all pairs),
// the remainder then says whether the half-up rounding adds one. Returns the
// samples done.
template <typename T>
__attribute__((target("avx512f,avx512bw"))) int avx512bwDivideRow(const T* a, T* dst, int samples, int constant)
{
    const unsigned b = static_cast<unsigned>(constant);
    unsigned shift = 0;
    while ((1u << shift) < b)
        ++shift;
    const unsigned magic = b == 1 ? 0u : static_cast<unsigned>((65536ull * ((1u << shift) - b)) / b + 1);
    const __m512i vm = _mm512_set1_epi16(static_cast<short>(magic));
    const __m512i vb = _mm512_set1_epi16(static_cast<short>(b));
    const __m512i roundUp = _mm512_set1_epi16(static_cast<short>(b - b / 2));
    const __m512i one = _mm512_set1_epi16(1);
    const __m128i finalShift = _mm_cvtsi32_si128(b == 1 ? 0 : static_cast<int>(shift) - 1);
    int i = 0;
    for (; i + 32 <= samples; i += 32) {
        __m512i n;
        if constexpr (sizeof(T) == 1)
            n = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)));
        else
            n = _mm512_loadu_si512(a + i);
        __m512i q = n;
        if (b != 1) {
            const __m512i t = _mm512_mulhi_epu16(n, vm);
            q = _mm512_srl_epi16(_mm512_add_epi16(t, _mm512_srli_epi16(_mm512_sub_epi16(n, t), 1)), finalShift);
            const __m512i rest = _mm512_sub_epi16(n, _mm512_mullo_epi16(q, vb));
            q = _mm512_mask_add_epi16(q, _mm512_cmpge_epu16_mask(rest, roundUp), q, one);
        }
        if constexpr (sizeof(T) == 1)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm512_cvtepi16_epi8(q));
        else
            _mm512_storeu_si512(dst + i, q);
    }
    return i;
}

// Add, subtract or multiply, then gain and offset, limited to M (NaN too)
// and rounded: the lower limit is left to the caller.
template <int OP, typename T>
__attribute__((target("avx512f"))) inline __m512i avx512CombineBelowTop(__m512 x, __m512 y, __m512 gain,
                                                                        __m512 offset)
{
    __m512 v;
    if constexpr (OP == kOpAdd)
        v = _mm512_add_ps(x, y);
    else if constexpr (OP == kOpSubtract)
        v = _mm512_sub_ps(x, y);
    else
        v = _mm512_mul_ps(x, y);
    v = _mm512_mul_ps(v, gain);
    v = _mm512_add_ps(v, offset);
    return _mm512_cvtps_epi32(_mm512_min_ps(v, _mm512_set1_ps(sampleMax<T>())));
}

// The same limited to 0 .. M: one lane of avx2Eight below, sixteen at a time.
template <int OP, typename T>
__attribute__((target("avx512f"))) inline __m512i avx512Combine(__m512 x, __m512 y, __m512 gain, __m512 offset)
{
    return _mm512_max_epi32(avx512CombineBelowTop<OP, T>(x, y, gain, offset), _mm512_setzero_si512());
}

template <typename T>
__attribute__((target("avx512f"))) inline __m512 avx512Load16(const T* p)
{
    if constexpr (sizeof(T) == 1)
        return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    else
        return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
}

// Thirty-two 16-bit results from two vectors of avx512CombineBelowTop: the
// unsigned pack turns what lies below 0 into 0, as the lower limit does
// (a value rounded from below 0 is 0 or negative).
__attribute__((target("avx512f,avx512bw"))) inline void avx512StoreThirtyTwo(unsigned short* dst, __m512i r0,
                                                                             __m512i r1)
{
    const __m512i inOrder = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    _mm512_storeu_si512(dst, _mm512_permutexvar_epi64(inOrder, _mm512_packus_epi32(r0, r1)));
}

// A 16-bit row with a constant (not a division), thirty-two samples a step
// and one pack per step, lane for lane the steps of avx512ConstRow; returns
// the samples done.
template <int OP>
__attribute__((target("avx512f,avx512bw"))) int avx512bwConstRow16(const unsigned short* a, unsigned short* dst,
                                                                   int samples, int constant, float gain,
                                                                   float offset)
{
    using T = unsigned short;
    const __m512 c = _mm512_set1_ps(static_cast<float>(constant));
    const __m512 g = _mm512_set1_ps(gain), o = _mm512_set1_ps(offset);
    int i = 0;
    for (; i + 32 <= samples; i += 32) {
        const __m512i r0 = avx512CombineBelowTop<OP, T>(avx512Load16(a + i), c, g, o);
        const __m512i r1 = avx512CombineBelowTop<OP, T>(avx512Load16(a + i + 16), c, g, o);
        avx512StoreThirtyTwo(dst + i, r0, r1);
    }
    return i;
}

// Sixteen 32-bit values that lie in 0 .. M already.
template <typename T>
__attribute__((target("avx512f"))) inline void avx512StoreSixteen(T* dst, __m512i v)
{
    if constexpr (sizeof(T) == 1)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm512_cvtusepi32_epi8(v));
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm512_cvtusepi32_epi16(v));
}

// A row with a constant sixteen samples at a time on processors with
// AVX-512, lane for lane the steps of the AVX2 code below (division by the
// reciprocal in double precision); returns the samples done.
template <int OP, typename T>
__attribute__((target("avx512f"))) int avx512ConstRow(const T* a, T* dst, int samples, int constant, float gain,
                                                      float offset)
{
    const bool plain = gain == 1.0f && offset == 0.0f;
    const __m512d r = _mm512_set1_pd(OP == kOpDivide ? 1.0 / static_cast<double>(constant) : 0.0);
    const __m512 c = _mm512_set1_ps(static_cast<float>(constant));
    const __m512 g = _mm512_set1_ps(gain), o = _mm512_set1_ps(offset), half = _mm512_set1_ps(0.5f);
    const __m512 zero = _mm512_setzero_ps(), top = _mm512_set1_ps(sampleMax<T>());
    // Without gain and offset the division's result is floor((a + floor(b / 2)) / b)
    // for every sample a and divisor b of 16 bits (checked for all pairs): an
    // estimate from the single-precision reciprocal is off by at most one,
    // and the remainder corrects it.
    const __m512i vb = _mm512_set1_epi32(constant), bias = _mm512_set1_epi32(constant / 2);
    const __m512 rf = _mm512_set1_ps(OP == kOpDivide ? 1.0f / static_cast<float>(constant) : 0.0f);
    const __m512i one = _mm512_set1_epi32(1), none = _mm512_setzero_si512();
    int i = 0;
    if (OP == kOpDivide && plain && g_avx512bw)
        i = avx512bwDivideRow(a, dst, samples, constant);
    if constexpr (OP != kOpDivide && sizeof(T) == 2) {
        if (g_avx512bw)
            i = avx512bwConstRow16<OP>(a, dst, samples, constant, gain, offset);
    }
    for (; i + 16 <= samples; i += 16) {
        __m512i v;
        if constexpr (sizeof(T) == 1)
            v = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        else
            v = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)));
        __m512i result;
        if (OP == kOpDivide && plain) {
            const __m512i n = _mm512_add_epi32(v, bias);
            __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(n), rf));
            const __m512i rest = _mm512_sub_epi32(n, _mm512_mullo_epi32(q, vb));
            q = _mm512_mask_add_epi32(q, _mm512_cmpge_epi32_mask(rest, vb), q, one);
            result = _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(rest, none), q, one);
        } else if constexpr (OP == kOpDivide) {
            const __m256 lo = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(v)), r));
            const __m256 hi = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(v, 1)), r));
            __m512 q = _mm512_castpd_ps(
                _mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(lo)), _mm256_castps_pd(hi), 1));
            q = _mm512_mul_ps(q, g);
            q = _mm512_add_ps(q, o);
            q = _mm512_add_ps(q, half);
            result = _mm512_cvttps_epi32(_mm512_max_ps(_mm512_min_ps(q, top), zero));
        } else {
            result = avx512Combine<OP, T>(_mm512_cvtepi32_ps(v), c, g, o);
        }
        avx512StoreSixteen(dst + i, result);
    }
    return i;
}

// Two images sixteen samples at a time on processors with AVX-512, lane
// for lane the steps of avx2Eight below; returns the samples done.
template <int OP, typename T>
__attribute__((target("avx512f"))) int avx512PairRow(const T* a, const T* b, T* dst, int samples, float gain,
                                                     float offset)
{
    const __m512 g = _mm512_set1_ps(gain), o = _mm512_set1_ps(offset), half = _mm512_set1_ps(0.5f);
    const __m512 zero = _mm512_setzero_ps(), top = _mm512_set1_ps(sampleMax<T>());
    int i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m512 x = avx512Load16(a + i), y = avx512Load16(b + i);
        __m512i result;
        if constexpr (OP == kOpDivide) {
            __m512 q = _mm512_div_ps(x, y);
            q = _mm512_mul_ps(q, g);
            q = _mm512_add_ps(q, o);
            q = _mm512_add_ps(q, half);
            q = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(y, zero, _CMP_EQ_OQ), q, zero);
            result = _mm512_cvttps_epi32(_mm512_max_ps(_mm512_min_ps(q, top), zero));
        } else {
            result = avx512Combine<OP, T>(x, y, g, o);
        }
        avx512StoreSixteen(dst + i, result);
    }
    return i;
}

// The divide rule from a quotient q (b not 0).
__attribute__((target("avx2"))) inline __m256i avx2FromQuotient(__m256 q, const Avx2Lanes& l)
{
    q = _mm256_mul_ps(q, l.gain);
    q = _mm256_add_ps(q, l.offset);
    q = _mm256_add_ps(q, l.half);
    return _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(q, l.max), l.zero));
}

template <int OP>
__attribute__((target("avx2"))) inline __m256i avx2Eight(__m256 a, __m256 b, const Avx2Lanes& l)
{
    if constexpr (OP == kOpDivide) {
        __m256 q = _mm256_div_ps(a, b);
        q = _mm256_mul_ps(q, l.gain);
        q = _mm256_add_ps(q, l.offset);
        q = _mm256_add_ps(q, l.half);
        q = _mm256_blendv_ps(q, l.zero, _mm256_cmp_ps(b, l.zero, _CMP_EQ_OQ));
        return _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(q, l.max), l.zero));
    } else {
        __m256 v;
        if constexpr (OP == kOpAdd)
            v = _mm256_add_ps(a, b);
        else if constexpr (OP == kOpSubtract)
            v = _mm256_sub_ps(a, b);
        else
            v = _mm256_mul_ps(a, b);
        v = _mm256_mul_ps(v, l.gain);
        v = _mm256_add_ps(v, l.offset);
        return _mm256_cvtps_epi32(_mm256_max_ps(_mm256_min_ps(v, l.max), l.zero));
    }
}

// Sixteen samples: b is read from `b` or, when it is null, is `constant`.
template <int OP, typename T>
__attribute__((target("avx2"))) int avx2Row(const T* a, const T* b, float constant, T* dst, int samples,
                                            float gain, float offset)
{
    const Avx2Lanes l = makeAvx2Lanes<T>(gain, offset);
    const __m256 c = _mm256_set1_ps(constant);
    // Constants are integers of the sample depth, never 0 for a division.
    const bool byReciprocal = OP == kOpDivide && !b && constant != 0.0f;
    const bool plain = gain == 1.0f && offset == 0.0f;
    const double inverse = byReciprocal ? 1.0 / static_cast<double>(constant) : 0.0;
    const __m256d reciprocal = _mm256_set1_pd(inverse);
    int i = 0;
    if (b && g_avx512)
        i = avx512PairRow<OP>(a, b, dst, samples, gain, offset);
    else if (!b && g_avx512 && (OP != kOpDivide || byReciprocal))
        i = avx512ConstRow<OP>(a, dst, samples, static_cast<int>(constant), gain, offset);
    for (; i + 16 <= samples; i += 16) {
        __m256i r0, r1;
        if (byReciprocal && plain) {
            // Without gain and offset the half-up rounded quotient lies in 0 .. M already.
            r0 = _mm256_cvttps_epi32(_mm256_add_ps(avx2Quotient8(a + i, reciprocal), l.half));
            r1 = _mm256_cvttps_epi32(_mm256_add_ps(avx2Quotient8(a + i + 8, reciprocal), l.half));
        } else if (byReciprocal) {
            r0 = avx2FromQuotient(avx2Quotient8(a + i, reciprocal), l);
            r1 = avx2FromQuotient(avx2Quotient8(a + i + 8, reciprocal), l);
        } else {
            const __m256 b0 = b ? avx2Load8(b + i) : c;
            const __m256 b1 = b ? avx2Load8(b + i + 8) : c;
            r0 = avx2Eight<OP>(avx2Load8(a + i), b0, l);
            r1 = avx2Eight<OP>(avx2Load8(a + i + 8), b1, l);
        }
        avx2StoreSixteen(dst + i, r0, r1);
    }
    return i;
}

template <typename T>
__attribute__((target("avx2"))) int avx2RootRow(const T* s, T* d, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i r0 = _mm256_cvtps_epi32(_mm256_sqrt_ps(avx2Load8(s + i)));
        const __m256i r1 = _mm256_cvtps_epi32(_mm256_sqrt_ps(avx2Load8(s + i + 8)));
        // Roots lie in 0 .. 256; 256 only for 16-bit samples.
        avx2StoreSixteen(d + i, r0, r1);
    }
    return i;
}
#endif

template <int OP, typename T>
void combineRowOp(const T* a, const T* b, T* dst, int samples, float gain, float offset)
{
    int i = 0;
#if CV_SIMD128
    if (gain == 1.0f && offset == 0.0f)
        i = exactRow<OP>(a, [b](int k) { return cv::v_load(b + k); }, dst, samples);
#if defined(__x86_64__)
    if (g_avx2 && i == 0)
        i = avx2Row<OP>(a, b, 0.0f, dst, samples, gain, offset);
#endif
    const Lanes l = makeLanes<T>(gain, offset);
    if constexpr (sizeof(T) == 1) {
        for (; i + 16 <= samples; i += 16)
            cv::v_store(dst + i, step8<OP>(a + i, FloatQuads8(b + i), l));
    } else {
        for (; i + 8 <= samples; i += 8)
            cv::v_store(dst + i, step16<OP>(a + i, FloatQuads16(b + i), l));
    }
#endif
    for (; i < samples; ++i)
        dst[i] = scalarSample<OP, T>(static_cast<float>(a[i]), static_cast<float>(b[i]), gain, offset);
}

template <int OP, typename T>
void combineConstRowOp(const T* src, T* dst, int samples, float constant, float gain, float offset)
{
    int i = 0;
#if CV_SIMD128
    if (gain == 1.0f && offset == 0.0f) {
        const auto vc = splat(static_cast<T>(constant));
        i = exactRow<OP>(src, [vc](int) { return vc; }, dst, samples);
    }
#if defined(__x86_64__)
    if (g_avx2 && i == 0)
        i = avx2Row<OP>(src, static_cast<const T*>(nullptr), constant, dst, samples, gain, offset);
#endif
    const Lanes l = makeLanes<T>(gain, offset);
    const ConstQuad c{cv::v_setall_f32(constant)};
    if constexpr (sizeof(T) == 1) {
        for (; i + 16 <= samples; i += 16)
            cv::v_store(dst + i, step8<OP>(src + i, c, l));
    } else {
        for (; i + 8 <= samples; i += 8)
            cv::v_store(dst + i, step16<OP>(src + i, c, l));
    }
#endif
    for (; i < samples; ++i)
        dst[i] = scalarSample<OP, T>(static_cast<float>(src[i]), constant, gain, offset);
}

template <class Kernel>
void run(const Kernel& kernel, int rows, long long samplesPerRow, long long serial = kSerialSamples)
{
    runRows(kernel, rows, samplesPerRow, kivops::ModuleState::settings().rowSplit, serial);
}

} // namespace

bool useAvx2(bool on)
{
#if defined(__x86_64__)
    const bool before = g_avx2;
    g_avx2 = on && detectAvx2();
    return before;
#else
    (void)on;
    return false;
#endif
}

bool avx2Active()
{
#if defined(__x86_64__)
    return g_avx2;
#else
    return false;
#endif
}

bool avx512bwActive()
{
#if defined(__x86_64__)
    return g_avx2 && g_avx512bw;
#else
    return false;
#endif
}

template <typename T>
void combineRow(const T* a, const T* b, T* dst, int samples, int op, float gain, float offset)
{
    switch (op) {
    case kOpAdd:
        combineRowOp<kOpAdd>(a, b, dst, samples, gain, offset);
        break;
    case kOpSubtract:
        combineRowOp<kOpSubtract>(a, b, dst, samples, gain, offset);
        break;
    case kOpMultiply:
        combineRowOp<kOpMultiply>(a, b, dst, samples, gain, offset);
        break;
    default:
        combineRowOp<kOpDivide>(a, b, dst, samples, gain, offset);
        break;
    }
}

template <typename T>
void combineConstRow(const T* src, T* dst, int samples, int op, float constant, float gain, float offset)
{
    switch (op) {
    case kOpAdd:
        combineConstRowOp<kOpAdd>(src, dst, samples, constant, gain, offset);
        break;
    case kOpSubtract:
        combineConstRowOp<kOpSubtract>(src, dst, samples, constant, gain, offset);
        break;
    case kOpMultiply:
        combineConstRowOp<kOpMultiply>(src, dst, samples, constant, gain, offset);
        break;
    default:
        combineConstRowOp<kOpDivide>(src, dst, samples, constant, gain, offset);
        break;
    }
}

template <typename T>
int wideRootRow(const T* s, T* d, int n)
{
#if defined(__x86_64__)
    if (g_avx2)
        return avx2RootRow(s, d, n);
#else
    (void)s;
    (void)d;
    (void)n;
#endif
    return 0;
}

template int wideRootRow<unsigned char>(const unsigned char*, unsigned char*, int);
template int wideRootRow<unsigned short>(const unsigned short*, unsigned short*, int);
template void combineRow<unsigned char>(const unsigned char*, const unsigned char*, unsigned char*, int, int, float,
                                        float);
template void combineRow<unsigned short>(const unsigned short*, const unsigned short*, unsigned short*, int, int,
                                         float, float);
template void combineConstRow<unsigned char>(const unsigned char*, unsigned char*, int, int, float, float, float);
template void combineConstRow<unsigned short>(const unsigned short*, unsigned short*, int, int, float, float, float);

namespace {

// Without gain and offset the sum, difference and 8-bit product are
// OpenCV's own saturating integer ones, exactly: a band then goes through
// OpenCV's row functions, which pick the widest vectors of the processor.
// (OpenCV's 16-bit product wraps past 32 bits.)
template <typename T>
bool exactBand(int op, float gain, float offset)
{
    return gain == 1.0f && offset == 0.0f && (op == kOpAdd || op == kOpSubtract || (op == kOpMultiply && sizeof(T) == 1));
}

template <typename T>
HalRowFunction<T> exactFunction(int op)
{
    if constexpr (sizeof(T) == 1)
        return op == kOpAdd ? cv::hal::add8u : op == kOpSubtract ? cv::hal::sub8u : cv::hal::mul8u;
    else
        return op == kOpAdd ? cv::hal::add16u : cv::hal::sub16u;
}

// The product's scale, read by OpenCV's multiplication only.
const double kUnitScale = 1.0;

template <typename T>
long long serialSamples(int op, float gain, float offset)
{
    return exactBand<T>(op, gain, offset) ? kMemoryBoundSerialSamples : kSerialSamples;
}

// A division by a constant without gain and offset is integer work bound by
// memory like the exact bands (the display road's division of 640x480 took
// 1.2 to 1.4 times as long on all threads as on one).
template <typename T>
long long constSerialSamples(int op, float gain, float offset)
{
    const bool plainDivision = op == kOpDivide && gain == 1.0f && offset == 0.0f;
    return plainDivision ? kMemoryBoundSerialSamples : serialSamples<T>(op, gain, offset);
}

} // namespace

template <typename T>
void parallelOperationInvoker<T>::operator()(const tbb::blocked_range<int>& range) const
{
    if (exactBand<T>(m_op, m_gain, m_offset)) {
        // The product has no streamed kernel.
        const bool stream = m_op != kOpMultiply && streamsOutput({&m_a, &m_b});
        opBand<T>(m_op == kOpAdd ? BandOp::AddSat : BandOp::SubSat, exactFunction<T>(m_op), stream, m_a, m_b, *m_dst,
                  range.begin(), range.end(), const_cast<double*>(&kUnitScale));
        return;
    }
    const bool gapless = m_a.isContinuous() && m_b.isContinuous() && m_dst->isContinuous();
    forRowRuns(range.begin(), range.end(), m_a.cols * m_a.channels(), gapless, [this](int r, int n) {
        combineRow(m_a.ptr<T>(r), m_b.ptr<T>(r), m_dst->ptr<T>(r), n, m_op, m_gain, m_offset);
    });
}

template <typename T>
void parallelOperation_greyValueInvoker<T>::operator()(const tbb::blocked_range<int>& range) const
{
    if (exactBand<T>(m_op, m_gain, m_offset)) {
        halConstBand<T, T>(exactFunction<T>(m_op), m_src, static_cast<T>(m_constant), *m_dst, range.begin(),
                           range.end(), const_cast<double*>(&kUnitScale));
        return;
    }
    const bool gapless = m_src.isContinuous() && m_dst->isContinuous();
    forRowRuns(range.begin(), range.end(), m_src.cols * m_src.channels(), gapless, [this](int r, int n) {
        combineConstRow(m_src.ptr<T>(r), m_dst->ptr<T>(r), n, m_op, m_constant, m_gain, m_offset);
    });
}

template <typename T>
void parallelMaskInvoker<T>::operator()(const tbb::blocked_range<int>& range) const
{
    const int cn = m_r->channels();
    const int samples = m_width * cn;
    std::vector<T> combined(static_cast<size_t>(samples));
    for (int r = range.begin(); r < range.end(); ++r) {
        if (r >= m_r->rows || r >= m_mask.rows)
            continue;
        T* row = m_r->ptr<T>(r);
        const unsigned char* inside = m_mask.ptr<unsigned char>(r);
        combineRow(row, m_t.ptr<T>(r), combined.data(), samples, m_op, m_gain, m_offset);
        for (int c = 0; c < m_width; ++c) {
            if (inside[c] == 0)
                continue;
            for (int k = 0; k < cn; ++k)
                row[c * cn + k] = combined[static_cast<size_t>(c * cn + k)];
        }
    }
}

template class parallelOperationInvoker<unsigned char>;
template class parallelOperationInvoker<unsigned short>;
template class parallelOperation_greyValueInvoker<unsigned char>;
template class parallelOperation_greyValueInvoker<unsigned short>;
template class parallelMaskInvoker<unsigned char>;
template class parallelMaskInvoker<unsigned short>;


void launchOperation(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int op, int rows, float gain, float offset)
{
    const long long samples = static_cast<long long>(a.cols) * a.channels();
    if (a.depth() == CV_8U)
        run(parallelOperationInvoker<unsigned char>(dst, a, b, op, gain, offset), rows, samples,
            serialSamples<unsigned char>(op, gain, offset));
    else if (a.depth() == CV_16U)
        run(parallelOperationInvoker<unsigned short>(dst, a, b, op, gain, offset), rows, samples,
            serialSamples<unsigned short>(op, gain, offset));
}

void launchOperationConst(cv::Mat* dst, const cv::Mat& src, int op, int rows, int constant, float gain,
                          float offset)
{
    const long long samples = static_cast<long long>(src.cols) * src.channels();
    const float c = static_cast<float>(constant);
    if (src.depth() == CV_8U)
        run(parallelOperation_greyValueInvoker<unsigned char>(dst, src, op, c, gain, offset), rows, samples,
            constSerialSamples<unsigned char>(op, gain, offset));
    else if (src.depth() == CV_16U)
        run(parallelOperation_greyValueInvoker<unsigned short>(dst, src, op, c, gain, offset), rows, samples,
            constSerialSamples<unsigned short>(op, gain, offset));
}

void launchMask(cv::Mat* r, cv::Mat t, cv::Mat mask, int op, int rows, int width, float gain, float offset)
{
    const long long samples = static_cast<long long>(width) * r->channels();
    if (r->depth() == CV_8U)
        run(parallelMaskInvoker<unsigned char>(r, t, mask, op, width, gain, offset), rows, samples);
    else if (r->depth() == CV_16U)
        run(parallelMaskInvoker<unsigned short>(r, t, mask, op, width, gain, offset), rows, samples);
}

} // namespace tbbup
