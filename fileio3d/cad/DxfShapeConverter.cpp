#include "DxfShapeConverter.h"

#include "BulgeArc.h"
#include "DxfGeometry.h"
#include "EllipseArcSampler.h"
#include "FiniteShape.h"
#include "Kiv3DAxisTransform.h"
#include "MappedFile.h"
#include "PathText.h"
#include "PlaneDisc.h"
#include "KivSafeFileWriter.h"
#include "StatusCodes.h"
#include "WrittenLine.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace KIVNS;

namespace kiv3dio {

namespace {

constexpr double kPi = 3.141592653589793;

KivVector3d vec(const double (&p)[3])
{
    return KivVector3d(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
}

// A direction as floats; one past float's range is scaled into it, as only
// its direction counts.
KivVector3d direction(const double (&d)[3])
{
    const double scale = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
    if (std::isfinite(static_cast<float>(scale)))
        return vec(d);
    return KivVector3d(static_cast<float>(d[0] / scale), static_cast<float>(d[1] / scale),
                       static_cast<float>(d[2] / scale));
}

bool fitsFloat(double v)
{
    return std::isfinite(static_cast<float>(v));
}

bool fitsFloat(const double (&p)[3])
{
    return fitsFloat(p[0]) && fitsFloat(p[1]) && fitsFloat(p[2]);
}

void put(double (&p)[3], const KivVector3d& v)
{
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

// A curve gets the chords its tolerance asks, up to this many, and never
// fewer than its ends and corners need.
constexpr long kSplineChordsPerCurve = 4096;

// The angle (degrees) from the X axis of a rotation to the X axis of an
// object coordinate system, about their shared normal.
double angleToObjectX(const KivVector3d& rotation, const DxfObjectAxes& axes)
{
    const KivVector3d rx = rotateByAngles(rotation, KivVector3d(1, 0, 0));
    const KivVector3d ry = rotateByAngles(rotation, KivVector3d(0, 1, 0));
    return std::atan2(double(axes.x.Dot(ry)), double(axes.x.Dot(rx))) * 180.0 / kPi;
}

// An arc given in an object coordinate system, as a shape: its rotation
// turns +Z onto the extrusion, and the start angle counts from the
// rotation's own X axis.
void addObjectArc(Kiv3DShapeArray& shapes, const DxfObjectAxes& axes, const KivVector3d& objectCentre, float radius,
                  double start, double sweep)
{
    const KivVector3d rotation = rotationOfDirection(axes.z);
    const double offset = angleToObjectX(rotation, axes);
    double s = start + offset;
    s = std::fmod(s, 360.0);
    if (s < 0.0)
        s += 360.0;
    shapes.Add3DArc(axes.toWorld(objectCentre), rotation, radius, static_cast<float>(s), static_cast<float>(sweep));
}

class Reader {
public:
    Reader(Kiv3DShapeArray& shapes, long splineChords) : m_shapes(shapes), m_chordsLeft(splineChords) {}

    // The splines and control points still to come, from the count made
    // before the entities are read.
    void expect(const DxfCounts& n)
    {
        m_splinesToCome = static_cast<long>(n.splinesAnywhere);
        m_controlsToCome = static_cast<long>(n.splineControlsAnywhere);
    }

    // Ok, or the status of the first entity that could not be converted;
    // nothing is converted after it.
    long status() const { return m_status; }

    // An entity whose coordinates, radius or lengths lie past float, or
    // whose shape would get a number that is not finite, damages the file:
    // its shape has no place.
    void entity(const DxfEntity& e)
    {
        if (m_status != Ok)
            return;
        if (!placeable(e)) {
            m_status = BadContent;
            return;
        }
        const int first = m_shapes.Length();
        convert(e);
        for (int i = first; m_status == Ok && i < m_shapes.Length(); ++i) {
            if (!finiteShape(m_shapes[i]))
                m_status = BadContent;
        }
    }

private:
    // The numbers of the entity that place its shape, all but directions.
    static bool placeable(const DxfEntity& e)
    {
        switch (e.kind) {
        case DxfKind::Point:
        case DxfKind::Ray:
        case DxfKind::XLine:
            return fitsFloat(e.p[0]);
        case DxfKind::Line:
        case DxfKind::Ellipse:
            return fitsFloat(e.p[0]) && fitsFloat(e.p[1]);
        case DxfKind::Circle:
        case DxfKind::Arc:
            return fitsFloat(e.p[0]) && fitsFloat(e.radius);
        case DxfKind::Face3D:
        case DxfKind::Solid:
            return fitsFloat(e.p[0]) && fitsFloat(e.p[1]) && fitsFloat(e.p[2]) && fitsFloat(e.p[3])
                   && fitsFloat(e.thickness);
        case DxfKind::Polyline: {
            const bool world = (e.flags & 8) != 0;
            return (world || fitsFloat(e.elevation))
                   && std::all_of(e.vertices.begin(), e.vertices.end(), [world](const DxfVertex& v) {
                          return fitsFloat(v.x) && fitsFloat(v.y) && (!world || fitsFloat(v.z));
                      });
        }
        case DxfKind::Spline: {
            const size_t m = static_cast<size_t>(std::clamp<long>(e.declaredControls, 0, long(e.controls.size())));
            return std::all_of(e.controls.begin(), e.controls.begin() + long(m), [](const std::array<double, 3>& c) {
                return fitsFloat(c[0]) && fitsFloat(c[1]) && fitsFloat(c[2]);
            });
        }
        default:
            return true;
        }
    }

    void convert(const DxfEntity& e)
    {
        switch (e.kind) {
        case DxfKind::Point:
            m_shapes.Add3DPoint(vec(e.p[0]));
            break;
        case DxfKind::Line:
            m_shapes.Add3DLine(vec(e.p[0]), vec(e.p[1]), KIV_3D_LINE_SEGMENT);
            break;
        case DxfKind::Ray:
            directed(e, KIV_3D_LINE_RAY);
            break;
        case DxfKind::XLine:
            directed(e, KIV_3D_LINE_INFINITE);
            break;
        case DxfKind::Circle: {
            const DxfObjectAxes axes(direction(e.extrusion));
            m_shapes.Add3DCircle(axes.toWorld(vec(e.p[0])), axes.z, static_cast<float>(e.radius));
            break;
        }
        case DxfKind::Arc: {
            double sweep = e.angle2 - e.angle1;
            if (sweep < 0.1)
                sweep += 360.0;
            addObjectArc(m_shapes, DxfObjectAxes(direction(e.extrusion)), vec(e.p[0]), static_cast<float>(e.radius),
                         e.angle1, sweep);
            break;
        }
        case DxfKind::Face3D:
        case DxfKind::Solid:
            box(e);
            break;
        case DxfKind::Ellipse:
            ellipse(e);
            break;
        case DxfKind::Polyline:
            polyline(e);
            break;
        case DxfKind::Spline:
            spline(e);
            break;
        default:
            break;
        }
    }

    // A RAY or XLINE whose direction is zero is no line: the file is
    // damaged, as the writers would not write it either.
    void directed(const DxfEntity& e, Kiv3DLineType type)
    {
        Kiv3DShape line;
        if (!directedLine(e.p[0], e.p[1], type, line)) {
            m_status = BadContent;
            return;
        }
        m_shapes.Insert(m_shapes.Length(), line);
    }

    void box(const DxfEntity& e)
    {
        KivVector3d p[4];
        // SOLID corners lie in the object coordinates of the extrusion,
        // 3DFACE corners in world coordinates.
        const DxfObjectAxes axes(direction(e.extrusion));
        for (int i = 0; i < 4; ++i)
            p[i] = e.kind == DxfKind::Solid ? axes.toWorld(vec(e.p[i])) : vec(e.p[i]);
        const float t = static_cast<float>(e.thickness);
        // SOLID corners run zig-zag (1, 2, 4, 3): its side from the second
        // corner ends at the fourth.
        const KivVector3d& side = e.kind == DxfKind::Solid ? p[3] : p[2];
        const KivVector3d size((p[0] - p[1]).Norm(), (side - p[1]).Norm(), t);
        const KivVector3d centre = (p[0] + p[1] + p[2] + p[3]) * 0.25f + axes.z * (t / 2.0f);
        m_shapes.Add3DBox(centre, rotationOfDirection(axes.z), size);
    }

    void ellipse(const DxfEntity& e)
    {
        const KivVector3d c = vec(e.p[0]);
        const KivVector3d major = vec(e.p[1]);
        const KivVector3d m = c + major;
        const float a = (m - c).Norm();
        const float b = static_cast<float>(e.ratio) * a;
        const double s = e.angle1;
        double f = e.angle2;
        const double twoPi = 2.0 * kPi;
        // Counter-clockwise from start to end, also across parameter 0. A
        // span of a turn, within the rounding of 2 pi as files write it, is
        // the whole ellipse; a span of almost nothing is a short arc, and
        // equal ends give no arc at all.
        double span = f - s;
        const KivVector3d normal = direction(e.extrusion).Normalized();
        if (std::fabs(span) >= twoPi - 1e-6) {
            m_shapes.Add3DEllipse(c, frameAngles(normal, major), a, b);
            return;
        }
        if (span < 0.0) {
            span += twoPi;
            f = s + span;
        }
        const KivVector3dArray q = EllipseArcSampler(c, normal, m, static_cast<float>(e.ratio), s, f).samples();
        for (int i = 0; i + 1 < q.Length(); ++i)
            m_shapes.Add3DLine(q[i], q[i + 1], KIV_3D_LINE_SEGMENT);
    }

    // Rotation angles of the frame whose X axis runs along the major axis and
    // whose Z axis is the normal.
    static KivVector3d frameAngles(const KivVector3d& normal, const KivVector3d& major)
    {
        const KivVector3d x = major.Normalized();
        const KivVector3d z = normal.Norm() != 0.0f ? normal : KivVector3d(0, 0, 1);
        const KivVector3d y = z.Cross(x).Normalized();
        const KivMatrix4 frame(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, 0, 0, 0, 1);
        KivVector3d angles, translation, scale;
        if (Kiv3DAxisTransform::GetRotateAnglesFromTransformMatrix4(frame, 0, angles, translation, scale) != 0)
            return rotationOfDirection(z);
        return angles;
    }

    void polyline(const DxfEntity& e)
    {
        const size_t n = e.vertices.size();
        // 3D polylines (flag 8) hold world coordinates with a height per
        // vertex; the others lie at their elevation in object coordinates.
        const bool world = (e.flags & 8) != 0;
        const DxfObjectAxes axes(direction(e.extrusion));
        const float z = static_cast<float>(e.elevation);
        std::vector<KivVector3d> local(n);
        for (size_t i = 0; i < n; ++i) {
            const DxfVertex& v = e.vertices[i];
            local[i] = KivVector3d(static_cast<float>(v.x), static_cast<float>(v.y),
                                   world ? static_cast<float>(v.z) : z);
        }
        const auto toWorld = [&](const KivVector3d& p) { return world ? p : axes.toWorld(p); };
        // Other flag bits (3D, linetype generation) leave it closed.
        const bool closed = (e.flags & 1) != 0;
        const bool straight =
            std::all_of(e.vertices.begin(), e.vertices.end(), [](const DxfVertex& v) { return v.bulge == 0.0; });
        if (straight && closed) {
            KivVector3dArray points;
            for (const KivVector3d& p : local)
                points.Append(toWorld(p));
            m_shapes.Add3DPolygon(points);
            return;
        }
        const auto segment = [&](size_t i, size_t j, bool exactZero) {
            const double bulge = e.vertices[i].bulge;
            if (exactZero ? bulge == 0.0 : std::fabs(bulge) < 1e-5) {
                m_shapes.Add3DLine(toWorld(local[i]), toWorld(local[j]), KIV_3D_LINE_SEGMENT);
                return;
            }
            const BulgeArc arc(local[i], local[j], bulge);
            if (world)
                m_shapes.Add3DArc(arc.centre, arc.rotation, static_cast<float>(arc.radius),
                                  static_cast<float>(arc.start), static_cast<float>(arc.sweep));
            else
                addObjectArc(m_shapes, axes, arc.centre, static_cast<float>(arc.radius), arc.start, arc.sweep);
        };
        for (size_t i = 0; i + 1 < n; ++i)
            segment(i, i + 1, false);
        if (closed && n >= 1)
            segment(n - 1, 0, true);
    }

    // Samples the curve at its own degree and weights over its own
    // parameter range, both ends included, with the chords its tolerance
    // asks as far as its share of the file's chords allows; beyond that
    // with fewer, but always through its ends and under each corner of its
    // control polygon.
    void spline(const DxfEntity& e)
    {
        m_splinesToCome = std::max(m_splinesToCome - 1, 0L);
        m_controlsToCome = std::max(m_controlsToCome - static_cast<long>(e.controls.size()), 0L);
        // The declared counts, but never beyond the lists the file holds.
        const size_t k = static_cast<size_t>(std::clamp<long>(e.declaredKnots, 0, long(e.knots.size())));
        const size_t m = static_cast<size_t>(std::clamp<long>(e.declaredControls, 0, long(e.controls.size())));
        const int p = e.degree;
        if (p > kMaxSplineDegree) {
            m_status = DxfFailed;
            return;
        }
        if (p < 1 || m <= static_cast<size_t>(p) || k < m + static_cast<size_t>(p) + 1)
            return;
        const auto knotsEnd = e.knots.begin() + long(m) + p + 1;
        if (!std::all_of(e.knots.begin(), knotsEnd, [](double t) { return std::isfinite(t); })
            || !std::is_sorted(e.knots.begin(), knotsEnd) || !(e.knots[size_t(p)] < e.knots[m]))
            return;
        // A rational curve weighs its control points.
        const bool rational = (e.flags & 4) != 0;
        if (rational
            && !std::all_of(e.weights.begin(), e.weights.begin() + long(m),
                            [](double w) { return std::isfinite(w) && w > 0.0; }))
            return;
        const std::vector<double> unweighted;
        const std::vector<double>& weights = rational ? e.weights : unweighted;
        const std::vector<double> corners = cornerParameters(p, e.knots, m);
        const long least = static_cast<long>(corners.size()) - 1;
        // Its least, and its share of the chords left beyond the least that
        // it and the curves still to come need (their ends and corners: a
        // chord a control point and one more a curve), in proportion to
        // its control points.
        const long mine = static_cast<long>(m);
        const long toCome = std::max(m_controlsToCome + mine, mine);
        const long restLeast = toCome - mine + m_splinesToCome;
        const double spare = static_cast<double>(std::max(m_chordsLeft - restLeast - least, 0L));
        const long share =
            least + static_cast<long>(spare * static_cast<double>(mine) / static_cast<double>(toCome));
        const long allowed = std::max(std::min(share, kSplineChordsPerCurve), least);
        if (allowed > m_chordsLeft) {
            m_status = NoMemory;
            return;
        }
        // Chords within a thousandth of the control polygon's extent, when
        // that many are allowed. A curve that asks more than a curve may
        // have spreads them over its spans as they ask; one short of its
        // share of the file's chords keeps its corners, and spreads the
        // rest.
        const double tolerance = 1e-3 * controlExtent(e.controls, m);
        std::vector<double> u = splineSampleParameters(p, e.knots, e.controls, m, weights, tolerance, allowed + 1);
        if (static_cast<long>(u.size()) - 1 > allowed) {
            if (allowed == kSplineChordsPerCurve && share >= kSplineChordsPerCurve) {
                u = splineSampleParameters(p, e.knots, e.controls, m, weights, tolerance, allowed);
            } else {
                const std::vector<double> even =
                    splineSampleParameters(p, e.knots, e.controls, m, weights, tolerance, allowed - least);
                u.clear();
                std::set_union(even.begin(), even.end(), corners.begin(), corners.end(), std::back_inserter(u));
            }
        }
        m_chordsLeft -= static_cast<long>(u.size()) - 1;
        KivVector3d previous;
        for (size_t i = 0; i < u.size(); ++i) {
            const std::array<double, 3> q = splinePoint(u[i], p, e.knots, e.controls, m, weights);
            const KivVector3d s(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]));
            if (i > 0)
                m_shapes.Add3DLine(previous, s, KIV_3D_LINE_SEGMENT);
            previous = s;
        }
    }

    // The curve's ends and, for each control point, the parameter where
    // the curve passes under it (the mean of its p knots), in order and
    // each once.
    static std::vector<double> cornerParameters(int p, const std::vector<double>& t, size_t m)
    {
        const size_t q = static_cast<size_t>(p);
        std::vector<double> out;
        out.reserve(m + 2);
        out.push_back(t[q]);
        for (size_t i = 0; i < m; ++i) {
            double sum = 0.0;
            for (size_t j = 1; j <= q; ++j)
                sum += t[i + j];
            const double u = std::clamp(sum / p, t[q], t[m]);
            if (u > out.back())
                out.push_back(u);
        }
        if (t[m] > out.back())
            out.push_back(t[m]);
        return out;
    }

    // The diagonal of the box around the first m control points.
    static double controlExtent(const std::vector<std::array<double, 3>>& controls, size_t m)
    {
        std::array<double, 3> low = controls[0], high = controls[0];
        for (size_t i = 1; i < m; ++i) {
            for (size_t k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], controls[i][k]);
                high[k] = std::max(high[k], controls[i][k]);
            }
        }
        const double d[3] = {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }

