/*
 * Writes a marker where a relation between samples holds and copies the sample of a elsewhere. A
 * launcher picks the invoker by depth, runRows splits the rows, and the invoker passes runs of
 * samples to compareRow. That turns the relation number into a type, and markRow then picks the
 * streamed, AVX-512, AVX2 or portable loop. A null b pointer means "compare with the value" all
 * the way down. Every path must give the same samples, so a change to a relation belongs in both
 * holds and predicateOf.
 */
#include "CompareKernels.h"

#include "ArithmeticKernels.h"

#include "ModuleState.h"
#include "RowSplit.h"
#include "StreamKernels.h"

#include <opencv2/core/hal/intrin.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <functional>
#include <type_traits>

namespace tbbup {

namespace {

#if CV_SIMD128
// Maps a sample type to its 128-bit vector. Only the two unsigned depths are defined, so markRow
// does not compile for another type where this is used.
template <typename T>
struct Lanes;
template <>
struct Lanes<unsigned char> {
    using V = cv::v_uint8x16;
    static V all(unsigned char v) { return cv::v_setall_u8(v); }
};
template <>
struct Lanes<unsigned short> {
    using V = cv::v_uint16x8;
    static V all(unsigned short v) { return cv::v_setall_u16(v); }
};

// The result is a mask with all bits set in the lanes where the relation holds, which is the form
// v_select needs.
template <class Rel, class V>
inline V holds(const V& a, const V& b)
{
    if constexpr (std::is_same_v<Rel, std::equal_to<>>)
        return a == b;
    else if constexpr (std::is_same_v<Rel, std::greater<>>)
        return a > b;
    else if constexpr (std::is_same_v<Rel, std::greater_equal<>>)
        return a >= b;
    else if constexpr (std::is_same_v<Rel, std::less<>>)
        return a < b;
    else if constexpr (std::is_same_v<Rel, std::less_equal<>>)
        return a <= b;
    else
        return a != b;
}
#endif

#if defined(__x86_64__)
// Plain loops that the compiler turns into 256-bit vectors in the AVX2 copy.
template <typename T, class Rel>
__attribute__((target("avx2"))) void markRowAvx2(const T* a, const T* b, T value, T* d, int n, T marker)
{
    const Rel rel;
    // b is tested once, outside the loops, so each loop has a single simple body to vectorise. An
    // n of 0 writes nothing, which lets callers pass an empty tail.
    if (b) {
        for (int i = 0; i < n; ++i)
            d[i] = rel(a[i], b[i]) ? marker : a[i];
    } else {
        for (int i = 0; i < n; ++i)
            d[i] = rel(a[i], value) ? marker : a[i];
    }
}

// The relation as the predicate of AVX-512's unsigned comparisons.
template <class Rel>
constexpr int predicateOf()
{
    // NLE means "not less or equal" and NLT "not less". Integers have no unordered values, so
    // these are exactly greater and greater or equal.
    if constexpr (std::is_same_v<Rel, std::equal_to<>>)
        return _MM_CMPINT_EQ;
    else if constexpr (std::is_same_v<Rel, std::greater<>>)
        return _MM_CMPINT_NLE;
    else if constexpr (std::is_same_v<Rel, std::greater_equal<>>)
        return _MM_CMPINT_NLT;
    else if constexpr (std::is_same_v<Rel, std::less<>>)
        return _MM_CMPINT_LT;
    else if constexpr (std::is_same_v<Rel, std::less_equal<>>)
        return _MM_CMPINT_LE;
    else
        return _MM_CMPINT_NE;
}

template <typename T, int PRED>
__attribute__((target("avx512f,avx512bw"))) inline __m512i mark64(__m512i a, __m512i b, __m512i marker)
{
    // The blend takes its last operand where the mask bit is set, so the marker must come after a.
    if constexpr (sizeof(T) == 1)
        return _mm512_mask_blend_epi8(_mm512_cmp_epu8_mask(a, b, PRED), a, marker);
    else
        return _mm512_mask_blend_epi16(_mm512_cmp_epu16_mask(a, b, PRED), a, marker);
}

// Unsigned comparisons and masked blends, 64 bytes at a time, on processors
// with AVX-512BW; returns the samples done.
template <typename T, class Rel>
__attribute__((target("avx512f,avx512bw"))) int markRowAvx512(const T* a, const T* b, T value, T* d, int n,
                                                              T marker)
{
    // 64 lanes for bytes, 32 for 16-bit samples. A row of 100 bytes gets one vector here, and the
    // return value 64 leaves 36 samples to the caller.
    constexpr int lanes = 64 / static_cast<int>(sizeof(T));
    constexpr int pred = predicateOf<Rel>();
    const __m512i vm = splat64(marker);
    int i = 0;
    if (b) {
        for (; i + lanes <= n; i += lanes)
            _mm512_storeu_si512(d + i, mark64<T, pred>(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i), vm));
    } else {
        const __m512i vv = splat64(value);
        for (; i + lanes <= n; i += lanes)
            _mm512_storeu_si512(d + i, mark64<T, pred>(_mm512_loadu_si512(a + i), vv, vm));
    }
    return i;
}

// The marking of one 64-byte vector, for the streamed rows: against b's
// vector or, with WITH_VALUE, against the value.
template <typename T, int PRED, bool WITH_VALUE>
struct MarkLanes {
    __m512i marker;
    __m512i value;
    __attribute__((target("avx512f,avx512bw"))) __m512i operator()(__m512i x, __m512i y) const
    {
        // With WITH_VALUE, y is ignored, so the same call shape serves a row that has no second
        // source.
        return mark64<T, PRED>(x, WITH_VALUE ? value : y, marker);
    }
};

template <typename T, class Rel>
__attribute__((target("avx512f,avx512bw"))) void streamMarkRow(const T* a, const T* b, T value, T* d, int n,
                                                              T marker)
{
    constexpr int pred = predicateOf<Rel>();
    // streamBytes counts bytes, not samples: 100 samples of 16 bits are 200 bytes.
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
    if (b)
        streamBytes(a, b, d, bytes, MarkLanes<T, pred, false>{splat64(marker), splat64(value)});
    else
        streamBytes(a, nullptr, d, bytes, MarkLanes<T, pred, true>{splat64(marker), splat64(value)});
}
#endif

// One loop per relation, so the relation is chosen once per row. `b` is a
// row or, when null, the value (within the depth's range) in every sample.
template <typename T, class Rel>
void markRow(const T* a, const T* b, T value, T* d, int n, T marker, bool stream)
{
#if !defined(__x86_64__)
    (void)stream;
#else
    // streamMarkRow uses AVX-512BW instructions and handles the whole row itself, so stream may be
    // set only on a processor that has them.
    if (stream) {
        streamMarkRow<T, Rel>(a, b, value, d, n, marker);
        return;
    }
    if (avx512bwActive()) {
        const int done = markRowAvx512<T, Rel>(a, b, value, d, n, marker);
        // The AVX2 loop finishes the tail. Null must stay null here: adding done to it would turn
        // the value form into a comparison with a row.
        markRowAvx2<T, Rel>(a + done, b ? b + done : nullptr, value, d + done, n - done, marker);
        return;
    }
    if (avx2Active()) {
        markRowAvx2<T, Rel>(a, b, value, d, n, marker);
        return;
    }
#endif
    const Rel rel;
    int i = 0;
#if CV_SIMD128
    using V = typename Lanes<T>::V;
    const V vm = Lanes<T>::all(marker);
    const V vv = Lanes<T>::all(value);
    // Only whole vectors are taken, so nothing is read or written past n. With 20 bytes, one
    // vector covers 16 and the scalar loop does the last 4.
    for (; i + V::nlanes <= n; i += V::nlanes) {
        const V va = cv::v_load(a + i);
        const V vb = b ? cv::v_load(b + i) : vv;
        cv::v_store(d + i, cv::v_select(holds<Rel>(va, vb), vm, va));
    }
#endif
    for (; i < n; ++i)
        d[i] = rel(a[i], b ? b[i] : value) ? marker : a[i];
}

// Relations 0 .. 5 with b, or 20 .. 25 with the value.
template <typename T>
void compareRow(int relation, const T* a, const T* b, T value, T* d, int n, T marker, bool stream)
{
    // Relation 23 gives 3, less, just as relation 3 does. Whether a row or the value is compared
    // depends on b alone, not on the number. Every other remainder counts as not equal.
    switch (relation % 20) {
    case 0:
        markRow<T, std::equal_to<>>(a, b, value, d, n, marker, stream);
        break;
    case 1:
        markRow<T, std::greater<>>(a, b, value, d, n, marker, stream);
        break;
    case 2:
        markRow<T, std::greater_equal<>>(a, b, value, d, n, marker, stream);
        break;
    case 3:
        markRow<T, std::less<>>(a, b, value, d, n, marker, stream);
        break;
    case 4:
        markRow<T, std::less_equal<>>(a, b, value, d, n, marker, stream);
        break;
    default:
        markRow<T, std::not_equal_to<>>(a, b, value, d, n, marker, stream);
        break;
    }
}

} // namespace

