// Putting images together: placement at a position and angle, the offset
// grid and the mosaic.
#include "KivImageOperation.h"

#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "ModuleState.h"
#include "OpLog.h"
#include "RowSplit.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace KIVNS {

using namespace kivops;

namespace {

// Positions beyond this lie outside any image that fits in memory.
constexpr double kPositionLimit = 1e9;

// Keeps out NaN, infinities and magnitudes that would not fit an int, so `truncated` can convert
// the coordinates that pass and the caller can negate them without overflow.
bool usablePosition(const KivPoint& pos)
{
    return std::isfinite(pos.x) && std::isfinite(pos.y) && std::abs(pos.x) < kPositionLimit
        && std::abs(pos.y) < kPositionLimit;
}

// Rounds towards zero, so 2.9 gives 2 and -0.7 gives 0; a position just left of or above the
// picture therefore counts as its first column or row. The value must already lie in the range of
// int.
int truncated(double v)
{
    return static_cast<int>(std::trunc(v));
}

// Rotation arithmetic can leave a coordinate such as -0.00005 where 0 was meant. Without the lift
// to zero the range test in `pasteTurned` would drop that pixel and leave gaps along the edge.
float nearZeroRaised(float v)
{
    return (v > -0.0001f && v < 0.0f) ? 0.0f : v;
}

// Narrows the columns [j0, j1) to those where slope * j + offset may lie in
// [0, limit), with two columns to spare on either side.
void narrowColumns(double slope, double offset, int limit, int& j0, int& j1)
{
    constexpr double kSpare = 2.0;
    // With a slope this small the value hardly changes from column to column, so the range is kept
    // whole or emptied; dividing by it below would give useless bounds.
    if (std::abs(slope) < 1e-9) {
        if (offset < -kSpare || offset > limit + kSpare)
            j1 = j0;
        return;
    }
    // Solves for the columns where the line crosses 0 and `limit`. With slope 0.5, offset 10 and
    // limit 100 the crossings are -20 and 180, so a range of [0, 400) becomes [0, 183). A negative
    // slope yields them in reverse order, hence the swap.
    double a = (0.0 - offset) / slope;
    double b = (limit - offset) / slope;
    if (a > b)
        std::swap(a, b);
    const double low = std::floor(a) - kSpare;
    const double high = std::ceil(b) + kSpare + 1.0;
    // The comparison is made in double before the cast, because a small slope can put the crossing
    // far outside the range of int. When the crossing lies past the other end, the range becomes
    // empty, not inverted.
    if (low > j0)
        j0 = low >= j1 ? j1 : static_cast<int>(low);
    if (high < j1)
        j1 = high <= j0 ? j0 : static_cast<int>(high);
}

// The turned copy of `b`, read bilinearly from its samples, into the
// `target` rectangle of `out`; `Channels` is 1 or 3.
template <typename T, int Channels>
void pasteTurned(const cv::Mat& b, cv::Mat& out, const cv::Rect& target, double c, double s, float ox, float oy)
{
    const int bw = b.cols;
    const int bh = b.rows;
    // Rows of `b` are addressed from this one pointer with a stride of width times channels, so
    // they must follow each other in memory without padding.
    const T* data = b.ptr<T>(0);
    const size_t rowSamples = static_cast<size_t>(bw) * Channels;
    tbbup::runRowBands(
        [&](int first, int end) {
            // Works backwards from the output: every target pixel (j, i) is turned back into a
            // position (sx, sy) in `b`, which leaves no holes in the turned copy. A band writes
            // only its own output rows, so bands can run side by side.
            for (int i = first; i < end; ++i) {
                T* row = out.ptr<T>(target.y + i) + static_cast<size_t>(target.x) * Channels;
                int j0 = 0;
                int j1 = target.width;
                // Columns that certainly read outside `b` are skipped; the
                // test below still decides every column that is visited.
                narrowColumns(c, s * i + ox, bw, j0, j1);
                narrowColumns(-s, c * i + oy, bh, j0, j1);
                for (int j = j0; j < j1; ++j) {
                    const float sx = nearZeroRaised(static_cast<float>(c * j + s * i + ox));
                    const float sy = nearZeroRaised(static_cast<float>(c * i - s * j + oy));
                    // Pixels whose source position falls outside `b` keep what `out` already
                    // holds, which is how the picture underneath shows through at the corners of
                    // the turned box.
                    if (!(sx >= 0.0f && sx < static_cast<float>(bw) && sy >= 0.0f && sy < static_cast<float>(bh)))
                        continue;
                    const int x0 = static_cast<int>(sx);
                    const int y0 = static_cast<int>(sy);
                    const float fx = sx - static_cast<float>(x0);
                    const float fy = sy - static_cast<float>(y0);
                    // On the last column or row there is no further neighbour, so the sample is
                    // paired with itself: with bw = 10 and sx = 9.4, both x0 and x1 are 9 and no
                    // read goes past the row.
                    const int x1 = x0 + 1 == bw ? x0 : x0 + 1;
                    const int y1 = y0 + 1 == bh ? y0 : y0 + 1;
                    const T* r0 = data + static_cast<size_t>(y0) * rowSamples;
                    const T* r1 = data + static_cast<size_t>(y1) * rowSamples;
                    T* d = row + static_cast<size_t>(j) * Channels;
                    for (int k = 0; k < Channels; ++k) {
                        // The four weights add up to 1. With fx = 0.25 and fy = 0.5 the two
                        // samples at x0 weigh 0.375 each and the two at x1 weigh 0.125 each.
                        const float v = static_cast<float>(r0[x0 * Channels + k]) * (1.0f - fx) * (1.0f - fy)
                            + static_cast<float>(r1[x0 * Channels + k]) * (1.0f - fx) * fy
                            + static_cast<float>(r0[x1 * Channels + k]) * fx * (1.0f - fy)
                            + static_cast<float>(r1[x1 * Channels + k]) * fx * fy;
                        // The cast drops the fraction instead of rounding, so 127.9 is stored as
                        // 127.
                        d[k] = static_cast<T>(v);
                    }
                }
            }
        },
        target.height, static_cast<long long>(target.width) * Channels, ModuleState::settings().rowSplit);
}

// Other channel counts are left as they are.
template <typename T>
void pasteTurned(const cv::Mat& b, cv::Mat& out, const cv::Rect& target, double c, double s, float ox, float oy)
{
    // The channel count becomes a template constant here, so the innermost loop has a fixed
    // length.
    if (b.channels() == 1)
        pasteTurned<T, 1>(b, out, target, c, s, ox, oy);
    else if (b.channels() == 3)
        pasteTurned<T, 3>(b, out, target, c, s, ox, oy);
}

// The placement step: `b` onto `a` with its top-left corner on `pos`.
long pasteOper(const cv::Mat& a, const cv::Mat& b, KivImage* out, const KivPoint& pos, double angle)
{
    OpLog log("PasteOper");
    log.start(__LINE__);
    if (a.empty() || b.empty())
        return kEmptyImage;
    // Repeated from `Paste` because the conversions below depend on it.
    if (!usablePosition(pos))
        return kArgument1;
    const int aw = a.cols;
    const int ah = a.rows;
    const int bw = b.cols;
    const int bh = b.rows;
    const int px = truncated(pos.x);
    const int py = truncated(pos.y);
    // A corner exactly on the right or bottom edge is accepted: with aw = 100 and px = 100, `b` is
    // attached beside `a` and the result grows by its whole width. Negative corners have to be
    // turned into a border by the caller first.
    if (px < 0 || px > aw || py < 0 || py > ah)
        return kArgument1;
    // Written as a negated range so that NaN is refused too. An angle of exactly 360 passes and
    // takes the interpolating path below, not the plain copy.
    if (!(angle >= 0.0 && angle <= 360.0))
        return kArgument2;

    cv::Mat result;
    // Without a turn the output can grow only to the right and downwards, as px and py are not
    // negative. With aw = 100, px = 80 and bw = 50, 30 columns of zeros are added and `b` then
    // fits exactly.
    if (angle == 0.0) {
        cv::copyMakeBorder(a, result, 0, std::max(0, py + bh - ah), 0, std::max(0, px + bw - aw), cv::BORDER_CONSTANT,
                           cv::Scalar());
        b.copyTo(result(cv::Rect(px, py, bw, bh)));
        out->Mat() = result;
        return kOk;
    }

    // RotatedRect turns clockwise in image coordinates, so the complement makes `angle` count
    // counter-clockwise: at 90 the top edge of `b` ends up on the left side.
    const double theta = 360.0 - angle;
    cv::Point2f corners[4];
    cv::RotatedRect(cv::Point2f(static_cast<float>(bw / 2), static_cast<float>(bh / 2)),
                    cv::Size2f(static_cast<float>(bw), static_cast<float>(bh)), static_cast<float>(theta))
        .points(corners);
    // `points` gives the corners in the order bottom-left, top-left, top-right, bottom-right of
    // the unturned rectangle. Index 1 is thus the top-left corner of `b` itself, and the shift
    // puts that corner, after turning, on the requested position.
    const cv::Point2f shift = cv::Point2f(static_cast<float>(px), static_cast<float>(py)) - corners[1];
    float minX = corners[0].x + shift.x;
    float maxX = minX;
    float minY = corners[0].y + shift.y;
    float maxY = minY;
    for (cv::Point2f& p : corners) {
        p += shift;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The picture grows on whichever sides the turned box sticks out, by whole pixels with the
    // fraction dropped. For minX = -30.6, maxX = 120.8 and aw = 100 that is 30 columns on the left
    // and 20 on the right, 150 in all.
    const int top = minY < 0.0f ? truncated(-minY) : 0;
    const int bottom = maxY > static_cast<float>(ah) ? truncated(maxY - static_cast<float>(ah)) : 0;
    const int left = minX < 0.0f ? truncated(-minX) : 0;
    const int right = maxX > static_cast<float>(aw) ? truncated(maxX - static_cast<float>(aw)) : 0;
    cv::copyMakeBorder(a, result, top, bottom, left, right, cv::BORDER_CONSTANT, cv::Scalar());

    float boxW = maxX - minX;
    float boxH = maxY - minY;
    // If columns were added on the left, the box now begins at column 0 of the enlarged picture;
    // otherwise none were added and minX still holds. Rows work the same way.
    const float x0 = std::max(minX, 0.0f);
    const float y0 = std::max(minY, 0.0f);
    // Makes up for the fractions dropped from the borders. In the case of 150 columns above, the
    // box is 151.4 wide; one less gives 150.4, which truncates to the 150 available.
    if (boxW + x0 > static_cast<float>(result.cols))
        boxW -= 1.0f;
    if (boxH + y0 > static_cast<float>(result.rows))
        boxH -= 1.0f;
    // The box is kept inside the output whatever the rounding of its corners.
    const cv::Rect target = cv::Rect(truncated(x0), truncated(y0), truncated(boxW), truncated(boxH))
        & cv::Rect(0, 0, result.cols, result.rows);

    const double r = theta * 3.1415926535 / 180.0;
    const double s = std::sin(r);
    const double c = std::cos(r);
    // These offsets map the centre of the box to the centre of `b`: putting j = boxW / 2 and i =
    // boxH / 2 into the formulas of `pasteTurned` gives bw / 2 and bh / 2. They must use the box
    // size after the correction above.
    const float ox = static_cast<float>(bw / 2.0 - (c * boxW / 2.0 + s * boxH / 2.0));
    const float oy = static_cast<float>(s * boxW / 2.0 - c * boxH / 2.0 + bh / 2.0);
    if (!target.empty()) {
        // Anything but 8-bit is read as 16-bit, and `b` and `result` are taken to share one sample
        // type; `Paste` checks both before calling.
        if (b.depth() == CV_8U)
            pasteTurned<unsigned char>(b, result, target, c, s, ox, oy);
        else
            pasteTurned<unsigned short>(b, result, target, c, s, ox, oy);
    }
    out->Mat() = result;
    log.end(__LINE__);
    return kOk;
}

// Rows and columns of a tile grid that the image count fills.
bool gridFits(int rows, int cols, int count)
{
    // The product is formed in 64 bits, since 65536 by 65536 would wrap in an int. A partly filled
    // grid is refused, and so is a count of 0, so callers may use `images[0]` afterwards.
    return count > 0 && rows >= 1 && cols >= 1 && static_cast<long long>(rows) * cols == count;
}

// The first tile sets the standard: the callers check it here on its own and then compare the
// other tiles with it.
long checkFirstTile(const KivImage& first)
{
    if (isEmptyImage(first))
        return kEmptyImage;
    if (first.Channels() != 1 && first.Channels() != 3)
        return kBadChannels;
    if (!isSampleDepth(first.BitDepth()))
        return kBadDepth;
    return kOk;
}

// Matrices larger than an int can count are refused as a failure to make them.
cv::Mat zeroImage(long long rows, long long cols, int type)
{
    // Sizes arrive as 64-bit values so that they can be tested before narrowing. The overlapping
    // layout of `Paste` catches the exception and returns its own code; elsewhere it travels up to
    // `guarded`.
    if (rows < 1 || cols < 1 || rows > INT_MAX || cols > INT_MAX)
        throw std::length_error("tile grid size");
    return cv::Mat::zeros(static_cast<int>(rows), static_cast<int>(cols), type);
}

} // namespace

// `pasteOper` takes only corners that are not negative, so a position left of or above `a` is
// handled by first enlarging `a` on those sides with zeros.
long KivImageOperation::Paste(KivImage& a, KivImage& b, KivImage* out, KivPoint& pos, double angle)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("Paste");
        log.start(__LINE__);
        if (isEmptyImage(a) || isEmptyImage(b))
            return kEmptyImage;
        if (!isSampleDepth(a.BitDepth()))
            return kBadDepth;
        if (b.BitDepth() != a.BitDepth())
            return kDepthMismatch;
        if (b.Channels() != a.Channels())
            return kChannelMismatch;
        if (!out)
            return kInternalFailure;
        if (!usablePosition(pos))
            return kArgument1;
        const cv::Mat bm = b.Mat();
        const int x = truncated(pos.x);
        const int y = truncated(pos.y);
        if (x >= 0 && y >= 0)
            return pasteOper(a.Mat(), bm, out, pos, angle);
        KivImage enlarged;
        // For pos (-20, 5) this adds 20 columns on the left and no rows; the corner then becomes
        // (0, 5). An axis that was not negative keeps its coordinate, because nothing was added
        // before it.
        const long border = AddBorder(a, &enlarged, x < 0 ? -x : 0, y < 0 ? -y : 0, 0, 0, KivColorRGBA{0, 0, 0, 0});
        if (border != kOk)
            return border;
        const KivPoint moved(x < 0 ? 0.0 : static_cast<double>(x), y < 0 ? 0.0 : static_cast<double>(y));
        return pasteOper(enlarged.Mat(), bm, out, moved, angle);
    });
}

