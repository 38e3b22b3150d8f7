/*
 * Runs an image window built from a toolbar, a view with its scene, a status bar and a controller
 * for further widgets, and is the one object through which a program drives them. Tool buttons and
 * the view's zoom signals meet in runToolButton(), while view, scene and event thread signals are
 * relayed as this window's own. create() builds the parts and destroy() removes them; scene() is
 * null outside that span. A worker thread hands work to the window's thread by a signal that
 * carries a semaphore's address, then waits for the slot to release it. m_mutex orders repaints,
 * background changes and clearing among the threads.
 */
#include "PictureCanvas.h"

#include "AdvanceWidgetController.h"
#include "ButtonToolbar.h"
#include "DisplayConversion.h"
#include "EventThread.h"
#include "ImageCtrlScene.h"
#include "ImageCtrlView.h"
#include "ImageLayerPainter.h"
#include "KivFont.h"
#include "KivImage.h"
#include "KivVar.h"
#include "KivRangeImage.h"
#include "MouseReadout.h"
#include "OverlayShapePainter.h"
#include "ScaledDisplayConversion.h"
#include "ShaperLayer.h"
#include "Statusbar.h"
#include "ToolRegistry.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QMutexLocker>
#include <QPainter>
#include <QScrollBar>
#include <QSemaphore>
#include <QThread>

#include <cmath>

// Lets the image pointer travel through a queued signal. Only the pointer crosses, so the image
// has to stay alive until the receiving slot has run.
Q_DECLARE_METATYPE(KIVNS::KivImage*)

QList<qint64> PictureCanvas::m_wndList;

namespace {

// How long a worker waits between checks that its window still exists.
constexpr int kWaitSliceMs = 50;

// Tool-button mask bit of each button index.
constexpr quint32 kButtonBits[ButtonToolbar::kButtonCount] = {
    0x80000000, 0x40000000, 0x20000000, 0x10000000, 0x08000000, 0x00100000, 0x00800000,
    0x00000080, 0x04000000, 0x00040000, 0x01000000, 0x00020000, 0x02000000, 0x00400000,
    0x00010000, 0x00200000, 0x00080000, 0x00008000, 0x00000008};

// Draw mode armed by each drawing button (-1: not a drawing button).
constexpr int kButtonDrawModes[ButtonToolbar::kButtonCount] = {-1, -1, -1, -1, -1, 1,  2,  12, 3, 4,
                                                               5,  6,  10, 7,  8,  9,  13, -1, 11};

} // namespace

PictureCanvas::PictureCanvas(QWidget* parent)
    : QLabel(parent, Qt::WindowFlags())
    , m_alive(std::make_shared<std::atomic<bool>>(true))
{
    qRegisterMetaType<KIVNS::KivImage*>("KIVNS::KivImage*");
    // The connection type stays automatic: a signal from another thread is queued to this window's
    // thread, while one from this thread runs the slot at once.
    connect(this, SIGNAL(sendRepaintBlocking(qlonglong)), this, SLOT(repaintWndBlocking(qlonglong)));
    connect(this, SIGNAL(sendRepaintDirect(qlonglong)), this, SLOT(repaintWndDirect(qlonglong)));
    connect(this, &PictureCanvas::setRunBackGroundBeforeSig, this, &PictureCanvas::setRunBackGroundBefore);
    connect(this, &PictureCanvas::sig_safeClear, this, &PictureCanvas::slt_safeClear);
    // Mouse moves are delivered even while no button is held down.
    setMouseTracking(true);
}

PictureCanvas::~PictureCanvas()
{
    // Workers waiting for this window give up instead of waiting for ever.
    *m_alive = false;
    disconnect(this, SIGNAL(sendRepaintBlocking(qlonglong)), this, SLOT(repaintWndBlocking(qlonglong)));
    disconnect(this, SIGNAL(sendRepaintDirect(qlonglong)), this, SLOT(repaintWndDirect(qlonglong)));
    disconnect(this, &PictureCanvas::setRunBackGroundBeforeSig, this, &PictureCanvas::setRunBackGroundBefore);
    destroy();
}

// The number is the address of a waiting QSemaphore, or 0 when nobody waits. Slots that receive
// one have to pass it here on every path, early returns included, because the waiter gives up only
// when the window dies.
void PictureCanvas::releaseSemaphore(long long semaphore)
{
    if (semaphore != 0)
        reinterpret_cast<QSemaphore*>(semaphore)->release();
}

// Returns true once the semaphore is released, or false when the window is gone. The wait runs in
// slices of 50 ms, so a cleared flag is noticed within about one slice. Only the arguments are
// read, and the shared flag outlives the window, so the wait can finish after the destructor has
// run.
bool PictureCanvas::waitFor(QSemaphore* semaphore, const std::shared_ptr<std::atomic<bool>>& alive)
{
    while (!semaphore->tryAcquire(1, kWaitSliceMs)) {
        if (!*alive)
            return false;
    }
    return true;
}

// Does nothing when the parts already exist. wireToolBar decides whether tool buttons act on click
// or on press and has to be stored before connectSigs() reads it. The unnamed arguments are
// ignored.
void PictureCanvas::create(bool wireToolBar, quint64, bool, bool)
{
    if (m_view)
        return;
    m_wireToolBar = wireToolBar;
    m_toolbar = new ButtonToolbar(this);
    m_toolbar->initButtons(0, true, true);
    m_view = new ImageCtrlView(this);
    // The scene has to exist before the controller is built on the view and before connectSigs()
    // reaches for its event thread.
    m_view->createScene();
    connect(m_view, SIGNAL(floatBtnClicked(bool)), this, SIGNAL(floatBtnClicked(bool)));
    connect(m_view, SIGNAL(intoBtnClicked(bool)), this, SIGNAL(intoBtnClicked(bool)));
    connect(m_view, SIGNAL(limitMouseChanged()), this, SLOT(setLimitRect()));
    m_statusbar = new Statusbar(this);
    m_statusbar->initLabel(0, true, true);
    m_controller = new AdvanceWidgetController(m_view, this);
    connectSigs();
    m_wndList.append(reinterpret_cast<qint64>(this));
}

