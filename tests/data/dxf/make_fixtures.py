#!/usr/bin/python3
"""Writes the DXF fixtures of the interop tests with ezdxf, and expected.txt:
the shapes each fixture must load as, one line per shape in load order,
their geometry taken from ezdxf's own reading of the entities.

Run once with Debian's python3-ezdxf from this folder; the outputs are kept
in the repository:  /usr/bin/python3 make_fixtures.py

Lines of expected.txt, all points in world coordinates:
  <fixture> <entity> point x y z
  <fixture> <entity> line kind x1 y1 z1 x2 y2 z2
  <fixture> <entity> circle centre(3) normal(3) radius
  <fixture> <entity> arc centre(3) normal(3) radius start(3) end(3) middle(3)
        (start and end of the counter-clockwise sweep about the normal)
  <fixture> <entity> ellipse centre(3) normal(3) majorEnd(3) minorEnd(3)
  <fixture> <entity> box centre(3) normal(3) size(3)
  <fixture> <entity> polygon n x1 y1 z1 ... xn yn zn
"""
import math

import ezdxf
from ezdxf.math import OCS, BSpline, Vec3, bulge_to_arc

VERSIONS = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]
TILTED = (0.0, 0.6, 0.8)


def entities(msp, version):
    """Every kind read as a shape, with extrusions, elevations, thickness,
    bulges and flags; returns the entities in file order."""
    old = version == "R12"
    out = [
        msp.add_point((1.5, -2.25, 3)),
        msp.add_line((0, 0, 0), (4, 5, 6), dxfattribs={"thickness": 2}),
        msp.add_circle((1, 2, 3), 2.5),
        msp.add_circle((1, 2, 3), 1.25, dxfattribs={"extrusion": TILTED, "thickness": 0.5}),
        msp.add_arc((3, 3, 0), 2, 30, 150),
        msp.add_arc((1, 0, 2), 1.5, 300, 20, dxfattribs={"extrusion": (0, 0, -1)}),
        msp.add_arc((0.5, 1, 2), 1, 10, 100, dxfattribs={"extrusion": (1, 0, 0)}),
        msp.add_3dface([(0, 0, 0), (2, 0, 0), (2, 3, 1), (0, 3, 1)]),
        msp.add_solid([(0, 0, 0), (2, 0, 0), (0, 3, 0), (2, 3, 0)], dxfattribs={"thickness": 4}),
        msp.add_solid([(0, 0, 1), (2, 0, 1), (0, 1, 1), (2, 1, 1)],
                      dxfattribs={"thickness": 1, "extrusion": (0, 1, 0)}),
    ]
    # 2D POLYLINEs: closed with linetype generation (flags 129) at base
    # height 4; open with bulges, tilted; closed with a bulged closing edge.
    p = msp.add_polyline2d([(0, 0), (3, 0), (3, 2), (0, 2)], close=True,
                           dxfattribs={"elevation": (0, 0, 4)})
    p.dxf.flags |= 128
    out.append(p)
    out.append(msp.add_polyline2d([(0, 0, 0.5), (2, 0, 0), (2, 2, -1), (4, 2, 0)], format="xyb",
                                  dxfattribs={"elevation": (0, 0, 2), "extrusion": (0, 0, -1)}))
    out.append(msp.add_polyline2d([(0, 0, 0), (2, 0, 0), (2, 2, 0.4)], format="xyb", close=True))
    # A closed 3D POLYLINE (flags 9).
    out.append(msp.add_polyline3d([(0, 0, 1), (1, 0, 2), (1, 1, 3), (0, 1, 4)], close=True))
    if old:
        return out
    lw = msp.add_lwpolyline([(0, 0), (2, 0), (2, 1), (0, 1)], format="xy",
                            dxfattribs={"elevation": 1.5})
    lw.dxf.flags = 129
    out.append(lw)
    out.append(msp.add_lwpolyline([(0, 0, 0.25), (3, 0, 0), (3, 3, -0.5), (1, 4, 0)], format="xyb",
                                  dxfattribs={"elevation": 0.5, "extrusion": (0, -0.6, 0.8)}))
    out.append(msp.add_lwpolyline([(0, 0, 0), (2, 0, 0), (2, 2, 1)], format="xyb", close=True))
    out.append(msp.add_ellipse((1, 1, 1), major_axis=(2, 1, 0), ratio=0.5))
    out.append(msp.add_ellipse((-1, 2, 0), major_axis=(2, 0, 0), ratio=0.75,
                               dxfattribs={"extrusion": TILTED}))
    out.append(msp.add_ellipse((0, 0, 0), major_axis=(2, 0, 0), ratio=0.5, start_param=0, end_param=math.pi))
    # Shorter than three sixtieths of a turn, across parameter 0.
    out.append(msp.add_ellipse((0.5, -1, 0.25), major_axis=(1, 1, 0), ratio=0.6, start_param=6.2, end_param=0.2))
    controls = [(0, 0, 0), (1, 2, 0), (3, 3, 1), (4, 1, 2), (6, 0, 1), (7, 2, 0)]
    # Cubic clamped, quadratic clamped, cubic unclamped (uniform knots).
    for degree, knots in ((3, [0, 0, 0, 0, 1, 2, 3, 3, 3, 3]), (3, [0, 0, 0, 0, 0.5, 1.7, 2.4, 2.4, 2.4, 2.4]),
                          (2, [0, 0, 0, 1, 2, 3, 4, 4, 4]), (3, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9])):
        s = msp.add_spline(degree=degree)
        s.control_points = controls
        s.knots = knots
        out.append(s)
    # Rational: a quarter of a circle, and a cubic with uneven weights.
    out.append(msp.add_rational_spline([(1, 0, 0), (1, 1, 0), (0, 1, 0)], [1, math.sqrt(0.5), 1], degree=2,
                                       knots=[0, 0, 0, 1, 1, 1]))
    out.append(msp.add_rational_spline(controls, [1, 0.5, 3, 1, 2, 0.25], degree=3,
                                       knots=[0, 0, 0, 0, 1, 2, 3, 3, 3, 3]))
    ray = msp.add_ray((1, 1, 1), (0, 1, 0))
    xline = msp.add_xline((2, 0, 0), (0, 0, 1))
    out += [ray, xline]
    return out


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def arc_line(ocs, centre, z, r, start, end, normal):
    """An arc of the object plane at height z, angles in radians."""
    sweep = (end - start) % (2 * math.pi)
    point = lambda a: ocs.to_wcs(Vec3(centre.x + r * math.cos(a), centre.y + r * math.sin(a), z))
    return "arc " + fmt([*ocs.to_wcs(Vec3(centre.x, centre.y, z)), *normal, r, *point(start),
                         *point(start + sweep), *point(start + sweep / 2)])


