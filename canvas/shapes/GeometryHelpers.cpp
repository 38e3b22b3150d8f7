/*
 * Does the arithmetic behind shapes, such as angles, circles, rotation and handle moves, and reads
 * heights from range images. Angles are in degrees; in lineAngle and pointOnCircle they grow
 * counter-clockwise on a screen whose y axis points down. anyPolygonPath combines
 * circleFromThreePoints and lineAngle to turn point lists into arcs. rangeImagePointTo3D goes
 * through rangeImageValueAt, which tests samples against rangeImageInvalidValue. No state is kept
 * between calls.
 */
#include "GeometryHelpers.h"

#include "ImageWndShape.h"
#include "KivRegionConvert.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// The value of pi these helpers have always used; results depend on it.
constexpr float kPi = 3.141592f;

} // namespace

double normalizeAngle(double angle)
{
    if (!std::isfinite(angle))
        return 0.0;
    // fmod keeps the sign of its input: 725 gives 5, while -90 stays -90 and becomes 270 below.
    double result = std::fmod(angle, 360.0);
    if (result < 0.0)
        result += 360.0;
    // -1e-20 + 360 rounds to 360, which lies outside the range; -0 is 0.
    return (result >= 360.0 || result == 0.0) ? 0.0 : result;
}

QPointF pointOnCircle(double cx, double cy, float radius, float angle)
{
    const float t = static_cast<float>(normalizeAngle(angle)) * kPi / 180.0f;
    // The sine is subtracted because y grows downwards: an angle of 90 gives a point straight
    // above the centre.
    return {cx + radius * std::cos(t), cy - radius * std::sin(t)};
}

