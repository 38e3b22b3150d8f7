#include "PlanarKernels.h"

#include "KivParallel.h"

#include <tbb/blocked_range.h>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kiv3dio {

namespace {

// Below this many elements a loop stays on the caller's thread.
constexpr int kParallelElements = 1 << 15;
constexpr int kGrain = 1 << 13;

inline uint32_t loadWord(const char* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline void storeWord(char* p, uint32_t w)
{
    std::memcpy(p, &w, 4);
}

void storeTriplesPlain(const char* px, const char* py, const char* pz, size_t count, float* out)
{
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(out + 3 * i, px + 4 * i, 4);
        std::memcpy(out + 3 * i + 1, py + 4 * i, 4);
        std::memcpy(out + 3 * i + 2, pz + 4 * i, 4);
    }
}

// Sixteen triples fill three whole 64-byte lines: each line is put together
// from the three planes by two permutes and written with a streaming store.
__attribute__((target("avx512f"))) void storeTriplesAvx512(const char* px, const char* py, const char* pz,
                                                           size_t count, float* out)
{
    // A line starts at a multiple of 16 triples from the first element
    // whose address is a multiple of 64; out is 4-byte aligned.
    size_t head = 0;
    while (head < count && head < 16 && reinterpret_cast<uintptr_t>(out + 3 * head) % 64 != 0)
        ++head;
    if (reinterpret_cast<uintptr_t>(out + 3 * head) % 64 != 0 || count - head < 16) {
        storeTriplesPlain(px, py, pz, count, out);
        return;
    }
    storeTriplesPlain(px, py, pz, head, out);
    // For output float p of line j (p = 16 j + l, element p / 3, component
    // p % 3): x and y come from the first permute (index | 16 picks y), z
    // is put in by the masked second one.
    __m512i fromXy[3], fromZ[3];
    __mmask16 zLanes[3];
    for (int j = 0; j < 3; ++j) {
        alignas(64) int32_t xy[16], z[16];
        unsigned mask = 0;
        for (int l = 0; l < 16; ++l) {
            const int p = 16 * j + l, e = p / 3, k = p % 3;
            xy[l] = k == 1 ? (e | 16) : e;
            z[l] = e;
            if (k == 2)
                mask |= 1u << l;
        }
        fromXy[j] = _mm512_load_si512(xy);
        fromZ[j] = _mm512_load_si512(z);
        zLanes[j] = static_cast<__mmask16>(mask);
    }
    size_t i = head;
    for (; i + 16 <= count; i += 16) {
        const __m512 x = _mm512_loadu_ps(px + 4 * i), y = _mm512_loadu_ps(py + 4 * i),
                     z = _mm512_loadu_ps(pz + 4 * i);
        float* line = out + 3 * i;
        for (int j = 0; j < 3; ++j) {
            const __m512 v = _mm512_mask_permutexvar_ps(_mm512_permutex2var_ps(x, fromXy[j], y), zLanes[j],
                                                        fromZ[j], z);
            _mm512_stream_ps(line + 16 * j, v);
        }
    }
    // Streaming stores are ordered before whatever the caller does next.
    _mm_sfence();
    storeTriplesPlain(px + 4 * i, py + 4 * i, pz + 4 * i, count - i, out + 3 * i);
}

} // namespace

void storeTriples(const char* px, const char* py, const char* pz, size_t count, void* out)
{
    // Asked each time (a load of what the C library found at start): a
    // static's guard could hold a forked child for ever.
    if (__builtin_cpu_supports("avx512f"))
        storeTriplesAvx512(px, py, pz, count, static_cast<float*>(out));
    else
        storeTriplesPlain(px, py, pz, count, static_cast<float*>(out));
}

bool wordsBelow(const char* plane, size_t count, int bound)
{
    // A negative word reads as a large unsigned one, so one compare checks both ends.
    const auto limit = static_cast<uint32_t>(std::max(bound, 0));
    bool inside = true;
    for (size_t i = 0; i < count; ++i)
        inside &= loadWord(plane + 4 * i) < limit;
    return inside;
}

void forRanges(int n, const std::function<void(int, int)>& body)
{
    if (n <= 0)
        return;
    if (n < kParallelElements) {
        body(0, n);
        return;
    }
    kiv::parallelFor(tbb::blocked_range<int>(0, n, kGrain),
                      [&](const tbb::blocked_range<int>& r) { body(r.begin(), r.end()); });
}

