/*
 * Holds a range picture as a sample matrix, with an optional 8-bit colour matrix, scale and offset
 * values and a parameter table. Load fills the samples from a picture file, derives the colours
 * when the file has them, and resets the scales; GetValue then reads raw samples without applying
 * scale or offset. Save writes the samples alone, so colours, scales and parameters are not part
 * of the saved file. Paths pass through utf8Path, whose empty result means failure in both
 * directions.
 */
#include "KivRangeImage.h"

#include "KivPictureFile.h"
#include "KivSafeFileWriter.h"
#include "KivTextCodec.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace KIVNS {

namespace {

template <typename T>
double sampleAt(const cv::Mat& samples, int row, int column)
{
    // The column is multiplied by the channel count, so a picture with several channels yields the
    // first channel of the pixel.
    return static_cast<double>(samples.ptr<T>(row)[static_cast<size_t>(column) * samples.channels()]);
}

// Gives the lowest value of the sample type as the mark for "no sample". For the unsigned depths
// this is 0, which a real sample can hold as well.
double missingValue(int depth)
{
    switch (depth) {
    case CV_8U: return 0.0;
    case CV_8S: return -128.0;
    case CV_16U: return 0.0;
    case CV_16S: return -32768.0;
    case CV_32S: return -2147483648.0;
    case CV_32F: return -static_cast<double>(std::numeric_limits<float>::max());
    case CV_64F: return -std::numeric_limits<double>::max();
    default: return -1.0;
    }
}

std::string lowerSuffix(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder name, so "dir.v2/scan" has no suffix, while
    // "dir.v2/scan.PNG" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string suffix = path.substr(dot + 1);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix;
}

// The UTF-8 form of a wide path, or "" when the path is not text: replacing
// its bad code points would name some other file.
std::string utf8Path(const wchar_t* path)
{
    if (path == nullptr)
        return {};
    bool valid = false;
    std::string utf8 = KivWideToUtf8(path, &valid);
    return valid ? utf8 : std::string();
}

} // namespace

// Clones both matrices, because a plain cv::Mat copy would share pixels and a change to one image
// would show in the other.
KivRangeImage::KivRangeImage(const KivRangeImage& other)
    : m_samples(other.m_samples.clone()),
      m_colors(other.m_colors.clone()),
      m_type(other.m_type),
      m_resolutionX(other.m_resolutionX),
      m_resolutionY(other.m_resolutionY),
      m_resolutionZ(other.m_resolutionZ),
      m_offsetX(other.m_offsetX),
      m_offsetY(other.m_offsetY),
      m_offsetZ(other.m_offsetZ),
      m_minValue(other.m_minValue),
      m_maxValue(other.m_maxValue),
      m_parameters(other.m_parameters)
{
}