// Takes the window apart in dependency order: shapes go while the scene still exists, signals are
// cut before their senders are deleted, and the controller goes before the view it was built on.
// Each pointer is set to null, so the call from the destructor finds nothing left to delete after
// an explicit destroy(). It hides the QWidget function with the same parameters.
void PictureCanvas::destroy(bool, bool)
{
    if (m_view)
        m_view->getImageCtrlScene()->getShapeLayer()->clearShapes();
    disConnectSigs();
    if (m_toolbar) {
        m_toolbar->releaseButtons(true, true);
        // Taking the child off its parent first means this window no longer counts it among the
        // children it deletes itself.
        m_toolbar->setParent(nullptr);
        delete m_toolbar;
        m_toolbar = nullptr;
    }
    if (m_statusbar) {
        m_statusbar->releaseLabel(true, true);
        m_statusbar->setParent(nullptr);
        delete m_statusbar;
        m_statusbar = nullptr;
    }
    if (m_controller) {
        m_controller->destroyAdvWidgets();
        delete m_controller;
        m_controller = nullptr;
    }
    if (m_view) {
        m_view->setParent(nullptr);
        delete m_view;
        m_view = nullptr;
    }
    m_wndList.removeAll(reinterpret_cast<qint64>(this));
}

// Wires or unwires the toolbar's buttons. With m_wireToolBar set, a button acts on click and also
// reports going down and up; without it, the button acts on press and reports neither.
void PictureCanvas::connectToolbar(bool on)
{
    for (int i = 0; i < ButtonToolbar::kButtonCount; ++i) {
        const ButtonToolbar::PlainSignal pressed = ButtonToolbar::pressedSignal(i);
        const ButtonToolbar::PlainSignal released = ButtonToolbar::releasedSignal(i);
        if (!on) {
            // The slots are lambdas, which cannot be named when disconnecting, so whatever this
            // signal has connected to the window is dropped.
            disconnect(m_toolbar, ButtonToolbar::clickedSignal(i), this, nullptr);
            disconnect(m_toolbar, pressed, this, nullptr);
            if (released)
                disconnect(m_toolbar, released, this, nullptr);
            continue;
        }
        if (!m_wireToolBar) {
            // The action runs as soon as the button goes down.
            connect(m_toolbar, pressed, this, [this, i] { runToolButton(i); });
            continue;
        }
        connect(m_toolbar, ButtonToolbar::clickedSignal(i), this, [this, i](bool) { runToolButton(i); });
        // The closed free line button reports neither press nor release.
        if (released) {
            connect(m_toolbar, pressed, this, [this, i] { emit mouseButtonDown(i); });
            connect(m_toolbar, released, this, [this, i] { emit mouseButtonUp(i); });
        }
    }
}

// Needs the toolbar, the view and its scene, so create() calls it last but for the window list
// entry.
void PictureCanvas::connectSigs()
{
    connectToolbar(true);
    connect(m_view, &ImageCtrlView::ZoomInPushButtonClicked, this, &PictureCanvas::OnZoomInPushButtonClicked);
    connect(m_view, &ImageCtrlView::ZoomOutPushButtonClicked, this, &PictureCanvas::OnZoomOutPushButtonClicked);
    connect(m_view, &ImageCtrlView::ZoomFitPushButtonClicked, this, &PictureCanvas::OnZoomFitPushButtonClicked);
    connect(m_view, &ImageCtrlView::ZoomOrgPushButtonClicked, this, &PictureCanvas::OnZoomOrgPushButtonClicked);
    connect(m_view, &ImageCtrlView::updateMousePosition, this, &PictureCanvas::OnUpdateMousePosition);
    connect(m_view, &ImageCtrlView::mouseClicked, this, &PictureCanvas::onMouseClicked);
    connect(m_view, &ImageCtrlView::mousePressBefore, this, &PictureCanvas::mousePressBefore);
    connect(m_view, &ImageCtrlView::sigRightMousePress, this, &PictureCanvas::rightMousePress);
    connect(m_view, &ImageCtrlView::sigRightMouseRelease, this, &PictureCanvas::rightMouseRelease);

    EventThread* events = m_view->getImageCtrlScene()->getEventThread();
    connect(events, &EventThread::Zoom, this, &PictureCanvas::OnZoom);
    connect(events, &EventThread::shapeMoved, this, &PictureCanvas::shapeMoved);
    connect(events, &EventThread::shapeResized, this, &PictureCanvas::shapeResized);
    // Slots run in the order they were connected, so the shape is already on top when listeners
    // hear shapeClicked.
    connect(events, &EventThread::shapeClicked, this, &PictureCanvas::setShapeToTop);
    connect(events, &EventThread::shapeClicked, this, &PictureCanvas::shapeClicked);
    connect(events, &EventThread::rightShapeClicked, this, &PictureCanvas::rightShapeClicked);
    connect(events, &EventThread::templateShapeClicked, this, &PictureCanvas::templateShapeClicked);
    // The event thread already waits for the GUI thread while it delivers
    // this one, so the relay stays direct.
    connect(events, &EventThread::shapeListMoved, this, &PictureCanvas::shapeListMoved);
    connect(events, &EventThread::shapeUnSelect, this, &PictureCanvas::shapeUnSelect);
    connect(events, &EventThread::SelectShapeIcon, this, &PictureCanvas::SelectShapeIcon);
    // Queued on purpose: processEvent is emitted later from this window's event loop, even if the
    // sender runs in the same thread.
    connect(events, &EventThread::sendProcessEventEv, this, &PictureCanvas::processEvent, Qt::QueuedConnection);

    connect(m_view->getImageCtrlScene(), &ImageCtrlScene::mouseDoubleClick, this, &PictureCanvas::mouseDoubleClick);
}

