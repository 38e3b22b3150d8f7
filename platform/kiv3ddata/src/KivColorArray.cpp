/*
 * Stores colours as the pixels of an 8-bit cv::Mat. Copying a cv::Mat shares its pixels, so both
 * copy operations clone and the two arrays stay independent.
 */
#include "KivColorArray.h"

namespace KIVNS {

KivColorArray::KivColorArray(const KivColorArray& other) : m_pixels(other.m_pixels.clone())
{
}

KivColorArray& KivColorArray::operator=(const KivColorArray& other)
{
    if (this != &other)
        m_pixels = other.m_pixels.clone();
    return *this;
}

int KivColorArray::Length() const
{
    // Counts pixels, not bytes: 2 rows of 3 columns give 6 for any channel count.
    return m_pixels.empty() ? 0 : m_pixels.rows * m_pixels.cols;
}

int KivColorArray::Channels() const
{
    return m_pixels.empty() ? 0 : m_pixels.channels();
}

void KivColorArray::Clear()
{
    m_pixels.release();
}

bool KivColorArray::SetSize(int rows, int cols, int channels)
{
    // A refused size leaves the present pixels in place.
    if (rows < 0 || cols < 0 || channels < 1 || channels > 4)
        return false;
    m_pixels = cv::Mat::zeros(rows, cols, CV_8UC(channels));
    return true;
}

} // namespace KIVNS
