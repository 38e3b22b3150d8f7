/*
 * Paints a line chart in layers and keeps its cached geometry in step with zoom, pan and resize.
 * m_layout turns curve values into chart positions, m_lineShapeManage keeps the curves, and
 * m_scales holds tick and grid geometry; paintEvent draws what the last updates left there. The
 * plot rectangle stays in viewport pixels while curves and shapes zoom and scroll inside it.
 * Shapes live in two places: layer 0 is a set of records painted here beneath the scene, layer 1
 * holds the interactive items of LineChartScene. A change of the view transform must be followed
 * by fresh scales and curve paths.
 */
#include "LineChartView.h"

#include "ChartShapeRecords.h"
#include "CurveGeometry.h"
#include "LineChartScene.h"
#include "LineShapeManage.h"
#include "ShaperLayer.h"

#include "ImageWndShape.h"

#include <QMatrix>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <climits>
#include <cmath>

namespace {

bool isAxis(Axis axis)
{
    return axis == XAxis || axis == YAxis;
}

// Gives the field of an axis the value; other axes are ignored.
template <typename T, typename V>
void assignForAxis(Axis axis, const V& value, T& x, T& y)
{
    if (axis == XAxis)
        x = value;
    else if (axis == YAxis)
        y = value;
}

// Stores a count or margin of an axis; negative values and other axes are
// refused. True when the field changed.
template <typename T>
bool storeAxisValue(Axis axis, int value, T& x, T& y)
{
    if (value < 0 || !isAxis(axis))
        return false;
    T& field = axis == XAxis ? x : y;
    // An unchanged value also returns false, which lets callers skip a rebuild that would give the
    // same result.
    if (field == value)
        return false;
    field = value;
    return true;
}

// Cuts fractions off toward zero, because mapToScene takes whole pixels: (10.9, -0.5) becomes (10,
// 0).
QPoint wholePoint(const QPointF& p)
{
    return QPoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

// Takes the points two by two, each pair being a line of its own. Five points give two lines and
// the fifth is left out; fewer than two draw nothing.
void drawLinePairs(QPainter& painter, const QVector<QPointF>& points)
{
    if (points.size() >= 2)
        painter.drawLines(points.constData(), points.size() / 2);
}

} // namespace

LineChartView::LineChartView(QWidget* parent) : QGraphicsView(parent)
{
    setAcceptDrops(false);
    // Moves must arrive with no button held as well: mouseMoveEvent reports the position and feeds
    // the mouse highlight.
    setMouseTracking(true);
    // The right button pans and picks shapes, so it must not open a context menu here or on the
    // scroll bars.
    setContextMenuPolicy(Qt::NoContextMenu);
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);

    m_chartScene = new LineChartScene(this);
    m_chartScene->setLineChartView(this);
    setScene(m_chartScene);
    m_chartScene->setBackgroundBrush(QColor(153, 153, 153, 255));
    m_chartScene->setSceneRect(rect());
    // Runs after setScene and setSceneRect, so the holders are made for a scene that already has
    // its view and its area.
    m_chartScene->initShapeHolders();

    // The bars stay usable through their values: panning and zoom scroll them.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // QGraphicsView paints items through the virtual drawItems only with this flag; without it the
    // clipping done there would be bypassed.
    setOptimizationFlag(QGraphicsView::IndirectPainting, true);
    m_lineShapeManage = std::make_unique<LineShapeManage>();
}

LineChartView::~LineChartView()
{
    // The scene keeps a plain pointer to this view. Deleting it here, and not in the QObject child
    // cleanup, means it goes while the view and its members still exist.
    setScene(nullptr);
    m_chartScene->setParent(nullptr);
    delete m_chartScene;
}

// Goes from a curve value to its chart position, as the parameters show, whatever the name
// suggests. mapFromValue is the way back.
void LineChartView::mapToValue(const QPointF& value, QPointF& position) const
{
    position = m_layout.mapToValue(value);
}

void LineChartView::mapFromValue(const QPointF& position, QPointF& value) const
{
    value = m_layout.mapFromValue(position);
}

