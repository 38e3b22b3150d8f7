/*
 * Keeps an annulus sector and draws its band on one item and its spokes on a second. The centre
 * and radii live twice, in members and in m_params, while the start angle and sweep are in members
 * only. updateItem begins with applyParams, which loads the members from a filled m_params, so
 * code that changes the centre or a radius must record it through updateParams or lose it at the
 * next redraw. A handle drag therefore needs moveHandle, which records its result, and then
 * updateItem to show it.
 */
#include "ODAnnular.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "GraphicsAnnularItem.h"
#include "GraphicsHandleItem.h"

#include <QGraphicsPathItem>

#include <cmath>

namespace {

// 1e-6 in single precision, the tolerance of the handle drags.
constexpr double kEpsilon = double(1e-6f);
// The pi of the spoke directions (3.141592 in single precision).
constexpr double kSpokePi = double(3.141592f);
// Angle of each arrow barb off its spoke, in radians.
constexpr double kBarbAngle = 0.25;

} // namespace

ODAnnular::ODAnnular(AbstractCtrlscene* scene) : ODShape(scene, 10)
{
    init(false);
}

ODAnnular::ODAnnular(AbstractCtrlscene* scene, const QPointF& pressPoint) : ODShape(scene, 10), m_centre(pressPoint)
{
    init(true);
}

// A pressed annulus gets its handle rectangles at once, while the other kind takes the scene's
// pen; updateItem later replaces the item's pen in both cases.
void ODAnnular::init(bool fromPress)
{
    m_item = new GraphicsAnnularItem();
    m_toolTipItem = m_item;
    tagItem(m_item);
    m_scene->addItem(m_item);
    m_spokeItem = makeSideItem();
    if (fromPress)
        updateHandles();
    else
        m_item->setPen(QPen(m_scene->getPen()));
    setToBottom();
    setZValue(m_z);
}

ODAnnular::~ODAnnular()
{
    deleteItem(m_handleItem);
    m_item->remove();
    m_scene->removeItem(m_item);
    delete m_item;
    deleteItem(m_spokeItem);
}

QPointF ODAnnular::pointAt(double radius, double angle) const
{
    return pointOnCircle(m_centre.x(), m_centre.y(), float(radius), float(normalizeAngle(angle)));
}

// The sweep is negated, so the end edge lies at start minus sweep: the defaults 1 and -359 put it
// at 360 and the radius handles at 180.5. The edge handles sit halfway across the band. Keys 0 to
// 3 are handles 1 to 4 of moveHandle.
void ODAnnular::updateHandles()
{
    const double middle = (m_outer + m_inner) / 2;
    const double end = m_start - m_sweep;
    const double mid = m_start - m_sweep / 2;
    const QPointF points[4] = {pointAt(middle, m_start), pointAt(middle, end), pointAt(m_inner, mid),
                               pointAt(m_outer, mid)};
    m_handleRects.clear();
    for (int index = 0; index < 4; ++index)
        m_handleRects.insert(index, handleRect(points[index]));
}

void ODAnnular::updateItem()
{
    applyParams();
    const double cx = m_centre.x();
    const double cy = m_centre.y();
    const QRectF inner(cx - m_inner, cy - m_inner, 2 * m_inner, 2 * m_inner);
    const QRectF outer(cx - m_outer, cy - m_outer, 2 * m_outer, 2 * m_outer);
    // One closed outline: along the inner circle to the end edge, out, back along the outer circle
    // and in again. With start 0 and sweep -90 the inner arc runs from 0 to 90 and the outer one
    // from 90 to 0; the opposite directions keep the outline from crossing itself.
    QPainterPath band;
    band.arcMoveTo(inner, normalizeAngle(m_start));
    band.arcTo(inner, m_start, -m_sweep);
    band.lineTo(pointAt(m_outer, m_start - m_sweep));
    band.arcTo(outer, normalizeAngle(m_start - m_sweep), m_sweep);
    band.lineTo(pointAt(m_inner, m_start));

    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    m_spokeItem->setPen(m_pen);
    m_item->setPath(band);
    setSidePath(m_spokeItem, spokePath());
    // The tool tip stays centred on the band wherever it moved.
    m_item->updatePos();
}

