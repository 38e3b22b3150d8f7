#include "KivViewerImageWnd.h"

#include "CHintToast.h"
#include "CellGrid.h"
#include "CellPainter.h"
#include "CellReadout.h"
#include "CellTitle.h"
#include "DeviceLogicBridge.h"
#include "FrameColouring.h"
#include "KivImage.h"
#include "KivRangeImage.h"
#include "PictureCanvas.h"

#include <QCoreApplication>
#include <QGraphicsView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSemaphore>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace KIVNS {

namespace {

// How long the hint on a camera outside the layout stays.
constexpr int kOutsideHintMs = 5000;
// How long a cell's thread waits for the GUI thread to paint its frame
// before it goes on (several frame times: a stalled GUI thread costs the
// cell frames, never its thread), and how often it checks meanwhile that
// its cell still exists.
constexpr int kRepaintWaitMs = 1000;
constexpr int kWaitSliceMs = 10;

// Whether a camera that sends frames may be named as grabbing: not once it is
// closed or does not answer.
bool namesGrabbing(DeviceLogic::CAMERA_STATE state)
{
    return state != DeviceLogic::CAMERA_STATE_CLOSED && state != DeviceLogic::CAMERA_STATE_OFFLINE;
}

} // namespace

// One cell's image window as the threads that bring it frames see it.
struct KivViewerImageWnd::CellLink {
    // Owned by the window; deleted on the GUI thread once closing is set and
    // no thread shows a frame in it (busy is 0).
    PictureCanvas* canvas = nullptr;
    std::atomic<bool> closing{false};
    int busy = 0;  // under the window's mutex
    QSize sourceSize;  // under the window's mutex
    std::atomic<quint64> shown{0};
    std::atomic<quint64> painted{0};
    // Released by the GUI thread once it has painted a frame. It lives as
    // long as the link, so a release that comes after its waiter gave up
    // touches nothing freed.
    QSemaphore repainted;
    // One frame of the cell at a time, with its buffers.
    std::mutex work;
    KivImage picture;
    std::vector<QRgb> lut;
    // The newest frame not shown yet, under the window's mutex; the cell's
    // own thread shows it, so the camera's streaming thread never waits.
    // Not live: the cell's last frame brought back.
    DeviceLogic::GrabFrame pending;
    bool hasPending = false;
    bool pendingLive = false;
    // The frame the cell shows, for the readout; under the window's mutex.
    DeviceLogic::GrabFrame latest;
    std::atomic<quint64> skipped{0};
    std::condition_variable wake;
    std::thread shower;
};

KivViewerImageWnd::KivViewerImageWnd(QWidget* parent)
    : QWidget(parent)
{
    qRegisterMetaType<ButtonType>("KivViewerImageWnd::ButtonType");
    qRegisterMetaType<ButtonType>("KIVNS::KivViewerImageWnd::ButtonType");
    setObjectName(QStringLiteral("KivViewerImageWnd"));
    setMinimumSize(160, 120);
    setAttribute(Qt::WA_OpaquePaintEvent);

    const int stored = int(DeviceLogic::GetImgLayout());
    m_cellCount = CellGrid::validLayout(stored) ? stored : 4;

    m_rateTimer = new QTimer(this);
    m_rateTimer->setInterval(1000);
    connect(m_rateTimer, &QTimer::timeout, this, &KivViewerImageWnd::updateRates);
    m_rateTimer->start();
    m_clock = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    };

    m_bridge = std::make_unique<DeviceLogicBridge>();
    // Opening, closing, starting, stopping and a lost connection come as
    // device-list reports: the buttons follow them at once.
    m_bridge->onDeviceList = [this](int, const std::vector<std::string>&, const std::vector<std::string>&) {
        QMetaObject::invokeMethod(this, [this] { updateStates(); }, Qt::QueuedConnection);
    };
    m_bridge->onLayout = [this](DeviceLogic::LAYOUT_TYPE layout) {
        QMetaObject::invokeMethod(this, [this, layout] { setCellCount(int(layout)); }, Qt::QueuedConnection);
    };
    m_bridge->frameSink = this;
    m_bridge->connectWhenReady(this);
}