// Gives the part of the chart now visible through the plot rectangle, so the result changes with
// zoom and scroll. The bottom is the last pixel row inside: top 10 and height 200 give 209. The
// right edge has no such step back: left 20 and width 300 give 320.
QRectF LineChartView::plotSceneRect() const
{
    const QRectF& r = m_layout.plotRect;
    const QPointF topLeft = mapToScene(static_cast<int>(r.left()), static_cast<int>(r.top()));
    const QPointF bottomRight =
        mapToScene(static_cast<int>(r.left() + r.width()), static_cast<int>(r.top() + r.height() - 1));
    return QRectF(topLeft, bottomRight);
}

QTransform LineChartView::sceneToViewport() const
{
    return viewportTransform();
}

// Fits the plot rectangle to the scene's area as seen in the viewport. That area grows with the
// zoom, so resetZoom has to come first, as in setViewSpace and resizeEvent; at zoom 1 scene
// positions and viewport pixels agree. With m_autoResizeAxis off the rectangle and all that hangs
// on it stay as they are.
void LineChartView::updatePlotRect()
{
    const QRectF area = mapFromScene(sceneRect()).boundingRect();
    if (!m_autoResizeAxis)
        return;
    m_layout.plotRect = ChartLayout::plotRectFor(area, m_viewSpaceX, m_viewSpaceY);
    updateChart();
    updateShapeRecords();
    m_chartScene->updateShapesView(1);
    m_chartScene->updateView();
}

void LineChartView::updateChart()
{
    if (!m_lineShapeManage->isEmpty()) {
        // The order matters: the extents of the lines set the value range, the value scales are
        // worked out from it, and the curve paths are then built with those scales. The ticks
        // follow at the end for the same reason.
        m_lineShapeManage->updateExtents(m_layout);
        m_layout.updateValueScales();
        updateCurvePaths();
    }
    if (m_lineShapeManage->mainValues())
        updateMouseHighLight();
    updateScales();
}

void LineChartView::updateShapeRecords()
{
    if (!m_lineShapeManage->isEmpty())
        m_chartScene->shapeRecords()->updateViewRecords();
}

void LineChartView::updateScales()
{
    if (m_lineShapeManage->isEmpty())
        return;
    m_scales.rebuild(m_layout, m_scaleSettings, sceneToViewport());
}

void LineChartView::updateCurvePaths()
{
    // The pair -1, -1 stands for highlighting every point, the only case in which
    // drawHighLightPoints needs the position of each one.
    const bool everyPoint = m_highLightFirst == -1 && m_highLightLast == -1;
    // With m_curveTransform off the painter gets no view transform, so zoom and scroll have to be
    // worked into the paths themselves; hence the negated flag.
    m_lineShapeManage->updateCurvePaths(m_layout, sceneToViewport(), !m_curveTransform, everyPoint);
}

// Finds the point of the main line whose index nearestIndex gives for the mouse's x value and
// stores where to draw it. The mouse position is a scene position, so it is turned back into a
// value first. Without a main line the stored point is left alone.
void LineChartView::updateMouseHighLight()
{
    const QVector<QPointF>* values = m_lineShapeManage->mainValues();
    if (!values)
        return;
    const double gap = ChartLayout::gapValue;
    const int index = CurveGeometry::nearestIndex(*values, m_layout.mapFromValue(m_mouseScenePos).x());
    if (index < 0) {
        // The gap value marks that there is no point to show; drawMousePoint tests for it and
        // draws nothing.
        m_mousePoint = QPointF(gap, gap);
        return;
    }
    m_mousePoint = m_layout.mapToValue((*values)[index]);
    // Matches setCurveClipAndTransform: if the painter will not apply the view transform, the
    // point must already be in viewport pixels.
    if (!m_curveTransform)
        m_mousePoint = sceneToViewport().map(m_mousePoint).toPoint();
}

void LineChartView::resetZoom()
{
    // The matrix and the scene's stored scale are reset together, since wheelEvent works out the
    // next zoom step from the stored one.
    setMatrix(QMatrix().scale(1.0, 1.0).rotate(0), false);
    m_chartScene->setScale(1.0f);
}

