/*
 * Shows the scene and turns mouse, wheel, touch and scroll-bar input into zooming and panning. A
 * change of scale or scroll position leads to the same chain: the image layer renders the part in
 * view, then the scene adjusts its shapes and handles. Code that moves both scroll bars
 * disconnects their slots first and runs that chain once at the end. createScene() must come
 * before zooming, loading or mouse input, since those methods use the scene unchecked. Painting
 * has a short path for views without interactive shapes, and the cross line and pixel values are
 * drawn on top in either case.
 */
#include "ImageCtrlView.h"

#include "FloatAreaWidget.h"
#include "ImageCtrlScene.h"
#include "ImageLayerPainter.h"
#include "KivImage.h"
#include "OverlayShapePainter.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

ImageCtrlView::ImageCtrlView(QWidget* parent)
    : QGraphicsView(parent)
{
    setAcceptDrops(false);
    // Bars that are always shown keep the viewport size from changing with the zoom.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMouseTracking(true);
    // With this policy Qt delivers right presses and releases to the mouse handlers, which the
    // right-button drag depends on.
    setContextMenuPolicy(Qt::NoContextMenu);
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // wheelEvent() works out the scroll position itself; an anchor would make Qt move the view a
    // second time.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    // Tens of thousands of shape items: no painter save and restore around
    // each one. Every item sets the pen and brush it draws with and restores
    // whatever else it changes.
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    // Without this attribute the viewport gets no touch events and viewportEvent() would see no
    // pinch.
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    m_badge = new QLabel(this);
    m_badge->move(10, 2);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setText(QStringLiteral("1"));
    m_badge->setStyleSheet(QStringLiteral("min-width: 28px; min-height: 28px;max-width:28px; max-height: 28px;"
                                          "border-radius: 14px;  border:1px solid black;background:grey"));
    m_badge->hide();
    // Sits at the same place as the badge and is created after it, so it is stacked above when
    // both are shown.
    m_floatArea = new FloatAreaWidget(this);
    m_floatArea->move(10, 2);
    m_floatArea->hide();
    connect(m_floatArea, &FloatAreaWidget::floatBtnClicked, this, &ImageCtrlView::floatBtnClicked);
    connect(m_floatArea, &FloatAreaWidget::intoBtnClicked, this, &ImageCtrlView::intoBtnClicked);
    // Relays the button through the same signal that the pinch in viewportEvent() emits, so one
    // receiver serves both.
    connect(m_floatArea, &FloatAreaWidget::zoomInClicked, this, &ImageCtrlView::ZoomInPushButtonClicked);
    connect(m_floatArea, &FloatAreaWidget::zoomOutClicked, this, &ImageCtrlView::ZoomOutPushButtonClicked);
    connect(m_floatArea, &FloatAreaWidget::adaptClicked, this, &ImageCtrlView::ZoomFitPushButtonClicked);
    connect(m_floatArea, &FloatAreaWidget::fitClicked, this, &ImageCtrlView::ZoomOrgPushButtonClicked);
}

void ImageCtrlView::setFloatAreaVisible(bool visible)
{
    m_floatAreaVisible = visible;
    m_floatArea->setVisible(visible);
}

void ImageCtrlView::setIntoBtnVisible(bool visible) { m_floatArea->setIntoBtnVisible(visible); }
void ImageCtrlView::setFloatTipText(const QString& text) { m_floatArea->setTipText(text); }

ImageCtrlView::~ImageCtrlView()
{
    // Detaching the scene can change the scroll ranges, and the slots would then work on a scene
    // that is going away.
    disconnectScrollBars();
    disconnect(m_floatArea, nullptr, this, nullptr);
    if (m_scene) {
        // The scene is also a QObject child of this view, but child deletion would run only after
        // the ImageCtrlView part is gone, while the scene still points to it. Deleting it here
        // removes it from the child list, so it is not freed twice.
        setScene(nullptr);
        delete m_scene;
        m_scene = nullptr;
    }
}

// The order matters: the layers are built in init() when the scene already has its view, and the
// scroll bars are connected last because their slot uses the scene and its layers. Call it once,
// as a second call would connect the slots twice.
void ImageCtrlView::createScene()
{
    m_scene = new ImageCtrlScene(this);
    m_scene->setImageCtrlView(this);
    setScene(m_scene);
    m_scene->setBackgroundBrush(QBrush(QColor(153, 153, 153)));
    m_scene->init();
    connectScrollBars();
}

