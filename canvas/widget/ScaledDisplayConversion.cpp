/*
 * Renders an image into a new QImage, scaled to a target rectangle and cut to the size of the
 * view. Both public functions end in `copyScaled`, which checks the format, creates and fills the
 * picture and picks the `scaleInto` variant for the channel count and bit depth. One-channel
 * images become 8-bit indices coloured by a palette, three-channel images become ARGB pixels. The
 * result is assigned to `out` only at the end, so rejected input leaves the caller's picture as it
 * was.
 */
#include "ScaledDisplayConversion.h"

#include "DisplayConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Chosen at compile time, so the pixel loops carry no format test. The grey kinds write one byte
// per pixel, the BGR kinds one QRgb.
enum class Source { Grey8, Grey16, Bgr8, Bgr16 };

// Alpha is always full. For b=1, g=2, r=3 the result is 0xFF030201.
inline QRgb bgrPixel(unsigned b, unsigned g, unsigned r)
{
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Nearest-neighbour scaling in 16.16 fixed point of the source rectangle S
// into the target rectangle T, clipped to `clip`. Source positions are
// clamped to the image, so odd or flipped transforms never read outside it.
template <Source kind>
void scaleInto(uchar* dst, qsizetype dstStride, int dstWidth, int dstHeight, const uchar* src, qsizetype srcStride,
               int srcWidth, int srcHeight, const QRectF& t, const QRectF& s, const QRect& clip)
{
    // A zero target size would lead to a division by zero below. A negative one is let through and
    // means mirroring, while the source must have a positive size.
    if (t.width() == 0.0 || t.height() == 0.0 || s.width() <= 0.0 || s.height() <= 0.0)
        return;
    const double sx = t.width() / s.width();
    const double sy = t.height() / s.height();
    // Source step per target pixel: at double size `sx` is 2 and `fx` 32768, half a source pixel.
    const double fx = 65536.0 / sx;
    const double fy = 65536.0 / sy;
    // The bound keeps the casts to 64-bit integers within range.
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 4e15 || std::fabs(fy) > 4e15)
        return;
    const std::int64_t ix = static_cast<std::int64_t>(fx);
    const std::int64_t iy = static_cast<std::int64_t>(fy);

    const int cx1 = clip.x();
    const int cx2 = clip.x() + clip.width();
    const int cy1 = clip.top();
    const int cy2 = clip.y() + clip.height();
    // Halves go up for either sign: 2.5 becomes 3 and -2.5 becomes -2.
    const auto roundHalfUp = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
    int tx1 = roundHalfUp(t.left());
    int tx2 = roundHalfUp(t.left() + t.width());
    int ty1 = roundHalfUp(t.top());
    int ty2 = roundHalfUp(t.top() + t.height());
    // A mirrored target has its edges reversed. Swapping orders them for clipping, while the
    // direction survives in the sign of `ix` and `iy`.
    if (tx2 < tx1)
        std::swap(tx1, tx2);
    if (ty2 < ty1)
        std::swap(ty1, ty2);
    tx1 = std::max(tx1, cx1);
    tx2 = std::min(tx2, cx2);
    ty1 = std::max(ty1, cy1);
    ty2 = std::min(ty2, cy2);
    if (tx1 >= tx2 || ty1 >= ty2)
        return;
    // Column 0 of `dst` receives target column `tx1`. With the target starting at -10 and scale 1,
    // `tx1` is 0 and the first pixel comes from source column 10.
    const int w = std::min(tx2 - tx1, dstWidth);
    const int h = std::min(ty2 - ty1, dstHeight);
    if (w <= 0 || h <= 0)
        return;

    const double tRight = t.left() + t.width();
    const double tBottom = t.top() + t.height();
    const std::int64_t sLeft = static_cast<std::int64_t>(s.left() * 65536.0);
    const std::int64_t sRight = static_cast<std::int64_t>((s.left() + s.width()) * 65536.0);
    const std::int64_t sTop = static_cast<std::int64_t>(s.top() * 65536.0);
    const std::int64_t sBottom = static_cast<std::int64_t>((s.top() + s.height()) * 65536.0);
    // Samples at pixel centres, and the -1 sends a tie to the lower pixel. At half size `ix` is
    // 131072, so the first position is 65536 - 1 = 65535, which is column 0 and not 1. Mirrored
    // targets count back from the right edge instead.
    const std::int64_t basex = sx < 0.0 ? static_cast<std::int64_t>(std::floor((tx1 + 0.5 - tRight) * ix)) + 1 + sRight
                                        : static_cast<std::int64_t>(std::ceil((tx1 + 0.5 - t.left()) * ix)) - 1 + sLeft;
    constexpr bool oneChannel = kind == Source::Grey8 || kind == Source::Grey16;
    // Grey rows are computed without the -1, so ties fall differently: 100 rows shown in 50 start
    // at row 1 for grey and at row 0 for colour.
    std::int64_t srcy;
    if (sy < 0.0)
        srcy = static_cast<std::int64_t>(std::floor((ty1 + 0.5 - tBottom) * iy)) + 1 + sBottom;
    else if (oneChannel)
        srcy = static_cast<std::int64_t>((ty1 + 0.5 - t.top()) / t.height() * s.height() * 65536.0) + sTop;
    else
        srcy = static_cast<std::int64_t>(std::ceil((ty1 + 0.5 - t.top()) * iy)) - 1 + sTop;

    // The shift rounds down, so a slightly negative position gives -1 and is clamped to 0. `size`
    // must be at least 1.
    const auto clampIndex = [](std::int64_t position, int size) {
        const std::int64_t index = position >> 16;
        return static_cast<int>(std::clamp<std::int64_t>(index, 0, size - 1));
    };
    for (int row = 0; row < h; ++row, srcy += iy, dst += dstStride) {
        const uchar* line = src + static_cast<std::ptrdiff_t>(clampIndex(srcy, srcHeight)) * srcStride;
        std::int64_t column = basex;
        if constexpr (kind == Source::Grey8) {
            for (int x = 0; x < w; ++x, column += ix)
                dst[x] = line[clampIndex(column, srcWidth)];
        } else if constexpr (kind == Source::Grey16) {
            // Keeps the high byte of each sample: 0x1234 becomes 0x12.
            const auto* samples = reinterpret_cast<const std::uint16_t*>(line);
            for (int x = 0; x < w; ++x, column += ix)
                dst[x] = static_cast<uchar>(samples[clampIndex(column, srcWidth)] >> 8);
        } else if constexpr (kind == Source::Bgr8) {
            auto* pixels = reinterpret_cast<QRgb*>(dst);
            for (int x = 0; x < w; ++x, column += ix) {
                const uchar* p = line + 3 * clampIndex(column, srcWidth);
                pixels[x] = bgrPixel(p[0], p[1], p[2]);
            }
        } else {
            auto* pixels = reinterpret_cast<QRgb*>(dst);
            const auto* samples = reinterpret_cast<const std::uint16_t*>(line);
            for (int x = 0; x < w; ++x, column += ix) {
                const std::uint16_t* p = samples + 3 * clampIndex(column, srcWidth);
                pixels[x] = bgrPixel(p[0] >> 8, p[1] >> 8, p[2] >> 8);
            }
        }
    }
}

