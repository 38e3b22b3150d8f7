#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kiv3dio {

// Sample layouts of the first image of a TIFF file.
enum TiffLayout : int {
    TiffGrey8 = 0,
    TiffColour8 = 1,
    TiffGrey16 = 2,
    TiffGreyInt32 = 3,
    TiffGreyFloat = 4,
    TiffPointsFloat = 5, // x, y, z floats per pixel
};

// Results of readTiffSamples besides 0.
constexpr int kTiffUnreadable = -1;
constexpr int kTiffColour16 = 163;
constexpr int kTiffFourSamples = 4;

// Decodes the first image (contiguous strips only) into bytes: rows in
// order, samples of a pixel side by side. 0 with the layout set, or one of
// the results above. Width and height are set once the file opened; the
// pixel sizes are the reciprocals of the resolution tags (0 without them).
int readTiffSamples(const std::string& path, std::vector<unsigned char>& bytes, int& width, int& height,
                    int& layout, float& pixelSizeX, float& pixelSizeY);

// Bits per sample and samples per pixel of the first image, 0 when absent;
// -1 when the file does not open as a TIFF.
int readTiffHead(const std::string& path, int& bitsPerSample, int& samplesPerPixel);

// Writes width x height pixels of three floats as an uncompressed TIFF, one
// row per strip. Element type 5 (float) only. 0, or -1 with no file left
// behind and an existing file untouched.
int writeTiffFloatStrips(const std::string& path, const float* pixels, int width, int height, int elementType);

// The same, with the pixels of rows [begin, end) made by rows(begin, end,
// out) into out, width * 3 floats a row, a band of rows at a time as the
// strips are written: no copy of the whole image is held besides the
// file's bytes. False from rows fails the call.
int writeTiffFloatStripBands(const std::string& path, int width, int height,
                             const std::function<bool(int begin, int end, float* out)>& rows);

} // namespace kiv3dio
