#pragma once

#include <opencv2/core/mat.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kiv3dio {

// Pixel layouts the JPEG XR decoder delivers.
enum JxrLayout : int {
    JxrColour8 = 0,     // 8-bit colour files: blue, green, red, 255 (CV_8UC4)
    JxrGreyFloat = 1,   // 32bppGrayFloat: one float a pixel (CV_32F)
    JxrPointsFloat = 3, // 128bppRGBAFloat: four floats a pixel (CV_32FC4)
};

// Pixel kinds the JPEG XR encoder takes: 32bppGrayFloat, 128bppRGBFloat
// and 128bppRGBAFloat, with rows of width x 4, 12 and 16 bytes.
enum JxrElement : int {
    JxrElementGreyFloat = 1,
    JxrElementRgbFloat = 2,
    JxrElementRgbaFloat = 3,
};

// A file whose image holds more pixels is refused before any pixel is
// decoded: the codec would otherwise allocate whatever its header asks for.
constexpr long long kJxrMaxPixels = 1LL << 28;

// Decodes a JPEG XR image. True with width, height, layout and a matrix of
// its own for the layouts above; true with the four outputs untouched for
// any other pixel format; false when the bytes do not decode or name an
// image above kJxrMaxPixels.
bool decodeJxr(const unsigned char* bytes, size_t size, int& width, int& height, int& layout, cv::Mat& pixels);

// The same for a file; only a regular file is read.
bool decodeJxr(const std::string& path, int& width, int& height, int& layout, cv::Mat& pixels);

// The decoder runs in a process of its own that may use this much processor
// time, plus kJxrTimePerMegapixel for each million pixels its header
// declares, before it is killed and the file refused; and no more than
// kJxrIdleFactor times that on the clock, should it not get to use it.
// Generous for a sanitised build: only a decoder caught in a loop comes
// near it.
constexpr std::chrono::milliseconds kJxrTimeFloor {5000};
constexpr std::chrono::milliseconds kJxrTimePerMegapixel {2000};
constexpr int kJxrIdleFactor = 20;

// For tests only: a program started in place of the decoder, with the
// one argument given (none when empty), and a time allowed in place of the
// one above (zero: the usual one). An empty program: the usual decoder,
// kiv-jxr-decode beside the file of the library (or program) this code was
// loaded from. Both apply to every decode that starts afterwards in this
// process.
void setJxrDecodeTestSeam(const std::string& program, const std::string& argument, std::chrono::milliseconds allowed);

// The mantissa the codec keeps of a float sample: no more than 22 bits (it
// refuses more), and fewer where the largest value of the image would carry
// its integers past their range: 22 bits below 1 in magnitude, 21 below 16,
// 20 below 4096, 19 below 2^28, down to 16 for the largest floats.
constexpr int kJxrMostMantissaBits = 22;

struct JxrFloatCoding {
    int mantissaBits = kJxrMostMantissaBits;
    // Values of smaller magnitude come back as zero.
    float smallest = 0.0f;
    // Whether any non-zero value lies below smallest.
    bool tinyValues = false;
};

// How the encoder codes `pixels` pixels of `channels` floats each, of which
// the first `coded` are coded.
JxrFloatCoding jxrFloatCoding(const float* values, size_t pixels, int channels, int coded);

// The value the codec gives back for v coded thus: rounded to the coding's
// mantissa, halves away from zero, or 0 below its smallest value. Measured
// to be exact from 1 in magnitude up; below 1 within the bound of
// encodeJxr.
float jxrCodedFloat(float v, const JxrFloatCoding& coding);

// Encodes height rows of width pixels of the given kind with the most
// precise mantissa the codec takes for them (see jxrFloatCoding). Each
// value v comes back within 2^-(b + 1) |v| or 2^-(b + 4), the larger, for a
// mantissa of b bits. A kind above 3 (compared unsigned) writes nothing and gives
// true; kind 0 gives false.
bool encodeJxr(std::vector<unsigned char>& out, unsigned width, unsigned height, int kind, const void* pixels);

// The same into a file, which is replaced only once the whole image is
// encoded and written.
bool encodeJxr(const std::string& path, unsigned width, unsigned height, int kind, const void* pixels);

// Encoded bytes into a file, replaced only once they are all written.
bool writeJxrBytes(const std::string& path, const std::vector<unsigned char>& bytes);

} // namespace kiv3dio
