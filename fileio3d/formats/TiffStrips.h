#pragma once

#include <cstddef>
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

// Results of readTiffImage besides 0: a sample layout it does not read,
// the two layouts it names, a path that names no readable regular file,
// and a file that is no TIFF, whose head or strips cannot be read whole,
// or that was rewritten while they were read.
constexpr int kTiffOtherLayout = -1;
constexpr int kTiffColour16 = 163;
constexpr int kTiffFourSamples = 4;
constexpr int kTiffNoFile = -2;
constexpr int kTiffDamaged = -3;

// The first image of a TIFF file as readTiffImage finds it. The pixel
// sizes are the reciprocals of the resolution tags (0 without them).
struct TiffImage {
    int width = 0;
    int height = 0;
    int layout = -1;
    float pixelSizeX = 0.0f;
    float pixelSizeY = 0.0f;
    // Bytes of one decoded row: the samples of a pixel side by side.
    size_t rowBytes = 0;
};

// Where readTiffImage puts the decoded rows. The image is read in runs of
// rows; `runs` holds the first row of each, then the height. whole is
// asked once, when the head has been checked, for where the whole image
// goes (rows in order); null there hands the rows to band instead, a few
// at a time: band(run, firstRow, rows, bytes), in row order within a run,
// several runs possibly at once on different threads, the bytes valid
// during the call only.
//
// done, when given, is called once every row went to band, before the file
// is checked unchanged: again(rows, band) hands the strips (or, in large
// strips, the rows) that hold `rows` (ascending) to that band once more,
// from several threads at once, and is false when they no longer decode as
// they did. done's false fails the read as a damaged file.
using TiffBand = std::function<void(int firstRow, int rows, const unsigned char* bytes)>;
using TiffRowsAgain = std::function<bool(const std::vector<int>& rows, const TiffBand& band)>;
struct TiffRowSink {
    std::function<unsigned char*(const TiffImage& image, const std::vector<int>& runs)> whole;
    std::function<void(int run, int firstRow, int rows, const unsigned char* bytes)> band;
    std::function<bool(const TiffRowsAgain& again)> done;
};

// Decodes the first image (contiguous strips only) into the sink: 0, or
// one of the results above. Width and height are set once the file opened,
// the rest of the image before the sink is asked where it goes.
int readTiffImage(const std::string& path, TiffImage& image, const TiffRowSink& sink);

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
// file's bytes. False from rows fails the call with -1; a file that cannot
// be created or written whole gives kTiffNotWritten.
constexpr int kTiffNotWritten = -2;
int writeTiffFloatStripBands(const std::string& path, int width, int height,
                             const std::function<bool(int begin, int end, float* out)>& rows);

} // namespace kiv3dio