def polyline_shapes(points, z, flags, extrusion, world):
    """(x, y, z or None, bulge) per vertex."""
    ocs = OCS(extrusion)
    normal = Vec3(extrusion).normalize()
    wcs = [Vec3(x, y, pz) if world else ocs.to_wcs(Vec3(x, y, z)) for x, y, pz, _ in points]
    closed = flags & 1
    bulges = [b for *_, b in points]
    if closed and all(b == 0 for b in bulges):
        return ["polygon %d %s" % (len(wcs), fmt([c for p in wcs for c in p]))]
    out = []

    def segment(i, j, exact):
        b = bulges[i]
        if (b == 0) if exact else abs(b) < 1e-5:
            out.append("line 1 " + fmt([*wcs[i], *wcs[j]]))
            return
        centre, start, end, r = bulge_to_arc(points[i][:2], points[j][:2], b)
        out.append(arc_line(ocs, centre, z, r, start, end, normal))

    for i in range(len(points) - 1):
        segment(i, i + 1, False)
    if closed and points:
        segment(len(points) - 1, 0, True)
    return out


def control_extent(controls):
    """The diagonal of the box around the control points."""
    d = [max(c[k] for c in controls) - min(c[k] for c in controls) for k in range(3)]
    return math.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])


def span_steps(s, p, t, controls, weights, tolerance, limit):
    """The equal steps our reader takes over the knot span [t(s), t(s+1)],
    by the same bound on the curve's bend, operation for operation."""
    if p < 2:
        return 1.0
    first = s - p
    r = [0.0, 0.0, 0.0]
    for i in range(p + 1):
        for k in range(3):
            r[k] += controls[first + i][k]
    r = [v / (p + 1) for v in r]
    h = []
    far, least = 0.0, math.inf
    for i in range(p + 1):
        w = weights[first + i] if weights else 1.0
        c = controls[first + i]
        d = [c[0] - r[0], c[1] - r[1], c[2] - r[2]]
        far = max(far, math.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]))
        least = min(least, w)
        h.append([w * d[0], w * d[1], w * d[2], w])
    length = t[s + 1] - t[s]

    def differences(count, degree, start):
        for i in range(count):
            f = degree * (length / (t[first + i + p + 1] - t[first + i + start]))
            h[i] = [f * (h[i + 1][k] - h[i][k]) for k in range(4)]

    differences(p, p, 1)
    differences(p - 1, p - 1, 2)
    bend_a = bend_w = 0.0
    for i in range(p - 1):
        bend_a = max(bend_a, math.sqrt(h[i][0] * h[i][0] + h[i][1] * h[i][1] + h[i][2] * h[i][2]))
        bend_w = max(bend_w, abs(h[i][3]))
    bend = (bend_a + far * bend_w) / least
    if bend == 0.0:
        return 1.0
    n = math.ceil(math.sqrt(bend / (8.0 * tolerance)))
    return max(float(n), 1.0) if n <= limit else limit


