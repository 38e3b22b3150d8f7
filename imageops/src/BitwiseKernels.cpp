#include "BitwiseKernels.h"

#include "ModuleState.h"
#include "RowSplit.h"

#include <opencv2/core/hal/intrin.hpp>

namespace tbbup {

namespace {

// The same bits in 16-bit lanes serve both depths, the constant repeated
// per sample.
inline cv::v_uint16x8 splatSample(int depth, unsigned c)
{
    if (depth == CV_8U)
        return cv::v_reinterpret_as_u16(cv::v_setall_u8(static_cast<unsigned char>(c)));
    return cv::v_setall_u16(static_cast<unsigned short>(c));
}

template <int OP>
inline cv::v_uint16x8 bits(const cv::v_uint16x8& a, const cv::v_uint16x8& b)
{
    if constexpr (OP == kBitAnd)
        return a & b;
    else if constexpr (OP == kBitOr)
        return a | b;
    else if constexpr (OP == kBitXor)
        return a ^ b;
    else
        return ~a;
}

template <int OP>
inline unsigned char bits(unsigned char a, unsigned char b)
{
    if constexpr (OP == kBitAnd)
        return static_cast<unsigned char>(a & b);
    else if constexpr (OP == kBitOr)
        return static_cast<unsigned char>(a | b);
    else if constexpr (OP == kBitXor)
        return static_cast<unsigned char>(a ^ b);
    else
        return static_cast<unsigned char>(~a);
}

// Rows as bytes: `b` is a row or, when null, the repeated constant `pattern`.
template <int OP>
void bitRow(const unsigned char* a, const unsigned char* b, const cv::v_uint16x8& pattern, unsigned char* d, int bytes)
{
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const cv::v_uint16x8 va = cv::v_reinterpret_as_u16(cv::v_load(a + i));
        const cv::v_uint16x8 vb = b ? cv::v_reinterpret_as_u16(cv::v_load(b + i)) : pattern;
        cv::v_store(d + i, cv::v_reinterpret_as_u8(bits<OP>(va, vb)));
    }
    if (i < bytes) {
        unsigned char tail[16];
        cv::v_store(tail, cv::v_reinterpret_as_u8(pattern));
        for (; i < bytes; ++i)
            d[i] = bits<OP>(a[i], b ? b[i] : tail[i % 16]);
    }
}

template <int OP>
void bitRows(cv::Mat* dst, const cv::Mat& a, const cv::Mat* b, const cv::v_uint16x8& pattern)
{
    const int bytes = static_cast<int>(a.cols * a.elemSize());
    runRowBands(
        [dst, &a, b, pattern, bytes](int first, int end) {
            for (int r = first; r < end; ++r)
                bitRow<OP>(a.ptr<unsigned char>(r), b ? b->ptr<unsigned char>(r) : nullptr, pattern,
                           dst->ptr<unsigned char>(r), bytes);
        },
        a.rows, bytes, kivops::ModuleState::settings().rowSplit);
}

void dispatch(cv::Mat* dst, const cv::Mat& a, const cv::Mat* b, int op, const cv::v_uint16x8& pattern)
{
    switch (op) {
    case kBitAnd:
        bitRows<kBitAnd>(dst, a, b, pattern);
        break;
    case kBitOr:
        bitRows<kBitOr>(dst, a, b, pattern);
        break;
    case kBitXor:
        bitRows<kBitXor>(dst, a, b, pattern);
        break;
    default:
        bitRows<kBitNot>(dst, a, b, pattern);
        break;
    }
}

template <typename T>
void differenceRows(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b)
{
    const int n = a.cols * a.channels();
    runRowBands(
        [dst, &a, &b, n](int first, int end) {
            for (int r = first; r < end; ++r) {
                const T* pa = a.ptr<T>(r);
                const T* pb = b.ptr<T>(r);
                T* d = dst->ptr<T>(r);
                int i = 0;
                constexpr int step = 16 / static_cast<int>(sizeof(T));
                for (; i + step <= n; i += step)
                    cv::v_store(d + i, cv::v_absdiff(cv::v_load(pa + i), cv::v_load(pb + i)));
                for (; i < n; ++i)
                    d[i] = static_cast<T>(pa[i] > pb[i] ? pa[i] - pb[i] : pb[i] - pa[i]);
            }
        },
        a.rows, n, kivops::ModuleState::settings().rowSplit);
}

} // namespace

void launchBitwise(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b, int op)
{
    dispatch(dst, a, op == kBitNot ? nullptr : &b, op, splatSample(a.depth(), 0));
}

void launchBitwiseConst(cv::Mat* dst, const cv::Mat& a, int op, unsigned constant)
{
    dispatch(dst, a, nullptr, op, splatSample(a.depth(), constant));
}

void launchAbsDifference(cv::Mat* dst, const cv::Mat& a, const cv::Mat& b)
{
    if (a.depth() == CV_8U)
        differenceRows<unsigned char>(dst, a, b);
    else if (a.depth() == CV_16U)
        differenceRows<unsigned short>(dst, a, b);
}

} // namespace tbbup
