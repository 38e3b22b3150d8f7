/*
 * Routes the input and paint requests of the image view. Mouse and key events go to the tool
 * registry; a controller, if one is set, is asked first on presses outside a draw mode and on
 * releases of any button but the right. Moves and right clicks on a single shape are also pushed
 * to the event thread. Painting goes through the image layer, which exists only after init(). The
 * image and range-image copies share one mutex with the flag telling which mode is on. Hovering
 * over a point can start a timer that shows the shape menu, and leaving it starts one that closes
 * it.
 */
#include "ImageCtrlScene.h"

#include "AdvanceWidgetController.h"
#include "EventThread.h"
#include "ImageCtrlView.h"
#include "ImageLayerPainter.h"
#include "ODShape.h"
#include "ODSelectTool.h"
#include "ODShapeLayer.h"
#include "OverlayShapePainter.h"
#include "ShaperLayer.h"
#include "ToolRegistry.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPicture>
#include <QTouchEvent>

#include <algorithm>

namespace {
// Delay between a hover change over a point and the menu popping up or
// closing.
constexpr int kMenuDelayMs = 100;
}

// Leaves the three layers null until init() builds them, which is why the methods below test a
// layer before using it.
ImageCtrlScene::ImageCtrlScene(QObject* parent)
    : AbstractCtrlscene(parent)
{
    setFont(QFont(QStringLiteral("Times"), 18));
    // Single-shot timers: each start() arms one callback, and starting again before it fires
    // begins the 100 ms anew.
    for (QTimer* timer : {&m_showMenuTimer, &m_closeMenuTimer}) {
        timer->setInterval(kMenuDelayMs);
        timer->setSingleShot(true);
    }
    connect(&m_showMenuTimer, &QTimer::timeout, this, &ImageCtrlScene::showShapeMenu);
    connect(&m_closeMenuTimer, &QTimer::timeout, this, &ImageCtrlScene::closeShapeMenu);
}

ImageCtrlScene::~ImageCtrlScene()
{
    m_showMenuTimer.disconnect(this);
    m_closeMenuTimer.disconnect(this);
    // The layers were built with a pointer to this scene, so they go while it is still whole. Left
    // to member destruction, they would go later and in reverse order of declaration, the overlay
    // first.
    if (m_shapeLayer)
        m_shapeLayer->clearShapes();
    m_imageLayer.reset();
    m_shapeLayer.reset();
    m_overlay.reset();
}

// Runs after the view is known and has taken the scene; see ImageCtrlView::createScene() for the
// order.
void ImageCtrlScene::init()
{
    m_imageLayer = std::make_unique<ImageLayerPainter>(this);
    m_shapeLayer = std::make_unique<ShaperLayer>(this, 0);
    m_overlay = std::make_unique<OverlayShapePainter>(this);
}

QGraphicsView* ImageCtrlScene::getView() { return m_view; }

// Lists the shape layer only, so the right-click hit test never looks at the image or overlay
// layer. The scene keeps ownership of the returned pointer.
QList<ODShapeLayer*> ImageCtrlScene::getLayers()
{
    QList<ODShapeLayer*> layers;
    if (m_shapeLayer)
        layers.append(m_shapeLayer.get());
    return layers;
}

void ImageCtrlScene::addLayerShapeId(long id, int layerType)
{
    // An unknown type is dropped here, whereas typeIndex() folds it into slot 2: adding id 7 with
    // type 5 stores nothing, but getLayerShapeIds(5) reads the set of type 2.
    if (id < 0 || layerType < 0 || layerType > 2)
        return;
    m_ids[layerType].insert(id);
}

void ImageCtrlScene::addShape(ODShape* shape)
{
    if (m_shapeLayer)
        m_shapeLayer->addShape(shape);
}

// Yields the smaller of viewport and limit on each axis, where a limit of 0 means none. With a
// viewport 800 wide, a limit of 781 gives 781 and a limit of 900 gives 800. Without a view both
// results are 0.
void ImageCtrlScene::getViewSize(double& width, double& height)
{
    width = 0;
    height = 0;
    if (!m_view)
        return;
    width = m_view->viewport()->width();
    height = m_view->viewport()->height();
    if (m_limitWidth != 0 && m_limitWidth < width)
        width = m_limitWidth;
    if (m_limitHeight != 0 && m_limitHeight < height)
        height = m_limitHeight;
}

void ImageCtrlScene::setViewLimit(float width, float height)
{
    m_limitWidth = width;
    m_limitHeight = height;
}