QPainterPath ODAnnular::spokePath() const
{
    QPainterPath path;
    // Fewer than two spokes would also make the step below divide by zero.
    if (m_spokeCount < 2 || (m_spokeMode != 4 && m_spokeMode != 5))
        return path;
    // The step carries the sweep's sign, so the spokes of a clockwise
    // sector stay inside its band.
    const double step = -m_sweep / (m_spokeCount - 1);
    // Arrow heads grow with the annulus: each barb is a fifteenth of the outer radius long.
    const double head = m_outer / 15;
    const double cx = m_centre.x();
    const double cy = m_centre.y();
    for (int i = 0; i < m_spokeCount; ++i) {
        const double a = normalizeAngle(m_start + i * step) * kSpokePi / 180.0;
        // The y term is subtracted because scene y grows downward while angles run
        // counter-clockwise.
        const QPointF inner(cx + m_inner * std::cos(a), cy - m_inner * std::sin(a));
        const QPointF outer(cx + m_outer * std::cos(a), cy - m_outer * std::sin(a));
        path.moveTo(inner);
        path.lineTo(outer);
        // Mode 4 points outward at the outer end, mode 5 inward at the inner end.
        const bool outward = m_spokeMode == 4;
        const QPointF tip = outward ? outer : inner;
        const double sign = outward ? 1.0 : -1.0;
        const auto barb = [&](double turn) {
            // Adding pi turns back along the spoke towards the centre, which suits an outward tip;
            // for an inward tip the sign flips the barb to point away from the centre.
            const double b = kSpokePi + a + turn;
            return tip + QPointF(sign * head * std::cos(b), -sign * head * std::sin(b));
        };
        path.moveTo(barb(kBarbAngle));
        path.lineTo(tip);
        path.lineTo(barb(-kBarbAngle));
    }
    return path;
}

void ODAnnular::clearItem()
{
    m_item->setPath(QPainterPath());
    setSidePath(m_spokeItem, QPainterPath());
}

void ODAnnular::select(bool)
{
    applyHandleCursor();
    updateHandles();
    showHandles();
}

void ODAnnular::unselect()
{
    if (m_handleItem)
        m_handleItem->setHandleRects({});
}

int ODAnnular::hitTest(const QPointF& point, bool onHandles)
{
    // A drawn annulus is sized by its outer radius from the press on.
    if (m_firstHitPending) {
        // Answers 4 just once. The flag starts true with either constructor, so
        // setFirstHitPending(false) must come first where an annulus is to answer by position from
        // the start.
        m_firstHitPending = false;
        return 4;
    }
    if (onHandles)
        return m_handleItem ? m_handleItem->handleAt(point) : 0;
    return m_item->contains(point) ? 1 : 0;
}

bool ODAnnular::intersects(const QRectF& rect, bool)
{
    return itemIntersects(m_item, rect);
}

// Changes members only; the band and handles stay as drawn until updateItem and updateHandles run.
void ODAnnular::moveHandle(int handle, const QPointF& point)
{
    const double t = normalizeAngle(lineAngle(point, m_centre));
    const double d = double(pointDistance(point, m_centre));
    switch (handle) {
    case 1: {
        // The end edge stays; the start edge follows the pointer.
        const double end = normalizeAngle(m_start - m_sweep);
        m_start = t;
        m_sweep = m_start - end;
        if (m_sweep > 360)
            m_sweep = 360;
        // A positive sweep would run clockwise, so a full turn is taken off. With the end at 90, a
        // start dragged to 30 gives -60, and one dragged to 120 gives 30 and so -330.
        if (m_sweep > kEpsilon)
            m_sweep -= 360;
        break;
    }
    case 2: {
        // The extent runs counter-clockwise from the start edge to the
        // pointer; on the start direction it is a full ring.
        double x = t - m_start;
        if (x > 360)
            x = 360;
        // From start 30, a pointer at 120 gives -90; one at 10 gives x = -20 and so -340, the long
        // way round to the same direction.
        m_sweep = x > kEpsilon ? -x : -(360 + x);
        break;
    }
    case 3:
        // Dragged past the outer circle, the inner radius stops 15 short of it: with outer 100 and
        // the pointer at 120 it becomes 85. An outer radius of 15 or less leaves it unchanged.
        if (d - m_outer > kEpsilon) {
            if (m_outer - 15 > 0)
                m_inner = m_outer - 15;
        } else {
            m_inner = d;
        }
        break;
    case 4:
        // A pointer on or inside the inner circle gets an outer radius 30 beyond it. While drawing
        // from inner 5, a distance of 60 gives inner 30 and one of 85 gives inner 55, which then
        // stays.
        m_outer = d - m_inner < 1e-06 ? m_inner + 30 : d;
        // While drawn, the band keeps a width of 30 until the inner radius
        // has passed 50.
        if (m_drawing && m_inner <= 50 && m_outer > 30)
            m_inner = m_outer - 30;
        break;
    default:
        break;
    }
    // The limits above let NaN through, as every comparison with it is false, and it would spoil
    // all later angles.
    if (std::isnan(m_sweep))
        m_sweep = -350;
    // Records the new radii; otherwise the next applyParams would bring back the old ones.
    updateParams(handle);
}