def spline_params(p, t, controls, weights, tolerance, max_steps):
    """The parameters our reader samples a spline at."""
    m = len(controls)
    limit = float(max_steps)
    spans = [(s, span_steps(s, p, t, controls, weights, tolerance, limit)) for s in range(p, m) if t[s] < t[s + 1]]
    asked = 0.0
    for _, n in spans:
        asked += n
    steps = int(asked) if asked <= limit else max_steps
    out = []
    j, before = 0, 0.0
    for k in range(steps):
        x = float(k) * asked / float(steps)
        while j + 1 < len(spans) and x >= before + spans[j][1]:
            before += spans[j][1]
            j += 1
        s, n = spans[j]
        out.append(t[s] + (x - before) / n * (t[s + 1] - t[s]))
    out.append(t[m])
    return out


def samples_to_lines(samples):
    return ["line 1 " + fmt([*a, *b]) for a, b in zip(samples, samples[1:])]


def expected(e):
    t = e.dxftype()
    extrusion = Vec3(e.dxf.get("extrusion", (0, 0, 1)) if e.dxf.is_supported("extrusion") else (0, 0, 1))
    normal = extrusion.normalize()
    ocs = OCS(extrusion)
    if t == "POINT":
        return ["point " + fmt(e.dxf.location)]
    if t == "LINE":
        return ["line 1 " + fmt([*e.dxf.start, *e.dxf.end])]
    if t in ("RAY", "XLINE"):
        start = Vec3(e.dxf.start)
        return ["line %d " % (2 if t == "RAY" else 0) + fmt([*start, *(start + e.dxf.unit_vector)])]
    if t == "CIRCLE":
        return ["circle " + fmt([*ocs.to_wcs(e.dxf.center), *normal, e.dxf.radius])]
    if t == "ARC":
        c = e.dxf.center
        return [arc_line(ocs, c, c.z, e.dxf.radius, math.radians(e.dxf.start_angle),
                         math.radians(e.dxf.end_angle), normal)]
    if t in ("3DFACE", "SOLID"):
        p = [Vec3(e.dxf.get("vtx%d" % i)) for i in range(4)]
        if t == "SOLID":
            p = [ocs.to_wcs(v) for v in p]
        thickness = e.dxf.get("thickness", 0) if t == "SOLID" else 0
        side = p[3] if t == "SOLID" else p[2]
        size = ((p[0] - p[1]).magnitude, (side - p[1]).magnitude, thickness)
        centre = (p[0] + p[1] + p[2] + p[3]) / 4 + normal * (thickness / 2)
        return ["box " + fmt([*centre, *normal, *size])]
    if t == "LWPOLYLINE":
        pts = [(x, y, None, b) for x, y, b in e.get_points("xyb")]
        return polyline_shapes(pts, e.dxf.elevation, e.dxf.flags, extrusion, False)
    if t == "POLYLINE":
        world = e.is_3d_polyline
        pts = [(v.dxf.location.x, v.dxf.location.y, v.dxf.location.z, v.dxf.bulge) for v in e.vertices]
        return polyline_shapes(pts, e.dxf.elevation.z, e.dxf.flags, extrusion, world)
    if t == "ELLIPSE":
        c = Vec3(e.dxf.center)
        s, f = e.dxf.start_param, e.dxf.end_param
        if abs(f - s) >= 2 * math.pi - 1e-6:
            return ["ellipse " + fmt([*c, *normal, *(c + e.dxf.major_axis), *(c + e.minor_axis)])]
        if f < s:
            f = s + (f - s + 2 * math.pi)
        span = f - s
        n = span * 60.0 / (2 * math.pi)
        n = math.ceil(n) if n < 3 else int(n + 1e-9)
        step = span / n
        return samples_to_lines(list(e.vertices([s + i * step for i in range(n)] + [f])))
    if t == "SPLINE":
        knots = list(e.knots)
        degree = e.dxf.degree
        controls = [tuple(p) for p in e.control_points]
        weights = list(e.weights) or None
        curve = BSpline(controls, order=degree + 1, knots=knots, weights=weights)
        params = spline_params(degree, knots, controls, weights, 1e-3 * control_extent(controls), 4096)
        return samples_to_lines(list(curve.points(params)))
    return []


