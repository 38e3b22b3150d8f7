// Transpose, point-set transforms and polar unrolling.
#include "KivImageOperation.h"

#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "ModuleState.h"
#include "OpLog.h"
#include "RowSplit.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace KIVNS {

using namespace kivops;

namespace {

constexpr double kPi = 3.141592653589793;

// The common checks, then a centre that must lie on the source.
long centredChecks(const KivImage& src, float centreX, float centreY)
{
    if (const long status = checkEmptyThenDepth(src))
        return status;
    // The limits are the first and last pixel positions, 0 to 639 for a width of 640. Writing the
    // test as a negated range also refuses NaN, for which both comparisons are false.
    if (!(centreX >= 0.0f && centreX <= static_cast<float>(src.Width() - 1)))
        return kArgument1;
    if (!(centreY >= 0.0f && centreY <= static_cast<float>(src.Height() - 1)))
        return kArgument2;
    return kOk;
}

// Coordinates are narrowed to float here, once, so the checks below judge the same values that
// OpenCV solves with.
std::vector<cv::Point2f> floatPoints(const KivPointArray& points)
{
    std::vector<cv::Point2f> result;
    for (int i = 0; i < points.Length(); ++i)
        result.emplace_back(static_cast<float>(points[i].x), static_cast<float>(points[i].y));
    return result;
}

// Twice the area of the triangle a, b, c; 0 when the points lie on one line.
double doubleArea(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& c)
{
    // The sign depends on the direction of the corners: (0,0), (4,0), (0,3) gives 12, and swapping
    // the last two gives -12. Callers that only want the size must take the absolute value. The
    // differences are formed in double to keep precision.
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y)
        - (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

bool finitePoints(const std::vector<cv::Point2f>& points)
{
    for (const cv::Point2f& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    }
    return true;
}

// A point set from which no transform can be solved: some three of its
// points span no area.
bool degenerate(const std::vector<cv::Point2f>& points)
{
    // This has to come first: an area computed from NaN is never below the limit, so such a point
    // would otherwise pass as usable.
    if (!finitePoints(points))
        return true;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            // Each unordered triple is tried once, which is one triple for three points and four
            // for four. Two equal points make every triple that holds them span nothing, so
            // duplicates are refused too.
            for (size_t k = j + 1; k < n; ++k) {
                if (std::abs(doubleArea(points[i], points[j], points[k])) < 1e-6)
                    return true;
            }
        }
    }
    return false;
}

bool finiteMatrix(const cv::Mat& m)
{
    // checkRange returns false when an element is NaN or infinite. The empty case is tested
    // separately, as there is nothing in it to check.
    return !m.empty() && cv::checkRange(m);
}

// The pixel matrix of `out`, fitted to the source's size and type without
// sharing the source's pixels.
cv::Mat& outputLike(KivImage* out, const cv::Mat& src)
{
    // The returned reference is the matrix inside out, so OpenCV writes its result there directly.
    // When out is also the source, the caller must hold its own header of the source, because this
    // may give out new pixels.
    cv::Mat& o = out->Mat();
    fitDestination(o, src.size(), src.type(), {&src});
    return o;
}

// Source positions of the polar strip: row i looks along 2*pi*i / H, column
// j lies j pixels from the centre.
void warpMaps(cv::Size size, double cx, double cy, cv::Mat& mapX, cv::Mat& mapY)
{
    // Both maps are allocated before the bands run, since each band only fills rows from first up
    // to, but not including, end.
    mapX.create(size, CV_32FC1);
    mapY.create(size, CV_32FC1);
    const int w = size.width;
    const int h = size.height;
    tbbup::runRowBands(
        [&](int first, int end) {
            for (int i = first; i < end; ++i) {
                // In a strip of 360 rows, row 90 looks along pi/2, so its column 10 is read at
                // (cx, cy + 10). The last row stops one step short of the full turn and does not
                // repeat row 0.
                const double theta = (2.0 * i) * kPi / h;
                const double c = std::cos(theta);
                const double s = std::sin(theta);
                float* mx = mapX.ptr<float>(i);
                float* my = mapY.ptr<float>(i);
                for (int j = 0; j < w; ++j) {
                    // Positions are not clipped to the source. Those that fall outside it get the
                    // constant border value in remap.
                    mx[j] = static_cast<float>(j * c + cx);
                    my[j] = static_cast<float>(j * s + cy);
                }
            }
        },
        h, w, ModuleState::settings().rowSplit);
}

