#pragma once

#include <opencv2/core/mat.hpp>

namespace kivops {

// Two images as the two-image operations combine them: a grey image next to
// a colour one takes three equal channels (in a copy; the caller's images
// keep theirs). Otherwise the callers' own headers are used: copying a
// header costs two atomic operations on its buffer's count, which weigh on
// small images. The callers' matrices must outlive the pair and stay
// unchanged while it is used.
class PromotedPair {
public:
    PromotedPair(const cv::Mat& first, const cv::Mat& second);
    PromotedPair(const PromotedPair&) = delete;
    PromotedPair& operator=(const PromotedPair&) = delete;

    const cv::Mat& first() const { return m_promoted ? m_first : *m_callerFirst; }
    const cv::Mat& second() const { return m_promoted ? m_second : *m_callerSecond; }

private:
    const cv::Mat* m_callerFirst;
    const cv::Mat* m_callerSecond;
    bool m_promoted;
    cv::Mat m_first;
    cv::Mat m_second;
};

} // namespace kivops