// Sets an absolute zoom, not a factor on the current one, around a viewport point. The chart
// position below that point is read before the matrix changes, as mapToScene would otherwise
// answer for the new zoom.
void LineChartView::zoomAt(const QPointF& viewPos, float scale)
{
    const int w = viewport()->width(), h = viewport()->height();
    const double fx = w > 0 ? viewPos.x() / w : 0.0;
    const double fy = h > 0 ? viewPos.y() / h : 0.0;
    // The chart position under the mouse stays under it.
    const QPointF q = mapToScene(wholePoint(viewPos));
    m_chartScene->setScale(scale);
    setMatrix(QMatrix().scale(scale, scale).rotate(0), false);
    // In a viewport 400 wide with the mouse at x 100, fx is 0.25. Zooming an unscrolled chart from
    // 1 to 2 moves chart x 100 to 200, so the bar is set to 200 - 400 * 0.25 = 100 and the
    // position is back at pixel 100. The bars clamp to their range, which depends on the new
    // matrix, so setMatrix must come first.
    const QPointF m = matrix().map(q);
    horizontalScrollBar()->setValue(static_cast<int>(m.x() - w * fx));
    verticalScrollBar()->setValue(static_cast<int>(m.y() - h * fy));
    // Scales, highlight and curve paths all read the view transform, so they wait until both bars
    // have their final values.
    updateScales();
    updateMouseHighLight();
    updateCurvePaths();
    m_chartScene->updateShapesView(0);
    m_chartScene->updateShapeHandles(0);
}

void LineChartView::setAxisSpace(Axis axis, int space)
{
    if (storeAxisValue(axis, space, m_layout.axisSpaceX, m_layout.axisSpaceY))
        updateChart();
}

void LineChartView::setViewSpace(Axis axis, int space)
{
    if (!storeAxisValue(axis, space, m_viewSpaceX, m_viewSpaceY))
        return;
    resetZoom();
    updatePlotRect();
    // updatePlotRect returns early when m_autoResizeAxis is off, yet resetZoom has changed the
    // transform, so the chart is updated here in either case.
    updateChart();
}

void LineChartView::setBackgroundColor(int r, int g, int b, int a)
{
    m_backgroundColor = QColor(r, g, b, a);
}

qint64 LineChartView::addLine(const QVector<QPointF>& points)
{
    const qint64 id = m_lineShapeManage->addLine(points);
    updateChart();
    m_chartScene->updateView();
    return id;
}

void LineChartView::removeLine(qint64 id)
{
    m_lineShapeManage->removeLine(id);
    updateChart();
    m_chartScene->updateView();
}

void LineChartView::clearLines()
{
    m_lineShapeManage->clearLines();
    updateChart();
    m_chartScene->updateView();
}

void LineChartView::setLineValue(qint64 id, const QVector<QPointF>& points)
{
    m_lineShapeManage->setLineValue(id, points);
    updateChart();
    m_chartScene->updateView();
}

void LineChartView::getLineValue(qint64 id, QVector<QPointF>* out)
{
    m_lineShapeManage->getLineValue(id, out);
}

void LineChartView::changeMainLine(qint64 id)
{
    m_lineShapeManage->changeMainLine(id);
    // The layout is brought up to date before the shape records, which are then refreshed against
    // the new main line's chart.
    updateChart();
    updateShapeRecords();
    m_chartScene->updateShapesView(1);
    m_chartScene->updateView();
}

bool LineChartView::getMainLineId(qint64* id)
{
    return m_lineShapeManage->getMainLineId(id);
}

void LineChartView::setCurveColor(qint64 id, int r, int g, int b, int a)
{
    m_lineShapeManage->setCurveColor(id, QColor(r, g, b, a));
}

void LineChartView::setCurveLineWidth(qint64 id, int width)
{
    m_lineShapeManage->setCurveLineWidth(id, width);
}

// Layer 0 stores the shape as a painted record and takes all seven listed types; layer 1 makes an
// interactive shape and takes only points, Rect1 and lines. Other layers and types, and the last
// four types on layer 1, give -1.
qint64 LineChartView::displayShape(const ImageWndShape& shape, int layer)
{
    if (layer != 0 && layer != 1)
        return -1;
    qint64 id = -1;
    switch (shape.shapeType()) {
    case ImageWndShape::Point:
    case ImageWndShape::Rect1:
    case ImageWndShape::Line:
        id = layer == 0 ? m_chartScene->shapeRecords()->addShape(shape)
                        : m_chartScene->shaperLayer()->displayShape(&shape);
        break;
    case ImageWndShape::Circle:
    case ImageWndShape::Rect2:
    case ImageWndShape::Text:
    case ImageWndShape::Arrow:
        if (layer == 0)
            id = m_chartScene->shapeRecords()->addShape(shape);
        break;
    default:
        break;
    }
    m_chartScene->updateView();
    return id;
}