// Lays equal tiles row by row on a grid of fixed size, each moved by its own offset and cut at the
// outer edges. Where tiles overlap, the one with the higher index wins.
long KivImageOperation::Paste(KivImageArray& images, KivImage* out, int rows, int cols, KivPointArray& offsets,
                              KivVarArray& options)
{
    (void)options;
    return guarded(kInternalFailure, [&] {
        OpLog log("Paste2");
        log.start(__LINE__);
        const int count = images.Length();
        if (!gridFits(rows, cols, count))
            return kArrayRefused;
        if (offsets.Length() != count)
            return kBadPointCount;
        const KivImage& first = images[0];
        if (const long status = checkFirstTile(first))
            return status;
        const int w = first.Width();
        const int h = first.Height();
        for (int k = 0; k < count; ++k) {
            const KivImage& image = images[k];
            if (image.Width() != w)
                return kWidthMismatch;
            if (image.Height() != h)
                return kHeightMismatch;
            if (image.Channels() != first.Channels())
                return kChannelMismatch;
            if (image.BitDepth() != first.BitDepth())
                return kDepthMismatch;
        }
        if (!out)
            return kInternalFailure;

        cv::Mat result = zeroImage(static_cast<long long>(rows) * h, static_cast<long long>(cols) * w,
                                   first.Mat().type());
        const double outW = result.cols;
        const double outH = result.rows;
        int copied = 0;
        for (int k = 0; k < count; ++k) {
            const KivPoint& offset = offsets[k];
            // A tile without a usable offset is left out and does not fail the call; its place
            // stays zero unless another tile covers it.
            if (!std::isfinite(offset.x) || !std::isfinite(offset.y))
                continue;
            double x = static_cast<double>(k % cols) * w + offset.x;
            double y = static_cast<double>(k / cols) * h + offset.y;
            int tw = w;
            int th = h;
            double sx = 0.0;
            double sy = 0.0;
            // Cuts off what lies left of the grid. With w = 100 and x = -30.5, tw is 69 and the
            // copy starts at source column 30, ending at column 98, so the truncated start and
            // width stay within the tile.
            if (x < 0.0) {
                if (x <= -w)
                    continue;
                tw = truncated(w + x);
                if (tw < 1)
                    continue;
                sx = -x;
                x = 0.0;
            }
            if (y < 0.0) {
                if (y <= -h)
                    continue;
                th = truncated(h + y);
                if (th < 1)
                    continue;
                sy = -y;
                y = 0.0;
            }
            if (x > outW || y > outH)
                continue;
            // With outW = 200, x = 150.5 and w = 100, tw becomes 49 and the copy covers columns
            // 150 to 198. A tile starting exactly at outW gets width 0 and is skipped.
            if (x + tw > outW) {
                tw = truncated(outW - x);
                if (tw < 1)
                    continue;
            }
            if (y + th > outH) {
                th = truncated(outH - y);
                if (th < 1)
                    continue;
            }
            images[k].Mat()(cv::Rect(truncated(sx), truncated(sy), tw, th))
                .copyTo(result(cv::Rect(truncated(x), truncated(y), tw, th)));
            ++copied;
        }
        // When every tile was skipped, the caller gets an error instead of a black picture, and
        // `out` is left alone.
        if (copied == 0)
            return kNothingPasted;
        out->Mat() = result;
        log.end(__LINE__);
        return kOk;
    });
}

