#pragma once

namespace KIVNS {

// Kind of a 3D shape, as Kiv3DShape::ShapeType3D reports it. Shape-record
// files and CAD exchange use these numbers directly.
enum Kiv3DShapeType : int {
    KIV_3D_SHAPE_NONE = 0,
    KIV_3D_SHAPE_POINT = 1,
    KIV_3D_SHAPE_LINE = 2,
    KIV_3D_SHAPE_LINESEGMENT = 3,
    KIV_3D_SHAPE_CIRCLE = 4,
    KIV_3D_SHAPE_PLANE = 5,
    KIV_3D_SHAPE_BOX = 6,
    KIV_3D_SHAPE_SPHERE = 7,
    KIV_3D_SHAPE_CYLINDER = 8,
    KIV_3D_SHAPE_TRIANGLE = 9,
    KIV_3D_SHAPE_POLYGON = 10,
    KIV_3D_SHAPE_ELLIPSE = 11,
    KIV_3D_SHAPE_ELLIPSOID = 12,
    KIV_3D_SHAPE_RECT = 13,
    KIV_3D_SHAPE_TORUS = 14,
    KIV_3D_SHAPE_TUBE = 15,
    KIV_3D_SHAPE_ARC = 16,
    KIV_3D_SHAPE_ANYSHAPE = 17,
};

// Extent of a line shape. Other values pass through unchanged.
enum Kiv3DLineType : int {
    KIV_3D_LINE_INFINITE = 0,      // through both points, unbounded
    KIV_3D_LINE_SEGMENT = 1,       // from the first point to the second
    KIV_3D_LINE_RAY = 2,           // from the first point through the second
    KIV_3D_LINE_RAY_REVERSED = 3,  // from the second point through the first
};

// Extent of a torus shape. Other values pass through unchanged.
enum Kiv3DTorusType : int {
    KIV_3D_TORUS_FULL = 0,    // the whole ring
    KIV_3D_TORUS_SECTOR = 1,  // the part from the start angle over the sweep
};

} // namespace KIVNS

using KIVNS::Kiv3DShapeType;
using KIVNS::Kiv3DLineType;
using KIVNS::Kiv3DTorusType;
using KIVNS::KIV_3D_SHAPE_NONE;
using KIVNS::KIV_3D_SHAPE_POINT;
using KIVNS::KIV_3D_SHAPE_LINE;
using KIVNS::KIV_3D_SHAPE_LINESEGMENT;
using KIVNS::KIV_3D_SHAPE_CIRCLE;
using KIVNS::KIV_3D_SHAPE_PLANE;
using KIVNS::KIV_3D_SHAPE_BOX;
using KIVNS::KIV_3D_SHAPE_SPHERE;
using KIVNS::KIV_3D_SHAPE_CYLINDER;
using KIVNS::KIV_3D_SHAPE_TRIANGLE;
using KIVNS::KIV_3D_SHAPE_POLYGON;
using KIVNS::KIV_3D_SHAPE_ELLIPSE;
using KIVNS::KIV_3D_SHAPE_ELLIPSOID;
using KIVNS::KIV_3D_SHAPE_RECT;
using KIVNS::KIV_3D_SHAPE_TORUS;
using KIVNS::KIV_3D_SHAPE_TUBE;
using KIVNS::KIV_3D_SHAPE_ARC;
using KIVNS::KIV_3D_SHAPE_ANYSHAPE;
using KIVNS::KIV_3D_LINE_INFINITE;
using KIVNS::KIV_3D_LINE_SEGMENT;
using KIVNS::KIV_3D_LINE_RAY;
using KIVNS::KIV_3D_LINE_RAY_REVERSED;
using KIVNS::KIV_3D_TORUS_FULL;
using KIVNS::KIV_3D_TORUS_SECTOR;
