#pragma once

#include <opencv2/core/mat.hpp>

#include <initializer_list>

namespace kivops {

// The output-buffer preparation of the efficiency setting: the object's
// buffer is fitted to the source and `out` is bound to it. The buffer is
// reused only when nothing but `out` still holds it and no input shares
// it; otherwise a new one is made, so neither an input nor an earlier
// result held elsewhere is overwritten. The buffer reads as zero when the
// operation fails after the preparation; a success writes every sample.
class PreparedOutput {
public:
    PreparedOutput() = default;
    PreparedOutput(const PreparedOutput&) = delete;
    PreparedOutput& operator=(const PreparedOutput&) = delete;
    ~PreparedOutput();

    void prepare(cv::Mat& buffer, const cv::Mat& like, cv::Mat& outMat, std::initializer_list<const cv::Mat*> inputs);
    // True when `buffer` has the size and type and nothing but `outMat` holds it besides the object.
    static bool reusable(const cv::Mat& buffer, cv::Size size, int type, const cv::Mat& outMat);
    // Returns `status`, after zeroing a prepared buffer that `out` still shares when it is a failure.
    long settle(long status);

private:
    void zeroIfBound() noexcept;

    cv::Mat* m_buffer = nullptr;
    cv::Mat* m_out = nullptr;
    bool m_settled = false;
};

} // namespace kivops