void PictureCanvas::disConnectSigs()
{
    if (m_toolbar)
        connectToolbar(false);
    if (!m_view)
        return;
    // Drops every connection from the view to this window, including the three that create() makes
    // by name. Calling connectSigs() again would not bring those back.
    disconnect(m_view, nullptr, this, nullptr);
    disconnect(m_view->getImageCtrlScene()->getEventThread(), nullptr, this, nullptr);
    disconnect(m_view->getImageCtrlScene(), nullptr, this, nullptr);
}

// Holding this lock keeps repaintWndBlocking(), setBackground() and setRunBackground() waiting in
// other threads until Unlock().
void PictureCanvas::Lock() { m_mutex.lock(); }
void PictureCanvas::Unlock() { m_mutex.unlock(); }
QLabel* PictureCanvas::getFooterStrip() const { return m_statusbar; }
// Null before create() and after destroy(). The many one-line forwards that use the result
// directly, the callback registrations among them, need a created window.
ImageCtrlScene* PictureCanvas::scene() const { return m_view ? m_view->getImageCtrlScene() : nullptr; }

void PictureCanvas::setEventThreadID(qint64 id) { scene()->getEventThread()->setWndID(id); }

void PictureCanvas::registerMouseMoveEvent(KivWndMouseCallback callback, void* parameter)
{
    scene()->getEventThread()->setMouseMoveCallback(callback, parameter);
}

void PictureCanvas::registerMouseLClickEvent(KivWndMouseCallback callback, void* parameter)
{
    scene()->getEventThread()->setMouseLClickCallback(callback, parameter);
}

void PictureCanvas::registerShapeResizeEvent(KivWndShapeCallback callback, void* parameter)
{
    scene()->getEventThread()->setShapeResizeCallback(callback, parameter);
}

void PictureCanvas::registerShapeMoveEvent(KivWndShapeCallback callback, void* parameter)
{
    scene()->getEventThread()->setShapeMoveCallback(callback, parameter);
}

void PictureCanvas::registerShapeClickEvent(KivWndShapeCallback callback, void* parameter)
{
    scene()->getEventThread()->setShapeClickCallback(callback, parameter);
}

void PictureCanvas::sendProcessEvent() { scene()->getEventThread()->pushProcessEvent(); }

// Repaints under the lock, then wakes the sender. The inner block frees the mutex before the
// release, so a woken thread can take it at once. A missing view skips the repaint but still
// releases.
void PictureCanvas::repaintWndBlocking(qlonglong semaphore)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_view)
            m_view->repaintImageLayer();
    }
    releaseSemaphore(semaphore);
}

void PictureCanvas::repaintWndDirect(qlonglong semaphore) { repaintWndBlocking(semaphore); }

void PictureCanvas::setBackgroundBrush(QColor color) { scene()->setBackgroundBrush(QBrush(color)); }

void PictureCanvas::setViewSceneRect(int width, int height, QColor color)
{
    scene()->getImageLayerPainter()->setViewSceneRect(width, height, color);
}

void PictureCanvas::setScreenRect(int x, int y, int width, int height)
{
    scene()->setSceneRect(double(x), double(y), double(width), double(height));
}

void PictureCanvas::Zoom(float scale) { m_view->zoom(scale); }
double PictureCanvas::getScale() { return scene()->getScale(); }

// Gives the part of the view that scroll bars leave free: an 800 wide view with a visible vertical
// bar of 17 reports 783.
void PictureCanvas::getImageWndSize(long& width, long& height)
{
    width = m_view->width();
    height = m_view->height();
    if (m_view->verticalScrollBar()->isVisible())
        width -= m_view->verticalScrollBar()->width();
    if (m_view->horizontalScrollBar()->isVisible())
        height -= m_view->horizontalScrollBar()->height();
}

void PictureCanvas::setShapeHoverMode(bool on, QColor& color) { scene()->setShapeHoverMode(on, color); }

// The colour is optional; pass null to learn only whether the mode is on.
bool PictureCanvas::isShapeHoverMode(QColor* color)
{
    if (color)
        *color = scene()->getShapeHoverColor();
    return scene()->isShapeHoverMode();
}

void PictureCanvas::setNum(QString text) { m_view->setNum(text); }
void PictureCanvas::setNumVisible(bool visible) { m_view->setNumVisible(visible); }
QString PictureCanvas::getNumStr() { return m_view->getNumStr(); }
bool PictureCanvas::NumIsHidden() { return m_view->numIsHidden(); }
void PictureCanvas::setCrossLineVisible(bool visible)
{
    if (m_view)
        m_view->setCrossLineVisible(visible);
}
void PictureCanvas::SetFloatAreaVisible(bool visible)
{
    if (m_view)
        m_view->setFloatAreaVisible(visible);
}

