#include "DxfGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace KIVNS;

namespace kiv3dio {

namespace {

constexpr double kPi = 3.141592653589793;

// Equal steps that keep the chords over the knot span [t(s), t(s+1)]
// within the tolerance, from 1 to limit. A chord over a parameter step h
// departs from a curve by at most h^2/8 times the largest second
// derivative between its ends. A rational curve is A/w with A the weighted
// points taken about a point r: it departs by at most h^2/8 (|A''| +
// R |w''|) / w, R the farthest control point of the span from r, w the
// least weight. A'' and w'' are bounded by the control points of the
// second derivative on the span; each is scaled by the span's length
// squared, and the ratios of knot intervals that do so lie in (0, 1], so
// that no knot unit overflows.
double spanSteps(size_t s, int p, const std::vector<double>& t, const std::vector<std::array<double, 3>>& controls,
                 const std::vector<double>& weights, double tolerance, double limit)
{
    const size_t q = static_cast<size_t>(p);
    if (q < 2)
        return 1.0;
    const size_t first = s - q;
    std::array<double, 3> r{0.0, 0.0, 0.0};
    for (size_t i = 0; i <= q; ++i) {
        for (size_t k = 0; k < 3; ++k)
            r[k] += controls[first + i][k];
    }
    for (double& v : r)
        v /= static_cast<double>(q + 1);
    // The span's weighted points about r, with their weights.
    std::array<std::array<double, 4>, kMaxSplineDegree + 1> h{};
    double far = 0.0, least = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i <= q; ++i) {
        const double w = weights.empty() ? 1.0 : weights[first + i];
        const std::array<double, 3>& c = controls[first + i];
        const double d[3] = {c[0] - r[0], c[1] - r[1], c[2] - r[2]};
        far = std::max(far, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        least = std::min(least, w);
        h[i] = {w * d[0], w * d[1], w * d[2], w};
    }
    const double length = t[s + 1] - t[s];
    const auto differences = [&](size_t count, double degree, size_t from) {
        for (size_t i = 0; i < count; ++i) {
            const double f = degree * (length / (t[first + i + q + 1] - t[first + i + from]));
            for (size_t k = 0; k < 4; ++k)
                h[i][k] = f * (h[i + 1][k] - h[i][k]);
        }
    };
    differences(q, p, 1);
    differences(q - 1, p - 1, 2);
    double bendA = 0.0, bendW = 0.0;
    for (size_t i = 0; i + 1 < q; ++i) {
        bendA = std::max(bendA, std::sqrt(h[i][0] * h[i][0] + h[i][1] * h[i][1] + h[i][2] * h[i][2]));
        bendW = std::max(bendW, std::fabs(h[i][3]));
    }
    const double bend = (bendA + far * bendW) / least;
    if (bend == 0.0)
        return 1.0;
    // Overflow and a zero tolerance come out as the limit.
    const double n = std::ceil(std::sqrt(bend / (8.0 * tolerance)));
    return n <= limit ? std::max(n, 1.0) : limit;
}

} // namespace

std::vector<double> splineSampleParameters(int p, const std::vector<double>& t,
                                           const std::vector<std::array<double, 3>>& controls, size_t m,
                                           const std::vector<double>& weights, double tolerance, long maxSteps)
{
    std::vector<double> out;
    const size_t q = static_cast<size_t>(p);
    if (maxSteps < 1 || m <= q)
        return out;
    const double limit = static_cast<double>(std::min<long>(maxSteps, std::numeric_limits<std::uint32_t>::max()));
    // The steps each span asks for, none for an empty one: four bytes a
    // control point while the curve is sampled.
    std::vector<std::uint32_t> asks(m - q, 0);
    double asked = 0.0;
    size_t lastSpan = q;
    for (size_t s = q; s < m; ++s) {
        if (t[s] < t[s + 1]) {
            asks[s - q] = static_cast<std::uint32_t>(spanSteps(s, p, t, controls, weights, tolerance, limit));
            asked += asks[s - q];
            lastSpan = s;
        }
    }
    if (asked == 0.0)
        return out;
    const long steps = asked <= limit ? static_cast<long>(asked) : static_cast<long>(limit);
    out.reserve(static_cast<size_t>(steps) + 1);
    // Sample k lies at k asked / steps along the steps the spans ask for.
    size_t s = q;
    double before = 0.0;
    for (long k = 0; k < steps; ++k) {
        const double x = static_cast<double>(k) * asked / static_cast<double>(steps);
        while (asks[s - q] == 0 || (x >= before + asks[s - q] && s < lastSpan)) {
            before += asks[s - q];
            ++s;
        }
        out.push_back(t[s] + (x - before) / asks[s - q] * (t[s + 1] - t[s]));
    }
    out.push_back(t[m]);
    return out;
}

double splineBasis(double u, int j, int p, const std::vector<double>& t)
{
    const auto knot = [&t](int i, double& v) {
        if (i < 0 || static_cast<size_t>(i) >= t.size())
            return false;
        v = t[static_cast<size_t>(i)];
        return true;
    };
    double tj = 0, tj1 = 0;
    if (p < 0)
        return 0.0;
    if (p == 0) {
        if (!knot(j, tj) || !knot(j + 1, tj1) || !(tj < tj1))
            return 0.0;
        // Half-open spans, so the basis sums to 1 at inner knots; the last
        // non-empty span also takes the last knot.
        return tj <= u && (u < tj1 || (u == tj1 && tj1 == t.back())) ? 1.0 : 0.0;
    }
    double tjp = 0, tjp1 = 0;
    if (!knot(j, tj) || !knot(j + p + 1, tjp1) || u < tj || u > tjp1)
        return 0.0;
    knot(j + p, tjp);
    knot(j + 1, tj1);
    const double da = tjp - tj, db = tjp1 - tj1;
    const double alpha = da == 0.0 ? 0.0 : (u - tj) / da;
    const double beta = db == 0.0 ? 0.0 : (tjp1 - u) / db;
    double sum = 0.0;
    if (alpha != 0.0)
        sum += alpha * splineBasis(u, j, p - 1, t);
    if (beta != 0.0)
        sum += beta * splineBasis(u, j + 1, p - 1, t);
    return sum;
}

std::array<double, 3> splinePoint(double u, int p, const std::vector<double>& t,
                                  const std::vector<std::array<double, 3>>& controls, size_t m,
                                  const std::vector<double>& weights)
{
    const size_t q = static_cast<size_t>(p);
    u = std::clamp(u, t[q], t[m]);
    // The span [t(s), t(s+1)) that holds u, or the last non-empty one for
    // the end of the range.
    size_t s = static_cast<size_t>(std::upper_bound(t.begin() + long(q), t.begin() + long(m), u) - t.begin());
    s = std::max(s, q + 1) - 1;
    while (s > q && !(t[s] < t[s + 1]))
        --s;
    // The p + 1 basis functions that are not 0 on the span.
    std::array<double, kMaxSplineDegree + 1> n{}, left{}, right{};
    n[0] = 1.0;
    for (size_t j = 1; j <= q; ++j) {
        left[j] = u - t[s + 1 - j];
        right[j] = t[s + j] - u;
        double saved = 0.0;
        for (size_t r = 0; r < j; ++r) {
            const double d = right[r + 1] + left[j - r];
            const double v = d == 0.0 ? 0.0 : n[r] / d;
            n[r] = saved + right[r + 1] * v;
            saved = left[j - r] * v;
        }
        n[j] = saved;
    }
    std::array<double, 3> point{0.0, 0.0, 0.0};
    double weight = 0.0;
    for (size_t i = 0; i <= q; ++i) {
        const std::array<double, 3>& c = controls[s - q + i];
        const double b = weights.empty() ? n[i] : n[i] * weights[s - q + i];
        for (int k = 0; k < 3; ++k)
            point[size_t(k)] += b * c[size_t(k)];
        weight += b;
    }
    if (!weights.empty()) {
        for (double& v : point)
            v /= weight;
    }
    return point;
}

KivQuaternion eulerToQuaternion(const KivVector3d& a)
{
    const float cr = std::cos(a.x * 0.5f), sr = std::sin(a.x * 0.5f);
    const float cp = std::cos(a.y * 0.5f), sp = std::sin(a.y * 0.5f);
    const float cy = std::cos(a.z * 0.5f), sy = std::sin(a.z * 0.5f);
    return KivQuaternion(cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy,
                         cr * cp * sy - sr * sp * cy);
}

KivVector3d quaternionToEuler(KivQuaternion q)
{
    const float rollY = 2.0f * (q.w * q.x + q.y * q.z);
    const float rollX = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    const float s = 2.0f * (q.w * q.y - q.x * q.z);
    const float yawY = 2.0f * (q.w * q.z + q.x * q.y);
    const float yawX = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    const double pitch = std::fabs(s) >= 1.0f ? std::copysign(kPi / 2.0, static_cast<double>(s))
                                              : std::asin(static_cast<double>(s));
    return KivVector3d(static_cast<float>(std::atan2(double(rollY), double(rollX))), static_cast<float>(pitch),
                       static_cast<float>(std::atan2(double(yawY), double(yawX))));
}

KivVector3d rotationOfDirection(const KivVector3d& e)
{
    const KivVector3d z(0, 0, 1);
    const KivVector3d c = z.Cross(e);
    if (std::fabs(c.x) <= 1e-5f && std::fabs(c.y) <= 1e-5f && std::fabs(c.z) <= 1e-5f)
        return e.z < 0.0f ? KivVector3d(180, 0, 0) : KivVector3d(0, 0, 0);
    // The quaternion of the turn about z x e, and its angles, in double
    // precision: from a float quaternion a pitch near a quarter turn (e
    // along X) comes out 2e-4 short, as asin is steep there.
    const double ex = e.x, ey = e.y, ez = e.z;
    const double half = std::acos(std::clamp(ez / std::sqrt(ex * ex + ey * ey + ez * ez), -1.0, 1.0)) / 2.0;
    const double s = std::sin(half) / std::hypot(ex, ey);
    const double w = std::cos(half), x = -ey * s, y = ex * s;
    const double roll = std::atan2(2.0 * w * x, 1.0 - 2.0 * (x * x + y * y));
    const double pitch = std::asin(std::clamp(2.0 * w * y, -1.0, 1.0));
    const double yaw = std::atan2(2.0 * x * y, 1.0 - 2.0 * y * y);
    const double toDegrees = 180.0 / kPi;
    return KivVector3d(static_cast<float>(roll * toDegrees), static_cast<float>(pitch * toDegrees),
                       static_cast<float>(yaw * toDegrees));
}

KivVector3d rotateByAngles(const KivVector3d& angles, const KivVector3d& v)
{
    KivVector3d out = v;
    eulerToQuaternion(angles * static_cast<float>(kPi / 180.0)).TransformDirection(v, &out);
    return out;
}

DxfObjectAxes::DxfObjectAxes(const KivVector3d& extrusion)
{
    z = extrusion.Normalized();
    if (z.Norm() == 0.0f)
        z = KivVector3d(0, 0, 1);
    // The rule of the format: near the Z axis the X axis comes from world Y.
    const float limit = 1.0f / 64.0f;
    const KivVector3d helper = std::fabs(z.x) < limit && std::fabs(z.y) < limit ? KivVector3d(0, 1, 0)
                                                                                : KivVector3d(0, 0, 1);
    x = helper.Cross(z).Normalized();
    y = z.Cross(x).Normalized();
}

} // namespace kiv3dio