long LineChartView::getShape(qint64 id, ImageWndShape* out)
{
    return m_chartScene->shaperLayer()->getShape(id, out);
}

void LineChartView::removeShape(qint64 id)
{
    ShaperLayer* layer = m_chartScene->shaperLayer();
    // The layer's functions take an int, so an id outside that range is kept from them: narrowed,
    // it could match a different shape. The records take the full 64-bit id and are tried in both
    // cases.
    if (id >= INT_MIN && id <= INT_MAX) {
        layer->unselectShapeById(static_cast<int>(id));
        layer->removeShapeById(static_cast<int>(id));
    }
    m_chartScene->shapeRecords()->removeShape(id);
    m_chartScene->updateView();
}

void LineChartView::clearShape(int layer)
{
    if (layer == 0)
        m_chartScene->shapeRecords()->clear();
    if (layer == 1) {
        m_chartScene->shaperLayer()->clearSelection();
        m_chartScene->shaperLayer()->clearShapes();
    }
    if (layer == 0 || layer == 1)
        m_chartScene->updateView();
}

void LineChartView::setShapeSelectAble(qint64 id, bool on)
{
    m_chartScene->shaperLayer()->setShapeSelectable(id, on);
}

long LineChartView::enableShapeMove(qint64 id, bool on)
{
    return m_chartScene->shaperLayer()->setShapeMovable(id, on);
}

long LineChartView::enableShapeResize(qint64 id, bool on)
{
    return m_chartScene->shaperLayer()->setShapeResizable(id, on);
}

void LineChartView::setShapeColor(qint64 id, const QColor& color, unsigned long width)
{
    // Capped before the cast, because a width above INT_MAX could otherwise come out negative.
    const int w = static_cast<int>(std::min<unsigned long>(width, INT_MAX));
    m_chartScene->shaperLayer()->setShapeColor(id, color, w);
    m_chartScene->shapeRecords()->setShapeColor(id, color, w);
}

// Handles edges 0 and 2, the top and bottom, using the plot rectangle as it is at the time of the
// call. With top 10 and height 200 they get 10 and 209. The values are written when fix is false
// too.
void LineChartView::setRectShapeFix(qint64 id, bool fix)
{
    ShaperLayer* layer = m_chartScene->shaperLayer();
    const QRectF& r = m_layout.plotRect;
    layer->setRectEdgeFixed(id, 0, fix);
    layer->setRectEdgeFixed(id, 2, fix);
    layer->setRectEdgeValue(id, 0, r.top());
    layer->setRectEdgeValue(id, 2, r.top() + r.height() - 1);
    layer->updateShapeForView(id, 0);
}

// The counterpart of setRectShapeFix for the left and right ends, edges 1 and 3: left 20 and width
// 300 give 20 and 320.
void LineChartView::setLineShapeFix(qint64 id, bool fix)
{
    ShaperLayer* layer = m_chartScene->shaperLayer();
    const QRectF& r = m_layout.plotRect;
    layer->setLineEdgeFixed(id, 1, fix);
    layer->setLineEdgeFixed(id, 3, fix);
    layer->setLineEdgeValue(id, 1, r.left());
    layer->setLineEdgeValue(id, 3, r.left() + r.width());
    layer->updateShapeForView(id, 0);
}

void LineChartView::setLineShapeOrientation(qint64 id, Orientation orientation)
{
    m_chartScene->shaperLayer()->setLineOrientation(id, orientation);
    m_chartScene->shaperLayer()->updateShapeForView(id, 0);
}

void LineChartView::setLineShapeAutoTip(qint64 id, bool on)
{
    m_chartScene->shaperLayer()->setLineAutoTip(id, on);
}

void LineChartView::showShapeToolTip(qint64 id, bool on)
{
    m_chartScene->shaperLayer()->showShapeToolTip(id, on);
    m_chartScene->updateView();
}

void LineChartView::setShapeToolTip(qint64 id, const QString& text)
{
    m_chartScene->shaperLayer()->setShapeToolTip(id, text);
}

void LineChartView::setShapeToolTipDirect(qint64 id, Edge edge)
{
    m_chartScene->shaperLayer()->setShapeToolTipDirect(id, edge);
}