    Kiv3DShapeArray& m_shapes;
    long m_status = Ok;
    long m_chordsLeft;
    long m_splinesToCome = 0;
    long m_controlsToCome = 0;
};

class Writer {
public:
    explicit Writer(DxfStore& store) : m_entities(store.modelSpace.entities) {}

    // Ok, DxfFailed for a ray or unbounded line without a direction, or
    // NothingToWrite for a shape whose entities would have a number that is
    // not finite.
    long shape(const Kiv3DShape& shape)
    {
        const size_t first = m_entities.size();
        if (!entities(shape))
            return DxfFailed;
        for (size_t i = first; i < m_entities.size(); ++i) {
            if (!finiteEntity(m_entities[i]))
                return NothingToWrite;
        }
        return Ok;
    }

private:
    // False for a shape that cannot be written.
    bool entities(const Kiv3DShape& shape)
    {
        KivVector3d a, b, c;
        float r[3] = {};
        switch (shape.ShapeType3D()) {
        case KIV_3D_SHAPE_POINT:
            shape.Get3DPoint(a);
            put(add(DxfKind::Point).p[0], a);
            break;
        case KIV_3D_SHAPE_LINE: {
            const WrittenLine l(shape);
            if (l.placeless())
                return false;
            if (l.type == KIV_3D_LINE_INFINITE)
                direction(DxfKind::XLine, l.from, l.through);
            else if (l.type == KIV_3D_LINE_SEGMENT)
                pair(DxfKind::Line, l.from, l.through);
            else if (l.type == KIV_3D_LINE_RAY || l.type == KIV_3D_LINE_RAY_REVERSED)
                direction(DxfKind::Ray, l.from, l.through);
            break;
        }
        case KIV_3D_SHAPE_CIRCLE: {
            shape.Get3DCircle(a, b, r[0]);
            const DxfObjectAxes axes(b);
            DxfEntity& e = add(DxfKind::Circle);
            put(e.p[0], axes.toObject(a));
            put(e.extrusion, axes.z);
            e.radius = r[0];
            break;
        }
        case KIV_3D_SHAPE_LINESEGMENT:
            shape.Get3DLineSegment(a, b);
            line(a, b);
            break;
        case KIV_3D_SHAPE_PLANE: {
            shape.Get3DPlane(a, b);
            const PlaneDisc disc(a, b, 10.0f);
            KivVector3d q[5];
            for (int k = 0; k <= 4; ++k)
                q[k] = disc.pointAt(static_cast<float>(k * kPi / 2.0));
            for (int k = 0; k < 4; ++k)
                line(q[k], q[k + 1]);
            break;
        }
        case KIV_3D_SHAPE_BOX: {
            std::array<KivVector3d, 8> w;
            shape.Get3DBoxCorners(w);
            // The face at -z, the face at +z, then the edges between them.
            static const int edges[12][2] = {{0, 1}, {1, 5}, {5, 4}, {4, 0}, {3, 2}, {2, 6},
                                             {6, 7}, {7, 3}, {3, 0}, {2, 1}, {6, 5}, {7, 4}};
            for (const auto& edge : edges)
                line(w[edge[0]], w[edge[1]]);
            break;
        }
        case KIV_3D_SHAPE_TRIANGLE:
            shape.Get3DTriangle(a, b, c);
            line(a, b);
            line(b, c);
            line(c, a);
            break;
        case KIV_3D_SHAPE_POLYGON: {
            KivVector3dArray v;
            shape.Get3DPolygon(v);
            const int n = v.Length();
            for (int i = 0; i < n; ++i) {
                // The closing edge too, as the polygon is closed.
                const KivVector3d& p = v[i];
                const KivVector3d& q = v[(i + 1) % n];
                if ((i + 1 < n || n > 1) && !(p == q))
                    line(p, q);
            }
            break;
        }
        case KIV_3D_SHAPE_ELLIPSE: {
            shape.Get3DEllipse(a, b, r[0], r[1]);
            if (r[0] == 0.0f || r[1] == 0.0f)
                break;
            // The major axis is the longer one, so the ratio stays at most 1.
            const bool swap = std::fabs(r[1]) > std::fabs(r[0]);
            DxfEntity& e = add(DxfKind::Ellipse);
            put(e.p[0], a);
            put(e.p[1], rotateByAngles(b, swap ? KivVector3d(0, r[1], 0) : KivVector3d(r[0], 0, 0)));
            put(e.extrusion, rotateByAngles(b, KivVector3d(0, 0, 1)));
            e.ratio = swap ? r[0] / r[1] : r[1] / r[0];
            e.ratio = std::fabs(e.ratio);
            e.angle1 = 0.0;
            e.angle2 = 2.0 * kPi;
            break;
        }
        case KIV_3D_SHAPE_RECT: {
            std::array<KivVector3d, 4> q;
            shape.Get3DRectCorners(q);
            // From the corner at (-w, -h) on, counter-clockwise.
            for (int i = 3; i > 0; --i)
                line(q[i], q[i - 1]);
            line(q[0], q[3]);
            break;
        }
        case KIV_3D_SHAPE_ARC: {
            shape.Get3DArc(a, b, r[0], r[1], r[2]);
            const DxfObjectAxes axes(rotateByAngles(b, KivVector3d(0, 0, 1)));
            DxfEntity& e = add(DxfKind::Arc);
            put(e.p[0], axes.toObject(a));
            put(e.extrusion, axes.z);
            e.radius = r[0];
            // Angles count from the object X axis in the file.
            e.angle1 = r[1] - angleToObjectX(b, axes);
            e.angle2 = e.angle1 + r[2];
            break;
        }
        case KIV_3D_SHAPE_ANYSHAPE: {
            Kiv3DLineSet set;
            shape.Get3DAnyShape(set);
            for (int i = 0; i < set.NumLine(); ++i) {
                const Kiv3DLineSet::Line l = set[i];
                if (l.type == KIV_3D_LINE_SEGMENT)
                    line(l.first, l.second);
            }
            break;
        }
        default:
            break;
        }
        return true;
    }

