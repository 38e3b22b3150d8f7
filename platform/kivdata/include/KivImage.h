#pragma once

#include "KivExport.h"

#include <opencv2/core/mat.hpp>

// Sample depth of an image; the values are the OpenCV depth codes, so a
// matrix type is depth + 8 * (channels - 1). Values of 7 and above are not
// depths; operations that take a depth reject them.
enum KivImageType : int {
    KIV_IMAGE_8U = 0,
    KIV_IMAGE_8S = 1,
    KIV_IMAGE_16U = 2,
    KIV_IMAGE_16S = 3,
    KIV_IMAGE_32S = 4,
    KIV_IMAGE_32F = 5,
    KIV_IMAGE_64F = 6,
};

namespace KIVNS {

// An image whose pixels live in one continuous cv::Mat (rows follow each
// other without padding). Copies and assignments share the pixels, as
// cv::Mat does; DeepCopy gives an independent image.
class KIV_EXPORT KivImage {
public:
    KivImage();
    // A zero-filled image; any size or type out of range gives an empty image.
    KivImage(int width, int height, KivImageType type, int channels);
    KivImage(const KivImage& other);
    KivImage& operator=(const KivImage& other);
    ~KivImage();

    int Width() const;
    int Height() const;
    // 0 for an empty image.
    int Channels() const;
    // The matrix's own depth, also for an empty image that carries a type
    // (KIV_IMAGE_8U for a default one).
    KivImageType BitDepth() const;

    // First sample of the first row; null for an empty image.
    unsigned char* ImageData();
    const unsigned char* ImageData() const;

    KivImage DeepCopy() const;

    // Reads a PNG, BMP, JPEG or TIFF file, keeping its sample depth; colour
    // files give three channels (blue, green, red), grey files one. On
    // failure the image keeps its pixels and false is returned.
    bool ReadImage(const wchar_t* path);

    // The pixel matrix, for code that works on it directly. A matrix
    // assigned through this reference that is not continuous is made
    // continuous again by the next non-const access.
    cv::Mat& Mat();
    const cv::Mat& Mat() const;
    // Shares a continuous matrix, copies any other; matrices of more than
    // two dimensions are refused (false, image unchanged).
    bool SetMat(const cv::Mat& mat);

private:
    void makeContinuous();

    cv::Mat m_mat;
};

} // namespace KIVNS

using KIVNS::KivImage;