void LineChartView::setPen(const QColor& color)
{
    m_chartScene->setPen(color);
}

QColor LineChartView::getPen()
{
    return m_chartScene->getPen();
}

void LineChartView::setBrush(const QColor& color)
{
    m_chartScene->setBrush(color);
}

QColor LineChartView::getBrush()
{
    return m_chartScene->getBrush();
}

void LineChartView::setLineWidth(float width)
{
    m_chartScene->setLineWidth(width);
}

float LineChartView::getLineWidth()
{
    return m_chartScene->getLineWidth();
}

void LineChartView::setArrowSize(int size)
{
    m_chartScene->setArrowSize(size);
}

int LineChartView::getArrowSize()
{
    return m_chartScene->getArrowSize();
}

void LineChartView::setCrossSize(int size)
{
    m_chartScene->setCrossSize(size);
}

int LineChartView::getCrossSize()
{
    return static_cast<int>(m_chartScene->getCrossSize());
}

void LineChartView::setFont(const KivFont& font)
{
    QFont f = m_chartScene->getFont();
    const KivVar& name = font.Name();
    // The name may be held as wide or as narrow text. The narrow form is read in the local 8-bit
    // encoding, the same one getFont writes.
    if (name.ValType() == KIV_VAR_WSTRING)
        f.setFamily(QString::fromWCharArray(name.WS()));
    else
        f.setFamily(QString::fromLocal8Bit(name.S()));
    f.setBold(font.Bold());
    f.setItalic(font.Italic());
    f.setUnderline(font.Underline());
    f.setPointSize(font.Size());
    m_chartScene->setFont(f);
}

KivFont LineChartView::getFont()
{
    const QFont f = m_chartScene->getFont();
    KivFont font;
    font.SetName(KivVar(f.family().toLocal8Bit().constData()));
    font.SetSize(f.pointSize());
    font.SetBold(f.bold());
    font.SetItalic(f.italic());
    font.SetUnderline(f.underline());
    font.SetStrikeOut(f.strikeOut());
    return font;
}

void LineChartView::setTitleText(Axis axis, const QString& text)
{
    assignForAxis(axis, text, m_xTitle, m_yTitle);
}

void LineChartView::setScaleNum(Axis axis, int count)
{
    if (storeAxisValue(axis, count, m_scaleSettings.scaleNumX, m_scaleSettings.scaleNumY))
        updateScales();
}

void LineChartView::setScaleLength(int length)
{
    if (length < 0)
        return;
    m_scaleSettings.scaleLength = length;
    updateScales();
}

// Only stores the precision. The texts are made when updateScales next rebuilds the scales, so a
// later change of zoom, size or lines brings it in.
void LineChartView::setScaleTitlePrecision(Axis axis, int precision)
{
    assignForAxis(axis, precision, m_scaleSettings.xPrecision, m_scaleSettings.yPrecision);
}

void LineChartView::setUserScaleTitle(Axis axis, const QStringList& texts)
{
    assignForAxis(axis, texts, m_scaleSettings.xUserTitles, m_scaleSettings.yUserTitles);
}

void LineChartView::enableUserScaleTitle(Axis axis, bool on)
{
    assignForAxis(axis, on, m_scaleSettings.xUserTitleEnabled, m_scaleSettings.yUserTitleEnabled);
}

// Replaces the list with the texts of the last rebuild. An axis other than X or Y leaves it
// untouched.
void LineChartView::getScaleTitle(Axis axis, QStringList* out)
{
    if (!out)
        return;
    if (axis == XAxis)
        *out = m_scales.xScaleTexts;
    else if (axis == YAxis)
        *out = m_scales.yScaleTexts;
}

// Reads the numbers back from the displayed texts, so they carry the precision of the labels, and
// a text that is no number gives 0. The values are appended: what the vector already holds stays
// in front.
void LineChartView::getScaleTitle(Axis axis, QVector<double>* out)
{
    if (!out || !isAxis(axis))
        return;
    for (const QString& text : axis == XAxis ? m_scales.xScaleTexts : m_scales.yScaleTexts)
        out->append(text.toDouble());
}

void LineChartView::setGriddingColor(int r, int g, int b, int a)
{
    m_griddingColor = QColor(r, g, b, a);
}

