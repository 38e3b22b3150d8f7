/*
 * Tells whether the numbers that make up a shape are finite. finiteShapes() asks finiteShape()
 * about one shape after another and stops at the first failure; finiteShape() switches on the
 * kind, fetches that kind's geometry into shared locals and hands it to the finite() helper, which
 * rejects NaN and infinity. The IGES save runs this check before it opens its file.
 */
#include "FiniteShape.h"

#include <cmath>
#include <initializer_list>

using namespace KIVNS;

namespace kiv3dio {

namespace {

// Both lists may be of any length, and an empty one passes, so a kind without reals gives its
// vectors alone.
bool finite(std::initializer_list<KivVector3d> vectors, std::initializer_list<float> reals = {})
{
    for (const KivVector3d& v : vectors) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    }
    for (float r : reals) {
        if (!std::isfinite(r))
            return false;
    }
    return true;
}

} // namespace

bool finiteShape(const Kiv3DShape& shape)
{
    KivVector3d a, b, c;
    // Five slots because the tube, the kind with the most reals, fills five; the other kinds test
    // just the slots they filled.
    float r[5] = {};
    switch (shape.ShapeType3D()) {
    case KIV_3D_SHAPE_POINT:
        shape.Get3DPoint(a);
        return finite({a});
    case KIV_3D_SHAPE_LINE: {
        Kiv3DLineType type = KIV_3D_LINE_SEGMENT;
        shape.Get3DLine(a, b, type);
        return finite({a, b});
    }
    case KIV_3D_SHAPE_LINESEGMENT:
        shape.Get3DLineSegment(a, b);
        return finite({a, b});
    case KIV_3D_SHAPE_CIRCLE:
        shape.Get3DCircle(a, b, r[0]);
        return finite({a, b}, {r[0]});
    case KIV_3D_SHAPE_PLANE:
        shape.Get3DPlane(a, b);
        return finite({a, b});
    case KIV_3D_SHAPE_BOX:
        shape.Get3DBox(a, b, c);
        return finite({a, b, c});
    case KIV_3D_SHAPE_SPHERE:
        shape.Get3DSphere(a, r[0]);
        return finite({a}, {r[0]});
    case KIV_3D_SHAPE_CYLINDER:
        shape.Get3DCylinder(a, b, r[0], r[1]);
        return finite({a, b}, {r[0], r[1]});
    case KIV_3D_SHAPE_TRIANGLE:
        shape.Get3DTriangle(a, b, c);
        return finite({a, b, c});
    case KIV_3D_SHAPE_POLYGON: {
        KivVector3dArray v;
        shape.Get3DPolygon(v);
        // The vertex count varies, so the vertices are tested one at a time; a polygon without
        // vertices passes.
        for (int i = 0; i < v.Length(); ++i) {
            if (!finite({v[i]}))
                return false;
        }
        return true;
    }
    case KIV_3D_SHAPE_ELLIPSE:
        shape.Get3DEllipse(a, b, r[0], r[1]);
        return finite({a, b}, {r[0], r[1]});
    case KIV_3D_SHAPE_ELLIPSOID:
        shape.Get3DEllipsoid(a, b, c);
        return finite({a, b, c});
    case KIV_3D_SHAPE_RECT:
        shape.Get3DRect(a, b, r[0], r[1]);
        return finite({a, b}, {r[0], r[1]});
    case KIV_3D_SHAPE_TORUS: {
        Kiv3DTorusType type{};
        shape.Get3DTorus(a, b, r[0], r[1], r[2], r[3], type);
        return finite({a, b}, {r[0], r[1], r[2], r[3]});
    }
    case KIV_3D_SHAPE_TUBE:
        shape.Get3DTube(a, b, r[0], r[1], r[2], r[3], r[4]);
        return finite({a, b}, {r[0], r[1], r[2], r[3], r[4]});
    case KIV_3D_SHAPE_ARC:
        shape.Get3DArc(a, b, r[0], r[1], r[2]);
        return finite({a, b}, {r[0], r[1], r[2]});
    case KIV_3D_SHAPE_ANYSHAPE: {
        Kiv3DLineSet set;
        shape.Get3DAnyShape(set);
        for (int i = 0; i < set.NumLine(); ++i) {
            const Kiv3DLineSet::Line line = set[i];
            if (!finite({line.first, line.second}))
                return false;
        }
        return true;
    }
    // A kind without a case counts as finite unexamined, so a new kind that carries numbers needs
    // its own case above.
    default:
        return true;
    }
}

bool finiteShapes(const Kiv3DShapeArray& shapes)
{
    // An empty array passes; the IGES save then reports it as NoShape rather than as a shape
    // without a place.
    for (int i = 0; i < shapes.Length(); ++i) {
        if (!finiteShape(shapes[i]))
            return false;
    }
    return true;
}

} // namespace kiv3dio
