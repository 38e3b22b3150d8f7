/*
 * Draws many equal rings, each with a small cross at its centre, as one graphics item holding a
 * path per ring. setParams stores the centres, radii and count, and updateItem builds the paths
 * from them. The mouse and handle methods do nothing, so the geometry changes through setParams
 * alone.
 */
#include "ODMatrixCircle.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "GraphicsHandleItem.h"
#include "GraphicsPathsItem.h"

#include <QPainterPath>

#include <algorithm>

namespace {

// Arm length of the centre cross, scene units.
constexpr double kCrossArm = 5.0;

QRectF squareAbout(const QPointF& c, double r)
{
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
}

} // namespace

ODMatrixCircle::ODMatrixCircle(AbstractCtrlscene* scene) : ODShape(scene, 25)
{
    // The handle item never gets a handle; it is there like every kind's.
    m_item = new GraphicsPathsItem();
    tagItem(m_item);
    m_scene->addItem(m_item);
    setToBottom();
    setZValue(m_z);
}

ODMatrixCircle::~ODMatrixCircle()
{
    deleteItem(m_handleItem);
    m_scene->removeItem(m_item);
    delete m_item;
}

void ODMatrixCircle::updateHandles() {}

void ODMatrixCircle::updateItem()
{
    const int total = m_centres.size();
    // A count of -1 means all centres; other counts are held to what exists, so with 10 centres 25
    // draws 10 and -5 draws none.
    const int n = m_count == -1 ? total : std::clamp(m_count, 0, total);
    QList<QPainterPath> paths;
    paths.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QPointF c = m_centres[i];
        const QRectF s1 = squareAbout(c, m_firstRadius);
        const QRectF s2 = squareAbout(c, m_secondRadius);
        const QPointF a = pointOnCircle(c.x(), c.y(), float(m_firstRadius), 0.0f);
        const QPointF b = pointOnCircle(c.x(), c.y(), float(m_secondRadius), 360.0f);
        // Out along the first circle and back along the second: filled, the
        // band between them (the whole disc when the second radius is 0).
        QPainterPath path;
        // Starts the path on the first circle at angle 0. For radii 20 and 10 about (100, 100) the
        // outer arc begins and ends at (120, 100), and the seam then runs in to (110, 100) and
        // later back out.
        path.arcMoveTo(s1, 0);
        path.arcTo(s1, 0, 360);
        path.lineTo(b);
        path.arcTo(s2, 0, -360);
        path.lineTo(a);
        // Each moveTo opens a new subpath, so the cross is not joined to the ring; its straight
        // strokes enclose no area and show by the pen only.
        path.moveTo(c.x() - kCrossArm, c.y());
        path.lineTo(c.x() + kCrossArm, c.y());
        path.moveTo(c.x(), c.y() - kCrossArm);
        path.lineTo(c.x(), c.y() + kCrossArm);
        paths.append(path);
    }
    m_pen.setColor(m_penColor);
    m_pen.setWidth(static_cast<int>(m_penWidth));
    m_item->setPen(m_pen);
    m_item->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
    m_item->setPaths(std::move(paths));
}

void ODMatrixCircle::clearItem()
{
    m_item->setPaths({});
}

void ODMatrixCircle::select(bool) {}

// Always a miss, so the rings cannot be picked through this test.
int ODMatrixCircle::hitTest(const QPointF&, bool) { return 0; }
void ODMatrixCircle::moveHandle(int, const QPointF&) {}
void ODMatrixCircle::moveBy(const QPointF&) {}
void ODMatrixCircle::updateParams(int) {}
void ODMatrixCircle::applyParams() {}

void ODMatrixCircle::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}

void ODMatrixCircle::setParams(const QVector<double>& xy, double firstRadius, double secondRadius, int count)
{
    m_centres = pointsFromPairs(xy);
    m_firstRadius = firstRadius;
    m_secondRadius = secondRadius;
    m_count = count;
}

bool ODMatrixCircle::getParams(KivPointArray* out, double* firstRadius, double* secondRadius, int* count)
{
    // Cleared before the checks, so a failed call leaves a given array empty while the radii and
    // count stay untouched.
    if (out)
        out->Clear();
    if (m_centres.isEmpty() || !out || !firstRadius || !secondRadius || !count)
        return false;
    // Hands back all the centres and the count as it was set, not the number drawn.
    for (const QPointF& c : qAsConst(m_centres))
        out->Append(KivPoint(c.x(), c.y()));
    *firstRadius = m_firstRadius;
    *secondRadius = m_secondRadius;
    *count = m_count;
    return true;
}
