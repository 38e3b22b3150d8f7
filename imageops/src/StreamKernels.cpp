/*
 * Decides when an output is large enough to be written with streaming stores, which bypass the
 * cache, and runs row bands that write that way in 64-byte vectors. Limits worked out once from
 * cache size and core count are compared with an operation's input bytes by streamsOutput. The
 * band functions do not test the processor themselves, so streamsOutput must have agreed before
 * they are called. Outside x86-64 they do nothing.
 */
#include "StreamKernels.h"

#include "ArithmeticKernels.h"
#include "HalBands.h"
#include "RowSplit.h"

#include <algorithm>

#include <unistd.h>

namespace tbbup {

StreamThresholds streamThresholds(long cacheBytes, long cores)
{
    constexpr long long kMB = 1 << 20;
    constexpr long long kUnknownCache = 32 * kMB;
    constexpr long long kMaxPerCore = 4 * kMB;
    constexpr long long kMinCache = 8 * kMB;
    // A size of 0 or less counts as unknown. The cap per core comes first and the floor last: 64
    // MB on 8 cores becomes 32 MB and gives 12, 24 and 8 MB; on one core the cap gives 4 MB, the
    // floor raises it to 8 MB, and the results are 3, 6 and 2 MB.
    long long cache = cacheBytes > 0 ? cacheBytes : kUnknownCache;
    if (cores > 0)
        cache = std::min(cache, kMaxPerCore * cores);
    cache = std::max(cache, kMinCache);
    return {static_cast<std::size_t>(cache / 8 * 3), static_cast<std::size_t>(cache / 4 * 3),
            static_cast<std::size_t>(cache / 4)};
}

// Found when the library loads: a static local's guard, held by another
// thread when a host forks, would stop the child for ever.
const StreamThresholds g_machineThresholds =
    streamThresholds(sysconf(_SC_LEVEL3_CACHE_SIZE), sysconf(_SC_NPROCESSORS_ONLN));

const StreamThresholds& machineStreamThresholds()
{
    return g_machineThresholds;
}

bool streamsOutput(std::initializer_list<const cv::Mat*> inputs)
{
    if (!avx512bwActive())
        return false;
    std::size_t bytes = 0;
    int images = 0;
    for (const cv::Mat* m : inputs) {
        if (m) {
            bytes += m->total() * m->elemSize();
            ++images;
        }
    }
    // Several inputs are judged by their bytes together. A single one between the two one-image
    // limits streams only if more than one thread may run.
    const StreamThresholds& t = machineStreamThresholds();
    if (images > 1)
        return bytes >= t.twoImages;
    // Asked only past the lower threshold: smaller calls skip oneTBB's look-up.
    return bytes >= t.oneImage && (bytes >= t.oneImageSerial || !callerThreadOnly());
}

void fenceStreams(bool streamed)
{
#if defined(__x86_64__)
    // Streamed stores are weakly ordered; the fence makes them visible before later stores of this
    // thread, such as one that reports the band done. It must run on the thread that wrote.
    if (streamed)
        _mm_sfence();
#else
    (void)streamed;
#endif
}

#if defined(__x86_64__)
namespace {

// One 64-byte vector of each operation, on lanes of 8 or 16 bits.
template <BandOp OP, int BITS>
struct Lanes64 {
    __attribute__((target("avx512f,avx512bw"))) __m512i operator()(__m512i x, __m512i y) const
    {
        // Bitwise operations ignore lane width and so come before the split by BITS. 0x55 selects
        // the complement of the third operand, which yields ~x and leaves y unused.
        if constexpr (OP == BandOp::And)
            return _mm512_and_si512(x, y);
        else if constexpr (OP == BandOp::Or)
            return _mm512_or_si512(x, y);
        else if constexpr (OP == BandOp::Xor)
            return _mm512_xor_si512(x, y);
        else if constexpr (OP == BandOp::Not)
            return _mm512_ternarylogic_epi32(x, x, x, 0x55);
        else if constexpr (BITS == 8)
            return eight(x, y);
        else
            return sixteen(x, y);
    }

    __attribute__((target("avx512f,avx512bw"))) static __m512i eight(__m512i x, __m512i y)
    {
        // The last branch is the absolute difference: of the two saturating subtractions at least
        // one is zero, so the or keeps the other. For 10 and 30 they give 0 and 20, hence 20.
        if constexpr (OP == BandOp::AddSat)
            return _mm512_adds_epu8(x, y);
        else if constexpr (OP == BandOp::SubSat)
            return _mm512_subs_epu8(x, y);
        else if constexpr (OP == BandOp::Max)
            return _mm512_max_epu8(x, y);
        else if constexpr (OP == BandOp::Min)
            return _mm512_min_epu8(x, y);
        else
            return _mm512_or_si512(_mm512_subs_epu8(x, y), _mm512_subs_epu8(y, x));
    }

