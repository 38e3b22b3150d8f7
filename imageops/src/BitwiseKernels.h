#pragma once

#include <opencv2/core/mat.hpp>

namespace tbbup {

enum BitwiseOp : int { kBitAnd = 0, kBitOr = 1, kBitXor = 2, kBitNot = 3 };

// dst = a op b over rows of a (8 or 16 bits; kBitNot ignores b).
void launchBitwise(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int op);
// dst = a op constant, the constant applied to every sample.
void launchBitwiseConst(cv::Mat* dst, const cv::Mat& a, int op, unsigned constant);
// dst = |a - b| per sample.
void launchAbsDifference(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b);

} // namespace tbbup