// Kernel classes of the two forms; fields as the launchers fill them.
template <typename T>
class parallelOperation_Compare_Invoker {
public:
    // The marker is 255 for 16-bit samples too, not 65535. Streaming is decided here once, so all
    // ranges of a launch write in the same way.
    parallelOperation_Compare_Invoker(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int relation, int cols,
                                      bool zeroMarker)
        : m_dst(dst), m_a(a), m_b(b), m_relation(relation), m_cols(cols), m_marker(zeroMarker ? 0 : 255),
          m_stream(streamsOutput({&a, &b}))
    {
    }
    void operator()(const tbb::blocked_range<int>& range) const
    {
        // Rows may be joined into one run only when the block spans the full width of both sources
        // and no matrix has gaps. With 60 of 100 columns, a joined run would spill into columns 60
        // to 99.
        const bool gapless = m_cols == m_a.cols && m_b.cols == m_a.cols && m_a.isContinuous() &&
                             m_b.isContinuous() && m_dst->isContinuous();
        forRowRuns(range.begin(), range.end(), m_cols, gapless, [this](int r, int n) {
            compareRow<T>(m_relation, m_a.ptr<T>(r), m_b.ptr<T>(r), 0, m_dst->ptr<T>(r), n, m_marker, m_stream);
        });
        // Streamed stores are weakly ordered, so the fence follows the last row, before the range
        // counts as done.
        fenceStreams(m_stream);
    }

private:
    // Held for the launch that runs the invoker only: no header copies.
    cv::Mat* m_dst;
    const cv::Mat& m_a;
    const cv::Mat& m_b;
    int m_relation;
    int m_cols;
    T m_marker;
    bool m_stream;
};