void ImageCtrlView::connectScrollBars()
{
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ImageCtrlView::vScrollBarValueChanged);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ImageCtrlView::hScrollBarValueChanged);
}

// Removes only this class's slots. QAbstractScrollArea stays connected and still scrolls the
// content, which blocking the bars' signals would prevent. Each call has to be paired with
// connectScrollBars(), or scrolling would no longer refresh the image.
void ImageCtrlView::disconnectScrollBars()
{
    disconnect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ImageCtrlView::vScrollBarValueChanged);
    disconnect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ImageCtrlView::hScrollBarValueChanged);
}

// Brings the scene in line with the view, renders the visible part and then commits it. Does
// nothing before the scene and its image layer exist.
void ImageCtrlView::refreshImage()
{
    ImageLayerPainter* layer = m_scene ? m_scene->getImageLayerPainter() : nullptr;
    if (!layer)
        return;
    layer->updateSceneForView();
    layer->renderVisibleImage();
    layer->commitRenderedImage();
}

// Passes on what changed: 0 for the wheel, 1 for a resize, 2 for a drag and 3 for a scroll bar.
void ImageCtrlView::viewChanged(int viewChange)
{
    m_scene->updateShapesView(viewChange);
    m_scene->updateShapeHandles(viewChange);
}

// Picks the zoom mode by comparing the request with the layer's current scale, then applies it.
// With a current scale of 0.5, a request of 0.5 gives mode 2, 1 gives mode 3, 2 gives mode 0 and
// 0.25 gives mode 1.
int ImageCtrlView::zoom(float scale)
{
    ImageLayerPainter* layer = m_scene->getImageLayerPainter();
    const float fit = layer->currentScale();
    // NaN fails every comparison and passes through the clamp, so it has to be caught here. The
    // return value is 0 all the same.
    if (!m_zoomEnabled || std::isnan(scale) || std::isnan(fit))
        return 0;
    // Tested before the clamp, because a request of 1e-5 selects mode 2 and would no longer be
    // recognisable once raised to 0.001.
    if (std::fabs(scale - fit) < 1e-8 || std::fabs(scale - 1e-5) < 1e-8)
        layer->setZoomMode(2);
    else if (std::fabs(scale - 1.0f) < 1e-8)
        layer->setZoomMode(3);
    else if (scale > fit)
        layer->setZoomMode(0);
    else
        layer->setZoomMode(1);
    scale = std::clamp(scale, 0.001f, 1000.0f);
    // The scroll-bar slots are still connected and setTransform() can trigger them, so the scene
    // gets the new scale first.
    m_scene->setScale(scale);
    setTransform(QTransform::fromScale(scale, scale));
    m_scene->setScale(scale);
    if (!layer->isVirtualSceneMode())
        refreshImageLayer();
    m_scene->updateShapeHandles(0);
    return 0;
}

int ImageCtrlView::setBackground(const KivImage* image)
{
    if (!image)
        return -1;
    ImageLayerPainter* layer = m_scene->getImageLayerPainter();
    layer->adaptSceneToImage(image);
    const bool taken = layer->setBackground(image);
    // Runs even when the layer did not take the image; only then is the failure returned.
    layer->commitPendingImage();
    if (!taken)
        return -1;
    m_scene->updateView();
    m_scene->updateShapeHandles(0);
    // The image under a resting cursor may have changed without any mouse event, so the readout is
    // refreshed from the global cursor position. The false marks it as not coming from a mouse
    // move.
    emit updateMousePosition(mapToScene(mapFromGlobal(QCursor::pos())), false);
    return 0;
}

int ImageCtrlView::repaintImageLayer()
{
    ImageLayerPainter* layer = m_scene->getImageLayerPainter();
    layer->prepareRepaint();
    layer->repaintScene();
    return 0;
}

int ImageCtrlView::refreshImageLayer()
{
    refreshImage();
    m_scene->updateView();
    return 0;
}

