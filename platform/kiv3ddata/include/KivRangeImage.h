#pragma once

#include "KivExport.h"
#include "KivVar.h"
#include "KivVarArray.h"

#include <opencv2/core/mat.hpp>

#include <array>

// Sample type of a range image: the OpenCV depth codes of its samples.
enum KivDataType : int {
    KIV_DATA_NONE = -1, // no samples
    KIV_DATA_8U = 0,
    KIV_DATA_8S = 1,
    KIV_DATA_16U = 2,
    KIV_DATA_16S = 3,
    KIV_DATA_32S = 4,
    KIV_DATA_32F = 5,
    KIV_DATA_64F = 6,
};

namespace KIVNS {

// A range image (height map): a one-channel sample matrix of one of the
// OpenCV depths 0 to 6, its calibration and optional colours.
//
// Type 0 is grid calibration: a sample v at row r, column c lies at
// ((c - OffsetX) * ResolutionX, (r - OffsetY) * ResolutionY,
// (v - OffsetZ) * ResolutionZ). Type 1 is the parameter model, with the
// parameter values 0 to 3 (P0 to P3) beside ResolutionZ and OffsetZ.
// The six parameter values (0 to 5) are kept apart from the resolutions
// and offsets; by convention 4 and 5 repeat the Z resolution and offset.
//
// The sample value equal to the lowest value of its depth marks a missing
// sample. Copies are deep.
class KIV_EXPORT KivRangeImage {
public:
    KivRangeImage() = default;
    KivRangeImage(const KivRangeImage& other);
    KivRangeImage& operator=(const KivRangeImage& other);
    KivRangeImage(KivRangeImage&& other) noexcept = default;
    KivRangeImage& operator=(KivRangeImage&& other) noexcept = default;
    ~KivRangeImage() = default;

    // 0 by 0 without samples, whatever shape the empty matrix keeps.
    int Width() const { return m_samples.empty() ? 0 : m_samples.cols; }
    int Height() const { return m_samples.empty() ? 0 : m_samples.rows; }
    KivDataType DataType() const;

    int Type() const { return m_type; }
    void SetType(int type) { m_type = type; }

    // The sample matrix itself; readers fill it in place.
    cv::Mat& Mat() { return m_samples; }
    const cv::Mat& Mat() const { return m_samples; }

    // The raw sample at (row, column). Outside the image, or without
    // samples, the missing-sample value of the depth (-1.0 without samples).
    double GetValue(int row, int column) const;

    // The calibration values and the value range. The non-const forms give
    // the stored doubles themselves, so writers can take their addresses.
    double ResolutionX() const { return m_resolutionX; }
    double ResolutionY() const { return m_resolutionY; }
    double ResolutionZ() const { return m_resolutionZ; }
    double OffsetX() const { return m_offsetX; }
    double OffsetY() const { return m_offsetY; }
    double OffsetZ() const { return m_offsetZ; }
    double MinValue() const { return m_minValue; }
    double MaxValue() const { return m_maxValue; }
    double& ResolutionX() { return m_resolutionX; }
    double& ResolutionY() { return m_resolutionY; }
    double& ResolutionZ() { return m_resolutionZ; }
    double& OffsetX() { return m_offsetX; }
    double& OffsetY() { return m_offsetY; }
    double& OffsetZ() { return m_offsetZ; }
    double& MinValue() { return m_minValue; }
    double& MaxValue() { return m_maxValue; }

    // Argument order: Z first, then X, then Y; each resolution before its
    // offset.
    void SetInfo(double resolutionZ, double offsetZ, double resolutionX, double offsetX,
                 double resolutionY, double offsetY);
    // Sets the parameter values 0 to 5 from the first six numbers of the
    // array (each read as a double); values the array does not reach stay.
    void SetInfo(const KivVarArray& parameters);
    // Parameter value 0 to 5 as a double; an empty value for another index.
    KivVar GetParaValue(int index) const;

    // Colours: a matrix of Height() x Width() pixels with 8-bit channels.
    // Makes zero colours of the given size; 1 to 4 channels, else false.
    bool SetColorSize(int width, int height, int channels);
    // Copies pixels from a picture of the colour matrix's size (rows one
    // after the other, `channels` bytes per pixel) into rows firstRow to
    // lastRow, columns firstColumn to the last. False, and nothing copied,
    // when data is null, channels differs from the colour matrix or the
    // rows and columns are not inside it.
    bool SetColorValue(const unsigned char* data, int firstColumn, int channels, int firstRow, int lastRow);
    const cv::Mat& ColorMat() const { return m_colors; }
    // The first colour byte; null without colours.
    unsigned char* ColorData();
    cv::Mat DeepCopyColors() const { return m_colors.clone(); }

    // Reads a PNG, JPEG or BMP picture (UTF-32 path): its grey values become
    // the samples (8 or 16 bits as stored), a colour picture also gives the
    // colours (blue, green, red, 8 bits). The Z resolution and offset become
    // the two numbers, X and Y resolutions 1 and offsets 0, the value range
    // that of the samples. A picture cut short (one its decoder would
    // complete with made-up pixels) is a failure. On failure the image is
    // unchanged and false is returned.
    bool Load(const wchar_t* path, double resolutionZ, double offsetZ);
    // Writes the samples as a picture chosen by the path's suffix: 8-bit
    // samples to PNG, JPEG or BMP, 16-bit samples to PNG only. Other depths,
    // no samples or a failed write give false.
    bool Save(const wchar_t* path) const;

private:
    cv::Mat m_samples;
    cv::Mat m_colors;
    int m_type = 0;
    double m_resolutionX = 1.0;
    double m_resolutionY = 1.0;
    double m_resolutionZ = 1.0;
    double m_offsetX = 0.0;
    double m_offsetY = 0.0;
    double m_offsetZ = 0.0;
    double m_minValue = 0.0;
    double m_maxValue = 0.0;
    std::array<double, 6> m_parameters{};
};

} // namespace KIVNS

using KIVNS::KivRangeImage;