KivRangeImage& KivRangeImage::operator=(const KivRangeImage& other)
{
    if (this != &other) {
        // All cloning happens in the temporary, so if memory runs out this image still has its old
        // contents.
        KivRangeImage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

KivDataType KivRangeImage::DataType() const
{
    // The cast relies on KivDataType using the same numbers as the OpenCV depth codes, which
    // GetValue also switches on.
    return m_samples.empty() ? KIV_DATA_NONE : static_cast<KivDataType>(m_samples.depth());
}

double KivRangeImage::GetValue(int row, int column) const
{
    const int depth = DataType();
    // Positions outside the picture are not an error; they give the same mark as a missing sample
    // of this depth.
    if (row < 0 || column < 0 || row >= Height() || column >= Width())
        return missingValue(depth);
    switch (depth) {
    case CV_8U: return sampleAt<uchar>(m_samples, row, column);
    case CV_8S: return sampleAt<schar>(m_samples, row, column);
    case CV_16U: return sampleAt<ushort>(m_samples, row, column);
    case CV_16S: return sampleAt<short>(m_samples, row, column);
    case CV_32S: return sampleAt<int>(m_samples, row, column);
    case CV_32F: return sampleAt<float>(m_samples, row, column);
    case CV_64F: return sampleAt<double>(m_samples, row, column);
    default: return missingValue(depth);
    }
}

void KivRangeImage::SetInfo(double resolutionZ, double offsetZ, double resolutionX, double offsetX,
                            double resolutionY, double offsetY)
{
    m_resolutionZ = resolutionZ;
    m_offsetZ = offsetZ;
    m_resolutionX = resolutionX;
    m_offsetX = offsetX;
    m_resolutionY = resolutionY;
    m_offsetY = offsetY;
}

void KivRangeImage::SetInfo(const KivVarArray& parameters)
{
    // Copies no more than the table can hold. With a shorter input the remaining entries keep
    // their old values, and extra inputs are ignored.
    const int count = std::min(parameters.Length(), static_cast<int>(m_parameters.size()));
    for (int i = 0; i < count; ++i)
        m_parameters[static_cast<size_t>(i)] = parameters[i].D();
}

KivVar KivRangeImage::GetParaValue(int index) const
{
    // An index outside the table gives a default KivVar, not an exception.
    if (index < 0 || index >= static_cast<int>(m_parameters.size()))
        return KivVar();
    return KivVar(m_parameters[static_cast<size_t>(index)]);
}

bool KivRangeImage::SetColorSize(int width, int height, int channels)
{
    if (width < 0 || height < 0 || channels < 1 || channels > 4)
        return false;
    // Replaces any earlier colours by zeros. SetColorValue needs this matrix to exist, so the size
    // has to be set before rows are copied in.
    m_colors = cv::Mat::zeros(height, width, CV_8UC(channels));
    return true;
}

// Copies columns firstColumn up to the right edge, for rows firstRow to lastRow inclusive. The
// data pointer must address pixel (0, 0) of a whole packed picture with the same width and channel
// count, not the first row to be copied.
bool KivRangeImage::SetColorValue(const unsigned char* data, int firstColumn, int channels, int firstRow,
                                  int lastRow)
{
    if (!data || m_colors.empty() || channels != m_colors.channels())
        return false;
    if (firstColumn < 0 || firstColumn >= m_colors.cols || firstRow < 0 || lastRow < firstRow
        || lastRow >= m_colors.rows)
        return false;
    const size_t rowBytes = static_cast<size_t>(m_colors.cols) * static_cast<size_t>(channels);
    // With 10 columns, 3 channels and firstColumn 4, rowBytes is 30 and skip is 12, so 18 bytes
    // are copied per row; row 2 is read from offset 72.
    const size_t skip = static_cast<size_t>(firstColumn) * static_cast<size_t>(channels);
    for (int row = firstRow; row <= lastRow; ++row)
        std::memcpy(m_colors.ptr<uchar>(row) + skip, data + static_cast<size_t>(row) * rowBytes + skip,
                    rowBytes - skip);
    return true;
}

unsigned char* KivRangeImage::ColorData()
{
    return m_colors.empty() ? nullptr : m_colors.data;
}

bool KivRangeImage::Load(const wchar_t* path, double resolutionZ, double offsetZ)
{
    const std::string file = utf8Path(path);
    if (file.empty())
        return false;
    cv::Mat picture = KivReadPictureFile(file, cv::IMREAD_UNCHANGED);
    // Other depths are refused here, before any member changes.
    if (picture.empty() || (picture.depth() != CV_8U && picture.depth() != CV_16U))
        return false;

    cv::Mat samples;
    cv::Mat colors;
    switch (picture.channels()) {
    case 1:
        // Grey files leave colors empty, which drops the colours of a previously loaded picture
        // further down.
        samples = picture;
        break;
    case 3:
    case 4:
        // The grey version becomes the range samples at the file's own depth, so a 16-bit colour
        // file still gives 16-bit samples.
        cv::cvtColor(picture, samples, picture.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
        // Alpha is removed only after the grey conversion, which chooses its code from the channel
        // count of the picture.
        if (picture.channels() == 4)
            cv::cvtColor(picture, picture, cv::COLOR_BGRA2BGR);
        // Colours are kept in 8 bits: dividing by 257 maps 65535 to 255, while 8-bit files pass
        // with a factor of 1.
        picture.convertTo(colors, CV_8U, picture.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
        break;
    default:
        return false;
    }

    // Members are assigned only once decoding and conversion are done, so a refused file leaves
    // the image unchanged.
    m_samples = samples;
    m_colors = colors;
    // The file supplies no scale, so X and Y go back to resolution 1 and offset 0, and Z comes
    // from the caller.
    SetInfo(resolutionZ, offsetZ, 1.0, 0.0, 1.0, 0.0);
    // The stored range is in raw sample units, before resolutionZ and offsetZ. minMaxLoc needs a
    // single channel when no positions are ignored, which the switch above ensures.
    cv::minMaxLoc(m_samples, &m_minValue, &m_maxValue);
    return true;
}

bool KivRangeImage::Save(const wchar_t* path) const
{
    const std::string file = utf8Path(path);
    if (file.empty() || m_samples.empty() || m_samples.channels() != 1)
        return false;
    const std::string suffix = lowerSuffix(file);
    const bool eightBitFormat = suffix == "png" || suffix == "jpg" || suffix == "jpeg" || suffix == "bmp";
    // A 16-bit image can go only into PNG; under a name such as scan.bmp it is refused, so its
    // samples are never cut to 8 bits.
    const bool fits = (m_samples.depth() == CV_8U && eightBitFormat)
                      || (m_samples.depth() == CV_16U && suffix == "png");
    if (!fits)
        return false;
    // Encoded in memory and written through the safe writer, so a failed
    // save never leaves a cut picture in place of a good one.
    std::vector<uchar> encoded;
    try {
        // imencode picks the format by extension and expects the leading dot, which lowerSuffix
        // has removed.
        if (!cv::imencode("." + suffix, m_samples, encoded))
            return false;
    } catch (const cv::Exception&) {
        return false;
    }
    KivSafeFileWriter out;
    // The chain stops at the first failure, so commit is reached only after the whole buffer has
    // been written.
    return out.open(file) && out.write(encoded.data(), encoded.size()) && out.commit();
}

} // namespace KIVNS