void ImageCtrlView::setNum(const QString& text)
{
    const int width = QFontMetrics(m_badge->font()).horizontalAdvance(text);
    // The style sheet caps the width, so a longer text needs a new cap as well: 40 pixels of text
    // make the badge 68 wide. Up to 28 pixels the badge stays as it is.
    if (width > 28) {
        m_badge->setStyleSheet(QStringLiteral("min-width: 28px; min-height: 28px;max-width:%1px; max-height: 28px;"
                                              "border-radius: 14px;  border:1px solid black;background:grey")
                                   .arg(width + 28));
        m_badge->setFixedWidth(width + 28);
    }
    m_badge->setText(text);
}

void ImageCtrlView::setNumVisible(bool visible) { m_badge->setVisible(visible); }
QString ImageCtrlView::getNumStr() const { return m_badge->text(); }
bool ImageCtrlView::numIsHidden() const { return m_badge->isHidden(); }

void ImageCtrlView::setLimitMouse(bool on)
{
    m_limitMouse = on;
    emit limitMouseChanged();
}

void ImageCtrlView::setDrawCursor(int drawMode) { m_scene->setViewCursor(m_scene->drawCursor(drawMode)); }

void ImageCtrlView::setCursorExternal(Qt::CursorShape shape)
{
    // The arrow stands for no client cursor: it is shown, but mouseReleaseEvent() will not bring
    // it back later.
    m_clientCursor = shape != Qt::ArrowCursor;
    m_clientCursorIsPixmap = false;
    m_clientShape = shape;
    viewport()->setCursor(QCursor(shape));
}

void ImageCtrlView::setCursorExternal(const QPixmap& pixmap)
{
    m_clientCursor = true;
    m_clientCursorIsPixmap = true;
    m_clientPixmap = pixmap;
    // The hot spot is the centre, so a 32 by 32 pixmap points with pixel 16, 16.
    viewport()->setCursor(QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2));
}

void ImageCtrlView::setCrossLineVisible(bool visible)
{
    m_crossLine = visible;
    viewport()->update();
}

void ImageCtrlView::setPixelValuesVisible(bool visible)
{
    m_pixelValues = visible;
    viewport()->update();
}

// Serves both bars and ignores the value, since the refresh reads the view as it now stands. The
// image is rendered before the shapes are adjusted.
void ImageCtrlView::vScrollBarValueChanged(int)
{
    if (m_scene && m_scene->getImageLayerPainter())
        refreshImage();
    viewChanged(3);
}

void ImageCtrlView::hScrollBarValueChanged(int) { vScrollBarValueChanged(0); }

void ImageCtrlView::mousePressEvent(QMouseEvent* event)
{
    // Only one button counts at a time: while the first is held, presses of others are ignored and
    // do not reach the scene.
    if (m_pressedButton != Qt::NoButton) {
        event->ignore();
        return;
    }
    m_pressedButton = event->button();
    emit mousePressBefore();
    // The scene handles the press before a drag starts, so a right press in a draw mode first
    // cancels the drawing.
    QGraphicsView::mousePressEvent(event);
    if (event->button() == Qt::RightButton && m_rightDrag) {
        m_dragging = true;
        m_scene->setViewCursor(QCursor(Qt::OpenHandCursor));
        m_lastDrag = event->pos();
        const QPointF scenePos = mapToScene(event->pos());
        emit sigRightMousePress(scenePos.x(), scenePos.y());
    }
    event->accept();
}

void ImageCtrlView::mouseMoveEvent(QMouseEvent* event)
{
    emit updateMousePosition(mapToScene(event->pos()), true);
    if (m_dragging && m_rightDrag) {
        m_scene->setViewCursor(QCursor(Qt::ClosedHandCursor));
        const QPoint delta = event->pos() - m_lastDrag;
        // Both bars move below; with the slots connected, a diagonal drag would refresh the image
        // twice per mouse move.
        disconnectScrollBars();
        QScrollBar* h = horizontalScrollBar();
        // The content follows the cursor: 10 pixels to the right lower the value by 10. In
        // right-to-left layouts the horizontal bar runs the other way, so the sign flips.
        h->setValue(h->value() + (isRightToLeft() ? delta.x() : -delta.x()));
        verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        connectScrollBars();
        // Keeps delta relative to the previous move, not to the start of the drag.
        m_lastDrag = event->pos();
        refreshImage();
        viewChanged(2);
        m_scene->repaintView();
    }
    QGraphicsView::mouseMoveEvent(event);
    event->accept();
}