void copyScaled(const KivImage* image, QImage* out, double vw, double vh, const QRect& target,
                const QColor& background, int coding)
{
    if (!image || !out)
        return;
    const int channels = image->Channels();
    const KivImageType depth = image->BitDepth();
    if ((channels != 1 && channels != 3) || (depth != KIV_IMAGE_8U && depth != KIV_IMAGE_16U))
        return;
    const bool is8bit = depth == KIV_IMAGE_8U;
    // Takes the smaller of target and view: 800 in a view of 640 gives 640. Values that are not
    // finite count as 0.
    const auto limit = [](double extent, double view) {
        const double v = extent <= view ? extent : view;
        return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1.0, 1e9)) : 0;
    };
    const int outW = limit(target.width(), vw);
    const int outH = limit(target.height(), vh);
    QImage picture(outW, outH, channels == 1 ? QImage::Format_Indexed8 : QImage::Format_ARGB32);
    // A zero or negative size ends here, and the caller receives a null image.
    if (picture.isNull()) {
        *out = picture;
        return;
    }
    // Pixels the image does not reach: palette index 0 or the background.
    if (channels == 1)
        picture.fill(0);
    else
        picture.fill(background.rgba());

    const cv::Mat& mat = image->Mat();
    const int clipW = std::isfinite(vw) ? static_cast<int>(std::clamp(vw, 0.0, 1e9)) : 0;
    const int clipH = std::isfinite(vh) ? static_cast<int>(std::clamp(vh, 0.0, 1e9)) : 0;
    const QRect clip(0, 0, clipW, clipH);
    const QRectF t(target.x(), target.y(), target.width(), target.height());
    const QRectF s(0, 0, image->Width(), image->Height());
    // Without pixel data the picture is still delivered, holding only its fill.
    if (mat.data && image->Width() > 0 && image->Height() > 0) {
        uchar* dst = picture.bits();
        const qsizetype stride = picture.bytesPerLine();
        const auto srcStride = static_cast<qsizetype>(mat.step[0]);
        if (channels == 1 && is8bit)
            scaleInto<Source::Grey8>(dst, stride, outW, outH, mat.data, srcStride, mat.cols, mat.rows, t, s, clip);
        else if (channels == 1)
            scaleInto<Source::Grey16>(dst, stride, outW, outH, mat.data, srcStride, mat.cols, mat.rows, t, s, clip);
        else if (is8bit)
            scaleInto<Source::Bgr8>(dst, stride, outW, outH, mat.data, srcStride, mat.cols, mat.rows, t, s, clip);
        else
            scaleInto<Source::Bgr16>(dst, stride, outW, outH, mat.data, srcStride, mat.cols, mat.rows, t, s, clip);
    }
    // The palette turns indices into colours, so `coding` affects one-channel images only.
    if (channels == 1)
        picture.setColorTable(displayPalette(coding));
    *out = picture;
}

} // namespace

void copyTransformedToQImage(const KivImage* image, QImage* out, double vw, double vh, const QTransform& transform,
                             const QColor& background, int coding)
{
    // Needed before `copyScaled` makes its own check, because the size is read right below.
    if (!image)
        return;
    // Only two corners are mapped, so the target stays an upright rectangle. QRect counts both
    // corner points as inside: an image 100 wide under the identity transform gives a width of
    // 101.
    const QRect target(transform.map(QPoint(0, 0)), transform.map(QPoint(image->Width(), image->Height())));
    copyScaled(image, out, vw, vh, target, background, coding);
}

void copyScaledToQImage(const KivImage* image, QImage* out, double vw, double vh, const QRect& target,
                        const QColor& background, int coding)
{
    copyScaled(image, out, vw, vh, target, background, coding);
}