KivViewerImageWnd::~KivViewerImageWnd()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    for (int i = 0; i < kMaxCells; ++i)
        retireCanvas(i);
    m_bridge.reset();
}

QRgb KivViewerImageWnd::invalidColor()
{
    return qRgb(96, 96, 96);
}

QRgb KivViewerImageWnd::backgroundColor()
{
    return qRgb(24, 24, 24);
}

QRgb KivViewerImageWnd::readoutColor()
{
    return qRgb(45, 48, 54);
}

QRgb KivViewerImageWnd::readoutTextColor()
{
    return qRgb(232, 232, 232);
}

QRgb KivViewerImageWnd::heightColor(double t)
{
    return FrameColouring::heightColor(t);
}

int KivViewerImageWnd::initRangeImageDisplay(const QString& cameraId)
{
    if (cameraId.isEmpty())
        return -1;
    int cell = cellOf(cameraId);
    // A cell outside the current layout would keep the camera out of sight.
    if (cell >= m_cellCount) {
        unbind(cell);
        cell = -1;
    }
    auto freeIn = [this](int from, int to) {
        for (int i = from; i < to; ++i)
            if (m_cells[i].camera.isEmpty())
                return i;
        return -1;
    };
    if (cell < 0)
        cell = freeIn(0, m_cellCount);
    if (cell < 0) {
        for (int i = 0; i < m_cellCount && cell < 0; ++i)
            if (DeviceLogic::GetCameraInfo(m_cells[i].camera.toStdString(), DeviceLogic::CAM_INFO_GRABBING) != "1")
                cell = i;
    }
    if (cell < 0)
        cell = freeIn(m_cellCount, kMaxCells);
    if (cell < 0)
        return -1;

    unbind(cell);
    m_cells[cell].camera = cameraId;
    updateState(cell);
    syncCanvases();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_routes[cameraId.toUtf8().toStdString()] = cell;
        m_announce[size_t(cell)] = cell >= m_cellCount;
    }
    update(cellRect(cell));
    return 0;
}

void KivViewerImageWnd::unbind(int cell)
{
    if (!m_cells[cell].camera.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_routes.erase(m_cells[cell].camera.toUtf8().toStdString());
        m_announce[size_t(cell)] = false;
    }
    retireCanvas(cell);
    m_cells[cell] = CellView{};
    update(cellRect(cell));
}

void KivViewerImageWnd::syncCanvases()
{
    layOutHeaders();
    for (int i = 0; i < kMaxCells; ++i) {
        const bool wanted = i < m_cellCount && !m_cells[i].camera.isEmpty();
        if (!wanted && m_links[i]) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_cells[i].kept = m_links[i]->latest;
            }
            retireCanvas(i);
            m_cells[i].hovered = false;
            m_cells[i].readout.clear();
            m_cells[i].meter.restart();
            // The header was drawn without a size while the cell was gone:
            // the first frame it shows again brings it back.
            m_cells[i].titledSize = QSize();
        }
        else if (wanted && !m_links[i]) {
            openCanvas(i);
            m_cells[i].meter.restart();
        }
        if (m_links[i])
            placeCanvas(i);
    }
}

void KivViewerImageWnd::placeCanvas(int cell)
{
    PictureCanvas* canvas = m_links[cell]->canvas;
    const QRect area = grid().picture(cell);
    if (canvas->geometry() == area)
        return;
    // A picture that fitted its old place (full screen, a new layout, a
    // resized window) fits the new one; a zoom the operator chose stays.
    const bool fitted = isFitted(cell);
    canvas->setGeometry(area);
    if (fitted)
        canvas->OnZoomFitPushButtonClicked();
}