// Uses two marks that no real index can have: -1 for every point and -2 for none.
void LineChartView::highLightPoint(bool all)
{
    m_highLightFirst = m_highLightLast = all ? -1 : -2;
    // Every point's position is kept only while every point is highlighted.
    if (all)
        updateCurvePaths();
}

void LineChartView::highLightPoint(long first, long last)
{
    // A bad range is refused as a whole and the earlier setting stays. Checking last against
    // INT_MAX is enough for both casts, since first is not above it.
    if (first < 0 || last < 0 || first > last || last > INT_MAX)
        return;
    m_highLightFirst = static_cast<int>(first);
    m_highLightLast = static_cast<int>(last);
}

void LineChartView::setHightLightPointColor(int r, int g, int b, int a)
{
    m_highLightColor = QColor(r, g, b, a);
}

void LineChartView::enablePointInfo(bool all)
{
    m_pointInfoFirst = m_pointInfoLast = all ? -1 : -2;
}

void LineChartView::enablePointInfo(long first, long last)
{
    if (first < 0 || last < 0 || first > last || last > INT_MAX)
        return;
    m_pointInfoFirst = static_cast<int>(first);
    m_pointInfoLast = static_cast<int>(last);
}

void LineChartView::Repaint()
{
    m_chartScene->repaintView();
}

void LineChartView::mousePressEvent(QMouseEvent* event)
{
    QGraphicsView::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        // The base class has already passed the press to the scene; from here until a release,
        // moves scroll the chart.
        m_panning = true;
        m_chartScene->setViewCursor(Qt::OpenHandCursor);
        m_panAnchor = event->localPos();
    }
    event->accept();
}

void LineChartView::mouseMoveEvent(QMouseEvent* event)
{
    m_mouseScenePos = mapToScene(event->pos());
    emit updateMousePosition(m_mouseScenePos, true);
    if (m_panning) {
        m_chartScene->setViewCursor(Qt::ClosedHandCursor);
        // Scrolls against the drag so that the chart follows the mouse: moving 10 pixels right
        // lowers the horizontal value by 10. In a right-to-left layout the horizontal bar runs the
        // other way, so its sign is turned.
        const QPointF d = event->localPos() - m_panAnchor;
        QScrollBar* h = horizontalScrollBar();
        QScrollBar* v = verticalScrollBar();
        h->setValue(static_cast<int>(h->value() + (isRightToLeft() ? d.x() : -d.x())));
        v->setValue(static_cast<int>(v->value() - d.y()));
        m_chartScene->updateView();
        // The anchor moves along with each event, so the next difference covers only the new part
        // of the drag; with a fixed anchor earlier steps would be added again.
        m_panAnchor = event->localPos();
        // Ticks and, without m_curveTransform, curve paths depend on the scroll position, so they
        // are rebuilt at each step of the pan.
        updateScales();
        updateCurvePaths();
        m_chartScene->updateShapesView(2);
        m_chartScene->updateShapeHandles(2);
    }
    QGraphicsView::mouseMoveEvent(event);
    if (m_mouseHighLight) {
        updateMouseHighLight();
        m_chartScene->updateView();
    }
    event->accept();
}

void LineChartView::mouseReleaseEvent(QMouseEvent* event)
{
    // Release of any button ends the pan, not just the right one.
    if (m_panning) {
        m_panning = false;
        m_chartScene->setViewCursor(Qt::ArrowCursor);
    }
    QGraphicsView::mouseReleaseEvent(event);
    event->accept();
}

void LineChartView::wheelEvent(QWheelEvent* event)
{
    const QPointF p = event->position();
    // A vertical delta of 0, as from a purely sideways wheel, counts as backward.
    const bool forward = event->angleDelta().y() > 0;
    const float s = ChartLayout::wheelZoomScale(m_chartScene->getScale(), forward);
    event->accept();
    zoomAt(p, s);
    m_lastWheelPos = p;
    // The position is mapped after zoomAt, so listeners get the chart position for the new zoom.
    emit updateMousePosition(mapToScene(wholePoint(p)), true);
    emit wheelSig();
}