    static bool finiteEntity(const DxfEntity& e)
    {
        const auto finite = [](const double (&p)[3]) {
            return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        };
        return finite(e.p[0]) && finite(e.p[1]) && finite(e.extrusion) && std::isfinite(e.radius)
               && std::isfinite(e.angle1) && std::isfinite(e.angle2) && std::isfinite(e.ratio);
    }

    DxfEntity& add(DxfKind kind)
    {
        m_entities.emplace_back();
        m_entities.back().kind = kind;
        return m_entities.back();
    }
    void pair(DxfKind kind, const KivVector3d& a, const KivVector3d& b)
    {
        DxfEntity& e = add(kind);
        put(e.p[0], a);
        put(e.p[1], b);
    }
    void line(const KivVector3d& a, const KivVector3d& b) { pair(DxfKind::Line, a, b); }
    // RAY and XLINE: from a through b, as a base and a direction. The
    // difference of two floats is exact in double, so reading the file
    // back gives b again.
    void direction(DxfKind kind, const KivVector3d& a, const KivVector3d& b)
    {
        DxfEntity& e = add(kind);
        put(e.p[0], a);
        e.p[1][0] = double(b.x) - double(a.x);
        e.p[1][1] = double(b.y) - double(a.y);
        e.p[1][2] = double(b.z) - double(a.z);
    }