bool KivViewerImageWnd::isFitted(int cell) const
{
    PictureCanvas* canvas = cellCanvas(cell);
    auto* view = canvas ? canvas->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    QSize size;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_links[cell])
            size = m_links[cell]->sourceSize;
    }
    if (!view || size.isEmpty() || view->viewport()->size().isEmpty())
        return false;
    const QSize port = view->viewport()->size();
    const double fit = std::min(double(port.width()) / size.width(), double(port.height()) / size.height());
    return std::abs(canvas->getScale() - fit) <= 1e-3 * fit;
}

void KivViewerImageWnd::openCanvas(int cell)
{
    auto* canvas = new PictureCanvas(this);
    canvas->create();
    // Small cells: the picture with its readout line, zoom by the wheel and
    // the floating buttons, panning with the right button.
    canvas->showToolbar(false);
    canvas->showScrollbar(false);
    // The cell draws its own readout line under the picture.
    canvas->showStatusbar(false);
    canvas->setRangeDisplayXYZ(true);
    canvas->setBackgroundBrush(QColor(backgroundColor()));
    canvas->setGeometry(grid().picture(cell));
    // The picture sits in the middle of its cell, not in a corner.
    if (auto* view = canvas->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly))
        view->setAlignment(Qt::AlignCenter);
    canvas->show();
    connect(canvas, &PictureCanvas::mouseMove, this,
            [this, cell](double x, double y) { readAt(cell, QPointF(x, y)); });
    if (auto* view = canvas->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly))
        view->viewport()->installEventFilter(this);
    auto link = std::make_shared<CellLink>();
    link->canvas = canvas;
    // The picture the cell had before the layout hid it comes back first.
    DeviceLogic::GrabFrame& kept = m_cells[cell].kept;
    if (!kept.image.empty()) {
        link->pending = kept;
        link->hasPending = true;
        link->pendingLive = false;
    }
    kept = DeviceLogic::GrabFrame();
    CellLink* raw = link.get();
    link->shower = std::thread([this, raw] { showFrames(*raw); });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_links[cell] = std::move(link);
}

void KivViewerImageWnd::showFrames(CellLink& link)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        link.wake.wait(lock, [&] { return link.closing || link.hasPending; });
        if (link.closing)
            return;
        const DeviceLogic::GrabFrame frame = std::move(link.pending);
        const bool live = link.pendingLive;
        link.pending = DeviceLogic::GrabFrame();
        link.hasPending = false;
        ++link.busy;
        lock.unlock();
        showHeld(link, frame, live);
        lock.lock();
    }
}

void KivViewerImageWnd::showHeld(CellLink& link, const DeviceLogic::GrabFrame& frame, bool live)
{
    struct Leave {
        KivViewerImageWnd* wnd;
        CellLink& link;
        ~Leave()
        {
            {
                std::lock_guard<std::mutex> lock(wnd->m_mutex);
                --link.busy;
            }
            wnd->m_idle.notify_all();
        }
    } leave{this, link};
    std::lock_guard<std::mutex> work(link.work);
    if (link.closing)
        return;
    try {
        showFrame(link, frame, live);
    } catch (const std::exception&) {
        // A frame that cannot be shown (no memory for it) is left out.
    }
}

void KivViewerImageWnd::retireCanvas(int cell)
{
    std::shared_ptr<CellLink> link;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        link = std::move(m_links[cell]);
        if (!link)
            return;
        link->closing = true;
        link->wake.notify_all();
    }
    // A frame being shown (on the cell's thread) may wait for a queued call of the image
    // window (a new frame size, a repaint): serve those until it has left.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (link->busy > 0) {
        lock.unlock();
        QCoreApplication::sendPostedEvents(link->canvas, QEvent::MetaCall);
        lock.lock();
        m_idle.wait_for(lock, std::chrono::milliseconds(2), [&] { return link->busy == 0; });
    }
    lock.unlock();
    if (link->shower.joinable())
        link->shower.join();
    delete link->canvas;
    link->canvas = nullptr;
}

int KivViewerImageWnd::cellCount() const
{
    return m_cellCount;
}