void ImageCtrlView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the button that began the press ends it, matching the check in mousePressEvent().
    if (event->button() != m_pressedButton) {
        event->ignore();
        return;
    }
    // Taken before any handler runs, so both signals below report the same point even if a handler
    // scrolls the view.
    const QPointF scenePos = mapToScene(event->pos());
    if (m_dragging && m_rightDrag) {
        m_dragging = false;
        m_scene->setViewCursor(QCursor(Qt::ArrowCursor));
        emit sigRightMouseRelease(scenePos.x(), scenePos.y());
    }
    QGraphicsView::mouseReleaseEvent(event);
    // The drag or a tool may have changed the cursor meanwhile, so the one set by the client is
    // put back.
    if (m_clientCursor) {
        if (m_clientCursorIsPixmap)
            setCursorExternal(m_clientPixmap);
        else
            setCursorExternal(m_clientShape);
    }
    emit mouseClicked(scenePos);
    event->accept();
    // Cleared last, so a press arriving while the slots of mouseClicked run is still ignored.
    m_pressedButton = Qt::NoButton;
}

// Zooms by a factor of 1.25 and keeps the scene point under the cursor in place. The early return
// stands before the disconnect, since leaving between the two calls would keep the bars cut off.
void ImageCtrlView::wheelEvent(QWheelEvent* event)
{
    if (!m_zoomEnabled)
        return;
    disconnectScrollBars();
    const QPoint p = event->position().toPoint();
    const QPointF s = mapToScene(p);
    // The lower bound of 1 avoids dividing by zero in an empty viewport.
    const double rx = double(p.x()) / std::max(1, viewport()->width());
    const double ry = double(p.y()) / std::max(1, viewport()->height());
    ImageLayerPainter* layer = m_scene->getImageLayerPainter();
    float scale = m_scene->getScale();
    if (event->angleDelta().y() > 0) {
        layer->setZoomMode(0);
        scale = std::min(scale * 1.25f, 1000.0f);
    } else {
        layer->setZoomMode(1);
        scale = std::max(scale / 1.25f, 0.001f);
    }
    m_scene->setScale(scale);
    const QTransform matrix = QTransform::fromScale(scale, scale);
    setTransform(matrix);
    const QPointF m = matrix.map(s);
    // Puts the scaled point back at the cursor. At scale 1 with scroll 50 and the cursor at 100,
    // the point is 150; at 1.25 it maps to 187.5, so the new scroll value is 87. Near an edge the
    // bar's range limits this and the point shifts.
    horizontalScrollBar()->setValue(static_cast<int>(m.x() - viewport()->width() * rx));
    verticalScrollBar()->setValue(static_cast<int>(m.y() - viewport()->height() * ry));
    event->accept();
    refreshImage();
    m_scene->updateView();
    viewChanged(0);
    connectScrollBars();
    emit updateMousePosition(mapToScene(p), true);
}

void ImageCtrlView::paintEvent(QPaintEvent* event)
{
    // The short path skips all item handling and draws just background and overlay. On the full
    // path drawForeground() draws the overlay, so it is painted once either way.
    if (m_scene && m_scene->needsFullPaint()) {
        QGraphicsView::paintEvent(event);
    } else if (m_scene) {
        QPainter painter(viewport());
        painter.setWorldTransform(viewportTransform());
        const QRectF exposed = mapToScene(event->region().boundingRect()).boundingRect();
        m_scene->drawBackground(&painter, exposed);
        // Overlay records are in viewport pixels, so the scene transform has to go first.
        painter.setWorldTransform(QTransform());
        m_scene->getOverlayPainter()->draw(&painter);
    }
    // Opens its own painter on the viewport, which works only because the one above has already
    // gone out of scope; a device takes one active painter at a time.
    drawViewDecorations();
}