void ODAnnular::moveBy(const QPointF& delta)
{
    m_centre += delta;
    // Part 1 records the centre's x and part 2 its y, so a move needs both.
    updateParams(1);
    updateParams(2);
}

void ODAnnular::updateParams(int part)
{
    // Without a full record any part number stores all four values, so the first call fills the
    // vector.
    if (m_params.size() != 4) {
        m_params = {m_centre.x(), m_centre.y(), m_inner, m_outer};
        return;
    }
    switch (part) {
    case 1:
        m_params[0] = m_centre.x();
        break;
    case 2:
        m_params[1] = m_centre.y();
        m_params[2] = m_inner;
        break;
    case 3:
        m_params[2] = m_inner;
        break;
    case 4:
        m_params[3] = m_outer;
        m_params[2] = m_inner;
        break;
    default:
        break;
    }
}

void ODAnnular::applyParams()
{
    // Without a full record the members keep their values, such as the default radii 5 and 10.
    if (m_params.size() != 4)
        return;
    m_centre = QPointF(m_params[0], m_params[1]);
    m_inner = m_params[2];
    m_outer = m_params[3];
}

void ODAnnular::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_spokeItem->setZValue(z);
    m_item->setZValue(z);
}

bool ODAnnular::isEmpty()
{
    // An annulus whose record was never filled counts as empty, even though its default radii are
    // not 0.
    return m_params.size() != 4 || (m_inner == 0.0 && m_outer == 0.0);
}

void ODAnnular::setParams(double cx, double cy, double innerRadius, double outerRadius, double startAngle,
                          double sweep)
{
    m_params = {cx, cy, innerRadius, outerRadius};
    m_start = startAngle;
    m_sweep = sweep < -360 ? -360 : sweep;
}

// Reads the centre and radii from the record, so values given to setParams come back even before
// updateItem. The extent has the opposite sign to setParams' sweep: a stored -90 comes out as 90
// and must be negated before it is passed back in. On failure the outputs stay untouched.
bool ODAnnular::getParams(double* cx, double* cy, double* innerRadius, double* outerRadius, double* startAngle,
                          double* extent)
{
    if (m_params.size() != 4 || !cx || !cy || !innerRadius || !outerRadius || !startAngle || !extent)
        return false;
    *cx = m_params[0];
    *cy = m_params[1];
    *innerRadius = m_params[2];
    *outerRadius = m_params[3];
    *startAngle = m_start;
    *extent = -m_sweep;
    return true;
}

bool ODAnnular::getSpokeParams(double* cx, double* cy, double* innerRadius, double* outerRadius,
                               double* startAngle, double* extent, int* mode, int* count)
{
    if (!mode || !count || !getParams(cx, cy, innerRadius, outerRadius, startAngle, extent))
        return false;
    *mode = m_spokeMode;
    *count = m_spokeCount;
    return true;
}

void ODAnnular::setSpokeCounts(int mode, int count)
{
    m_spokeMode = mode;
    m_spokeCount = count;
}

// Changes the kind alone; whether spokes are drawn depends on the mode and count from
// setSpokeCounts.
void ODAnnular::setSpoke(bool on)
{
    m_kind = on ? 28 : 10;
}