void PictureCanvas::SetIntoBtnVisible(bool visible)
{
    if (m_view)
        m_view->setIntoBtnVisible(visible);
}

void PictureCanvas::SetFloatTipText(QString text)
{
    if (m_view)
        m_view->setFloatTipText(text);
}
void PictureCanvas::setEnableZoom(bool on) { m_view->setEnableZoom(on); }
void PictureCanvas::setEnableRightBtnMove(bool on) { m_view->setEnableRightBtnMove(on); }

void PictureCanvas::setDrawCursorIcon(DrawMode mode, QPixmap& pixmap) { scene()->setDrawCursorIcon(mode, pixmap); }
void PictureCanvas::setDrawCursorIcon(DrawMode mode, Qt::CursorShape shape) { scene()->setDrawCursorIcon(mode, shape); }
void PictureCanvas::resetAllDrawCursorIcon() { scene()->resetAllDrawCursorIcon(); }

long PictureCanvas::setCursorExternal(Qt::CursorShape shape)
{
    m_view->setCursorExternal(shape);
    return 0;
}

long PictureCanvas::setCursorExternal(QPixmap& pixmap)
{
    m_view->setCursorExternal(pixmap);
    return 0;
}

// Resetting installs the arrow through the same path as any other client shape.
long PictureCanvas::resetCursorExternal() { return setCursorExternal(Qt::ArrowCursor); }
void PictureCanvas::setPen(QColor color) { scene()->setPen(color); }
QColor PictureCanvas::getPen() { return scene()->getPen(); }
void PictureCanvas::setBrush(QColor color) { scene()->setBrush(color); }
QColor PictureCanvas::getBrush() { return scene()->getBrush(); }
void PictureCanvas::setPenSolidLine(bool on) { scene()->setPenSolidLine(on); }
bool PictureCanvas::penIsSolidLine() { return scene()->penIsSolidLine(); }
void PictureCanvas::setLineWidth(float width) { scene()->setLineWidth(width); }
float PictureCanvas::getLineWidth() { return scene()->getLineWidth(); }
void PictureCanvas::setCrossSize(int size) { scene()->setCrossSize(size); }
int PictureCanvas::getCrossSize() { return static_cast<int>(scene()->getCrossSize()); }

long PictureCanvas::setPointSizeIndependent(double size, bool independent)
{
    scene()->setPointSizeIndependent(size, independent);
    return 0;
}

void PictureCanvas::setArrowSize(int size) { scene()->setArrowSize(size); }
int PictureCanvas::getArrowSize() { return scene()->getArrowSize(); }
void PictureCanvas::updateArrowSizeFromSenceRect() { scene()->updateArrowSizeFromSenceRect(); }

void PictureCanvas::setFont(KIVNS::KivFont font)
{
    // Names are UTF-8 (or wide) text in every road of the library.
    QFont qfont = scene()->getFont();
    const char* name = font.Name().S();
    qfont.setFamily(QString::fromUtf8(name ? name : ""));
    qfont.setBold(font.Bold());
    qfont.setItalic(font.Italic());
    qfont.setUnderline(font.Underline());
    qfont.setPointSize(font.Size());
    scene()->setFont(qfont);
}

KIVNS::KivFont PictureCanvas::getFont()
{
    const QFont qfont = scene()->getFont();
    KIVNS::KivFont font;
    // Kept in a named array so that the pointer handed to KivVar stays valid while it is read.
    const QByteArray family = qfont.family().toUtf8();
    font.SetName(KivVar(family.constData()));
    font.SetSize(qfont.pointSize());
    font.SetItalic(qfont.italic());
    font.SetStrikeOut(qfont.strikeOut());
    font.SetUnderline(qfont.underline());
    return font;
}

void PictureCanvas::setEnableRighBtnView(bool on) { m_view->setEnableRightBtnMove(on); }
bool PictureCanvas::isEnableRightBtnMove() { return m_view->isEnableRightBtnMove(); }
bool PictureCanvas::isEnableZoom() { return m_view->isEnableZoom(); }
void PictureCanvas::enableBoxSelect(bool on) { scene()->getShapeLayer()->setBoxSelectEnabled(on); }
bool PictureCanvas::isEnableBoxSelect() { return scene()->getShapeLayer()->isBoxSelectEnabled(); }
bool PictureCanvas::crossLineVisible() { return m_view && m_view->crossLineVisible(); }

// Pen colour and solid-line flag go onto two stacks that grow and shrink together, which is why
// restorePen() tests only one of them. Saves nest: the last one saved is restored first.
void PictureCanvas::savePen()
{
    m_savedPens.push(scene()->getPen());
    m_savedSolidLines.push(scene()->penIsSolidLine());
}

void PictureCanvas::restorePen()
{
    // A restore without a matching save leaves the pen as it is.
    if (m_savedPens.isEmpty())
        return;
    scene()->setPen(m_savedPens.pop());
    scene()->setPenSolidLine(m_savedSolidLines.pop());
}

void PictureCanvas::saveBrush() { m_savedBrushes.push(scene()->getBrush()); }

void PictureCanvas::restoreBrush()
{
    if (!m_savedBrushes.isEmpty())
        scene()->setBrush(m_savedBrushes.pop());
}

void PictureCanvas::SetFloatFlag(bool on)
{
    if (m_view)
        m_view->setFloatFlag(on);
}

bool PictureCanvas::isFloat() { return m_view && m_view->isFloat(); }
// Model 3 takes its scale from the image layer, so the picture is fitted again after the desktop
// changes.
void PictureCanvas::desktopResize(int) { OnZoom(3); }