void ImageCtrlView::drawViewDecorations()
{
    QPainter painter(viewport());
    if (m_crossLine) {
        QPen pen = painter.pen();
        // A width of 0 makes a cosmetic pen, one pixel wide at any scale.
        pen.setWidth(0);
        pen.setColor(Qt::red);
        pen.setCapStyle(Qt::FlatCap);
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        const int w = width();
        const int h = height();
        // Centres on the area left beside the scroll bar: a view 817 wide with a 17 pixel bar
        // gives 400.
        const double cx = verticalScrollBar()->isVisible() ? (w - verticalScrollBar()->width()) / 2.0 : w / 2.0;
        const double cy =
            horizontalScrollBar()->isVisible() ? (h - horizontalScrollBar()->height()) / 2.0 : h / 2.0;
        painter.drawLine(QPointF(0, cy), QPointF(w, cy));
        painter.drawLine(QPointF(cx, 0), QPointF(cx, h));
    }
    if (m_pixelValues && m_scene && m_scene->getScale() >= 100) {
        const QTransform transform = viewportTransform();
        const QPointF topLeft = transform.inverted().map(QPointF(0, 0));
        // Rounds down so that a partly visible pixel is included. At scale 100 with the left edge
        // at 3.4, the first pixel is 3 and its cell starts at -40, left of the viewport. A plain
        // cast would turn -0.4 into 0 instead of -1.
        const QPoint firstPixel(static_cast<int>(std::floor(topLeft.x())), static_cast<int>(std::floor(topLeft.y())));
        const QPointF cell = transform.map(QPointF(firstPixel));
        const double size = m_scene->getScale();
        QPen pen = painter.pen();
        pen.setColor(Qt::red);
        painter.setPen(pen);
        m_scene->getImageLayerPainter()->drawPixelValues(
            &painter, cell.toPoint(), QPoint(viewport()->width(), viewport()->height()), static_cast<int>(size),
            static_cast<int>(size), firstPixel);
    }
}

void ImageCtrlView::drawForeground(QPainter* painter, const QRectF& rect)
{
    QGraphicsView::drawForeground(painter, rect);
    // Overlay records stay fixed on the screen: drawn in viewport pixels,
    // from the painter's first pen and brush, not those the last item left.
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setPen(QPen());
    painter->setBrush(Qt::NoBrush);
    m_scene->getOverlayPainter()->draw(painter);
    painter->restore();
}

void ImageCtrlView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // A resize can arrive before createScene() has run, when there is nothing to adapt.
    if (width() <= 0 || height() <= 0 || !m_scene)
        return;
    // The limit is set before the refresh below so that getViewSize() already answers with the new
    // size.
    if (m_scrollBarsShown)
        m_scene->setViewLimit(width() - 19.0f, height() - 19.0f);
    else
        m_scene->setViewLimit(width() - 2.0f, height() - 2.0f);
    ImageLayerPainter* layer = m_scene->getImageLayerPainter();
    if (layer->hasValidBackground()) {
        refreshImage();
        viewChanged(1);
        m_scene->updateView();
    }
    // Applies with or without an image, unlike the refresh above.
    layer->reapplyViewSceneRect();
}

bool ImageCtrlView::viewportEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd)
        return QGraphicsView::viewportEvent(event);
    // Touches never reach the scene: two fingers zoom, anything else is
    // swallowed.
    const QList<QTouchEvent::TouchPoint> points = static_cast<QTouchEvent*>(event)->touchPoints();
    // Returning true reports the touch as handled; Qt sends no updates for a touch whose begin
    // event was not accepted.
    if (points.size() != 2)
        return true;
    const auto& a = points[0];
    const auto& b = points[1];
    const bool changed = (a.state() & (Qt::TouchPointMoved | Qt::TouchPointReleased)) ||
                         (b.state() & (Qt::TouchPointMoved | Qt::TouchPointReleased));
    // The distance at first contact is the reference, not that of the previous event. Zero would
    // make the ratio below a division by zero.
    const double start = QLineF(a.startPos(), b.startPos()).length();
    if (!changed || start <= 0.0)
        return true;
    // Fingers that keep their distance (a two-finger pan) do not zoom.
    const double ratio = QLineF(a.pos(), b.pos()).length() / start;
    // Only the direction counts, not the amount: fingers that started 200 apart and are now 240
    // apart give 1.2 and ask for one step in, exactly as a ratio of 2 would.
    if (ratio > 1.0)
        emit ZoomInPushButtonClicked(true);
    else if (ratio < 1.0)
        emit ZoomOutPushButtonClicked(true);
    return true;
}