void KivViewerImageWnd::setCellCount(int count)
{
    if (!CellGrid::validLayout(count) || count == m_cellCount)
        return;
    const int before = m_cellCount;
    m_cellCount = count;
    // A cell the new layout shows names its camera's state from the start,
    // whatever reports came while it was out of sight.
    updateStates();
    QStringList hidden;
    int farthest = -1;
    for (int i = count; i < before; ++i) {
        if (m_cells[i].state == DeviceLogic::CAMERA_STATE_GRABBING) {
            hidden << m_cells[i].camera;
            farthest = i;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fill_n(m_announce.begin(), count, false);
    }
    syncCanvases();
    update();
    if (!hidden.isEmpty())
        announceOutside(farthest, hidden);
}

QString KivViewerImageWnd::cellTitle(int cell) const
{
    return titleOf(cell).whole();
}

QString KivViewerImageWnd::shownTitle(int cell) const
{
    return shownTitleLines(cell).join(QLatin1Char('\n'));
}

QStringList KivViewerImageWnd::shownTitleLines(int cell) const
{
    if (cell < 0 || cell >= m_cellCount)
        return {};
    const CellGrid cells = grid();
    return titleOf(cell).laidOut(QFontMetrics(font()), m_titleLines, cells.titleRoom(cell, 0), cells.titleRoom(cell, 1));
}

int KivViewerImageWnd::titleLines() const
{
    return m_titleLines;
}

QStringList KivViewerImageWnd::shownCameras() const
{
    QStringList cameras;
    for (int i = 0; i < m_cellCount; ++i)
        if (!m_cells[i].camera.isEmpty())
            cameras << m_cells[i].camera;
    return cameras;
}

QString KivViewerImageWnd::emptyCellName(int cell) const
{
    return tr("Cell %1").arg(cell + 1);
}

QStringList KivViewerImageWnd::shownEmptyCells() const
{
    QStringList names;
    for (int i = 0; i < m_cellCount; ++i)
        if (m_cells[i].camera.isEmpty())
            names << emptyCellName(i);
    return names;
}

int KivViewerImageWnd::lineHeight() const
{
    return QFontMetrics(font()).height() + 2;
}

CellGrid KivViewerImageWnd::grid() const
{
    return CellGrid(size(), m_cellCount, m_titleLines, lineHeight());
}

void KivViewerImageWnd::layOutHeaders()
{
    const QFontMetrics metrics(font());
    // The widest a state or a rate reads, so that the header does not grow
    // and shrink as a rate or a state changes.
    int statusWidth = 0;
    for (const QString& status : {tr("Offline"), tr("Closed"), QStringLiteral("%1 fps").arg(888.8, 0, 'f', 1)})
        statusWidth = std::max(statusWidth, metrics.horizontalAdvance(status));
    const int before = m_titleLines;
    const CellGrid cells = grid();
    int lines = 1;
    for (int i = 0; i < m_cellCount; ++i)
        lines = std::max(lines, titleOf(i).linesNeeded(metrics, cells.titleRoom(i, 0), cells.titleRoom(i, 1),
                                                       m_cells[i].camera.isEmpty() ? 0 : statusWidth));
    // The picture keeps at least half of its cell.
    const int cellHeight = cells.cell(0).height();
    while (lines > 1 && cells.headerHeight(lines) > cellHeight / 2)
        --lines;
    m_titleLines = lines;
    if (lines != before)
        update();
}

CellTitle KivViewerImageWnd::titleOf(int cell) const
{
    if (cell < 0 || cell >= m_cellCount)
        return {};
    const CellView& v = m_cells[cell];
    // Every title reads unlike the others shown, an empty cell's too.
    const QStringList cameras = shownCameras();
    const QStringList empty = shownEmptyCells();
    if (v.camera.isEmpty())
        return {emptyCellName(cell), QString(), QString(), empty, cameras};
    if (v.state == DeviceLogic::CAMERA_STATE_OFFLINE)
        return {v.camera, QString(), tr("Offline"), cameras, empty};
    if (v.state == DeviceLogic::CAMERA_STATE_CLOSED)
        return {v.camera, QString(), tr("Closed"), cameras, empty};
    QSize source;
    if (m_links[cell]) {
        std::lock_guard<std::mutex> lock(m_mutex);
        source = m_links[cell]->sourceSize;
    }
    if (source.isEmpty())
        return {v.camera, QString(), QString(), cameras, empty};
    const QString size = QStringLiteral("%1x%2").arg(source.width()).arg(source.height());
    // A camera that does not grab has no rate, not the last one measured;
    // a grab has none until its frames span a whole interval.
    const std::optional<double> rate = v.meter.rate();
    if (!v.grabbing || !rate)
        return {v.camera, size, QString(), cameras, empty};
    return {v.camera, size, QStringLiteral("%1 fps").arg(*rate, 0, 'f', 1), cameras, empty};
}

QRect KivViewerImageWnd::titleRect(int cell, int line) const
{
    return grid().title(cell, line);
}

QString KivViewerImageWnd::cellCamera(int cell) const
{
    return cell >= 0 && cell < kMaxCells ? m_cells[cell].camera : QString();
}

int KivViewerImageWnd::cellOf(const QString& cameraId) const
{
    for (int i = 0; i < kMaxCells; ++i)
        if (!cameraId.isEmpty() && m_cells[i].camera == cameraId)
            return i;
    return -1;
}

QRect KivViewerImageWnd::cellRect(int cell) const
{
    return grid().cell(cell);
}

QRect KivViewerImageWnd::readoutRect(int cell) const
{
    return grid().readout(cell);
}

QRect KivViewerImageWnd::imageRect(int cell) const
{
    PictureCanvas* canvas = cellCanvas(cell);
    if (!canvas)
        return {};
    QSize size;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size = m_links[cell]->sourceSize;
    }
    auto* view = canvas->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
    if (size.isEmpty() || !view)
        return {};
    QWidget* port = view->viewport();
    const QRect image =
        view->mapFromScene(QRectF(QPointF(0, 0), QSizeF(size))).boundingRect().intersected(port->rect());
    if (image.isEmpty())
        return {};
    return QRect(port->mapTo(this, image.topLeft()), image.size());
}