void PictureCanvas::selectShape(long long id)
{
    if (m_view)
        scene()->selectShape(static_cast<long>(id));
}

void PictureCanvas::setContionusDrawMode(bool bContionusMode) { scene()->setContinuousDrawMode(bContionusMode); }

void PictureCanvas::setFitPlaneShowModel(int model)
{
    if (m_controller)
        m_controller->setFitPlaneShowModel(model);
}

void PictureCanvas::setAdvWidgetEnable(long mask, bool enable)
{
    if (m_controller)
        m_controller->setAdvWidgetEnable(static_cast<int>(mask), enable);
}

void PictureCanvas::setAdvWidgetEnable(bool enable)
{
    if (m_controller)
        m_controller->setAdvWidgetEnableAll(enable);
}

void PictureCanvas::setVisibleAdvWidget(QList<int> indexes)
{
    if (m_controller)
        m_controller->setVisibleAdvWidget(indexes);
}

QList<int> PictureCanvas::getVisibleAdvWidget() { return m_controller->getVisibleAdvWidget(); }
void PictureCanvas::updateAdvWidget(long mask) { m_controller->updateAdvWidget(static_cast<int>(mask)); }

void PictureCanvas::setAdvWidgetValue(long mask, KIVNS::KivRangeImage& image)
{
    m_controller->setAdvWidgetValue(static_cast<int>(mask), image);
}

// ---- zoom -------------------------------------------------------------------

void PictureCanvas::OnZoom(int model)
{
    // The models handled below, 1 in, 2 out, 3 fit and 4 original size, match the toolbar indexes,
    // so runToolButton() can pass its index straight on. Any other number changes nothing.
    if (!m_view)
        return;
    ImageCtrlScene* s = scene();
    switch (model) {
    case 1:
        // From scale 0.8, zooming in asks for 1.0 and zooming out for 0.64. The two factors are
        // inverses, so one step each way asks for the starting scale again, apart from rounding.
        Zoom(static_cast<float>(double(s->getScale()) * 1.25));
        break;
    case 2:
        Zoom(static_cast<float>(double(s->getScale()) / 1.25));
        break;
    case 3:
        Zoom(s->getImageLayerPainter()->currentScale());
        break;
    case 4:
        Zoom(1.0f);
        break;
    default:
        break;
    }
}

// The zoom handlers from here on use fixed toolbar indexes 1 to 4. Going through runToolButton()
// rather than OnZoom() means a zoom from the view also emits buttonClicked.
void PictureCanvas::OnZoomInPushButtonRun() { runToolButton(1); }
void PictureCanvas::OnZoomInPushButtonClicked(bool) { OnZoomInPushButtonRun(); }
void PictureCanvas::OnZoomInPushButtonPressed() { emit mouseButtonDown(1); }
void PictureCanvas::OnZoomInPushButtonReleased() { emit mouseButtonUp(1); }
void PictureCanvas::OnZoomOutPushButtonRun() { runToolButton(2); }
void PictureCanvas::OnZoomOutPushButtonClicked(bool) { OnZoomOutPushButtonRun(); }
void PictureCanvas::OnZoomOutPushButtonPressed() { emit mouseButtonDown(2); }
void PictureCanvas::OnZoomOutPushButtonReleased() { emit mouseButtonUp(2); }
void PictureCanvas::OnZoomFitPushButtonRun() { runToolButton(3); }
void PictureCanvas::OnZoomFitPushButtonClicked(bool) { OnZoomFitPushButtonRun(); }
void PictureCanvas::OnZoomFitPushButtonPressed() { emit mouseButtonDown(3); }
void PictureCanvas::OnZoomFitPushButtonReleased() { emit mouseButtonUp(3); }
void PictureCanvas::OnZoomOrgPushButtonRun() { runToolButton(4); }
void PictureCanvas::OnZoomOrgPushButtonClicked(bool) { OnZoomOrgPushButtonRun(); }
void PictureCanvas::OnZoomOrgPushButtonPressed() { emit mouseButtonDown(4); }
void PictureCanvas::OnZoomOrgPushButtonReleased() { emit mouseButtonUp(4); }

// The single place where a tool button's action runs, whether it came from a press, a click or the
// view.
void PictureCanvas::runToolButton(int index)
{
    // The range check also guards the draw mode table lookup further down.
    if (index < 0 || index >= ButtonToolbar::kButtonCount || !m_view)
        return;
    EventThread* events = scene()->getEventThread();
    if (index == 0) {
        loadImageFromDialog();
    } else if (index <= 4) {
        OnZoom(index);
        emit buttonClicked(index);
    } else if (index == 17) {
        // Button 17 toggles the cross line and arms no draw mode; it emits no buttonClicked.
        m_view->setCrossLineVisible(!m_view->crossLineVisible());
        events->pushZoom(17);
    } else {
        emit buttonClicked(index);
        // Sent before the new mode is armed, so directly connected listeners can drop their old
        // shapes first.
        emit shapeClear();
        // Index 5 arms mode 1 and index 7 arms mode 12. The table's -1 entries belong to buttons 0
        // to 4 and 17, which the branches above have taken, so -1 is not cast here.
        SelectDrawROIMode(static_cast<DrawMode>(kButtonDrawModes[index]));
        events->pushZoom(index);
    }
}