template <typename T>
class parallelOperation_Compare_greyValue_Invoker {
public:
    // The cast to T keeps only the low bits, so the value must fit the depth: 300 would become 44
    // for 8-bit samples.
    parallelOperation_Compare_greyValue_Invoker(cv::Mat* dst, const cv::Mat& a, int relation, int value,
                                                bool zeroMarker)
        : m_dst(dst), m_a(a), m_relation(relation), m_value(static_cast<T>(value)), m_marker(zeroMarker ? 0 : 255),
          m_stream(streamsOutput({&a}))
    {
    }
    void operator()(const tbb::blocked_range<int>& range) const
    {
        // This form always spans the full width of a, so continuity is all that is tested.
        const bool gapless = m_a.isContinuous() && m_dst->isContinuous();
        forRowRuns(range.begin(), range.end(), m_a.cols, gapless, [this](int r, int n) {
            // The null selects the value form; m_value is read only because of it.
            compareRow<T>(m_relation, m_a.ptr<T>(r), nullptr, m_value, m_dst->ptr<T>(r), n, m_marker, m_stream);
        });
        fenceStreams(m_stream);
    }

private:
    cv::Mat* m_dst;
    const cv::Mat& m_a;
    int m_relation;
    T m_value;
    T m_marker;
    bool m_stream;
};

// Marking is bound by memory, like the bitwise kernels: the serial
// threshold is theirs.
void launchCompare(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int relation, int cols, int rows, bool zeroMarker)
{
    // Depths other than 8 and 16 bits unsigned match neither branch, and dst is left untouched.
    // The invoker is a temporary that refers to a and b, so it is valid only during the runRows
    // call.
    const int split = kivops::ModuleState::settings().rowSplit;
    if (a.depth() == CV_8U)
        runRows(parallelOperation_Compare_Invoker<unsigned char>(dst, a, b, relation, cols, zeroMarker), rows, cols,
                split, kMemoryBoundSerialSamples);
    else if (a.depth() == CV_16U)
        runRows(parallelOperation_Compare_Invoker<unsigned short>(dst, a, b, relation, cols, zeroMarker), rows,
                cols, split, kMemoryBoundSerialSamples);
}

void launchCompareValue(cv::Mat* dst, const cv::Mat& a, int relation, int rows, int value, bool zeroMarker)
{
    // The template type must match the depth of a, since the invoker reads rows of a and writes
    // rows of dst through pointers of that type.
    const int split = kivops::ModuleState::settings().rowSplit;
    if (a.depth() == CV_8U)
        runRows(parallelOperation_Compare_greyValue_Invoker<unsigned char>(dst, a, relation, value, zeroMarker), rows,
                a.cols, split, kMemoryBoundSerialSamples);
    else if (a.depth() == CV_16U)
        runRows(parallelOperation_Compare_greyValue_Invoker<unsigned short>(dst, a, relation, value, zeroMarker),
                rows, a.cols, split, kMemoryBoundSerialSamples);
}

} // namespace tbbup