bool KivViewerImageWnd::buttonEnabled(int cell, ButtonType button) const
{
    if (cell < 0 || cell >= m_cellCount || m_cells[cell].camera.isEmpty())
        return false;
    const CellView& v = m_cells[cell];
    // A camera that lost its connection still stops: that ends its grab.
    if (button == StartButton)
        return v.state == DeviceLogic::CAMERA_STATE_OPEN && !v.grabbing;
    return button == StopButton && v.grabbing;
}

void KivViewerImageWnd::updateState(int cell)
{
    CellView& v = m_cells[cell];
    const std::string id = v.camera.toUtf8().toStdString();
    auto info = [&](DeviceLogic::CAM_INFO item) {
        return v.camera.isEmpty() ? std::string() : DeviceLogic::GetCameraInfo(id, item);
    };
    bool known = false;
    const int reported = QString::fromStdString(info(DeviceLogic::CAM_INFO_STATE)).toInt(&known);
    const auto state = known ? DeviceLogic::CAMERA_STATE(reported) : DeviceLogic::CAMERA_STATE_OPEN;
    const bool grabbing = info(DeviceLogic::CAM_INFO_GRABBING) == "1";
    if (state != v.state || grabbing != v.grabbing) {
        if (grabbing != v.grabbing) {
            // A new grab's rate counts its own frames only.
            v.meter.restart();
        }
        v.state = state;
        v.grabbing = grabbing;
        update(grid().header(cell));
    }
}

void KivViewerImageWnd::updateStates()
{
    // Cells out of sight too: a layout may show them at any time.
    for (int i = 0; i < kMaxCells; ++i)
        if (!m_cells[i].camera.isEmpty())
            updateState(i);
}