// Asks for a picture file, makes it the background and remembers its folder for the next time. The
// first call starts at the root folder; a cancelled dialog changes neither picture nor remembered
// folder.
void PictureCanvas::loadImageFromDialog()
{
    if (m_lastFolder.isEmpty())
        m_lastFolder = QDir::rootPath();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"), m_lastFolder,
                                                      tr("KivImage (*.png *.bmp *.jpg)"));
    if (path.isEmpty())
        return;
    // The path goes through UTF-8 into a wide string because ReadImage() is given wide text here,
    // which keeps non-Latin names intact.
    const QByteArray utf8 = path.toUtf8();
    const std::wstring wide = toWideString(utf8.constData(), true);
    KivImage image;
    image.ReadImage(wide.c_str());
    m_view->setBackground(&image);
    scene()->getEventThread()->pushZoom(0);
    m_lastFolder = QFileInfo(path).dir().path();
    emit buttonClicked(0);
}

// ---- layout -----------------------------------------------------------------

void PictureCanvas::applyVisibleMask(int mask, bool visible)
{
    // Mask 0 with visible false is the special case that hides every part. Otherwise bits are
    // added or removed: hiding 2 from 7 leaves 5, the toolbar and the status bar.
    if (mask == 0 && !visible)
        m_visibleMask = 0;
    else if (visible)
        m_visibleMask |= mask;
    else
        m_visibleMask &= ~mask;
}

// Places the parts that m_visibleMask names: bit 1 toolbar, bit 2 scroll bars, bit 4 status bar.
// viewTop is where the view starts when the toolbar is shown; without a toolbar it starts at 0.
void PictureCanvas::layoutParts(int viewTop, bool setScrollBars)
{
    // A mask outside 0 to 7, or a window without a view, leaves the layout untouched.
    if (m_visibleMask > 7 || m_visibleMask < 0 || !m_view)
        return;
    const int w = width();
    const int h = height();
    const int bottom = h - 1;
    const bool toolBar = m_visibleMask & 1;
    const bool scrollBars = m_visibleMask & 2;
    const bool status = m_visibleMask & 4;
    // Scroll bar policies change only when visibility was set; a plain resize leaves them as they
    // are.
    if (setScrollBars) {
        const Qt::ScrollBarPolicy policy = scrollBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        m_view->setHorizontalScrollBarPolicy(policy);
        m_view->setVerticalScrollBarPolicy(policy);
        m_scrollBarsShown = scrollBars;
        m_view->setScrollBarsShown(scrollBars);
    }
    const int top = toolBar ? viewTop : 0;
    // In a 600 high window with toolbar, status bar and viewTop 41, the view gets 600 - 41 - 30 =
    // 529, and the status bar starts at 599 - 30 = 569.
    int viewHeight = h - top;
    if (status)
        viewHeight -= 30;
    m_view->setGeometry(0, top, w, viewHeight);
    if (m_toolbar) {
        // Placed even while hidden, so the toolbar has the right width when it is shown later.
        m_toolbar->setGeometry(0, 1, w, 40);
        m_toolbar->setVisible(toolBar);
    }
    if (m_statusbar) {
        m_statusbar->setGeometry(0, bottom - 30, w, 30);
        m_statusbar->setVisible(status);
    }
}

void PictureCanvas::setVisible(int mask, bool visible)
{
    applyVisibleMask(mask, visible);
    // The toolbar sits at y 1 and is 40 high, so the view starts at 41.
    layoutParts(41, true);
}

// Shows or hides the buttons whose bits are in the mask and records the result in
// m_toolButtonMask, which resizeEvent() applies again.
void PictureCanvas::applyToolButtonMask(quint32 mask, bool visible)
{
    // The upper 16 bits cover 16 of the 19 buttons; 7, 17 and 18 have their bits in the lower
    // half. Widening this mask to all ones brings those three in, and on hiding it clears the
    // whole recorded mask.
    if (mask == 0xFFFF0000u)
        mask = 0xFFFFFFFFu;
    for (int i = 0; i < ButtonToolbar::kButtonCount; ++i) {
        if (mask & kButtonBits[i])
            m_toolbar->setButtonVisible(i, visible);
    }
    if (visible)
        m_toolButtonMask |= mask;
    else
        m_toolButtonMask &= ~mask;
}

void PictureCanvas::setToolbarVisible(long mask, bool visible)
{
    applyToolButtonMask(static_cast<quint32>(mask), visible);
    // The toolbar stays up while any bit is left in the mask and goes away with the last one.
    setVisible(1, m_toolButtonMask != 0);
}

// Where long has 32 bits this constant turns negative, but the cast back to quint32 in
// setToolbarVisible() restores the same bits.
void PictureCanvas::showToolbar(bool visible) { setToolbarVisible(static_cast<long>(0xFFFF0000u), visible); }
void PictureCanvas::setToolBarEnable(bool enable) { m_toolbar->setEnabled(enable); }
void PictureCanvas::setToolbarFocusReason(Qt::FocusReason reason) { m_toolbar->setFocus(reason); }

void PictureCanvas::setVisibleToolButton(QList<int> indexes)
{
    m_toolbar->setVisibleButtons(indexes);
    // The mask is rebuilt from the list so that the next resize keeps this choice of buttons.
    // Indexes outside the button range are skipped. Whether the toolbar itself is shown is settled
    // by that resize, not here.
    m_toolButtonMask = 0;
    for (int index : indexes) {
        if (index >= 0 && index < ButtonToolbar::kButtonCount)
            m_toolButtonMask |= kButtonBits[index];
    }
}

QList<int> PictureCanvas::getVisibleToolButton() { return m_toolbar->visibleButtons(); }

void PictureCanvas::showScrollbar(bool visible) { setVisible(2, visible); }
void PictureCanvas::showStatusbar(bool visible) { setVisible(4, visible); }

void PictureCanvas::clearStatusbar()
{
    if (m_statusbar)
        m_statusbar->clearInfo();
}

void PictureCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizes that arrive before create() or after destroy() have no parts to place.
    if (!m_view)
        return;
    if (m_toolbar)
        m_toolbar->setGeometry(0, 1, width(), 40);
    applyToolButtonMask(m_toolButtonMask, true);
    // The toolbar's own visibility follows the button mask: with no button left, it is hidden and
    // the view takes its room.
    applyVisibleMask(1, m_toolButtonMask != 0);
    layoutParts(40, false);
    // Comes last, after the view has its new geometry.
    if (m_controller)
        m_controller->relayoutAdvWidgets();
}

// ---- background ---------------------------------------------------------------

long PictureCanvas::setBackground(KIVNS::KivImage* image, long long semaphore)
{
    // A null or empty image keeps the old background and counts as success, but the semaphore is
    // still released or the sender would go on waiting.
    if (!image || image->Width() == 0 || image->Height() == 0) {
        releaseSemaphore(semaphore);
        return 0;
    }
    long result;
    {
        QMutexLocker lock(&m_mutex);
        result = m_view->setBackground(image);
        // A new picture under a resting cursor changes the value there without any mouse event, so
        // the status line is refreshed by hand.
        reUpdateMousePosition();
    }
    // Released after the lock is gone, so the woken thread does not run straight into a held
    // mutex.
    releaseSemaphore(semaphore);
    return result;
}

// Puts a frame into the image layer from a worker thread. A frame of the same size is set
// directly; a new size first needs the scene adapted in the window's thread, and the worker waits
// for that.
void PictureCanvas::setRunBackground(KIVNS::KivImage* image)
{
    if (!image || image->Width() == 0 || image->Height() == 0)
        return;
    // Copied before any waiting, because the window and its member may be destroyed meanwhile.
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    bool changed;
    {
        // The lock must end before the signal is sent: setRunBackGroundBefore() takes the same
        // mutex in the window's thread, and waiting while holding it would hang both threads.
        QMutexLocker lock(&m_mutex);
        changed = scene()->getImageLayerPainter()->isImageSizeChanged(*image);
    }
    if (changed) {
        // The semaphore lives on this stack, so the function has to stay here until the slot has
        // released it or the window is gone.
        QSemaphore ready(0);
        emit setRunBackGroundBeforeSig(image, reinterpret_cast<long long>(&ready));
        if (!waitFor(&ready, alive))
            return;
    }
    QMutexLocker lock(&m_mutex);
    // The mutex was free in between, so the view is checked again before use.
    if (!m_view)
        return;
    ImageLayerPainter* layer = scene()->getImageLayerPainter();
    // Setting and committing happen under one lock, so no repaint that takes m_mutex falls between
    // them.
    layer->setRunBackground(image);
    layer->commitPendingImage();
}

void PictureCanvas::setRunBackGroundBefore(KIVNS::KivImage* image, long long semaphore)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_view && image)
            scene()->getImageLayerPainter()->adaptSceneToImage(image);
    }
    // Released even when there was no view or image, since the worker waits either way.
    releaseSemaphore(semaphore);
}

KIVNS::KivImage* PictureCanvas::getbackground() { return scene()->getImageLayerPainter()->background(); }

// Copies the range image out under the scene's image mutex, the same lock the mouse readout takes,
// so the caller's copy is its own. A null target is ignored.
void PictureCanvas::getRangeImageBackground(KIVNS::KivRangeImage* out)
{
    if (!out)
        return;
    ImageCtrlScene* s = scene();
    QMutexLocker lock(&s->m_imageMutex);
    *out = *s->getRangeImage();
}

bool PictureCanvas::getRangeImageMode() const { return scene()->isRangeImageMode(); }
void PictureCanvas::setRangeImageMode(bool on, KIVNS::KivRangeImage& image) { scene()->setRangeImageMode(on, &image); }
// Moves the image on instead of passing its address, so the caller should not rely on its contents
// afterwards.
void PictureCanvas::setRangeImageMode(bool on, KIVNS::KivRangeImage&& image)
{
    scene()->setRangeImageMode(on, std::move(image));
}
void PictureCanvas::setImageMode(bool on, KIVNS::KivImage& image) { scene()->setImageMode(on, &image); }
void PictureCanvas::setImageCoding(int coding) { scene()->getImageLayerPainter()->setImageCoding(coding); }
int PictureCanvas::getImageCodeing() { return scene()->getImageLayerPainter()->imageCoding(); }

bool PictureCanvas::KivImageToQImage(KIVNS::KivImage* image, double width, double height, QImage* out)
{
    // The target rectangle drops fractions: a width of 100.9 gives 100 columns, while the
    // unrounded sizes are passed alongside.
    copyScaledToQImage(image, out, width, height, QRect(0, 0, int(width), int(height)), QColor(153, 153, 153, 255), 0);
    return true;
}

// Clears the pictures in the calling thread, then lets the window's thread refresh the status bar
// and view, and returns once that is done or the window is gone.
void PictureCanvas::safeClear()
{
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    {
        // Freed before the wait below: a repaint already queued in the window's thread needs this
        // mutex and would otherwise block the slot behind it.
        QMutexLocker lock(&m_mutex);
        clearLayer(ImageLayer);
        clearBackground();
    }
    QSemaphore done(0);
    emit sig_safeClear(reinterpret_cast<long long>(&done));
    // The result is not needed, because nothing after this line touches the window.
    waitFor(&done, alive);
}