void ImageCtrlScene::setLimitMouse(bool on)
{
    if (m_view)
        m_view->setLimitMouse(on);
}

ODShapeLayer* ImageCtrlScene::getShapeLayer() { return m_shapeLayer.get(); }

void ImageCtrlScene::setDrawCursor(int drawMode)
{
    if (m_view)
        m_view->setDrawCursor(drawMode);
}

bool ImageCtrlScene::isEnableMultiShape(int layerType) { return m_multi[typeIndex(layerType)]; }
bool ImageCtrlScene::isEnableSelectShape(int layerType) { return m_select[typeIndex(layerType)]; }
bool ImageCtrlScene::isEnableMoveShape(int layerType) { return m_move[typeIndex(layerType)]; }

QList<long> ImageCtrlScene::getLayerShapeIds(int layerType) { return m_ids[typeIndex(layerType)].values(); }

void ImageCtrlScene::clearLayerShapeIds(int layerType) { m_ids[typeIndex(layerType)].clear(); }

KivImage* ImageCtrlScene::backgroundImage() { return m_imageLayer ? m_imageLayer->background() : nullptr; }

void ImageCtrlScene::drawImageLayer(QPainter* painter, const QRectF& rect)
{
    if (m_imageLayer)
        m_imageLayer->drawShapes(painter, rect);
}

void ImageCtrlScene::setPointSizeIndependent(double size, bool independent)
{
    m_pointSizeIndependent = independent;
    m_pointSize = size;
    if (m_imageLayer)
        m_imageLayer->rescaleShapes(size);
}

void ImageCtrlScene::updateArrowSizeFromSenceRect()
{
    if (!m_view)
        return;
    // A tenth of the longer side, held within 40 to 70: a 500 by 300 view gives 50, a 1000 wide
    // one gives 100 and is cut to 70.
    const int size = std::max(m_view->width(), m_view->height()) / 10;
    setArrowSize(std::clamp(size, 40, 70));
}

// Switching on stores a deep copy, so the caller may change or free its image afterwards; a null
// image leaves an empty copy. Switching off drops that copy and sets mode 1, but does not touch
// the range image.
void ImageCtrlScene::setImageMode(bool on, const KivImage* image)
{
    QMutexLocker lock(&m_imageMutex);
    if (on) {
        m_rangeImage = KivRangeImage();
        m_image = image ? image->DeepCopy() : KivImage();
        m_imageMode = 0;
    } else {
        m_image = KivImage();
        m_imageMode = 1;
    }
}

void ImageCtrlScene::setRangeImageMode(bool on, const KivRangeImage* rangeImage)
{
    // The copy is made while the argument is built, before the other overload takes the mutex, so
    // readers do not wait for it. A null pointer with on set still enters range mode, with an
    // empty frame.
    setRangeImageMode(on, on && rangeImage ? KivRangeImage(*rangeImage) : KivRangeImage());
}

void ImageCtrlScene::setRangeImageMode(bool on, KivRangeImage&& rangeImage)
{
    // The frame given way to is released outside the lock.
    KivRangeImage previous;
    // Locals are destroyed in reverse order, so declaring previous above the lock makes the mutex
    // unlock first. Swapping the two would hold it during the release.
    QMutexLocker lock(&m_imageMutex);
    previous = std::move(m_rangeImage);
    if (on) {
        m_rangeImage = std::move(rangeImage);
        m_image = KivImage();
        m_imageMode = 1;
    } else {
        m_imageMode = 0;
    }
}

// Drops both copies but keeps the mode, so isRangeImageMode() answers as before.
void ImageCtrlScene::clearImages()
{
    QMutexLocker lock(&m_imageMutex);
    m_image = KivImage();
    m_rangeImage = KivRangeImage();
}

bool ImageCtrlScene::isRangeImageMode()
{
    QMutexLocker lock(&m_imageMutex);
    return m_imageMode == 1;
}

QSet<long>* ImageCtrlScene::layerShapeIds(int type) { return &m_ids[typeIndex(type)]; }

void ImageCtrlScene::addLayerShapeIds(const QList<long>& ids, int type)
{
    for (long id : ids)
        addLayerShapeId(id, type);
}

void ImageCtrlScene::removeLayerShapeId(long id)
{
    // The caller gives no type, so the id is removed from all three sets; a set without it is
    // unaffected.
    for (QSet<long>& ids : m_ids)
        ids.remove(id);
}

void ImageCtrlScene::removeLayerShapeIds(const QList<long>& ids)
{
    for (long id : ids)
        removeLayerShapeId(id);
}

