#include "KivImage.h"
#include "KivMatSamples.h"

#include "KivPictureFile.h"
#include "KivTextCodec.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace KIVNS {

namespace {

// Copies never carry padding between rows, whatever the source holds.
cv::Mat continuousShare(const cv::Mat& mat)
{
    return noSamples(mat) || mat.isContinuous() ? mat : mat.clone();
}

} // namespace

KivImage::KivImage() = default;

KivImage::KivImage(int width, int height, KivImageType type, int channels)
{
    if (width <= 0 || height <= 0 || type < KIV_IMAGE_8U || type > KIV_IMAGE_64F || channels < 1
        || channels > CV_CN_MAX)
        return;
    try {
        m_mat = cv::Mat::zeros(height, width, CV_MAKETYPE(type, channels));
    } catch (const cv::Exception&) {
        // More bytes than can be had: stays empty, as any other size out of range.
        m_mat.release();
    }
}

KivImage::KivImage(const KivImage& other) : m_mat(continuousShare(other.m_mat)) {}

KivImage& KivImage::operator=(const KivImage& other)
{
    if (this != &other)
        m_mat = continuousShare(other.m_mat);
    return *this;
}

KivImage::~KivImage() = default;

// A matrix of zero rows may still count columns; an empty image has neither.
int KivImage::Width() const
{
    return noSamples(m_mat) ? 0 : m_mat.cols;
}

int KivImage::Height() const
{
    return noSamples(m_mat) ? 0 : m_mat.rows;
}

int KivImage::Channels() const
{
    return noSamples(m_mat) ? 0 : m_mat.channels();
}

KivImageType KivImage::BitDepth() const
{
    return static_cast<KivImageType>(m_mat.depth());
}

unsigned char* KivImage::ImageData()
{
    makeContinuous();
    return m_mat.empty() ? nullptr : m_mat.data;
}

const unsigned char* KivImage::ImageData() const
{
    return m_mat.empty() ? nullptr : m_mat.data;
}

KivImage KivImage::DeepCopy() const
{
    KivImage copy;
    copy.m_mat = m_mat.clone();
    return copy;
}

bool KivImage::ReadImage(const wchar_t* path)
{
    if (path == nullptr || *path == L'\0')
        return false;
    // A path that is not text would name some other file once its bad code
    // points were replaced.
    bool valid = false;
    const std::string utf8 = KivWideToUtf8(path, &valid);
    if (!valid)
        return false;
    const cv::Mat read = KivReadPictureFile(utf8, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    if (read.empty())
        return false;
    m_mat = continuousShare(read);
    return true;
}

cv::Mat& KivImage::Mat()
{
    makeContinuous();
    return m_mat;
}

const cv::Mat& KivImage::Mat() const
{
    return m_mat;
}

bool KivImage::SetMat(const cv::Mat& mat)
{
    if (mat.dims > 2)
        return false;
    m_mat = continuousShare(mat);
    return true;
}

void KivImage::makeContinuous()
{
    if (!noSamples(m_mat) && !m_mat.isContinuous())
        m_mat = m_mat.clone();
}

} // namespace KIVNS