void gatherTriples(const char* px, const char* py, const char* pz, int elementSize, int n, float* out)
{
    forRanges(n, [=](int b, int e) {
        const size_t s = static_cast<size_t>(elementSize);
        for (int i = b; i < e; ++i) {
            const size_t o = static_cast<size_t>(i) * s;
            float* t = out + 3 * static_cast<size_t>(i);
            t[0] = loadReal(px + o, elementSize);
            t[1] = loadReal(py + o, elementSize);
            t[2] = loadReal(pz + o, elementSize);
        }
    });
}

void storeComponents(const char* plane, int elementSize, int count, float* out)
{
    if (elementSize == 8) {
        for (int i = 0; i < count; ++i)
            out[3 * static_cast<size_t>(i)] = loadReal(plane + 8 * static_cast<size_t>(i), 8);
        return;
    }
    for (int i = 0; i < count; ++i)
        std::memcpy(out + 3 * static_cast<size_t>(i), plane + 4 * static_cast<size_t>(i), 4);
}

void scatterTriples(const float* in, int n, char* px, char* py, char* pz, bool invalidAsNaN)
{
    forRanges(n, [=](int b, int e) {
        for (int i = b; i < e; ++i) {
            const float* t = in + 3 * static_cast<size_t>(i);
            const size_t o = 4 * static_cast<size_t>(i);
            if (invalidAsNaN && !(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]))) {
                storeWord(px + o, kMissingPointWord);
                storeWord(py + o, kMissingPointWord);
                storeWord(pz + o, kMissingPointWord);
            } else {
                std::memcpy(px + o, &t[0], 4);
                std::memcpy(py + o, &t[1], 4);
                std::memcpy(pz + o, &t[2], 4);
            }
        }
    });
}

namespace {

// Component K of four triples, from the three vectors that hold them
// (a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3). Shuffles move the words'
// bits as they are, whatever they hold.
template <int K>
inline __m128 componentOfFour(__m128 v0, __m128 v1, __m128 v2)
{
    if constexpr (K == 0) {
        const __m128 a23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 1, 2, 2));
        return _mm_shuffle_ps(v0, a23, _MM_SHUFFLE(2, 0, 3, 0));
    } else if constexpr (K == 1) {
        const __m128 b01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1));
        const __m128 b23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3));
        return _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0));
    } else {
        const __m128 c01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 1, 2, 2));
        const __m128 c23 = _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 3, 0, 0));
        return _mm_shuffle_ps(c01, c23, _MM_SHUFFLE(2, 0, 2, 0));
    }
}

// Component K of count triples of 32-bit words, four triples a step with
// three vector loads and a few shuffles: a plain loop compiles to one word
// at a time. With a nonzero limit, returns whether every word taken is
// below it as an unsigned number, checked in the same registers; else true.
template <int K, typename T>
bool componentWords(const T* __restrict in, int count, T* __restrict out, uint32_t limit)
{
    static_assert(sizeof(T) == 4, "32-bit words");
    // An unsigned compare as a signed one of words with the top bit turned.
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i highest = _mm_set1_epi32(static_cast<int>((limit - 1) ^ 0x80000000u));
    __m128i above = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const T* t = in + 3 * static_cast<size_t>(i);
        const __m128 v0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
        const __m128 v1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4)));
        const __m128 v2 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8)));
        const __m128i w = _mm_castps_si128(componentOfFour<K>(v0, v1, v2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), w);
        if (limit != 0)
            above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_xor_si128(w, flip), highest));
    }
    bool inside = _mm_movemask_epi8(above) == 0;
    for (; i < count; ++i) {
        out[i] = in[3 * static_cast<size_t>(i) + K];
        uint32_t w;
        std::memcpy(&w, out + i, 4);
        inside &= limit == 0 || w < limit;
    }
    return inside;
}

template <typename T>
bool componentPlaneOf(const T* triples, int k, int count, char* plane, uint32_t limit)
{
    if (reinterpret_cast<uintptr_t>(plane) % alignof(T) != 0) {
        for (int i = 0; i < count; ++i)
            std::memcpy(plane + 4 * static_cast<size_t>(i), triples + 3 * static_cast<size_t>(i) + k, 4);
        return limit == 0 || wordsBelow(plane, static_cast<size_t>(count), static_cast<int>(limit));
    }
    T* out = reinterpret_cast<T*>(plane);
    switch (k) {
    case 0:
        return componentWords<0>(triples, count, out, limit);
    case 1:
        return componentWords<1>(triples, count, out, limit);
    default:
        return componentWords<2>(triples, count, out, limit);
    }
}

} // namespace

void componentPlane(const float* triples, int k, int count, char* plane)
{
    componentPlaneOf(triples, k, count, plane, 0);
}