// Lays the chart out again at zoom 1 and then returns to the zoom it had, around the last wheel
// position. A widget of 640 by 480 gets a scene of 638 by 478, and the same numbers serve as the
// limits for getViewSize.
void LineChartView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    const int w = width(), h = height();
    if (w >= 1 && h >= 1) {
        m_chartScene->setViewLimits(w - 2, h - 2);
        m_chartScene->setSceneRect(0, 0, w - 2, h - 2);
        setSceneRect(0, 0, w - 2, h - 2);
    }
    // Must be read before resetZoom, which sets the stored scale to 1.
    const float s = m_chartScene->getScale();
    resetZoom();
    updatePlotRect();
    updateChart();
    updateShapeRecords();
    m_chartScene->updateShapesView(1);
    zoomAt(m_lastWheelPos, s);
}

// Paints from back to front: background, axes, grid, curves and records, then the scene's items,
// then the highlighted points on top. Without lines it stops after the background, so the scene's
// items are not painted either.
void LineChartView::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(viewport()->rect(), m_backgroundColor);
        if (m_lineShapeManage->isEmpty())
            return;
        drawAxes(painter);
        drawGridding(painter);
        drawCurves(painter);
        drawShapeRecords(painter);
    }
    // The inner block has ended the first painter by now. A widget takes one active painter at a
    // time, and the base class opens its own on the same viewport.
    QGraphicsView::paintEvent(event);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    drawHighLightPoints(painter);
    if (m_mouseHighLight)
        drawMousePoint(painter);
}

void LineChartView::drawItems(QPainter* painter, int numItems, QGraphicsItem* items[],
                              const QStyleOptionGraphicsItem options[])
{
    // Interactive shapes never show outside the plot rectangle.
    painter->save();
    // The plot rectangle is in viewport pixels, so the clip is set with no transform in place; set
    // under the view transform it would zoom and scroll with the chart. The transform is then put
    // back for the items.
    painter->resetTransform();
    painter->setClipRect(m_layout.plotRect.toRect());
    painter->setTransform(viewportTransform());
    QGraphicsView::drawItems(painter, numItems, items, options);
    painter->restore();
}

void LineChartView::drawAxes(QPainter& painter)
{
    if (m_axisTransform)
        return;
    if (m_axisVisible)
        painter.drawRect(m_layout.plotRect);
    if (m_titlesVisible)
        drawTitles(painter);
    if (m_scalesVisible)
        drawScales(painter);
}

void LineChartView::drawTitles(QPainter& painter)
{
    const QRectF& r = m_layout.plotRect;
    const double left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
    painter.drawText(QRectF(QPointF(left - 5, top - 15), QPointF(left + 5, top - 5)), Qt::AlignCenter, m_yTitle);
    painter.drawText(QRectF(QPointF(right + 10, bottom - 5), QPointF(right + 20, bottom + 5)), Qt::AlignCenter,
                     m_xTitle);
}

void LineChartView::drawScales(QPainter& painter)
{
    painter.save();
    drawLinePairs(painter, m_scales.yTicks);
    drawLinePairs(painter, m_scales.xTicks);
    // Texts and rectangles are separate lists, so the loop stops at the shorter one.
    for (int i = 0; i < m_scales.xScaleTexts.size() && i < m_scales.xTextRects.size(); ++i)
        painter.drawText(m_scales.xTextRects[i], Qt::AlignHCenter | Qt::AlignTop, m_scales.xScaleTexts[i]);
    for (int i = 0; i < m_scales.yScaleTexts.size() && i < m_scales.yTextRects.size(); ++i)
        painter.drawText(m_scales.yTextRects[i], Qt::AlignRight | Qt::AlignVCenter, m_scales.yScaleTexts[i]);
    painter.restore();
}

void LineChartView::drawGridding(QPainter& painter)
{
    if (!m_griddingVisible)
        return;
    painter.save();
    QPen pen = painter.pen();
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    if (m_clipEnabled)
        painter.setClipRect(m_layout.plotRect.toRect());
    // Under this transform the grid lines are taken as chart positions; in the other cases the
    // painter reads them as viewport pixels. The clip is set before it, while the painter still
    // works in pixels.
    if (m_scaleSettings.griddingTransform && !m_scaleSettings.fixValueScale)
        painter.setTransform(viewportTransform());
    drawLinePairs(painter, m_scales.horizontalGridLines);
    drawLinePairs(painter, m_scales.verticalGridLines);
    painter.restore();
}