QString KivViewerImageWnd::readoutText(int cell) const
{
    return cell >= 0 && cell < kMaxCells ? m_cells[cell].readout.join(QStringLiteral("  ")) : QString();
}

QString KivViewerImageWnd::shownReadout(int cell) const
{
    return cell >= 0 && cell < m_cellCount ? fittedReadout(cell) : QString();
}

QString KivViewerImageWnd::fittedReadout(int cell) const
{
    return CellReadout::fitted(m_cells[cell].readout, QFontMetrics(font()), readoutRect(cell).width() - 12);
}

void KivViewerImageWnd::readAt(int cell, QPointF position)
{
    CellView& v = m_cells[cell];
    v.hovered = true;
    v.hover = position;
    refreshReadout(cell);
}

void KivViewerImageWnd::leavePicture(int cell)
{
    m_cells[cell].hovered = false;
    refreshReadout(cell);
}

void KivViewerImageWnd::refreshReadout(int cell)
{
    CellView& v = m_cells[cell];
    PictureCanvas* canvas = cellCanvas(cell);
    // The line stays empty until the mouse first comes over the picture.
    if (!canvas || (!v.hovered && v.readout.isEmpty()))
        return;
    DeviceLogic::GrabFrame frame;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        frame = m_links[cell]->latest;
    }
    if (frame.image.empty())
        return;
    v.readout = CellReadout::fields(frame, v.hovered ? std::optional<QPointF>(v.hover) : std::nullopt,
                                    canvas->getScale());
    update(readoutRect(cell));
    refreshToolTip(cell);
}

void KivViewerImageWnd::refreshToolTip(int cell)
{
    // Only the tip this window showed, while it shows.
    if (cell != m_tipCell || !QToolTip::isVisible() || QToolTip::text() != m_tipText)
        return;
    m_tipText = readoutText(cell);
    QToolTip::showText(m_tipAt, m_tipText, this, readoutRect(cell));
}

void KivViewerImageWnd::announceOutside(int cell, const QStringList& cameras)
{
    const int cells = CellGrid::layoutShowing(cell);
    const bool one = cameras.size() == 1;
    const QString names = cameras.join(QStringLiteral(", "));
    QString text;
    if (cells == 2 || cells == 4) {
        const QString entry = cells == 2 ? tr("Two Layout") : tr("Four Layout");
        text = (one ? tr("%1 grabs outside the current layout: Layout > %2 shows it.")
                    : tr("%1 grab outside the current layout: Layout > %2 shows them."))
                   .arg(names, entry);
    } else {
        // The Layout menu offers 1, 2 and 4 cells only.
        text = (one ? tr("%1 grabs outside the current layout: the %2-cell layout shows it.")
                    : tr("%1 grab outside the current layout: the %2-cell layout shows them."))
                   .arg(names, QString::number(cells))
            + QLatin1Char(' ')
            + tr("The Layout menu does not offer it: set ImgLayout in the group View of Morvane/DeviceLogic.ini to "
                 "%1 while Morvane is closed.")
                  .arg(cells);
    }
    auto* hint = new CHintToast(this);
    hint->setText(text);
    hint->show();
    QPointer<CHintToast> guard(hint);
    QTimer::singleShot(kOutsideHintMs, this, [guard] {
        if (!guard)
            return;
        guard->closeTip();
        guard->deleteLater();
    });
}

QRect KivViewerImageWnd::buttonRect(int cell, ButtonType button) const
{
    if (cellRect(cell).isEmpty() || m_cells[cell].camera.isEmpty() || button == NoButton)
        return {};
    return grid().button(cell, button == StartButton);
}

PictureCanvas* KivViewerImageWnd::cellCanvas(int cell) const
{
    return cell >= 0 && cell < kMaxCells && m_links[cell] ? m_links[cell]->canvas : nullptr;
}

quint64 KivViewerImageWnd::shownFrames(int cell) const
{
    return cell >= 0 && cell < kMaxCells && m_links[cell] ? m_links[cell]->shown.load() : 0;
}