def paper_space(doc, version):
    """Entities of paper space, which no shape comes from: in ENTITIES with
    group 67, and from R2000 on also in the block of a second layout."""
    sheet = doc.layout("Layout1")
    sheet.add_line((0, 0), (297, 210))
    sheet.add_circle((10, 10), 5)
    if version != "R12":
        doc.layouts.new("Sheet2").add_lwpolyline([(0, 0), (100, 0), (100, 50)], close=True)


def write(doc, name, shapes, lines):
    doc.saveas(name)
    for number, entity in enumerate(shapes):
        for shape in expected(entity):
            lines.append("%s %d %s" % (name, number, shape))


def drawing(lines):
    """A drawing as CAD programs save them: header values, layers, line
    types, text styles, a block placed by INSERT, text, a hatch, a
    dimension, a paper-space layout with its VIEWPORT, and the OBJECTS
    section with MATERIAL, VISUALSTYLE and layout objects."""
    doc = ezdxf.new("R2018", setup=True, units=4)
    doc.header["$EXTMIN"] = (-10, -10, 0)
    doc.header["$EXTMAX"] = (10, 10, 10)
    doc.layers.add("CONTOUR", color=1, linetype="DASHED")
    doc.layers.add("NOTES", color=3)
    doc.materials.new("STEEL")
    block = doc.blocks.new("BOLT")
    block.add_circle((0, 0), 0.5)
    block.add_line((-1, 0), (1, 0))
    msp = doc.modelspace()
    shapes = [
        msp.add_line((0, 0, 0), (5, 0, 0), dxfattribs={"layer": "CONTOUR"}),
        msp.add_lwpolyline([(0, 0), (5, 0), (5, 3), (0, 3)], format="xy", close=True,
                           dxfattribs={"layer": "CONTOUR"}),
        msp.add_arc((2.5, 3, 0), 2.5, 0, 180, dxfattribs={"layer": "CONTOUR"}),
    ]
    msp.add_blockref("BOLT", (1, 1))
    msp.add_text("Part 7", dxfattribs={"layer": "NOTES", "height": 0.35}).set_placement((0, -1))
    msp.add_mtext("Steel, ground", dxfattribs={"layer": "NOTES"})
    hatch = msp.add_hatch(color=2)
    hatch.paths.add_polyline_path([(0, 0), (1, 0), (1, 1)], is_closed=True)
    dim = msp.add_linear_dim(base=(0, -2), p1=(0, 0), p2=(5, 0))
    dim.render()
    shapes.append(msp.add_circle((4, 1, 0), 0.75, dxfattribs={"layer": "CONTOUR"}))
    layout = doc.layouts.new("Sheet")
    layout.page_setup(size=(297, 210), margins=(10, 10, 10, 10), units="mm")
    layout.add_viewport(center=(140, 100), size=(200, 150), view_center_point=(2.5, 1.5), view_height=8)
    layout.add_text("Title", dxfattribs={"height": 5})
    write(doc, "drawing-R2018.dxf", shapes, lines)


def main():
    lines = []
    for version in VERSIONS:
        doc = ezdxf.new(version)
        shapes = entities(doc.modelspace(), version)
        paper_space(doc, version)
        write(doc, "entities-%s.dxf" % version, shapes, lines)
    drawing(lines)
    with open("expected.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