    std::deque<DxfEntity>& m_entities;
};

} // namespace

long DxfShapeConverter::readShapes(const char* data, size_t size, Kiv3DShapeArray& shapes) const
{
    // Shapes go straight into an empty array; after shapes already held
    // they are added once the whole file has been read.
    Kiv3DShapeArray fresh;
    Kiv3DShapeArray& target = shapes.Length() == 0 ? shapes : fresh;
    const long splineChords = m_splineChords >= 0
                                  ? m_splineChords
                                  : std::max(kSplineChordFloor, static_cast<long>(size / kBytesPerSplineChord));
    Reader reader(target, splineChords);
    long status = DxfFailed;
    try {
        // Room for the shapes the entities make, so that the array need not
        // grow (and be copied) while the file is read: one an entity, one a
        // polyline vertex, a segment a step of an elliptical arc, held to a
        // shape per 16 bytes of the file, and the chords of the splines,
        // held to the chords the file may make. Reserved pages cost nothing
        // until written.
        const auto plan = [&target, &reader, size, splineChords](const DxfCounts& n) {
            reader.expect(n);
            const double shapes = double(n.entities) + double(n.vertices) + 60.0 * double(n.ellipses);
            const double chords = std::min(double(splineChords), double(n.splines) * double(kSplineChordsPerCurve + 1)
                                                                     + double(n.splineControlsAnywhere));
            const double room = std::min(std::min(shapes, double(size) / 16.0) + chords,
                                         double(std::numeric_limits<int>::max()));
            target.Reserve(static_cast<int>(room));
        };
        status = DxfStore::read(data, size, [&reader](const DxfEntity& e) { reader.entity(e); }, plan);
        if (status == Ok)
            status = reader.status();
    } catch (...) {
        target.Clear();
        throw;
    }
    if (status != Ok) {
        target.Clear();
        return status;
    }
    for (int i = 0; i < fresh.Length(); ++i)
        shapes.Insert(shapes.Length(), fresh[i]);
    return Ok;
}