// Shared by curves, highlighted points and the mouse point so that they land on each other. The
// clip has to come before the transform because the plot rectangle is in viewport pixels. Callers
// save and restore the painter around it.
void LineChartView::setCurveClipAndTransform(QPainter& painter) const
{
    if (m_clipEnabled)
        painter.setClipRect(m_layout.plotRect.toRect());
    if (m_curveTransform)
        painter.setTransform(viewportTransform());
}

void LineChartView::drawCurves(QPainter& painter)
{
    painter.save();
    setCurveClipAndTransform(painter);
    m_lineShapeManage->paintCurves(&painter);
    painter.restore();
}

void LineChartView::drawShapeRecords(QPainter& painter)
{
    painter.save();
    if (m_clipEnabled)
        painter.setClipRect(m_layout.plotRect.toRect());
    const QTransform full = viewportTransform();
    painter.setTransform(full);
    // Points and texts keep their pixel size at any zoom: only their
    // position follows the chart.
    const auto placeAt = [&painter, &full](const QPointF& position) {
        // Shifts without scaling. At zoom 2 with no scroll, position (50, 40) falls on pixel (100,
        // 80), so the shift is (50, 40): drawing at (50, 40) hits that pixel and lengths stay as
        // given.
        const QPointF device = full.map(position);
        painter.setTransform(QTransform::fromTranslate(device.x() - position.x(), device.y() - position.y()));
    };
    const QMap<qint64, ShapeDrawRecord> records = m_chartScene->shapeRecords()->viewRecords();
    for (const ShapeDrawRecord& record : records) {
        if (!record.isVisible())
            continue;
        // Each record gets its own saved state, so a pen, font or shift set for one is gone before
        // the next, which starts again from the full transform.
        painter.save();
        QPen pen = painter.pen();
        pen.setWidth(static_cast<int>(record.lineWidth()));
        pen.setColor(record.penColor());
        painter.setPen(pen);
        QBrush brush = painter.brush();
        brush.setColor(record.brushColor());
        brush.setStyle(Qt::SolidPattern);
        painter.setBrush(brush);
        switch (record.shapeType()) {
        case ImageWndShape::Point: {
            // The record keeps the point as a value, so the current layout places it at each
            // paint. A cross size of 3 gives arms of 5 pixels.
            const QPointF p = m_layout.mapToValue(record.startPoint());
            const double arm = record.crossSize() + 2;
            placeAt(p);
            painter.drawLine(QPointF(p.x() - arm, p.y()), QPointF(p.x() + arm, p.y()));
            painter.drawLine(QPointF(p.x(), p.y() - arm), QPointF(p.x(), p.y() + arm));
            break;
        }
        case ImageWndShape::Text: {
            const QRectF box = record.rect();
            // The corner is moved while still a value and then mapped, but the size of the box is
            // used directly as pixels.
            const QPointF p = m_layout.mapToValue(box.topLeft() - QPointF(5, 5));
            painter.setFont(record.font());
            placeAt(p);
            painter.drawText(QRectF(p, box.size()), Qt::AlignLeft | Qt::AlignTop, record.text());
            break;
        }
        default:
            // These types come with a ready path in chart positions, drawn under the full
            // transform, so they zoom with the curves.
            painter.drawPath(record.path());
            break;
        }
        painter.restore();
    }
    painter.restore();
}

void LineChartView::drawHighLightPoints(QPainter& painter)
{
    // -2 in both fields means that highlighting is off.
    if (m_highLightFirst == -2 && m_highLightLast == -2)
        return;
    painter.save();
    setCurveClipAndTransform(painter);
    QPen pen = painter.pen();
    pen.setWidth(5);
    pen.setColor(m_highLightColor);
    painter.setPen(pen);
    if (m_highLightFirst == -1 && m_highLightLast == -1)
        m_lineShapeManage->paintPoints(&painter);
    painter.restore();
}

void LineChartView::drawMousePoint(QPainter& painter)
{
    // updateMouseHighLight sets both coordinates to the gap value together, so testing x is
    // enough.
    if (m_mousePoint.x() == ChartLayout::gapValue)
        return;
    painter.save();
    setCurveClipAndTransform(painter);
    QPen pen = painter.pen();
    pen.setWidth(5);
    pen.setColor(m_highLightColor);
    painter.setPen(pen);
    painter.drawPoint(m_mousePoint);
    painter.restore();
}