quint64 KivViewerImageWnd::paintedFrames(int cell) const
{
    return cell >= 0 && cell < kMaxCells && m_links[cell] ? m_links[cell]->painted.load() : 0;
}

std::optional<double> KivViewerImageWnd::shownFrameRate(int cell) const
{
    return cell >= 0 && cell < kMaxCells ? m_cells[cell].meter.rate() : std::nullopt;
}

void KivViewerImageWnd::OnFrame(const DeviceLogic::GrabFrame& frame)
{
    const cv::Mat& src = frame.image;
    if (src.empty() || src.dims != 2 || src.channels() != 1 || (src.depth() != CV_8U && src.depth() != CV_16U))
        return;
    std::shared_ptr<CellLink> link;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_routes.find(frame.cameraId);
        if (m_closing || it == m_routes.end())
            return;
        const int cell = it->second;
        link = m_links[size_t(cell)];
        if (m_announce[size_t(cell)]) {
            m_announce[size_t(cell)] = false;
            const QString camera = QString::fromUtf8(frame.cameraId.c_str());
            QMetaObject::invokeMethod(
                this,
                [this, cell, camera] {
                    // The camera may have closed or gone offline since.
                    updateState(cell);
                    if (m_cells[cell].camera == camera && namesGrabbing(m_cells[cell].state))
                        announceOutside(cell, {camera});
                },
                Qt::QueuedConnection);
        }
        // A cell outside the layout has no window: its frames are not coloured.
        if (!link || link->closing)
            return;
        if (QThread::currentThread() != thread()) {
            // The cell's own thread shows the newest frame; one it has not
            // taken up yet gives way.
            if (link->hasPending)
                ++link->skipped;
            link->pending = frame;
            link->hasPending = true;
            link->pendingLive = true;
            // The rate is measured on arrival times.
            if (frame.timestampNs == 0)
                link->pending.timestampNs = uint64_t(m_clock());
            link->wake.notify_one();
            return;
        }
        ++link->busy;
    }
    // On the GUI thread itself the frame is shown at once.
    if (frame.timestampNs == 0) {
        DeviceLogic::GrabFrame stamped = frame;
        stamped.timestampNs = uint64_t(m_clock());
        showHeld(*link, stamped, true);
        return;
    }
    showHeld(*link, frame, true);
}

void KivViewerImageWnd::setRateClock(std::function<int64_t()> nowNs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(nowNs);
}

quint64 KivViewerImageWnd::skippedFrames(int cell) const
{
    return cell >= 0 && cell < kMaxCells && m_links[cell] ? m_links[cell]->skipped.load() : 0;
}

void KivViewerImageWnd::showFrame(CellLink& link, const DeviceLogic::GrabFrame& frame, bool live)
{
    const cv::Mat& src = frame.image;
    PictureCanvas* canvas = link.canvas;
    const bool range = src.depth() == CV_16U;
    const int invalidSample = FrameColouring::invalidSample(frame);
    if (range)
        FrameColouring::colourHeights(src, invalidSample, link.picture.Mat(), link.lut);
    else
        link.picture.SetMat(src);
    // Waits for the GUI thread only when the frame size changes.
    canvas->setRunBackground(&link.picture);
    if (range) {
        // A new height image each frame, handed over without a copy: nothing
        // writes into it after this.
        canvas->setRangeImageMode(true, FrameColouring::heights(frame, invalidSample));
    } else {
        canvas->setImageMode(true, link.picture);
        // Keep no reference to the camera's buffer.
        link.picture = KivImage();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        link.sourceSize = QSize(src.cols, src.rows);
        link.latest = frame;
    }
    ++link.shown;
    // The height under a resting mouse changes with the frame.
    const CellLink* shownLink = &link;
    const int64_t arrived = live ? int64_t(frame.timestampNs) : -1;
    QMetaObject::invokeMethod(
        this,
        [this, shownLink, arrived] {
            countShown(shownLink, arrived);
            for (int i = 0; i < m_cellCount; ++i)
                if (m_links[i].get() == shownLink)
                    refreshReadout(i);
        },
        Qt::QueuedConnection);

    if (QThread::currentThread() == thread()) {
        canvas->repaintWndBlocking(0);
        ++link.painted;
        return;
    }
    // Each frame is painted once before the next: the semaphore road. A
    // release left over from a wait that gave up is a paint that came late:
    // it is counted, and taken away first.
    while (link.repainted.tryAcquire())
        ++link.painted;
    emit canvas->sendRepaintBlocking(reinterpret_cast<qlonglong>(&link.repainted));
    for (int waited = 0; waited < kRepaintWaitMs && !link.closing; waited += kWaitSliceMs) {
        if (link.repainted.tryAcquire(1, kWaitSliceMs)) {
            ++link.painted;
            return;
        }
    }
}

