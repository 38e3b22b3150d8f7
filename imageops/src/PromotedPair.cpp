/*
 * Brings two images to a common channel count by expanding the grey one.
 */
#include "PromotedPair.h"

#include <opencv2/imgproc.hpp>

namespace kivops {

PromotedPair::PromotedPair(const cv::Mat& first, const cv::Mat& second)
    : m_callerFirst(&first), m_callerSecond(&second), m_promoted(first.channels() != second.channels())
{
    if (!m_promoted)
        return;
    // These headers share the callers' pixels at first; cvtColor allocates a new buffer because
    // the type changes, so the callers' images stay intact.
    m_first = first;
    m_second = second;
    if (m_first.channels() == 1)
        cv::cvtColor(m_first, m_first, cv::COLOR_GRAY2BGR);
    else if (m_second.channels() == 1)
        cv::cvtColor(m_second, m_second, cv::COLOR_GRAY2BGR);
}

} // namespace kivops