void componentPlane(const int* triples, int k, int count, char* plane)
{
    componentPlaneOf(triples, k, count, plane, 0);
}

bool componentPlaneBelow(const int* triples, int k, int count, int bound, char* plane)
{
    if (bound <= 0) {
        componentPlaneOf(triples, k, count, plane, 0);
        return count <= 0;
    }
    return componentPlaneOf(triples, k, count, plane, static_cast<uint32_t>(bound));
}

bool gatherIndices(const char* pa, const char* pb, const char* pc, int n, int bound, int* out)
{
    // A negative word reads as a large unsigned one, so one compare checks both ends.
    const auto limit = static_cast<uint32_t>(std::max(bound, 0));
    std::atomic<bool> inRange{true};
    forRanges(n, [=, &inRange](int b, int e) {
        bool inside = true;
        for (int i = b; i < e; ++i) {
            const size_t o = 4 * static_cast<size_t>(i);
            int* t = out + 3 * static_cast<size_t>(i);
            const uint32_t a = loadWord(pa + o), c = loadWord(pb + o), d = loadWord(pc + o);
            inside &= (a < limit) & (c < limit) & (d < limit);
            t[0] = static_cast<int>(a);
            t[1] = static_cast<int>(c);
            t[2] = static_cast<int>(d);
        }
        if (!inside)
            inRange.store(false, std::memory_order_relaxed);
    });
    return inRange.load();
}

bool storeIndexComponents(const char* plane, int count, int bound, int* out)
{
    const auto limit = static_cast<uint32_t>(std::max(bound, 0));
    bool inside = true;
    for (int i = 0; i < count; ++i) {
        const uint32_t w = loadWord(plane + 4 * static_cast<size_t>(i));
        inside &= w < limit;
        out[3 * static_cast<size_t>(i)] = static_cast<int>(w);
    }
    return inside;
}

void scatterIndices(const int* in, int n, char* pa, char* pb, char* pc)
{
    forRanges(n, [=](int b, int e) {
        for (int i = b; i < e; ++i) {
            const size_t o = 4 * static_cast<size_t>(i);
            const int* t = in + 3 * static_cast<size_t>(i);
            storeWord(pa + o, static_cast<uint32_t>(t[0]));
            storeWord(pb + o, static_cast<uint32_t>(t[1]));
            storeWord(pc + o, static_cast<uint32_t>(t[2]));
        }
    });
}

void packColors(const cv::Mat& colors, int n, ColorWord rule, char* plane)
{
    const cv::Mat m = colors.isContinuous() ? colors : colors.clone();
    const int ch = m.channels();
    const unsigned char* px = m.ptr<unsigned char>();
    forRanges(n, [=](int b, int e) {
        for (int i = b; i < e; ++i) {
            const unsigned char* c = px + static_cast<size_t>(i) * static_cast<size_t>(ch);
            uint32_t w = 0;
            switch (rule) {
            case ColorWord::Pcd:
                w = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
                break;
            case ColorWord::Kpt:
                if (ch == 3)
                    w = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
                else if (ch == 4)
                    w = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
                else
                    w = c[0];
                break;
            case ColorWord::Ktmt:
                w = 0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
                break;
            }
            storeWord(plane + 4 * static_cast<size_t>(i), w);
        }
    });
}

void unpackColors(const char* plane, int n, ColorWord rule, cv::Mat& colors)
{
    const int ch = colors.channels();
    unsigned char* px = colors.ptr<unsigned char>();
    forRanges(n, [=](int b, int e) {
        storeColorWords(plane + 4 * static_cast<size_t>(b), e - b, rule, ch, px + static_cast<size_t>(b) * ch);
    });
}

void storeColorWords(const char* words, int count, ColorWord rule, int channels, unsigned char* out)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t w = loadWord(words + 4 * static_cast<size_t>(i));
        unsigned char* c = out + static_cast<size_t>(i) * static_cast<size_t>(channels);
        if (channels < 3) {
            c[0] = static_cast<unsigned char>(w);
            continue;
        }
        if (rule == ColorWord::Ktmt) {
            c[0] = static_cast<unsigned char>(w);
            c[1] = static_cast<unsigned char>(w >> 8);
            c[2] = static_cast<unsigned char>(w >> 16);
        } else {
            c[0] = static_cast<unsigned char>(w >> 16);
            c[1] = static_cast<unsigned char>(w >> 8);
            c[2] = static_cast<unsigned char>(w);
        }
        if (channels == 4)
            c[3] = static_cast<unsigned char>(w >> 24);
    }
}

} // namespace kiv3dio
