/*
 * Binds `out` to a reusable buffer before an operation and zeroes that buffer if the operation
 * fails or ends without settle.
 */
#include "PreparedOutput.h"

#include "MatUtil.h"

namespace kivops {

PreparedOutput::~PreparedOutput()
{
    if (!m_settled)
        zeroIfBound();
}

void PreparedOutput::prepare(cv::Mat& buffer, const cv::Mat& like, cv::Mat& outMat,
                             std::initializer_list<const cv::Mat*> inputs)
{
    if (!reusable(buffer, like.size(), like.type(), outMat) || overlapsAny(buffer, inputs))
        buffer = cv::Mat(like.size(), like.type());
    outMat = buffer;
    m_buffer = &buffer;
    m_out = &outMat;
}

bool PreparedOutput::reusable(const cv::Mat& buffer, cv::Size size, int type, const cv::Mat& outMat)
{
    if (noSamples(buffer) || buffer.size() != size || buffer.type() != type || !buffer.u)
        return false;
    // Two holders are acceptable only if the second is `outMat`, whose content is about to be
    // replaced anyway.
    const int holders = buffer.u->refcount;
    return holders == 1 || (holders == 2 && outMat.u == buffer.u);
}

long PreparedOutput::settle(long status)
{
    m_settled = true;
    if (status != 0)
        zeroIfBound();
    return status;
}

void PreparedOutput::zeroIfBound() noexcept
{
    // If `out` has since been given other pixels, the buffer is no longer its result and is left
    // alone.
    if (!m_buffer || !m_out || m_buffer->empty() || m_out->data != m_buffer->data)
        return;
    try {
        m_buffer->setTo(0);
    } catch (...) {
        // Nothing more can be done for a buffer that cannot be written.
    }
}

} // namespace kivops
