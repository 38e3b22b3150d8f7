#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <cstring>
#include <functional>

namespace kiv3dio {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "file words are stored as they lie in memory");

// Runs body(begin, end) over [0, n): on oneTBB workers when n is large
// enough to pay for them, else on the caller's thread.
void forRanges(int n, const std::function<void(int, int)>& body);

// A real of 4 or 8 bytes, narrowed to float.
inline float loadReal(const char* p, int elementSize)
{
    if (elementSize == 8) {
        double d;
        std::memcpy(&d, p, 8);
        return static_cast<float>(d);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Three planes of 4- or 8-byte reals into interleaved float triples.
void gatherTriples(const char* px, const char* py, const char* pz, int elementSize, int n, float* out);

// One plane of count 4- or 8-byte reals into every third float, out[3 * i],
// on the caller's thread.
void storeComponents(const char* plane, int elementSize, int count, float* out);

// Three planes of count 32-bit words (floats or indices) into count
// interleaved triples at out, on the caller's thread. Whole cache lines of
// out are written past the cache where the processor can, so they are
// neither read first nor kept.
void storeTriples(const char* px, const char* py, const char* pz, size_t count, void* out);

// Whether each of count 32-bit words lies in [0, bound).
bool wordsBelow(const char* plane, size_t count, int bound);

// The word that marks a missing point in a plane of floats.
constexpr uint32_t kMissingPointWord = 0xFFC00000u;

// Interleaved float triples into three planes of floats. With invalidAsNaN a
// triple that holds a NaN or an infinity is stored as three NaN words
// 0xFFC00000, the published mark of a missing point.
void scatterTriples(const float* in, int n, char* px, char* py, char* pz, bool invalidAsNaN);

// Component k (0 to 2) of count triples into a plane of count words, on
// the caller's thread.
void componentPlane(const float* triples, int k, int count, char* plane);
void componentPlane(const int* triples, int k, int count, char* plane);
// As componentPlane for index triples, checking the indices as they are
// taken: whether every one lies in [0, bound).
bool componentPlaneBelow(const int* triples, int k, int count, int bound, char* plane);

// Three planes of 32-bit words into interleaved ints, and back. Reading
// them returns whether every word lies in [0, bound).
bool gatherIndices(const char* pa, const char* pb, const char* pc, int n, int bound, int* out);
void scatterIndices(const int* in, int n, char* pa, char* pb, char* pc);

// One plane of count 32-bit words into every third int, on the caller's
// thread; whether every word lies in [0, bound).
bool storeIndexComponents(const char* plane, int count, int bound, int* out);

// How a colour travels as one 32-bit word.
enum class ColorWord {
    // 0xFF000000 | c0 << 16 | c1 << 8 | c2; read back as c0, c1, c2, alpha.
    Pcd,
    // As Pcd for three channels; four keep c3 in the top byte; other
    // channel counts store c0 alone.
    Kpt,
    // 0xFF000000 | c2 << 16 | c1 << 8 | c0, bytes in file order c0, c1, c2.
    Ktmt,
};

// Colours (8-bit, one pixel per element) into a plane of n words. The
// matrix must hold n pixels; Pcd and Ktmt need at least three channels.
void packColors(const cv::Mat& colors, int n, ColorWord rule, char* plane);

// A plane of n words into a continuous 8-bit matrix of n pixels whose
// channel count chooses the decoding.
void unpackColors(const char* plane, int n, ColorWord rule, cv::Mat& colors);

// count words into count pixels of `channels` bytes, on the caller's thread:
// three or four channels take the colour, fewer the word's low byte.
void storeColorWords(const char* words, int count, ColorWord rule, int channels, unsigned char* out);

} // namespace kiv3dio
