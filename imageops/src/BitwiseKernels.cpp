#include "BitwiseKernels.h"

#include "ModuleState.h"
#include "RowSplit.h"

#include <opencv2/core.hpp>

namespace tbbup {

namespace {

// OpenCV's own bitwise and difference functions over each band of rows:
// they pick the widest vectors of the processor.
void bitBand(const cv::Mat& a, const cv::_InputArray& b, cv::Mat& d, int op)
{
    switch (op) {
    case kBitAnd:
        cv::bitwise_and(a, b, d);
        break;
    case kBitOr:
        cv::bitwise_or(a, b, d);
        break;
    case kBitXor:
        cv::bitwise_xor(a, b, d);
        break;
    default:
        cv::bitwise_not(a, d);
        break;
    }
}

// `b` is the second image or, when null, the constant.
void bitRows(cv::Mat* dst, const cv::Mat& a, const cv::Mat* b, int op, const cv::Scalar& constant)
{
    runRowBands(
        [dst, &a, b, op, &constant](int first, int end) {
            cv::Mat band = dst->rowRange(first, end);
            if (b)
                bitBand(a.rowRange(first, end), b->rowRange(first, end), band, op);
            else
                bitBand(a.rowRange(first, end), constant, band, op);
        },
        a.rows, static_cast<long long>(a.cols) * a.channels(), kivops::ModuleState::settings().rowSplit);
}

} // namespace

void launchBitwise(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int op)
{
    bitRows(dst, a, op == kBitNot ? nullptr : &b, op, cv::Scalar());
}

void launchBitwiseConst(cv::Mat* dst, const cv::Mat& a, int op, unsigned constant)
{
    // The constant's low bits, repeated per sample.
    const unsigned bits = a.depth() == CV_8U ? constant & 0xFFu : constant & 0xFFFFu;
    bitRows(dst, a, nullptr, op, cv::Scalar::all(bits));
}

void launchAbsDifference(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b)
{
    runRowBands(
        [dst, &a, &b](int first, int end) {
            cv::Mat band = dst->rowRange(first, end);
            cv::absdiff(a.rowRange(first, end), b.rowRange(first, end), band);
        },
        a.rows, static_cast<long long>(a.cols) * a.channels(), kivops::ModuleState::settings().rowSplit);
}

} // namespace tbbup
