/*
 * Keeps the drawing state that a scene's tools and shapes share, such as colours, line width, draw
 * mode and tooltip style, and owns the selection box and the event thread. Setting a colour, width
 * or font only stores it; no repaint follows. View changes and selection are forwarded to the
 * layer from getShapeLayer(), and cursor and repaint requests go to the viewport of getView().
 * Both may be null, in which case the forwarding is skipped.
 */
#include "AbstractCtrlscene.h"

#include "EventThread.h"

#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "ODShapeLayer.h"
#include "ShaperLayer.h"

AbstractCtrlscene::AbstractCtrlscene(QObject* parent)
    : QGraphicsScene(parent)
{
    m_toolTipFont.setPointSize(12);
    m_eventThread = new EventThread(nullptr);
    m_boxSelect = new QGraphicsRectItem();
    m_boxSelect->setPen(QPen(QColor(75, 149, 243, 255)));
    m_boxSelect->setBrush(QBrush(QColor(75, 149, 243, 100), Qt::SolidPattern));
    // The scene owns the box from here on; it stays in the scene, hidden between selections, until
    // the destructor takes it out.
    addItem(m_boxSelect);
    m_boxSelect->hide();
}

AbstractCtrlscene::~AbstractCtrlscene()
{
    if (m_eventThread) {
        // Stop first, delete last: the thread object has to outlive its running thread.
        m_eventThread->quit();
        m_eventThread->stopAndWait();
        delete m_eventThread;
        m_eventThread = nullptr;
    }
    // removeItem() hands ownership back to the caller, so the box must be deleted here. The
    // QGraphicsScene destructor runs afterwards and deletes only the items still in the scene.
    removeItem(m_boxSelect);
    delete m_boxSelect;
}

void AbstractCtrlscene::setViewCursor(const QCursor& cursor)
{
    // The viewport is the widget under the mouse inside a QGraphicsView, so the cursor is set
    // there and not on the view.
    if (QGraphicsView* view = getView())
        view->viewport()->setCursor(cursor);
}

void AbstractCtrlscene::setArrowSize(int size) { m_arrowSize = size; }
int AbstractCtrlscene::getArrowSize() { return m_arrowSize; }

// A non-zero fixed size wins. Otherwise the result is twice the smaller of a quarter of the line
// and 1/40 of the view's shorter side in scene units, so at most half the line. In an 800x600 view
// n is 15: a line of 100 gives 30 at scale 1 and 15 at zoom 2, while a line of 40 is capped at 10
// and gives 20.
int AbstractCtrlscene::arrowSizeForLine(const QLineF& line)
{
    if (m_arrowSize != 0)
        return m_arrowSize;
    const double quarter = line.length() / 4.0;
    double d = quarter;
    // Without a view the head only follows the line's length.
    if (QGraphicsView* view = getView()) {
        const QRect r = view->rect();
        const int n = int(std::min(r.width(), r.height()) / 40.0);
        // Subtracting two mapped points cancels the scroll offset and leaves n pixels expressed in
        // scene units.
        d = view->mapToScene(QPoint(0, n)).y() - view->mapToScene(QPoint(0, 0)).y();
        if (d > quarter)
            d = quarter;
    }
    return int(2.0 * d);
}

float AbstractCtrlscene::getScale() { return m_scale; }
void AbstractCtrlscene::setScale(float scale) { m_scale = scale; }
QColor AbstractCtrlscene::getPen() { return m_penColor; }
void AbstractCtrlscene::setPen(const QColor& color) { m_penColor = color; }
void AbstractCtrlscene::setLineWidth(float width) { m_lineWidth = width; }
float AbstractCtrlscene::getLineWidth() { return m_lineWidth; }
void AbstractCtrlscene::setBrush(const QColor& color) { m_brushColor = color; }
QColor AbstractCtrlscene::getBrush() { return m_brushColor; }

// The colour is stored even when the mode is switched off, so getShapeHoverColor() does not tell
// whether hovering is on.
void AbstractCtrlscene::setShapeHoverMode(bool on, const QColor& color)
{
    m_hoverMode = on;
    m_hoverColor = color;
}

bool AbstractCtrlscene::isShapeHoverMode() { return m_hoverMode; }
QColor AbstractCtrlscene::getShapeHoverColor() { return m_hoverColor; }
double AbstractCtrlscene::getCrossSize() { return m_crossSize; }
void AbstractCtrlscene::setCrossSize(double size) { m_crossSize = size; }
QFont AbstractCtrlscene::getFont() { return m_font; }
void AbstractCtrlscene::setFont(QFont font) { m_font = font; }
bool AbstractCtrlscene::isPointSizeIndependent() { return m_pointSizeIndependent; }

// In continuous mode a request for mode 0 is swallowed: with mode 5 armed, setDrawMode(0) leaves
// 5, while setDrawMode(6) still switches. To disarm the tool, call setContinuousDrawMode(false)
// first and then setDrawMode(0).
void AbstractCtrlscene::setDrawMode(int mode)
{
    if (m_continuousDrawMode && mode == 0) {
        // The armed tool stays armed: show its cursor again.
        if (!isLineChart())
            setDrawCursor(m_drawMode);
        return;
    }
    m_drawMode = mode;
}

