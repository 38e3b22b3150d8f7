#pragma once

#include "KivColorRGBA.h"
#include "KivExport.h"
#include "KivImage.h"
#include "KivImageArray.h"
#include "KivPoint.h"
#include "KivPointArray.h"
#include "KivROI.h"
#include "KivRegion.h"
#include "KivRegionArray.h"
#include "KivVarArray.h"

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

    // Copies, borders and samples. Rows come before columns; samples of a
    // pixel count from 1 in storage order (blue first in a colour image).
    long Copy(KivImage& src, KivImage* out);
    long AddBorder(KivImage& src, KivImage* out, int left, int top, int right, int bottom, KivColorRGBA colour);
    long GetPixelValue(KivImage& src, int row, int column, int sample, double* value);
    long SetPixelValue(KivImage& src, KivImage* out, int row, int column, int sample, double value);
    // `channel` 1 is red, 3 blue in a colour image; runs are clipped to the image.
    long SetRegionValue(KivImage& src, KivImage* out, KivRegionArray& regions, int channel, int value);
    long ImageDepthConvert(KivImage& src, KivImage* out, KivImageType type);

    // Geometry. Points are (x, y) pixels; angles are degrees counter-clockwise
    // on the displayed image. `Warp` unrolls the image around a centre into
    // one row per direction; `Unwarp` draws such a strip back into a sector.
    long Transpose(KivImage& src, KivImage* out);
    long Affine(KivImage& src, KivImage* out, KivPointArray& from, KivPointArray& to);
    long Perspective(KivImage& src, KivImage* out, KivPointArray& from, KivPointArray& to);
    long Warp(KivImage& src, KivImage* out, float centreX, float centreY);
    long Unwarp(KivImage& src, KivImage* out, float centreX, float centreY, float startAngle, float endAngle,
                int innerRadius, int outerRadius);

    // `b` laid on `a` with its top-left corner at `pos`, turned by `angle`;
    // `a` grows wherever `b` sticks out.
    long Paste(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle);
    // A grid of tiles, each moved by its own offset and clipped to the grid.
    long Paste(KivImageArray& images, KivImage* out, int rows, int cols, KivPointArray& offsets,
               KivVarArray& options);
    // A row, a column or a grid of tiles, neighbours sharing `overlapX`
    // columns and `overlapY` rows.
    long Paste(KivImageArray& images, KivImage* out, int rows, int cols, int overlapX, int overlapY);

    // `out` laid over the caller's buffer (rows `step` bytes apart; 0: packed).
    long ImageConvert(void* buffer, KivImage* out, int rows, int cols, KivImageType type, int channels, int step);
    // Copies a bitmap of the handle registry and deletes it. order 0: bottom-up rows.
    long ImageConvertBITMAP(KivImage* out, long bitmap, int rows, int cols, int bits, int channels, int order);
    // Image k of `n` holds the source rows k, k + n, k + 2n, ...
    long ImageRowSeparate(KivImage& src, KivImageArray* out, int n);

    // Fills the holes of the shapes (non-zero pixels), or keeps only the holes.
    long ImageFill(KivImage& src, KivROI& roi, bool holesOnly, KivImage* out);
    long ImageFill(KivRegion& src, KivROI& roi, bool holesOnly, KivRegion* out);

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