void KivViewerImageWnd::countShown(const CellLink* link, int64_t arrivedNs)
{
    for (int i = 0; i < m_cellCount; ++i) {
        if (m_links[i].get() != link)
            continue;
        CellView& v = m_cells[i];
        QSize size;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            size = m_links[i]->sourceSize;
        }
        const bool resized = size != v.titledSize;
        v.titledSize = size;
        const bool measured = arrivedNs >= 0 && v.meter.addFrame(arrivedNs);
        if (resized || measured)
            update(grid().header(i));
    }
}

void KivViewerImageWnd::updateRates()
{
    updateStates();
    int64_t now = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        now = m_clock();
    }
    for (int i = 0; i < m_cellCount; ++i)
        if (m_cells[i].meter.idle(now))
            update(grid().header(i));
}

void KivViewerImageWnd::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // While out of sight the cells' frames were not painted: their rates
    // start anew with what is shown now.
    for (CellView& v : m_cells)
        v.meter.restart();
    update();
}

void KivViewerImageWnd::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    syncCanvases();
}

void KivViewerImageWnd::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The titles' widths follow the font and the language.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::LanguageChange) {
        syncCanvases();
        update();
    }
}

void KivViewerImageWnd::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(e->rect(), QColor(10, 10, 10));
    const CellGrid cells = grid();
    for (int i = 0; i < m_cellCount; ++i) {
        if (!cells.cell(i).intersects(e->rect()))
            continue;
        CellPainter::paint(p, cells, i,
                           {shownTitleLines(i), !m_cells[i].camera.isEmpty(), buttonEnabled(i, StartButton),
                            buttonEnabled(i, StopButton), fittedReadout(i), m_links[i] != nullptr});
    }
}

void KivViewerImageWnd::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        for (int i = 0; i < m_cellCount; ++i) {
            for (ButtonType b : {StartButton, StopButton}) {
                if (buttonRect(i, b).contains(e->pos())) {
                    if (buttonEnabled(i, b)) {
                        emit wndButtonclick(i, m_cells[i].camera, b);
                        // The command has run: the buttons follow at once.
                        if (i < m_cellCount)
                            updateState(i);
                    }
                    return;
                }
            }
        }
    }
    QWidget::mousePressEvent(e);
}

bool KivViewerImageWnd::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        m_tipCell = -1;
        for (int i = 0; i < m_cellCount; ++i) {
            const QRect line = readoutRect(i);
            if (line.contains(help->pos()) && !m_cells[i].readout.isEmpty()) {
                m_tipCell = i;
                m_tipAt = help->globalPos();
                m_tipText = readoutText(i);
                QToolTip::showText(m_tipAt, m_tipText, this, line);
                return true;
            }
        }
    }
    return QWidget::event(e);
}

bool KivViewerImageWnd::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Leave) {
        for (int i = 0; i < m_cellCount; ++i) {
            PictureCanvas* canvas = cellCanvas(i);
            auto* view = canvas ? canvas->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
            if (view && view->viewport() == watched)
                leavePicture(i);
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace KIVNS
