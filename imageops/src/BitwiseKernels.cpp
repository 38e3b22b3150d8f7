/*
 * Runs the bitwise operations and the absolute difference over bands of rows. Each launcher
 * settles its choices once, then gives runRowBands a lambda that handles rows first to end - 1.
 * Two-image work goes through opBand and a constant through halConstBand. The lambdas hold the
 * matrices by reference, so these must outlive the launch.
 */
#include "BitwiseKernels.h"

#include "HalBands.h"
#include "ModuleState.h"
#include "RowSplit.h"
#include "StreamKernels.h"

#include <opencv2/core/hal/hal.hpp>

namespace tbbup {

namespace {

// OpenCV's own row functions over each band of rows, on the bytes of the
// samples; a constant is repeated per sample.
HalRowFunction<unsigned char> bitFunction(int op)
{
    // Must agree with bandOp below, since opBand receives the answers of both for one op. Any
    // number other than the first three means not.
    switch (op) {
    case kBitAnd:
        return cv::hal::and8u;
    case kBitOr:
        return cv::hal::or8u;
    case kBitXor:
        return cv::hal::xor8u;
    default:
        return cv::hal::not8u;
    }
}

BandOp bandOp(int op)
{
    switch (op) {
    case kBitAnd:
        return BandOp::And;
    case kBitOr:
        return BandOp::Or;
    case kBitXor:
        return BandOp::Xor;
    default:
        return BandOp::Not;
    }
}

template <typename S>
void bitConstRows(cv::Mat* dst, const cv::Mat& a, int op, S constant)
{
    runRowBands(
        [dst, &a, op, constant](int first, int end) {
            // Bitwise operations carry nothing from byte to byte, so the byte functions also serve
            // 16-bit samples, provided the strip is filled with whole samples of S.
            halConstBand<S, unsigned char>(bitFunction(op), a, constant, *dst, first, end);
        },
        a.rows, static_cast<long long>(a.cols) * a.channels(), kivops::ModuleState::settings().rowSplit,
        kMemoryBoundSerialSamples);
}

} // namespace

void launchBitwise(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int op)
{
    // Not reads its second source too: it is given `a` again.
    const cv::Mat& second = op == kBitNot ? a : b;
    // Not never reads b, so a null takes its place here.
    const bool stream = streamsOutput({&a, op == kBitNot ? nullptr : &b});
    runRowBands(
        [dst, &a, &second, op, stream](int first, int end) {
            opBand<unsigned char>(bandOp(op), bitFunction(op), stream, a, second, *dst, first, end);
        },
        a.rows, static_cast<long long>(a.cols) * a.channels(), kivops::ModuleState::settings().rowSplit,
        kMemoryBoundSerialSamples);
}

void launchBitwiseConst(cv::Mat* dst, const cv::Mat& a, int op, unsigned constant)
{
    // Not has no constant to spread over a row.
    if (op == kBitNot) {
        launchBitwise(dst, a, a, op);
        return;
    }
    // The constant's low bits, repeated per sample.
    if (a.depth() == CV_8U)
        bitConstRows(dst, a, op, static_cast<unsigned char>(constant));
    else
        bitConstRows(dst, a, op, static_cast<unsigned short>(constant));
}

void launchAbsDifference(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b)
{
    const bool stream = streamsOutput({&a, &b});
    runRowBands(
        [dst, &a, &b, stream](int first, int end) {
            // Unlike the bitwise operations, a difference borrows across bytes, so the sample
            // width matters: |0x0100 - 0x00FF| is 1, but byte by byte it would give 0x01FF.
            if (a.depth() == CV_8U)
                opBand<unsigned char>(BandOp::AbsDiff, cv::hal::absdiff8u, stream, a, b, *dst, first, end);
            else
                opBand<unsigned short>(BandOp::AbsDiff, cv::hal::absdiff16u, stream, a, b, *dst, first, end);
        },
        a.rows, static_cast<long long>(a.cols) * a.channels(), kivops::ModuleState::settings().rowSplit,
        kMemoryBoundSerialSamples);
}

} // namespace tbbup
