#pragma once

#include "KivColorRGBA.h"
#include "KivExport.h"
#include "KivImage.h"
#include "KivImageArray.h"
#include "KivPoint.h"
#include "KivROI.h"

#include <opencv2/core/mat.hpp>

namespace KIVNS {

// Per-sample arithmetic, bitwise, comparison and statistical operations on
// 8- and 16-bit images inside a region of interest. Every operation returns
// 0 or a status code; the result lands in `out`.
//
// With the efficiency setting on, operations reuse one output buffer per
// object: an output stays valid until the next call on the same object
// (copy it to keep it). One object must then not serve two threads at once.
class KIV_EXPORT KivImageOperation {
public:
    KivImageOperation();
    ~KivImageOperation();
    // A copy starts with a buffer of its own, so no two objects write into
    // one buffer.
    KivImageOperation(const KivImageOperation& other);
    KivImageOperation& operator=(const KivImageOperation& other);

    // Two images: `b` laid on `a` at `pos`, turned by `angle` degrees
    // counter-clockwise; combined samples are scaled by `gain`, shifted by
    // `offset` and limited to the depth's range.
    long Add(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle, float gain, float offset);
    long Subtract(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle, float gain, float offset);
    long Multiply(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle, float gain, float offset);
    long Divide(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle, float gain, float offset);

    // One image and a constant, inside a region.
    long AddConst(KivImage& src, KivROI& roi, KivImage* out, int constant, float gain, float offset);
    long SubtractConst(KivImage& src, KivROI& roi, KivImage* out, int constant, float gain, float offset);
    long MultiplyConst(KivImage& src, KivROI& roi, KivImage* out, int constant, float gain, float offset);
    long DivideConst(KivImage& src, KivROI& roi, KivImage* out, int constant, float gain, float offset);

    long Sqrt(KivImage& src, KivROI& roi, KivImage* out);

    // Marks the pixels where a relation holds with 0 (modes 0..5) or 255
    // (modes 6..11): equal, greater, greater or equal, less, less or equal,
    // not equal.
    long Compare(KivImage& a, KivImage& b, KivImage* out, int mode);
    long CompareConst(KivImage& src, KivROI& roi, KivImage* out, int value, int mode);

    long BitAnd(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle);
    long BitOr(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle);
    long BitXor(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle);
    long BitAndConst(KivImage& src, KivROI& roi, KivImage* out, int constant);
    long BitOrConst(KivImage& src, KivROI& roi, KivImage* out, int constant);
    long BitXorConst(KivImage& src, KivROI& roi, KivImage* out, int constant);
    long BitNot(KivImage& src, KivROI& roi, KivImage* out);

    long PixelMax(KivImageArray& images, KivImage* out);
    long PixelMin(KivImageArray& images, KivImage* out);
    // exclude: 0 all images, 1 without the smallest, 2 without the largest,
    // 3 without both (per pixel and channel).
    long PixelAverage(KivImageArray& images, KivImage* out, int exclude);
    long PixelMaxConst(KivImage& src, KivROI& roi, KivImage* out, int constant);
    long PixelMinConst(KivImage& src, KivROI& roi, KivImage* out, int constant);
    long PixelAverageConst(KivImage& src, KivROI& roi, KivImage* out, int constant);
    long DifferenceConst(KivImage& src, KivROI& roi, KivImage* out, int constant);
    long Difference(KivImage& a, KivImage& b, KivImage* out);

    // An image of `rows` x `cols` filled with one colour (one channel: red;
    // otherwise blue, green, red, alpha in storage order).
    long CreateConst(KivImage* out, int rows, int cols, KivImageType type, int channels, KivColorRGBA colour);

private:
    long arithmetic(const char* name, KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle,
                    int operation, float gain, float offset);
    long constArithmetic(const char* name, KivImage& src, KivROI& roi, KivImage* out, int operation, int constant,
                         float gain, float offset);
    long bitwise(const char* name, KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle,
                 int operation);
    long bitwiseConst(const char* name, KivImage& src, KivROI& roi, KivImage* out, int operation, int constant);
    long extremum(const char* name, KivImageArray& images, KivImage* out, bool largest);
    long withConstant(const char* name, KivImage& src, KivROI& roi, KivImage* out, int operation, int constant);

    // The reusable output buffer (efficiency setting on).
    cv::Mat m_buffer;
};

} // namespace KIVNS