// Strip positions of every output pixel of the sector between the two
// angles and radii; -1 outside it.
void unwarpMaps(cv::Size size, double cx, double cy, double startAngle, double endAngle, double inner, double outer,
                cv::Mat& mapX, cv::Mat& mapY)
{
    mapX.create(size, CV_32FC1);
    mapY.create(size, CV_32FC1);
    const int w = size.width;
    const int h = size.height;
    // Angles are mirrored because image y grows downwards, while the given angles count the other
    // way round. A sector from 0 to 90 degrees becomes 270 to 360, which lies above and to the
    // right of the centre. The end angle therefore yields the smaller limit.
    const double theta1 = (360.0 - endAngle) * kPi / 180.0;
    const double theta2 = (360.0 - startAngle) * kPi / 180.0;
    // The caller must ensure outer > inner and endAngle > startAngle, or this and the next divisor
    // would be zero or negative. With w = 200 and radii 50 and 150 the scale is 2, so radius 100
    // maps to column 100.
    const double columnScale = w / (outer - inner);
    const double rowScale = h / (theta2 - theta1);
    tbbup::runRowBands(
        [&](int first, int end) {
            // These row buffers are created inside the lambda so that every band works on its own.
            // The x distances are the same for all rows and are computed once per band, while dy
            // is refilled for each row.
            cv::Mat dx(1, w, CV_32FC1);
            cv::Mat dy(1, w, CV_32FC1);
            cv::Mat rho;
            cv::Mat phi;
            float* px = dx.ptr<float>(0);
            for (int x = 0; x < w; ++x)
                px[x] = static_cast<float>(x - cx);
            for (int y = first; y < end; ++y) {
                dy.setTo(static_cast<float>(y - cy));
                // The last argument selects radians, matching theta1 and theta2, and the angles
                // come out from 0 to 2*pi, the range those limits are built for.
                cv::cartToPolar(dx, dy, rho, phi, false);
                const float* r = rho.ptr<float>(0);
                const float* a = phi.ptr<float>(0);
                float* mx = mapX.ptr<float>(y);
                float* my = mapY.ptr<float>(y);
                for (int x = 0; x < w; ++x) {
                    // No test for the outer radius is needed: with the scale of 2 above, radius
                    // 160 gives column 220, beyond a strip 200 wide, and remap fills it with the
                    // border value just as it does for -1.
                    const double col = r[x] < inner ? -1.0 : (r[x] - inner) * columnScale;
                    // With h = 90 and a sector from 270 to 360 degrees there is one row per
                    // degree, so 315 degrees maps to row 45.
                    const double row = (a[x] < theta1 || a[x] > theta2) ? -1.0 : (a[x] - theta1) * rowScale;
                    mx[x] = static_cast<float>(col);
                    my[x] = static_cast<float>(row);
                }
            }
        },
        h, w * 8, ModuleState::settings().rowSplit);
}

