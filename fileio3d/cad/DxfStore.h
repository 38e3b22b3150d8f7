#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kiv3dio {

// The kinds of DXF entity that the store keeps with their geometry; every
// other entity is kept as Other.
enum class DxfKind { Point, Line, Ray, XLine, Circle, Arc, Ellipse, Polyline, Spline, Face3D, Solid, Other };

struct DxfVertex {
    double x = 0.0, y = 0.0, z = 0.0, bulge = 0.0;
};

// One entity as the file holds it. Points by kind:
// POINT p[0]; LINE p[0] to p[1]; RAY and XLINE base p[0], direction p[1];
// CIRCLE and ARC centre p[0]; ELLIPSE centre p[0], major-axis end p[1]
// relative to the centre; 3DFACE and SOLID corners p[0] to p[3];
// LWPOLYLINE and POLYLINE keep their height in elevation. Angles of ARC in degrees, ELLIPSE parameters in
// radians.
struct DxfEntity {
    DxfKind kind = DxfKind::Other;
    double p[4][3] = {};
    double extrusion[3] = {0.0, 0.0, 1.0};
    double radius = 0.0;
    double angle1 = 0.0;
    double angle2 = 0.0;
    double ratio = 1.0;
    double thickness = 0.0;
    double elevation = 0.0;
    int flags = 0;
    int degree = 0;
    // Counts the SPLINE declares; its lists may hold fewer or more.
    long declaredKnots = 0;
    long declaredControls = 0;
    std::vector<DxfVertex> vertices;
    std::vector<double> knots;
    std::vector<std::array<double, 3>> controls;
    // One per control point (1 where the file gives none); they count only
    // for a rational SPLINE (flag 4).
    std::vector<double> weights;
};

// A deque, so that growing never moves the entities already read.
struct DxfBlock {
    std::string name;
    std::deque<DxfEntity> entities;
};

// What the ENTITIES section of a drawing holds, counted before it is read.
struct DxfCounts {
    // Entities, vertices and sequence ends left out.
    size_t entities = 0;
    // Of LWPOLYLINEs and POLYLINEs.
    size_t vertices = 0;
    size_t ellipses = 0;
    size_t splines = 0;
    // SPLINEs and their control points (group 10) in any section.
    size_t splinesAnywhere = 0;
    size_t splineControlsAnywhere = 0;
};

// Everything of a DXF drawing that the shape exchange reads or writes.
// Files are read through dxflib, entity by entity, without keeping them;
// the entities to write are kept in model space and written as text DXF of
// version AC1021.
class DxfStore {
public:
    DxfBlock modelSpace;

    // Called with each entity of model space, in file order, once it is
    // whole; the entity is reused for the next one after the call.
    using EntityVisitor = std::function<void(const DxfEntity&)>;

    // Reads a drawing and hands its model-space entities to the visitor:
    // entities of block definitions and of paper space (group 67, or owned
    // by a paper-space block record) are passed over, as are entities
    // without their position (group 10 and 20). Ok; BadContent for a
    // drawing cut short or with lines dxflib cannot take, or whose entities
    // of the kinds kept hold a real that is no number, DxfFailed for list
    // lengths past what the bytes hold. Refused bytes reach the visitor not
    // at all. counted, when given, receives what the ENTITIES section holds
    // before the first entity is visited.
    static long read(const char* data, size_t size, const EntityVisitor& visitor,
                     const std::function<void(const DxfCounts&)>& counted = {});

    // The whole drawing as a text DXF file: header, tables, block records and
    // model space.
    std::string writeText() const;
};

} // namespace kiv3dio