// Runs in the window's thread and releases last, so the waiting caller returns only after the
// refresh has been requested.
void PictureCanvas::slt_safeClear(long long semaphore)
{
    clearStatusbar();
    if (m_view)
        scene()->updateView();
    releaseSemaphore(semaphore);
}

void PictureCanvas::clearBackground()
{
    scene()->clearImages();
    scene()->getImageLayerPainter()->clearBackground();
}

// Empties one layer. In each case the scene's record of shape ids is removed first, while the
// layer still holds the shapes that supply the list.
void PictureCanvas::clearLayer(Layer layer)
{
    ImageCtrlScene* s = scene();
    switch (layer) {
    case ShapeLayer: {
        ShaperLayer* shapes = s->getShaperLayer();
        s->removeLayerShapeIds(shapes->shapeIds());
        // The select tool, the selection and the menu let go of the shapes before the shapes
        // themselves are cleared.
        shapes->releaseFromSelectTool(nullptr);
        shapes->clearSelection();
        shapes->clearShapeMenu();
        shapes->clearShapes();
        shapes->clearRegionItems();
        shapes->updateShapes(true, true);
        // The registry is one shared instance, so shapes still pending there are cleared along
        // with the layer.
        ToolRegistry::instance()->clearPendingShapes();
        break;
    }
    case OverlayLayer:
        s->removeLayerShapeIds(s->getOverlayPainter()->shapeIds());
        s->getOverlayPainter()->clear();
        break;
    case ImageLayer:
        s->removeLayerShapeIds(s->getImageLayerPainter()->shapeIds());
        s->getImageLayerPainter()->clearShapes();
        break;
    }
}

// ---- grabbing ------------------------------------------------------------------

void PictureCanvas::setGrabWindow(KIVNS::KivImage* target)
{
    // Only the pointer is kept: the caller's image has to live until the grab has written into it.
    // A new target also resets the done flag.
    m_grabTarget = target;
    m_grabDone = false;
}

KIVNS::KivImage* PictureCanvas::getGrabWindow(bool* done)
{
    if (done)
        *done = m_grabDone;
    return m_grabTarget;
}

// Renders the image layer into picture at the given scale. The layer prepares the picture and
// reports the region to draw; its non-zero code is returned unchanged and nothing is painted.
long PictureCanvas::GrabImageByPer(double scale, QImage* picture)
{
    if (!picture)
        return -1;
    QRectF imageRect;
    const int code = scene()->getImageLayerPainter()->grabImageByScale(scale, picture, &imageRect);
    if (code != 0)
        return code;
    QPainter painter(picture);
    // A region of 800 by 600 at scale 0.5 is drawn into 400 by 300.
    const QRectF target(0, 0, imageRect.width() * scale, imageRect.height() * scale);
    scene()->renderImageLayer(&painter, target, imageRect, Qt::KeepAspectRatio);
    return 0;
}

long PictureCanvas::GrabWindowOrigin(double scale)
{
    // Without a target there is nothing to write into.
    if (!m_grabTarget)
        return -1;
    QImage picture;
    const long code = GrabImageByPer(scale, &picture);
    if (code != 0)
        return code;
    fromDisplayQImage(&picture, m_grabTarget);
    // Set only after the target has been written, so getGrabWindow() reports done false after a
    // failed first grab.
    m_grabDone = true;
    return 0;
}

long PictureCanvas::GrabWindowOrigin(double scale, const char* path)
{
    if (!path)
        return -1;
    QImage picture;
    const long code = GrabImageByPer(scale, &picture);
    if (code != 0)
        return code;
    // The file format follows from the path's extension. A failed save gives -1, the same code as
    // a missing path.
    return picture.save(QString::fromUtf8(path)) ? 0 : -1;
}

long PictureCanvas::GrabWindow() { return GrabWindowOrigin(1.0); }
long PictureCanvas::GrabWindow(const char* path) { return GrabWindowOrigin(1.0, path); }

// Hands out the layer's display image together with the scale it is shown at, without rendering
// anything.
long PictureCanvas::GrabWindowBefore(QImage& picture, double& scale)
{
    ImageLayerPainter* layer = scene()->getImageLayerPainter();
    if (!layer->hasValidBackground())
        return -1;
    layer->displayImage(&picture);
    scale = scene()->getScale();
    // In zoom mode 2 the scene's scale is replaced by the fit scale worked out for this picture's
    // size.
    if (layer->zoomMode() == 2)
        scale = layer->fitScaleFor(picture.width(), picture.height());
    return 0;
}

// ---- mouse readout -------------------------------------------------------------

void PictureCanvas::OnUpdateMousePosition(QPointF pos, bool isEmitMouseMove)
{
    MousePositionInfo info;
    // With nothing to read, the mouse move is not announced and the status bar keeps its last
    // text.
    if (!MouseReadout::read(*scene(), pos, m_rangeDisplayXYZ, &info))
        return;
    // False comes from reUpdateMousePosition(), where the picture changed but the mouse did not
    // move.
    if (isEmitMouseMove)
        emit mouseMove(pos.x(), pos.y());
    if (m_statusbar)
        m_statusbar->updateInfo(info);
}

void PictureCanvas::reUpdateMousePosition()
{
    if (!m_view)
        return;
    // No mouse event is at hand here, so the position is taken from the real cursor and mapped
    // from the screen to the view and on to the scene.
    OnUpdateMousePosition(m_view->mapToScene(m_view->mapFromGlobal(QCursor::pos())), false);
}

void PictureCanvas::onMouseClicked(QPointF pos) { emit mouseClicked(pos.x(), pos.y()); }

void PictureCanvas::setLimitRect()
{
    if (m_view)
        m_view->isLimitMouse();
}