    __attribute__((target("avx512f,avx512bw"))) static __m512i sixteen(__m512i x, __m512i y)
    {
        if constexpr (OP == BandOp::AddSat)
            return _mm512_adds_epu16(x, y);
        else if constexpr (OP == BandOp::SubSat)
            return _mm512_subs_epu16(x, y);
        else if constexpr (OP == BandOp::Max)
            return _mm512_max_epu16(x, y);
        else if constexpr (OP == BandOp::Min)
            return _mm512_min_epu16(x, y);
        else
            return _mm512_or_si512(_mm512_subs_epu16(x, y), _mm512_subs_epu16(y, x));
    }
};

// Against a constant: f gets the constant's vector as its second operand.
template <BandOp OP, int BITS>
struct ConstLanes64 {
    __m512i constant;
    __attribute__((target("avx512f,avx512bw"))) __m512i operator()(__m512i x, __m512i) const
    {
        return Lanes64<OP, BITS>()(x, constant);
    }
};

// dst = f(a, b) over the band, or f(a, a) without b.
template <typename T, class F>
void streamRowsWith(const cv::Mat& a, const cv::Mat* b, cv::Mat& dst, int first, int end, const F& f)
{
    // The last argument tells whether the rows lie without gaps in the images used; b counts only
    // when given.
    const auto [elements, rows] = bandShape(rowElements<T>(a), first, end,
                                            a.isContinuous() && (!b || b->isContinuous()) && dst.isContinuous());
    const std::size_t bytes = static_cast<std::size_t>(elements) * sizeof(T);
    for (int r = 0; r < rows; ++r)
        streamBytes(a.ptr<T>(first + r), b ? b->ptr<T>(first + r) : nullptr, dst.ptr<T>(first + r), bytes, f);
    fenceStreams(true);
}

template <BandOp OP, typename T>
void streamRows(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst, int first, int end)
{
    // Not passes no second image, so b's layout has no say in the gapless test.
    streamRowsWith<T>(a, OP == BandOp::Not ? nullptr : &b, dst, first, end, Lanes64<OP, 8 * sizeof(T)>());
}

template <BandOp OP, typename T>
__attribute__((target("avx512f,avx512bw"))) void streamConstRows(const cv::Mat& a, T constant, cv::Mat& dst,
                                                                 int first, int end)
{
    streamRowsWith<T>(a, nullptr, dst, first, end, ConstLanes64<OP, 8 * sizeof(T)>{splat64(constant)});
}

} // namespace
#endif

template <typename T>
void streamBand(BandOp op, const cv::Mat& a, const cv::Mat& b, cv::Mat& dst, int first, int end)
{
#if defined(__x86_64__)
    // Turns the run-time op into a template argument once per band, so the vector operation holds
    // no branch on it.
    switch (op) {
    case BandOp::And:
        return streamRows<BandOp::And, T>(a, b, dst, first, end);
    case BandOp::Or:
        return streamRows<BandOp::Or, T>(a, b, dst, first, end);
    case BandOp::Xor:
        return streamRows<BandOp::Xor, T>(a, b, dst, first, end);
    case BandOp::Not:
        return streamRows<BandOp::Not, T>(a, b, dst, first, end);
    case BandOp::AddSat:
        return streamRows<BandOp::AddSat, T>(a, b, dst, first, end);
    case BandOp::SubSat:
        return streamRows<BandOp::SubSat, T>(a, b, dst, first, end);
    case BandOp::Max:
        return streamRows<BandOp::Max, T>(a, b, dst, first, end);
    case BandOp::Min:
        return streamRows<BandOp::Min, T>(a, b, dst, first, end);
    case BandOp::AbsDiff:
        return streamRows<BandOp::AbsDiff, T>(a, b, dst, first, end);
    }
#else
    (void)op, (void)a, (void)b, (void)dst, (void)first, (void)end;
#endif
}

template <typename T>
void streamConstBand(BandOp op, const cv::Mat& a, T constant, cv::Mat& dst, int first, int end)
{
#if defined(__x86_64__)
    // Max and Min apart, every op runs as the absolute difference, so a caller must not pass And
    // or AddSat, for example.
    switch (op) {
    case BandOp::Max:
        return streamConstRows<BandOp::Max, T>(a, constant, dst, first, end);
    case BandOp::Min:
        return streamConstRows<BandOp::Min, T>(a, constant, dst, first, end);
    default:
        return streamConstRows<BandOp::AbsDiff, T>(a, constant, dst, first, end);
    }
#else
    (void)op, (void)a, (void)constant, (void)dst, (void)first, (void)end;
#endif
}

// The template bodies are in this file, so a further sample type needs its own instantiation here
// to link.
template void streamBand<unsigned char>(BandOp, const cv::Mat&, const cv::Mat&, cv::Mat&, int, int);
template void streamBand<unsigned short>(BandOp, const cv::Mat&, const cv::Mat&, cv::Mat&, int, int);
template void streamConstBand<unsigned char>(BandOp, const cv::Mat&, unsigned char, cv::Mat&, int, int);
template void streamConstBand<unsigned short>(BandOp, const cv::Mat&, unsigned short, cv::Mat&, int, int);

} // namespace tbbup