long cvNewPolarInvImage(const cv::Mat& strip, KivImage* out, double cx, double cy, double startAngle,
                        double endAngle, double inner, double outer)
{
    OpLog log("cvNewPolarInvImage");
    log.start(__LINE__);
    cv::Mat mapX;
    cv::Mat mapY;
    // The maps take the size of the strip, and so does the output, so the unrolled image and the
    // restored one have equal dimensions.
    unwarpMaps(strip.size(), cx, cy, startAngle, endAngle, inner, outer, mapX, mapY);
    cv::remap(strip, outputLike(out, strip), mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    log.end(__LINE__);
    return kOk;
}

// Affine (three points) and Perspective (four): the source mapped through
// the transform that carries `from` onto `to`, into an image of its size.
long pointTransform(const char* name, KivImage& src, KivImage* out, const KivPointArray& from,
                    const KivPointArray& to, int count)
{
    OpLog log(name);
    log.start(__LINE__);
    if (const long status = checkEmptyThenDepth(src))
        return status;
    if (from.Length() != count || to.Length() != count)
        return kBadPointCount;
    const std::vector<cv::Point2f> f = floatPoints(from);
    const std::vector<cv::Point2f> t = floatPoints(to);
    // Both sets are tested: points on one line in from leave the equations without a unique
    // solution, and in to they would flatten the image.
    if (degenerate(f) || degenerate(t))
        return kBadPointCount;
    const bool affine = count == 3;
    const cv::Mat m = affine ? cv::getAffineTransform(f, t) : cv::getPerspectiveTransform(f, t);
    // The solved matrix is tested as well, since the area test does not rule out a nearly singular
    // perspective. The determinant exists only for the 3 by 3 perspective matrix; the affine one
    // is 2 by 3, so the short circuit on affine must stay in front.
    if (!finiteMatrix(m) || (!affine && std::abs(cv::determinant(m)) < 1e-12))
        return kBadPointCount;
    if (!out)
        return kInternalFailure;
    // This header keeps the source pixels readable while outputLike refits the matrix of out,
    // which may belong to the same image.
    const cv::Mat s = src.Mat();
    if (affine)
        cv::warpAffine(s, outputLike(out, s), m, s.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    else
        cv::warpPerspective(s, outputLike(out, s), m, s.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    log.end(__LINE__);
    return kOk;
}

} // namespace

long KivImageOperation::Transpose(KivImage& src, KivImage* out)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("Transpose");
        log.start(__LINE__);
        if (const long status = checkEmptyThenDepth(src))
            return status;
        if (src.Channels() != 1 && src.Channels() != 3)
            return kBadChannels;
        if (!out)
            return kInternalFailure;
        // The result is built in a matrix of its own because rows and columns swap, and assigned
        // at the end. So out may be the source image.
        cv::Mat result;
        cv::transpose(src.Mat(), result);
        out->Mat() = result;
        log.end(__LINE__);
        return kOk;
    });
}

long KivImageOperation::Affine(KivImage& src, KivImage* out, KivPointArray& from, KivPointArray& to)
{
    return guarded(kInternalFailure, [&] { return pointTransform("Affine", src, out, from, to, 3); });
}

long KivImageOperation::Perspective(KivImage& src, KivImage* out, KivPointArray& from, KivPointArray& to)
{
    return guarded(kInternalFailure, [&] { return pointTransform("Perspective", src, out, from, to, 4); });
}

long KivImageOperation::Warp(KivImage& src, KivImage* out, float centreX, float centreY)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("Warp");
        log.start(__LINE__);
        if (const long status = centredChecks(src, centreX, centreY))
            return status;
        if (!out)
            return kInternalFailure;
        const cv::Mat s = src.Mat();
        cv::Mat mapX;
        cv::Mat mapY;
        // The maps have the size of the source, so the strip does too: its rows cover the full
        // turn and its columns reach as many pixels from the centre as the source is wide.
        warpMaps(s.size(), centreX, centreY, mapX, mapY);
        cv::remap(s, outputLike(out, s), mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
        log.end(__LINE__);
        return kOk;
    });
}

long KivImageOperation::Unwarp(KivImage& src, KivImage* out, float centreX, float centreY, float startAngle,
                               float endAngle, int innerRadius, int outerRadius)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("Unwarp");
        log.start(__LINE__);
        if (const long status = centredChecks(src, centreX, centreY))
            return status;
        if (!(startAngle >= 0.0f && startAngle <= 360.0f))
            return kArgument3;
        if (!(endAngle > 0.0f && endAngle <= 360.0f))
            return kArgument4;
        // A start angle of 360 passes its own range test but always fails here, as the end angle
        // is at most 360. Together with the radius test below, this keeps the divisors in
        // unwarpMaps positive.
        if (!(startAngle < endAngle))
            return kArgument3;
        if (innerRadius < 0)
            return kArgument5;
        if (outerRadius <= 0)
            return kArgument6;
        if (innerRadius >= outerRadius)
            return kArgument5;
        if (!out)
            return kInternalFailure;
        const cv::Mat s = src.Mat();
        const long status = cvNewPolarInvImage(s, out, centreX, centreY, startAngle, endAngle, innerRadius,
                                               outerRadius);
        // The end record is written only on success, so a failed call leaves just its start record
        // from this function.
        if (status == kOk)
            log.end(__LINE__);
        return status;
    });
}

} // namespace KIVNS