bool ImageCtrlScene::needsFullPaint()
{
    if (m_shapeLayer && m_shapeLayer->hasShapes())
        return true;
    return m_controller && m_controller->isAdvWidgetActive();
}

// Fits source into target and draws from the target's top-left corner, without centring. An empty
// source means the scene rectangle; an empty target means the whole device, or the source's own
// rectangle when recording a QPicture. If either is still empty, nothing is drawn.
void ImageCtrlScene::renderImageLayer(QPainter* painter, QRectF target, QRectF source, Qt::AspectRatioMode mode)
{
    if (source.isEmpty())
        source = sceneRect();
    if (target.isEmpty()) {
        QPaintDevice* device = painter->device();
        if (device && device->devType() == QInternal::Picture)
            target = source;
        else if (device)
            target = QRectF(0, 0, device->width(), device->height());
    }
    if (source.isEmpty() || target.isEmpty())
        return;
    double xRatio = target.width() / source.width();
    double yRatio = target.height() / source.height();
    // One ratio for both axes: a 100 by 100 source in a 200 by 100 target gives 2 and 1, so
    // keeping the aspect uses 1 and expanding uses 2, with the overflow cut by the clip.
    if (mode == Qt::KeepAspectRatio)
        xRatio = yRatio = std::min(xRatio, yRatio);
    else if (mode == Qt::KeepAspectRatioByExpanding)
        xRatio = yRatio = std::max(xRatio, yRatio);
    painter->save();
    // Set before the transform below, so the clip is read in the caller's coordinates like target
    // itself.
    painter->setClipRect(target, Qt::IntersectClip);
    // QTransform applies the last call first: a point is moved by the source origin, scaled, then
    // moved to the target. The result is combined with the painter's own transform.
    QTransform transform;
    transform.translate(target.left(), target.top());
    transform.scale(xRatio, yRatio);
    transform.translate(-source.left(), -source.top());
    painter->setWorldTransform(transform, true);
    drawImageLayer(painter, source);
    painter->restore();
}

bool ImageCtrlScene::event(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd)
        return QGraphicsScene::event(event);
    const auto* touch = static_cast<QTouchEvent*>(event);
    for (const QTouchEvent::TouchPoint& point : touch->touchPoints()) {
        QEvent::Type mouseType;
        switch (point.state()) {
        case Qt::TouchPointPressed: mouseType = QEvent::GraphicsSceneMousePress; break;
        case Qt::TouchPointReleased: mouseType = QEvent::GraphicsSceneMouseRelease; break;
        case Qt::TouchPointMoved: mouseType = QEvent::GraphicsSceneMouseMove; break;
        // A stationary point has nothing to report and is skipped, while the other points of the
        // same event are still handled.
        default: continue;
        }
        QGraphicsSceneMouseEvent mouse(mouseType);
        // With no button set, the handlers take their branch for anything but the right button.
        mouse.setButton(Qt::NoButton);
        mouse.setButtons(Qt::NoButton);
        mouse.setModifiers(touch->modifiers());
        mouse.setPos(point.pos());
        mouse.setScenePos(point.scenePos());
        mouse.setScreenPos(point.screenPos().toPoint());
        mouse.setLastPos(point.lastPos());
        mouse.setLastScenePos(point.lastScenePos());
        mouse.setLastScreenPos(point.lastScreenPos().toPoint());
        if (mouseType == QEvent::GraphicsSceneMousePress)
            mousePressEvent(&mouse);
        else if (mouseType == QEvent::GraphicsSceneMouseRelease)
            mouseReleaseEvent(&mouse);
        else
            mouseMoveEvent(&mouse);
    }
    event->accept();
    return true;
}

void ImageCtrlScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    ToolRegistry* tools = ToolRegistry::instance();
    if (event->button() == Qt::RightButton) {
        // In a draw mode the right button cancels the drawing; in mode 0 it does nothing here, and
        // the shape is picked on release.
        if (getDrawMode() != 0)
            tools->cancelDraw(this);
    } else if (getDrawMode() == 0) {
        // The tools see the press only if the controller does not claim it by returning true.
        if (!m_controller || !m_controller->mousePressEvent(this, event))
            tools->mousePressEvent(this, event);
    } else {
        tools->mousePressEvent(this, event);
    }
    QGraphicsScene::mousePressEvent(event);
}

void ImageCtrlScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        // Unlike presses, moves go to both the tools and the controller, whatever either does with
        // them.
        ToolRegistry::instance()->mouseMoveEvent(this, event);
        if (m_controller)
            m_controller->mouseMoveEvent(this, event);
        const QPointF pos = event->scenePos();
        getEventThread()->pushMouseMove(static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    }
    QGraphicsScene::mouseMoveEvent(event);
}

void ImageCtrlScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        if (!m_controller || !m_controller->mouseReleaseEvent(this, event))
            ToolRegistry::instance()->mouseReleaseEvent(this, event);
        QGraphicsScene::mouseReleaseEvent(event);
        return;
    }
    QGraphicsScene::mouseReleaseEvent(event);
    ShapeHitMap hits;
    ODShapeLayer* owner = nullptr;
    for (ODShapeLayer* layer : getLayers()) {
        const ShapeHitMap found = layer->selectableShapesAt(event->scenePos());
        for (auto it = found.begin(); it != found.end(); ++it) {
            hits.insert(it.key(), it.value());
            owner = layer;
        }
    }
    // Acts only on an unambiguous hit: with no shape or with several under the cursor, the
    // selection stays as it is. With one hit, owner is the layer that holds it.
    if (hits.size() != 1 || !owner)
        return;
    ODShape* shape = hits.first();
    owner->clearSelection();
    owner->selectShape(shape, false);
    owner->updateShapes(true, true);
    getEventThread()->pushRightShapeClicked(static_cast<long>(shape->id()));
}

void ImageCtrlScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    ToolRegistry::instance()->mouseDoubleClickEvent(this, event);
    QGraphicsScene::mouseDoubleClickEvent(event);
    emit mouseDoubleClick();
}

void ImageCtrlScene::keyPressEvent(QKeyEvent* event)
{
    // Items get the key before the tool does; on mouse events the tool comes first.
    QGraphicsScene::keyPressEvent(event);
    ToolRegistry::instance()->keyPressEvent(this, event);
}

void ImageCtrlScene::keyReleaseEvent(QKeyEvent* event)
{
    QGraphicsScene::keyReleaseEvent(event);
    ToolRegistry::instance()->keyReleaseEvent(this, event);
}

void ImageCtrlScene::drawBackground(QPainter* painter, const QRectF& rect)
{
    QGraphicsScene::drawBackground(painter, rect);
    if (!m_imageLayer)
        return;
    painter->save();
    const QTransform sceneTransform = painter->worldTransform();
    // The image is drawn in device pixels and gets the scene transform as an argument instead. The
    // restore brings the scene transform back for the shapes drawn below.
    painter->setWorldTransform(QTransform());
    const bool drawn = m_imageLayer->drawImage(painter, sceneTransform, rect);
    painter->restore();
    if (drawn && m_imageLayer->shapesVisible())
        m_imageLayer->drawShapes(painter, rect);
}

void ImageCtrlScene::shapeHoverEnter(ODShape* shape, QGraphicsSceneHoverEvent* event)
{
    if (!shape || shape->kind() != 1 || !m_shapeLayer)
        return;
    ODSelectTool* tool = ToolRegistry::instance()->selectionTool();
    tool->createShapeMenu();
    // Ascending z: the map is ordered by its keys.
    const QList<ODShape*> under = m_shapeLayer->shapesAt(event->scenePos()).values();
    tool->clearShapeMenu();
    // The list is filled even when the menu is disabled; only the timer depends on the flag and on
    // a result above 2.
    if (tool->setShapeMenuList(this, under) > 2 && m_menuEnabled)
        m_showMenuTimer.start();
}

void ImageCtrlScene::shapeHoverLeave(ODShape* shape, QGraphicsSceneHoverEvent*)
{
    // Leaving within the delay cancels a menu that has not opened yet, whatever the shape's kind.
    m_showMenuTimer.stop();
    if (shape && shape->kind() == 1)
        m_closeMenuTimer.start();
}

void ImageCtrlScene::showShapeMenu()
{
    // Also a public slot, so a direct call must cancel a pending timeout or the menu would be
    // shown twice.
    m_showMenuTimer.stop();
    if (!m_view)
        return;
    // Uses the cursor position at the moment of showing, not the one at which the hover began.
    const QPoint at = m_view->mapFromGlobal(QCursor::pos() + QPoint(3, 3));
    ToolRegistry::instance()->selectionTool()->showShapeMenu(m_view, at, m_view->rect());
}

void ImageCtrlScene::closeShapeMenu()
{
    m_closeMenuTimer.stop();
    ODSelectTool* tool = ToolRegistry::instance()->selectionTool();
    bool inside = false;
    // The cursor may have left the point for the menu itself, in which case the menu stays open.
    tool->isShapeMenuHovered(&inside);
    if (!inside)
        tool->closeShapeMenu();
}