// Chooses among three layouts: a grid with overlaps when either overlap is nonzero, a strip of
// tiles of differing sizes when there is one row or column, and otherwise a plain grid of equal
// tiles.
long KivImageOperation::Paste(KivImageArray& images, KivImage* out, int rows, int cols, int overlapX, int overlapY)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("Paste3");
        log.start(__LINE__);
        const int count = images.Length();
        if (!gridFits(rows, cols, count))
            return kArrayRefused;
        const KivImage& first = images[0];
        if (const long status = checkFirstTile(first))
            return status;
        if (!out)
            return kInternalFailure;
        const int w = first.Width();
        const int h = first.Height();
        const int type = first.Mat().type();
        // Every tile has the first one's channels and sample type; `sameSize`
        // layouts also its width and height.
        const auto checkTiles = [&](bool sameSize) {
            for (int k = 0; k < count; ++k) {
                const KivImage& image = images[k];
                if (isEmptyImage(image))
                    return kEmptyImage;
                if (sameSize && image.Width() != w)
                    return kWidthMismatch;
                if (sameSize && image.Height() != h)
                    return kHeightMismatch;
                if (image.Channels() != first.Channels())
                    return kChannelMismatch;
                if (image.BitDepth() != first.BitDepth())
                    return kDepthMismatch;
            }
            return kOk;
        };
        const auto place = [&](cv::Mat& result, int k, int x, int y) {
            const cv::Mat& tile = images[k].Mat();
            // `copyTo` writes into the rectangle only while size and type agree; on a mismatch
            // OpenCV would allocate a separate matrix and the tile would be lost. That is why
            // `checkTiles` must run before any placing.
            tile.copyTo(result(cv::Rect(x, y, tile.cols, tile.rows)));
        };

        cv::Mat result;
        if (overlapX != 0 || overlapY != 0) {
            // An overlap may equal the tile size, which stacks the tiles on one spot, but not
            // exceed it. A negative overlap passes and leaves gaps of zeros between tiles.
            if (w < overlapX)
                return kArgument4;
            if (h < overlapY)
                return kArgument5;
            if (const long status = checkTiles(true))
                return status;
            // With w = 100, overlapX = 10 and three columns, tiles start at 0, 90 and 180 and the
            // result is 280 wide. Later tiles cover the shared part of earlier ones.
            const long long stepX = static_cast<long long>(w) - overlapX;
            const long long stepY = static_cast<long long>(h) - overlapY;
            try {
                result = zeroImage(static_cast<long long>(rows) * h - static_cast<long long>(rows - 1) * overlapY,
                                   static_cast<long long>(cols) * w - static_cast<long long>(cols - 1) * overlapX,
                                   type);
            } catch (...) {
                return kMosaicFailure;
            }
            for (int k = 0; k < count; ++k)
                place(result, k, static_cast<int>((k % cols) * stepX), static_cast<int>((k / cols) * stepY));
            out->Mat() = result;
            return kOk;
        }
        if (rows == 1 || cols == 1) {
            if (const long status = checkTiles(false))
                return status;
            // A strip is as long as its tiles together and as broad as the broadest; narrower
            // tiles are aligned to the top or left and leave zeros beside them. Widths 50, 70 and
            // 30 start at 0, 50 and 120.
            const bool across = rows == 1;
            long long length = 0;
            int breadth = 0;
            for (int k = 0; k < count; ++k) {
                const KivImage& image = images[k];
                length += across ? image.Width() : image.Height();
                breadth = std::max(breadth, across ? image.Height() : image.Width());
            }
            result = across ? zeroImage(breadth, length, type) : zeroImage(length, breadth, type);
            // An int suffices for the running position, because `zeroImage` has already refused a
            // total length beyond INT_MAX.
            int at = 0;
            for (int k = 0; k < count; ++k) {
                place(result, k, across ? at : 0, across ? 0 : at);
                at += across ? images[k].Width() : images[k].Height();
            }
            out->Mat() = result;
            return kOk;
        }
        if (const long status = checkTiles(true))
            return status;
        result = zeroImage(static_cast<long long>(rows) * h, static_cast<long long>(cols) * w, type);
        for (int k = 0; k < count; ++k)
            place(result, k, (k % cols) * w, (k / cols) * h);
        out->Mat() = result;
        log.end(__LINE__);
        return kOk;
    });
}

} // namespace KIVNS