int AbstractCtrlscene::getDrawMode() { return m_drawMode; }
void AbstractCtrlscene::setContinuousDrawMode(bool on) { m_continuousDrawMode = on; }
int AbstractCtrlscene::getRegionZValue() { return m_regionZValue; }
void AbstractCtrlscene::setRegionZValue(int z) { m_regionZValue = z; }
EventThread* AbstractCtrlscene::getEventThread() { return m_eventThread; }
void AbstractCtrlscene::setDrawText(QString text) { m_drawText = std::move(text); }
void AbstractCtrlscene::clearDrawText() { m_drawText.clear(); }
QString AbstractCtrlscene::getDrawText() { return m_drawText; }
void AbstractCtrlscene::setIsClickChangeZValue(bool on) { m_clickChangesZValue = on; }
bool AbstractCtrlscene::isClickChangeZValue() { return m_clickChangesZValue; }

// Emptying the rectangle first keeps the previous box from showing again, and isBoxSelectValid()
// stays false until a rectangle with an area is set.
void AbstractCtrlscene::startBoxSelect()
{
    m_boxSelect->setRect(QRectF(0, 0, 0, 0));
    m_boxSelect->show();
}

void AbstractCtrlscene::setBoxSelectRect(const QRectF& rect) { m_boxSelect->setRect(rect); }
QRectF AbstractCtrlscene::getBoxSelectRect() { return m_boxSelect->rect(); }
void AbstractCtrlscene::showBoxSelect() { m_boxSelect->show(); }
// Hiding keeps the rectangle, so getBoxSelectRect() can still be read afterwards.
void AbstractCtrlscene::hideBoxSelect() { m_boxSelect->hide(); }
// Valid means width and height above 0; a rectangle with a width of -30, from an unnormalised
// leftward drag, does not count.
bool AbstractCtrlscene::isBoxSelectValid() { return m_boxSelect->rect().isValid(); }

void AbstractCtrlscene::setToolTipStyle(QFont font, const QColor& color)
{
    m_toolTipFont = std::move(font);
    m_toolTipColor = color;
}

void AbstractCtrlscene::getToolTipStyle(QFont& font, QColor& color)
{
    font = m_toolTipFont;
    color = m_toolTipColor;
}

void AbstractCtrlscene::selectShape(long id)
{
    // The cast yields null for a missing layer as well as for one of another class; the scene is
    // then only redrawn.
    if (auto* layer = dynamic_cast<ShaperLayer*>(getShapeLayer()))
        layer->selectShapeById(id);
    update();
}

int AbstractCtrlscene::getActiveLayerType() { return 3; }

void AbstractCtrlscene::updateShapesView(int viewChange)
{
    if (ODShapeLayer* layer = getShapeLayer())
        layer->updateShapesForView(viewChange);
}

void AbstractCtrlscene::updateShapeHandles(int viewChange)
{
    if (ODShapeLayer* layer = getShapeLayer())
        layer->updateHandlesForView(viewChange);
}

// The id is dropped here, which is why getLayerShapeIds() below returns an empty list whatever was
// added.
void AbstractCtrlscene::addLayerShapeId(long, int) {}

void AbstractCtrlscene::resetViewCursor() { setViewCursor(QCursor(Qt::ArrowCursor)); }

void AbstractCtrlscene::updateView()
{
    if (QGraphicsView* view = getView())
        view->viewport()->update();
}

// repaint() paints before it returns, whereas the update() in updateView() queues a paint that Qt
// can merge with others.
void AbstractCtrlscene::repaintView()
{
    if (QGraphicsView* view = getView())
        view->viewport()->repaint();
}

bool AbstractCtrlscene::isEnableMultiShape(int) { return true; }
bool AbstractCtrlscene::isEnableSelectShape(int) { return true; }
bool AbstractCtrlscene::isEnableMoveShape(int) { return true; }
QList<long> AbstractCtrlscene::getLayerShapeIds(int) { return {}; }
void AbstractCtrlscene::clearLayerShapeIds(int) {}
void AbstractCtrlscene::removeLayerShapeId(long) {}
bool AbstractCtrlscene::penIsSolidLine() { return false; }

// An item that is in no scene, or in a scene of another class, gets its own pen back unchanged.
// The item itself must not be null.
QPen AbstractCtrlscene::sharedPen(const QGraphicsItem* item, const QPen& pen)
{
    auto* scene = dynamic_cast<AbstractCtrlscene*>(item->scene());
    return scene ? scene->m_paintStyles.pen(pen) : pen;
}

QBrush AbstractCtrlscene::sharedBrush(const QGraphicsItem* item, const QBrush& brush)
{
    auto* scene = dynamic_cast<AbstractCtrlscene*>(item->scene());
    return scene ? scene->m_paintStyles.brush(brush) : brush;
}
// Null means no background image, so callers have to check the result.
KivImage* AbstractCtrlscene::backgroundImage() { return nullptr; }

void AbstractCtrlscene::shapeHoverEnter(ODShape*, QGraphicsSceneHoverEvent*) {}
void AbstractCtrlscene::shapeHoverLeave(ODShape*, QGraphicsSceneHoverEvent*) {}