long DxfShapeConverter::readShapes(const std::wstring& path, Kiv3DShapeArray& shapes) const
{
    MappedFile file;
    if (!file.open(utf8Path(path)))
        return OpenFailed;
    return readShapes(file.data(), file.size(), shapes);
}

long DxfShapeConverter::addShapes(const Kiv3DShapeArray& shapes, DxfStore& store) const
{
    // A shape without a place refuses the array, whatever its kind.
    if (!finiteShapes(shapes))
        return NothingToWrite;
    Writer writer(store);
    for (int i = 0; i < shapes.Length(); ++i) {
        const long status = writer.shape(shapes[i]);
        if (status != Ok)
            return status;
    }
    return Ok;
}

long DxfShapeConverter::writeShapes(const std::wstring& path, const Kiv3DShapeArray& shapes) const
{
    DxfStore store;
    const long status = addShapes(shapes, store);
    if (status != Ok)
        return status;
    KIVNS::KivSafeFileWriter file;
    if (!file.open(utf8Path(path)))
        return OpenFailed;
    if (!file.write(store.writeText()) || !file.commit())
        return DxfFailed;
    return Ok;
}

ShapeResult loadDxfShapes(FileOperationImpl&, Kiv3DShapeArray& shapes, const std::wstring& path)
{
    const long status = guardedRead(DxfFailed, DxfFailed, [&] { return DxfShapeConverter().readShapes(path, shapes); });
    if (status != Ok)
        return {status, false};
    if (shapes.Length() == 0)
        return {NoShape, true};
    return {Ok, true};
}

ShapeResult saveDxfShapes(FileOperationImpl&, const Kiv3DShapeArray& shapes, const std::wstring& path)
{
    try {
        const long status = DxfShapeConverter().writeShapes(path, shapes);
        if (status != Ok)
            return {status == OpenFailed || status == NothingToWrite ? status : DxfFailed, false};
        return {Ok, true};
    } catch (...) {
        return {DxfWriteFailed, false};
    }
}

} // namespace kiv3dio
