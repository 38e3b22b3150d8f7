#pragma once

#include <opencv2/core/mat.hpp>
#include <tbb/blocked_range.h>

namespace tbbup {

// Per-sample arithmetic: v = (a op b) * gain + offset in single precision
// (two separately rounded steps), limited to 0 .. M (255 or 65535).
// Add, subtract and multiply round to the nearest integer, ties to even;
// divide rounds halves up (v + 0.5, truncated) and gives 0 where b is 0.
// Every sample of a row follows the same rule, whatever its column.
enum ArithmeticOp : int { kOpAdd = 0, kOpSubtract = 1, kOpMultiply = 2, kOpDivide = 3 };

// Processors with AVX2 take eight lanes at a time, others the 128-bit road;
// both give the same samples. Switching it off (for a check of the 128-bit
// road) returns the previous choice; it must not race with running kernels.
bool useAvx2(bool on);
// Whether the AVX2 roads are taken (the comparisons take theirs too).
bool avx2Active();
// Whether the 512-bit roads on 16-bit lanes are taken: only where the AVX2
// roads are, on processors with AVX-512BW.
bool avx512bwActive();

// Square roots rounded to the nearest integer, sixteen samples at a time
// where the processor has AVX2; returns the samples done (0 elsewhere).
template <typename T>
int wideRootRow(const T* s, T* d, int n);

template <typename T>
void combineRow(const T* a, const T* b, T* dst, int samples, int op, float gain, float offset);
template <typename T>
void combineConstRow(const T* src, T* dst, int samples, int op, float constant, float gain, float offset);

// dst = a op b, rows of a block; a, b and *dst have one size and type.
template <typename T>
class parallelOperationInvoker {
public:
    parallelOperationInvoker(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int op, float gain, float offset)
        : m_dst(dst), m_a(a), m_b(b), m_op(op), m_gain(gain), m_offset(offset)
    {
    }
    void operator()(const tbb::blocked_range<int>& range) const;

private:
    // Held for the launch that runs the invoker only: no header copies.
    cv::Mat* m_dst;
    const cv::Mat& m_a;
    const cv::Mat& m_b;
    int m_op;
    float m_gain;
    float m_offset;
};

// dst = src op constant.
template <typename T>
class parallelOperation_greyValueInvoker {
public:
    parallelOperation_greyValueInvoker(cv::Mat* dst, const cv::Mat& src, int op, float constant, float gain,
                                       float offset)
        : m_dst(dst), m_src(src), m_op(op), m_constant(constant), m_gain(gain), m_offset(offset)
    {
    }
    void operator()(const tbb::blocked_range<int>& range) const;

private:
    cv::Mat* m_dst;
    const cv::Mat& m_src;
    int m_op;
    float m_constant;
    float m_gain;
    float m_offset;
};

// Masked combination in place: where the 8-bit mask is not 0, R becomes
// R op T with the rule above; elsewhere R keeps its samples. Rows at or
// past R's or the mask's row count are left alone; columns 0 .. width - 1.
template <typename T>
class parallelMaskInvoker {
public:
    parallelMaskInvoker(cv::Mat* r, const cv::Mat& t, const cv::Mat& mask, int op, int width, float gain,
                        float offset)
        : m_r(r), m_t(t), m_mask(mask), m_op(op), m_width(width), m_gain(gain), m_offset(offset)
    {
    }
    void operator()(const tbb::blocked_range<int>& range) const;

private:
    cv::Mat* m_r;
    cv::Mat m_t;
    cv::Mat m_mask;
    int m_op;
    int m_width;
    float m_gain;
    float m_offset;
};

// Launchers: pick the kernel by depth (8 or 16 bits) and run the row split
// over rows 0 .. rows - 1 with the module's row-split setting.
void launchOperation(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int op, int rows, float gain, float offset);
void launchOperationConst(cv::Mat* dst, const cv::Mat& src, int op, int rows, int constant, float gain,
                          float offset);
void launchMask(cv::Mat* r, cv::Mat t, cv::Mat mask, int op, int rows, int width, float gain, float offset);

} // namespace tbbup
