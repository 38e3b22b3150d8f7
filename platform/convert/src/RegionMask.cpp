/*
 * Turns a region of interest into an 8-bit mask and the tight box around its painted pixels. The
 * render method picks one renderer by the region's kind, clears the mask, lets the renderer paint
 * 255 and then measures the result. Renderers check their geometry before painting, so a refused
 * shape leaves the mask at zero. Most curved and rotated shapes share one pixel loop and supply
 * only a search box and an inside test, while polygons go to OpenCV and run-coded regions are
 * filled row by row.
 */
#include "RegionMask.h"

#include "KivROIDataConvert.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace KIVNS {

namespace {

// Coordinates beyond this are refused: polygon filling works in 24.8 fixed point.
constexpr double kCoordinateLimit = 4.0e6;
constexpr double kPi = 3.14159265358979323846;

bool usable(double v)
{
    // NaN has to be stopped here: it would pass through both comparisons in clampIndex, and
    // converting it to int is undefined.
    return std::isfinite(v) && std::fabs(v) <= kCoordinateLimit;
}

bool usable(const KivPoint& p)
{
    return usable(p.x) && usable(p.y);
}

// Limits the value while it is still a double, so the conversion to int cannot overflow. Both ends
// reach one past the valid indices, which keeps a box wholly outside the image empty: with 100
// columns, a box from -30 to -10 gives c0 = 0 and c1 = -1, and the loop does not run.
int clampIndex(double v, int limit)
{
    return static_cast<int>(std::min<double>(std::max<double>(v, -1.0), limit));
}

// Paints every pixel of the box [x0, x1] x [y0, y1] (clipped) whose centre
// satisfies the test.
template <class Inside>
void paintWhere(cv::Mat& mask, double x0, double y0, double x1, double y1, const Inside& inside)
{
    // Rounding outward only widens the search; the inside test decides on the exact bounds.
    const int c0 = std::max(0, clampIndex(std::floor(x0), mask.cols));
    const int c1 = std::min(mask.cols - 1, clampIndex(std::ceil(x1), mask.cols));
    const int r0 = std::max(0, clampIndex(std::floor(y0), mask.rows));
    const int r1 = std::min(mask.rows - 1, clampIndex(std::ceil(y1), mask.rows));
    for (int r = r0; r <= r1; ++r) {
        unsigned char* row = mask.ptr<unsigned char>(r);
        for (int c = c0; c <= c1; ++c) {
            if (inside(static_cast<double>(c), static_cast<double>(r)))
                row[c] = 255;
        }
    }
}

// Own frame of a shape turned counter-clockwise on screen (rows grow downward).
struct Frame {
    double cx, cy, cosA, sinA;
    double u(double x, double y) const { return (x - cx) * cosA - (y - cy) * sinA; }
    double v(double x, double y) const { return (x - cx) * sinA + (y - cy) * cosA; }
};

// At 90 degrees u becomes -(y - cy), so the shape's own first axis points up on screen.
Frame frameOf(const KivPoint& centre, double angleDeg)
{
    const double t = angleDeg * kPi / 180.0;
    return Frame{centre.x, centre.y, std::cos(t), std::sin(t)};
}

// Angle of (x, y) around the centre, degrees counter-clockwise on screen, in [0, 360).
double screenAngle(double dx, double dy)
{
    // dy is negated because rows grow downward: a pixel straight above the centre has dy < 0 and
    // gets 90 degrees.
    double a = std::atan2(-dy, dx) * 180.0 / kPi;
    if (a < 0.0)
        a += 360.0;
    return a;
}

// Measures the angle forward from the sector's lower end, so a sector may cross 0. With start 350
// and sweep 30, angle 10 gives rel = -340 + 360 = 20, which is inside. Both ends count as inside.
bool inSector(double angle, double start, double sweep)
{
    if (std::fabs(sweep) >= 360.0)
        return true;
    // A negative sweep is the same sector begun at its other end: start 10 with sweep -30 becomes
    // from = -20, then 340.
    double from = sweep >= 0.0 ? start : start + sweep;
    from = std::fmod(from, 360.0);
    if (from < 0.0)
        from += 360.0;
    double rel = angle - from;
    if (rel < 0.0)
        rel += 360.0;
    return rel <= std::fabs(sweep);
}

long renderRect1(const KivROI& roi, cv::Mat& mask)
{
    KivPoint p1, p2;
    roi.GetRect1(&p1, &p2);
    if (!usable(p1) || !usable(p2))
        return KivROIDataConvert::kBadGeometry;
    // The corners may come in any order. Edges are inclusive, so x from 2 to 5 paints four
    // columns.
    const double x0 = std::min(p1.x, p2.x), x1 = std::max(p1.x, p2.x);
    const double y0 = std::min(p1.y, p2.y), y1 = std::max(p1.y, p2.y);
    paintWhere(mask, x0, y0, x1, y1, [&](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; });
    return 0;
}

long renderCircle(const KivROI& roi, cv::Mat& mask)
{
    KivPoint c;
    double r = 0.0;
    roi.GetCircle(&c, &r);
    if (!usable(c) || !usable(r) || r < 0.0)
        return KivROIDataConvert::kBadGeometry;
    const double r2 = r * r;
    paintWhere(mask, c.x - r, c.y - r, c.x + r, c.y + r, [&](double x, double y) {
        const double dx = x - c.x, dy = y - c.y;
        return dx * dx + dy * dy <= r2;
    });
    return 0;
}

long renderTorus(const KivROI& roi, cv::Mat& mask)
{
    KivPoint c;
    double ra = 0.0, rb = 0.0, start = 0.0, sweep = 0.0;
    roi.GetTorus(&c, &ra, &rb, &start, &sweep);
    if (!usable(c) || !usable(ra) || !usable(rb) || !std::isfinite(start) || !std::isfinite(sweep) || ra < 0.0
        || rb < 0.0)
        return KivROIDataConvert::kBadGeometry;
    // The two radii may come in either order; pixels exactly on either circle are painted.
    const double inner = std::min(ra, rb), outer = std::max(ra, rb);
    const double in2 = inner * inner, out2 = outer * outer;
    paintWhere(mask, c.x - outer, c.y - outer, c.x + outer, c.y + outer, [&](double x, double y) {
        const double dx = x - c.x, dy = y - c.y;
        const double d2 = dx * dx + dy * dy;
        if (d2 < in2 || d2 > out2)
            return false;
        // The centre pixel has no direction, so it skips the sector test; it gets this far only
        // when the inner radius is 0.
        return (dx == 0.0 && dy == 0.0) || inSector(screenAngle(dx, dy), start, sweep);
    });
    return 0;
}

long renderPolygon(const KivROI& roi, cv::Mat& mask)
{
    KivPointArray points;
    roi.GetPolygon(&points);
    if (points.Length() < 3)
        return KivROIDataConvert::kBadGeometry;
    constexpr int kShift = 8;
    std::vector<cv::Point> vertices;
    vertices.reserve(static_cast<size_t>(points.Length()));
    for (int i = 0; i < points.Length(); ++i) {
        const KivPoint& p = points[i];
        if (!usable(p))
            return KivROIDataConvert::kBadGeometry;
        // Eight fractional bits keep sub-pixel vertices: 10.5 becomes 2688. At the coordinate
        // limit the product is 1.024e9, which still fits an int.
        vertices.emplace_back(cvRound(p.x * (1 << kShift)), cvRound(p.y * (1 << kShift)));
    }
    const cv::Point* poly = vertices.data();
    const int count = static_cast<int>(vertices.size());
    cv::fillPoly(mask, &poly, &count, 1, cv::Scalar(255), cv::LINE_8, kShift);
    return 0;
}

long renderRect2(const KivROI& roi, cv::Mat& mask)
{
    KivPoint c;
    double w = 0.0, h = 0.0, angle = 0.0;
    roi.GetRect2(&c, &w, &h, &angle);
    if (!usable(c) || !usable(w) || !usable(h) || !std::isfinite(angle))
        return KivROIDataConvert::kBadGeometry;
    const Frame f = frameOf(c, angle);
    const double hw = std::fabs(w) / 2.0, hh = std::fabs(h) / 2.0;
    // Half the diagonal covers the rectangle at any angle: sides 6 and 8 give a reach of 5.
    const double reach = std::hypot(hw, hh);
    paintWhere(mask, c.x - reach, c.y - reach, c.x + reach, c.y + reach, [&](double x, double y) {
        return std::fabs(f.u(x, y)) <= hw && std::fabs(f.v(x, y)) <= hh;
    });
    return 0;
}

long renderEllipse(const KivROI& roi, cv::Mat& mask)
{
    KivPoint c;
    double a = 0.0, b = 0.0, angle = 0.0;
    roi.GetEllipse(&c, &a, &b, &angle);
    if (!usable(c) || !usable(a) || !usable(b) || !std::isfinite(angle) || a < 0.0 || b < 0.0)
        return KivROIDataConvert::kBadGeometry;
    // A flat ellipse succeeds with nothing painted; going on would divide by zero in the inside
    // test.
    if (a == 0.0 || b == 0.0)
        return 0;
    const Frame f = frameOf(c, angle);
    const double reach = std::max(a, b);
    paintWhere(mask, c.x - reach, c.y - reach, c.x + reach, c.y + reach, [&](double x, double y) {
        const double u = f.u(x, y) / a, v = f.v(x, y) / b;
        return u * u + v * v <= 1.0;
    });
    return 0;
}

long renderRegion(const KivROI& roi, cv::Mat& mask)
{
    KivRegion region;
    roi.GetRegion(&region);
    for (int i = 0; i < region.Length(); ++i) {
        const KivRegionRun& run = region[i];
        // Runs may lie partly or wholly outside the image: rows outside are skipped, columns are
        // clipped.
        if (run.row < 0 || run.row >= mask.rows)
            continue;
        const int c0 = std::max(0, run.firstColumn);
        const int c1 = std::min(mask.cols - 1, run.lastColumn);
        // lastColumn is inclusive but colRange excludes its end, hence the + 1: a run from 3 to 7
        // fills five pixels. A run left empty by clipping is skipped.
        if (c0 <= c1)
            mask.row(run.row).colRange(c0, c1 + 1).setTo(255);
    }
    return 0;
}

} // namespace