float pointDistance(const QPointF& p, const QPointF& q)
{
    const double dx = p.x() - q.x();
    const double dy = p.y() - q.y();
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Direction from origin to point, found from the arcsine of height over distance and then placed
// by quadrant. With the origin at (0, 0), the point (3, -4) gives about 53.13, (-3, -4) gives
// 126.87, (-3, 4) gives 233.13 and (3, 4) gives 306.87.
float lineAngle(const QPointF& point, const QPointF& origin)
{
    const double dy = point.y() - origin.y();
    const float distance = pointDistance(point, origin);
    // The distance is rounded to float, so the ratio may pass 1 by a hair.
    const auto degreesOfAsin = [distance](double rise) {
        // Called only when the height difference is at least 1, so the distance is not zero.
        const double ratio = std::clamp(rise / distance, -1.0, 1.0);
        return static_cast<float>(std::asin(ratio)) * 180.0f / kPi;
    };
    if (dy >= 1.0) {
        const float s = degreesOfAsin(dy);
        if (point.x() > origin.x())
            return 360.0f - s;
        if (point.x() == origin.x())
            return 270.0f;
        return 180.0f + s;
    }
    if (dy <= -1.0) {
        const float s = degreesOfAsin(-dy);
        if (point.x() > origin.x())
            return s;
        if (point.x() == origin.x())
            return 90.0f;
        return 180.0f - s;
    }
    // Height differences below 1 count as horizontal: (10, 0.9) seen from (0, 0) gives 0, not
    // about 355. Coinciding points also give 0.
    return point.x() >= origin.x() ? 0.0f : 180.0f;
}

QPointF circleFromThreePoints(const QPointF& p1, const QPointF& p2, const QPointF& p3, double* radius)
{
    const double x1 = p1.x(), y1 = p1.y();
    const double x2 = p2.x(), y2 = p2.y();
    const double x3 = p3.x(), y3 = p3.y();
    const double a = x1 - x2;
    const double b = y1 - y2;
    const double c = x1 - x3;
    const double e = y1 - y3;
    // Equal distance from the centre to p1 and p2, and to p1 and p3, gives two linear equations:
    // a*cx + b*cy = u and c*cx + e*cy = v. They are solved by determinants. For (0, 0), (2, 0) and
    // (0, 2), u and v are -2 and det is -4, so the centre is (1, 1).
    const double u = ((x1 * x1 - x2 * x2) + (y1 * y1 - y2 * y2)) / 2.0;
    const double v = ((x1 * x1 - x3 * x3) + (y1 * y1 - y3 * y3)) / 2.0;
    const double det = b * c - a * e;
    // Points on a line, or coinciding ones, make det almost zero. The negated test also catches
    // NaN. Callers must tell failure by the radius of -1, since (0, 0) can be a real centre.
    if (!(std::fabs(det) >= 1e-5)) {
        if (radius)
            *radius = -1.0;
        return {0.0, 0.0};
    }
    const double cx = -(e * u - b * v) / det;
    const double cy = -(a * v - c * u) / det;
    if (radius)
        *radius = std::hypot(x1 - cx, y1 - cy);
    return {cx, cy};
}

QPointF rotatePoint(const QPointF& point, const QPointF& centre, double angle)
{
    if (std::fabs(angle) <= 1e-6)
        return point;
    const double t = angle / 180.0 * static_cast<double>(kPi);
    const double dx = point.x() - centre.x();
    const double dy = point.y() - centre.y();
    const double cosT = std::cos(t);
    const double sinT = std::sin(t);
    // A positive angle turns clockwise on screen, opposite to pointOnCircle: (1, 0) turned by 90
    // about (0, 0) lands at about (0, 1), below the centre.
    return {dx * cosT - dy * sinT + centre.x(), dx * sinT + dy * cosT + centre.y()};
}

void normalizeRect(QRectF& rect)
{
    qreal x1, y1, x2, y2;
    rect.getCoords(&x1, &y1, &x2, &y2);
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    rect.setCoords(x1, y1, x2, y2);
}

void anyPolygonPath(const QVector<QPointF>& points, const QVector<int>& flags, QPainterPath* path)
{
    // Without flags the caller's path is left as it was, not emptied.
    if (flags.isEmpty() || !path)
        return;
    QPainterPath outline;
    const int n = points.size();
    if (n > 0)
        outline.moveTo(points[0]);
    // i is the next unused point, and points[i - 1] is where the current segment starts. A zero
    // flag uses one point, any other flag two: flags 0, 1 over four points draw a line to the
    // second, then an arc through the third to the fourth. Points left over after the last flag
    // are not drawn.
    int i = 1;
    for (int k = 0; k < flags.size() && i < n; ++k) {
        // A curved segment without its two points, or through three points
        // on a line, is drawn straight.
        if (flags[k] == 0 || i + 1 >= n) {
            outline.lineTo(points[i]);
            i += 1;
            continue;
        }
        const QPointF& from = points[i - 1];
        const QPointF& through = points[i];
        const QPointF& to = points[i + 1];
        double r = -1.0;
        const QPointF centre = circleFromThreePoints(from, through, to, &r);
        if (r <= 0.0) {
            outline.lineTo(through);
            outline.lineTo(to);
            i += 2;
            continue;
        }
        const float s = lineAngle(from, centre);
        const float e = lineAngle(to, centre);
        const float m = lineAngle(through, centre);
        // e - s is one of the two ways round from start to end; a positive sweep runs
        // counter-clockwise, as arcTo expects. If the middle point is not on that way, a full turn
        // switches to the other. With s = 10, e = 100 and m = 200, the sweep 90 becomes -270; with
        // s = 350, e = 80 and m = 20, -270 becomes 90.
        float sweep = e - s;
        if (sweep > 0.0f && (m > e || m < s))
            sweep -= 360.0f;
        else if (sweep <= 0.0f && (m < e || m > s))
            sweep += 360.0f;
        outline.arcTo(QRectF(centre - QPointF(r, r), QSizeF(2.0 * r, 2.0 * r)), s, sweep);
        i += 2;
    }
    *path = outline;
}

void polygonFToPointArray(KivPointArray* out, const QVector<QPointF>& points)
{
    if (!out)
        return;
    out->Clear();
    for (const QPointF& p : points)
        out->Append(KivPoint(p.x(), p.y()));
}

double rangeImageInvalidValue(int dataType)
{
    switch (dataType) {
    case KIV_DATA_8U: return 0.0;
    case KIV_DATA_8S: return -128.0;
    case KIV_DATA_16U: return 0.0;
    case KIV_DATA_16S: return -32768.0;
    case KIV_DATA_32S: return static_cast<double>(INT_MIN);
    // The lowest finite float, not FLT_MIN, which is a tiny positive number.
    case KIV_DATA_32F: return -static_cast<double>(FLT_MAX);
    case KIV_DATA_64F: return -DBL_MAX;
    default: return -1.0;
    }
}

bool isRangeImageValid(const KivRangeImage& image)
{
    return image.Width() >= 1 && image.Height() >= 1;
}

bool rangeImageValueAt(const KivRangeImage& image, int row, int column, double* value)
{
    double sample = 0.0;
    bool ok = false;
    if (column >= 0 && row >= 0 && column < image.Width() && row < image.Height()) {
        sample = image.GetValue(row, column);
        const int type = image.DataType();
        if (!(std::fabs(sample - rangeImageInvalidValue(type)) < 1e-8)) {
            ok = true;
            // Integer samples are stored scaled: 120 with offset 20 and resolution 0.5 is a height
            // of 50. Floating-point samples are returned as they are.
            if (type != KIV_DATA_32F && type != KIV_DATA_64F)
                sample = (sample - image.OffsetZ()) * image.ResolutionZ();
        }
    }
    // Written on failure too: 0 outside the image, the raw sample for an invalid pixel. Only the
    // return value tells whether it is a height.
    if (value)
        *value = sample;
    return ok;
}

bool rangeImagePointTo3D(const KivRangeImage& image, const KivPoint& position, KivVector3d* out)
{
    const double x = position.x;
    const double y = position.y;
    double z = 0.0;
    // Rounding down keeps -0.5 out as row -1; a plain cast would turn it into row 0.
    const double row = std::floor(y);
    const double column = std::floor(x);
    // Tested before the casts to int, which are undefined for values that do not fit. NaN fails
    // the comparisons as well.
    const bool inRange = row >= 0.0 && column >= 0.0 && row < INT_MAX && column < INT_MAX;
    const bool ok = inRange && rangeImageValueAt(image, static_cast<int>(row), static_cast<int>(column), &z) &&
                    z != -DBL_MAX;
    KivVector3d point;
    // For type 1 the sideways offset from p0, p1 is multiplied by z, so x and y spread with depth;
    // otherwise they are scaled evenly. A failed lookup takes the even branch too, so out is
    // filled even when false is returned.
    if (ok && image.Type() == 1) {
        const double p0 = image.GetParaValue(0).D();
        const double p1 = image.GetParaValue(1).D();
        const double p2 = image.GetParaValue(2).D();
        const double p3 = image.GetParaValue(3).D();
        point = KivVector3d(static_cast<float>((x - p0) * z * p2), static_cast<float>((y - p1) * z * p3),
                            static_cast<float>(z));
    } else {
        point = KivVector3d(static_cast<float>((x - image.OffsetX()) * image.ResolutionX()),
                            static_cast<float>((y - image.OffsetY()) * image.ResolutionY()),
                            static_cast<float>(z));
    }
    if (out)
        *out = point;
    return ok;
}

void regionToBinImage(KivRegion& region, KivImage* image)
{
    // The output comes first in this call, while binImageToRegion passes its source first.
    KIVNS::KivRegionToBinImage(image, region);
}

void binImageToRegion(KivImage& image, KivRegion* region)
{
    KIVNS::KivBinImageToRegion(image, region);
}

int shapeTypeToODKind(int shapeType)
{
    // Results from 1 to 22 agree with the draw modes in ToolRegistry's table; 24 to 28 lie beyond
    // it. Irregular and Contours both give 9, so the mapping cannot be reversed.
    switch (shapeType) {
    case ImageWndShape::Point: return 1;
    case ImageWndShape::Rect1: return 3;
    case ImageWndShape::Circle: return 6;
    case ImageWndShape::Torus: return 10;
    case ImageWndShape::Rect2: return 4;
    case ImageWndShape::Line: return 2;
    case ImageWndShape::Ellipse: return 5;
    case ImageWndShape::Arc: return 11;
    case ImageWndShape::Polygon: return 7;
    case ImageWndShape::Irregular: return 9;
    case ImageWndShape::Arrow: return 12;
    case ImageWndShape::Contours: return 9;
    case ImageWndShape::Rect2Matrix: return 24;
    case ImageWndShape::CircleMatrix: return 25;
    case ImageWndShape::PolyLine: return 8;
    case ImageWndShape::AnyPolygon: return 22;
    case ImageWndShape::RakeRect1: return 26;
    case ImageWndShape::RakeRect2: return 27;
    case ImageWndShape::SpokeTorus: return 28;
    default: return 0;
    }
}

void moveRectHandle(QRectF& rect, int handle, const QPointF& p)
{
    // The opposite edges stay put, so a handle dragged across them leaves a negative size: with
    // left 0 and right 10, moving handle 8 to x = 15 gives width -5. normalizeRect puts such a
    // rectangle in order.
    switch (handle) {
    case 1: rect.setTopLeft(p); break;
    case 2: rect.setTop(p.y()); break;
    case 3: rect.setTopRight(p); break;
    case 4: rect.setRight(p.x()); break;
    case 5: rect.setBottomRight(p); break;
    case 6: rect.setBottom(p.y()); break;
    case 7: rect.setBottomLeft(p); break;
    case 8: rect.setLeft(p.x()); break;
    default: break;
    }
}

void updateRectParams(QVector<double>& params, const QRectF& rect, int handle)
{
    if (params.size() != 4) {
        params = {rect.left(), rect.top(), rect.right(), rect.bottom()};
        return;
    }
    // Only the edges that the handle moves are rewritten, so the others keep their stored values
    // exactly; handle 2 changes params[1] alone.
    if (handle == 1 || handle == 7 || handle == 8)
        params[0] = rect.left();
    if (handle == 1 || handle == 2 || handle == 3)
        params[1] = rect.top();
    if (handle == 3 || handle == 4 || handle == 5)
        params[2] = rect.right();
    if (handle == 5 || handle == 6 || handle == 7)
        params[3] = rect.bottom();
}

QVector<QPointF> pointsFromPairs(const QVector<double>& pairs)
{
    QVector<QPointF> points;
    points.reserve(pairs.size() / 2);
    // An odd last value has no partner and is dropped: five numbers give two points.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        points.append(QPointF(pairs[i], pairs[i + 1]));
    return points;
}
