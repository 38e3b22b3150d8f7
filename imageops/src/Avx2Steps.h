#pragma once

// Steps shared by the AVX2 row kernels; callers check for AVX2 first.
#if defined(__x86_64__)
#include <immintrin.h>

namespace tbbup {

// Sixteen 32-bit values that lie in 0 .. M already, so the packs only narrow.
template <typename T>
__attribute__((target("avx2"))) inline void avx2StoreSixteen(T* dst, __m256i r0, __m256i r1)
{
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(r0, r1), 0xD8);
    if constexpr (sizeof(T) == 1) {
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), words);
    }
}

template <typename T>
__attribute__((target("avx2"))) inline __m256 avx2Load8(const T* p)
{
    if constexpr (sizeof(T) == 1)
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    else
        return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

} // namespace tbbup
#endif