long RegionMask::render(const KivROI& roi, cv::Size size, cv::Mat& mask, cv::Rect& box)
{
    using Renderer = long (*)(const KivROI&, cv::Mat&);
    // Emptied first, so that each failing return leaves an empty box.
    box = cv::Rect();
    // A matrix that already has this size and type is reused with its old pixels, so the mask must
    // be filled before it is used.
    mask.create(size, CV_8UC1);
    Renderer renderer = nullptr;
    switch (roi.ROIType()) {
    case KIV_ROI_IMAGE:
        mask.setTo(255);
        box = cv::Rect(0, 0, size.width, size.height);
        return 0;
    case KIV_ROI_RECT1:
        renderer = renderRect1;
        break;
    case KIV_ROI_CIRCLE:
        renderer = renderCircle;
        break;
    case KIV_ROI_TORUS:
        renderer = renderTorus;
        break;
    case KIV_ROI_POLYGON:
        renderer = renderPolygon;
        break;
    case KIV_ROI_RECT2:
        renderer = renderRect2;
        break;
    case KIV_ROI_ELLIPSE:
        renderer = renderEllipse;
        break;
    case KIV_ROI_REGION:
        renderer = renderRegion;
        break;
    default:
        // The mask is allocated but not filled on this path; callers must check the status before
        // reading it.
        return KivROIDataConvert::kKindNotSupported;
    }
    mask.setTo(0);
    const long status = renderer(roi, mask);
    // Measured from the painted pixels, so the box is already clipped to the image: a circle of
    // radius 2 around (0, 0) gives a 3 x 3 box at the origin. A region that paints nothing still
    // returns 0, with an empty box.
    if (status == 0)
        box = cv::boundingRect(mask);
    return status;
}

} // namespace KIVNS
