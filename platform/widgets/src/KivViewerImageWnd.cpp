/*
 * Shows camera frames in a grid of 1, 2, 4, 9 or 16 cells, each with a title and start and stop
 * buttons. OnFrame finds the camera's cell, colours a reduced copy of the frame, parks it in
 * m_pending and queues takePending, which moves it into m_cells on the widget's thread for
 * paintEvent to draw. The routes, target sizes, pending frames and the queued flag cross threads
 * and are guarded by m_mutex. The cells and the layout belong to the widget's thread, so OnFrame
 * works from the copied target sizes instead.
 */
#include "KivViewerImageWnd.h"

#include "DeviceLogicBridge.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

// oneTBB names a member "emit", which Qt defines as a macro.
#pragma push_macro("emit")
#undef emit
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#pragma pop_macro("emit")

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace KIVNS {

namespace {

constexpr int kHeaderHeight = 22;
constexpr int kButtonSize = 16;
constexpr int kGap = 2;
// Below this many output samples the colouring runs on one thread.
constexpr int kParallelSamples = 64 * 1024;

// Colours run from dark blue through green to dark red. At index 0 the blue channel is 1.5 - |0 -
// 1| = 0.5, stored as 128, with red and green at 0; index 255 gives the same for red. The table is
// built once, on first use.
const std::array<QRgb, 256>& jetTable()
{
    static const std::array<QRgb, 256> table = [] {
        std::array<QRgb, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double x = i / 255.0;
            auto channel = [x](double centre) {
                return int(std::lround(255.0 * std::clamp(1.5 - std::abs(4.0 * x - centre), 0.0, 1.0)));
            };
            t[i] = qRgb(channel(3.0), channel(2.0), channel(1.0));
        }
        return t;
    }();
    return table;
}

int gridColumns(int cells)
{
    switch (cells) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 2;
    case 9: return 3;
    default: return 4;
    }
}

// Every layout passes this test before it reaches the grid arithmetic, where gridColumns would
// treat an unknown count as four columns.
bool validLayout(int cells)
{
    return cells == 1 || cells == 2 || cells == 4 || cells == 9 || cells == 16;
}

// Calls the body with half-open row ranges and returns when all rows are done. Ranges may run at
// the same time on several threads, so a body may write only to the rows it was given.
template <class Body>
void forRows(int rows, int cols, const Body& body)
{
    if (int64_t(rows) * cols < kParallelSamples) {
        body(0, rows);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, rows), [&](const tbb::blocked_range<int>& r) {
        body(r.begin(), r.end());
    });
}

// Reduces the frame to at most the target size by nearest samples (so an
// invalid sample stays invalid) and colours it.
QImage colourFrame(const cv::Mat& src, QSize target, bool invalidFlag, double invalidValue)
{
    const int sw = src.cols;
    const int sh = src.rows;
    int dw = sw;
    int dh = sh;
    if (target.width() > 0 && target.height() > 0 && (sw > target.width() || sh > target.height())) {
        // The picture is only ever reduced here; enlarging is left to the painter. A 2000x1000
        // frame for a 400x300 target takes the smaller factor, 0.2, and becomes 400x200. The lower
        // bound of 1 keeps a very thin frame from vanishing.
        const double scale = std::min(double(target.width()) / sw, double(target.height()) / sh);
        dw = std::max(1, int(sw * scale));
        dh = std::max(1, int(sh * scale));
    }
    // Each output column samples the source at its own centre. With 10 source and 4 output columns
    // the indices are 1, 3, 6 and 8. At equal sizes the index is j itself, and the last index
    // stays below the source width.
    std::vector<int> xs(dw);
    for (int j = 0; j < dw; ++j)
        xs[j] = int((int64_t(2 * j + 1) * sw) / (2 * int64_t(dw)));
    std::vector<int> ys(dh);
    for (int i = 0; i < dh; ++i)
        ys[i] = int((int64_t(2 * i + 1) * sh) / (2 * int64_t(dh)));

    QImage out(dw, dh, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    const QRgb invalid = KivViewerImageWnd::invalidColor();

    if (src.depth() == CV_8U) {
        // A marker that is fractional or outside the sample range cannot occur in the data, so it
        // is replaced by -1, which equals no sample.
        const bool checkInvalid = invalidFlag && invalidValue >= 0 && invalidValue <= 255 && invalidValue == std::floor(invalidValue);
        const int invalidSample = checkInvalid ? int(invalidValue) : -1;
        forRows(dh, dw, [&](int r0, int r1) {
            for (int i = r0; i < r1; ++i) {
                const uint8_t* s = src.ptr<uint8_t>(ys[i]);
                // The image has no second owner yet, so scanLine does not have to detach and the
                // threads write to separate rows of one buffer.
                auto* d = reinterpret_cast<QRgb*>(out.scanLine(i));
                for (int j = 0; j < dw; ++j) {
                    const int v = s[xs[j]];
                    d[j] = v == invalidSample ? invalid : qRgb(v, v, v);
                }
            }
        });
        return out;
    }

    const bool checkInvalid = invalidFlag && invalidValue >= 0 && invalidValue <= 65535 && invalidValue == std::floor(invalidValue);
    const int invalidSample = checkInvalid ? int(invalidValue) : -1;
    // Range of the valid heights, row by row, then over the rows.
    std::vector<int> rowMin(dh, std::numeric_limits<int>::max());
    // A row without a valid sample keeps the largest int as its minimum and -1 as its maximum, so
    // it does not affect the range over all rows.
    std::vector<int> rowMax(dh, -1);
    forRows(dh, dw, [&](int r0, int r1) {
        for (int i = r0; i < r1; ++i) {
            const uint16_t* s = src.ptr<uint16_t>(ys[i]);
            int lo = std::numeric_limits<int>::max();
            int hi = -1;
            for (int j = 0; j < dw; ++j) {
                const int v = s[xs[j]];
                if (v == invalidSample)
                    continue;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            rowMin[i] = lo;
            rowMax[i] = hi;
        }
    });
    const int lo = *std::min_element(rowMin.begin(), rowMin.end());
    const int hi = *std::max_element(rowMax.begin(), rowMax.end());
    // Each frame is stretched over its own range, so one height can change colour between frames.
    // With heights 1000 to 3000, 1000 takes entry 0 and 3000 takes entry 255. A flat frame would
    // divide by zero; it gets factor 0 and the first colour throughout. If all samples are
    // invalid, the table is not read.
    const double scale = hi > lo ? 255.0 / double(hi - lo) : 0.0;
    const auto& table = jetTable();
    forRows(dh, dw, [&](int r0, int r1) {
        for (int i = r0; i < r1; ++i) {
            const uint16_t* s = src.ptr<uint16_t>(ys[i]);
            auto* d = reinterpret_cast<QRgb*>(out.scanLine(i));
            for (int j = 0; j < dw; ++j) {
                const int v = s[xs[j]];
                d[j] = v == invalidSample ? invalid : table[int((v - lo) * scale + 0.5)];
            }
        }
    });
    return out;
}

} // namespace

KivViewerImageWnd::KivViewerImageWnd(QWidget* parent)
    : QWidget(parent)
{
    // Queued connections look an argument type up by the name written in the signal, so both
    // spellings are registered.
    qRegisterMetaType<ButtonType>("KivViewerImageWnd::ButtonType");
    qRegisterMetaType<ButtonType>("KIVNS::KivViewerImageWnd::ButtonType");
    setObjectName(QStringLiteral("KivViewerImageWnd"));
    setMinimumSize(160, 120);
    setAttribute(Qt::WA_OpaquePaintEvent);

    const int stored = int(DeviceLogic::GetImgLayout());
    m_cellCount = validLayout(stored) ? stored : 4;

    m_rateTimer = new QTimer(this);
    m_rateTimer->setInterval(1000);
    connect(m_rateTimer, &QTimer::timeout, this, &KivViewerImageWnd::updateRates);
    m_rateTimer->start();
    m_rateClock.start();

    // Layout changes are queued to this widget's thread because setCellCount changes geometry. The
    // callbacks, the frame sink and the target sizes are in place before the bridge connects, so
    // nothing can arrive at a half-prepared widget.
    m_bridge = std::make_unique<DeviceLogicBridge>();
    m_bridge->onLayout = [this](DeviceLogic::LAYOUT_TYPE layout) {
        QMetaObject::invokeMethod(this, [this, layout] { setCellCount(int(layout)); }, Qt::QueuedConnection);
    };
    m_bridge->frameSink = this;
    updateTargets();
    m_bridge->connectWhenReady(this);
}

KivViewerImageWnd::~KivViewerImageWnd()
{
    // Dropped first, while the cells and the mutex that its callbacks use still exist.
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

QRgb KivViewerImageWnd::heightColor(double t)
{
    return jetTable()[int(std::lround(std::clamp(t, 0.0, 1.0) * 255.0))];
}

// Gives the camera a cell and returns 0, or -1 for an empty id or when no cell can be had. It
// tries the camera's own visible cell, then an empty visible one, then the first visible one whose
// camera is not grabbing, and last an empty cell beyond the layout, which shows up once the layout
// grows.
int KivViewerImageWnd::initRangeImageDisplay(const QString& cameraId)
{
    if (cameraId.isEmpty())
        return -1;
    int cell = cellOf(cameraId);
    // A cell outside the current layout would keep the camera out of sight.
    if (cell >= m_cellCount) {
        // Releasing the hidden cell first keeps a camera from being bound to two cells.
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

    // Also done when the camera keeps its cell: the old picture and the counters start afresh. For
    // a cell taken over, this removes the previous camera's route.
    unbind(cell);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_routes[cameraId.toUtf8().toStdString()] = cell;
    }
    // A frame may already arrive between the route and this line. Its delivery is queued to this
    // thread, so the camera is set by the time takePending compares it.
    m_cells[cell].camera = cameraId;
    update(cellRect(cell));
    return 0;
}

// Route and waiting frame go under one lock. A frame being coloured meanwhile finds its route gone
// at OnFrame's second lookup and is dropped.
void KivViewerImageWnd::unbind(int cell)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_cells[cell].camera.isEmpty())
            m_routes.erase(m_cells[cell].camera.toUtf8().toStdString());
        m_pending[cell] = Pending{};
    }
    m_cells[cell] = CellView{};
    update(cellRect(cell));
}

int KivViewerImageWnd::cellCount() const
{
    return m_cellCount;
}

// Cells outside a smaller layout keep their camera and last picture, but their target size becomes
// empty, so OnFrame stops colouring for them. An unsupported count is ignored.
void KivViewerImageWnd::setCellCount(int count)
{
    if (!validLayout(count) || count == m_cellCount)
        return;
    m_cellCount = count;
    updateTargets();
    update();
}

QString KivViewerImageWnd::cellCamera(int cell) const
{
    return cell >= 0 && cell < kMaxCells ? m_cells[cell].camera : QString();
}

// Searches hidden cells as well. The test for an empty id is needed because unbound cells hold an
// empty camera and would match.
int KivViewerImageWnd::cellOf(const QString& cameraId) const
{
    for (int i = 0; i < kMaxCells; ++i)
        if (!cameraId.isEmpty() && m_cells[i].camera == cameraId)
            return i;
    return -1;
}

QRect KivViewerImageWnd::cellRect(int cell) const
{
    if (cell < 0 || cell >= m_cellCount)
        return {};
    const int cols = gridColumns(m_cellCount);
    const int rows = (m_cellCount + cols - 1) / cols;
    const int c = cell % cols;
    const int r = cell / cols;
    // Multiplying before dividing makes neighbours share an edge and spreads the remainder: a
    // width of 100 in three columns gives edges 0, 33, 66 and 100. The inset of one pixel then
    // draws the grid lines.
    const int x0 = width() * c / cols;
    const int x1 = width() * (c + 1) / cols;
    const int y0 = height() * r / rows;
    const int y1 = height() * (r + 1) / rows;
    return QRect(x0, y0, x1 - x0, y1 - y0).adjusted(1, 1, -1, -1);
}

QRect KivViewerImageWnd::headerRect(int cell) const
{
    const QRect r = cellRect(cell);
    return r.isEmpty() ? QRect() : QRect(r.left(), r.top(), r.width(), std::min(kHeaderHeight, r.height()));
}

// In a very low cell the result can have a negative height, so users of it test the size first.
QRect KivViewerImageWnd::pictureArea(int cell) const
{
    const QRect r = cellRect(cell);
    if (r.isEmpty())
        return {};
    return r.adjusted(kGap, kHeaderHeight + kGap, -kGap, -kGap);
}

QRect KivViewerImageWnd::imageRect(int cell) const
{
    const QRect area = pictureArea(cell);
    if (area.width() <= 0 || area.height() <= 0 || m_cells[cell].image.isNull())
        return {};
    // The proportions come from the source frame, as the reduced image has sides rounded to whole
    // pixels.
    QSize s = m_cells[cell].sourceSize;
    s.scale(area.size(), Qt::KeepAspectRatio);
    return QRect(area.left() + (area.width() - s.width()) / 2, area.top() + (area.height() - s.height()) / 2,
                 s.width(), s.height());
}

QRect KivViewerImageWnd::buttonRect(int cell, ButtonType button) const
{
    const QRect h = headerRect(cell);
    if (h.isEmpty() || m_cells[cell].camera.isEmpty() || button == NoButton)
        return {};
    const int top = h.top() + (h.height() - kButtonSize) / 2;
    // The stop button is the outer one. With the header's right edge at 100 it covers 81 to 96,
    // and the start button covers 61 to 76.
    const int right = h.right() - 4 - (button == StartButton ? kButtonSize + 4 : 0);
    return QRect(right - kButtonSize + 1, top, kButtonSize, kButtonSize);
}

quint64 KivViewerImageWnd::shownFrames(int cell) const
{
    return cell >= 0 && cell < kMaxCells ? m_cells[cell].shown : 0;
}

quint64 KivViewerImageWnd::paintedFrames(int cell) const
{
    return cell >= 0 && cell < kMaxCells ? m_cells[cell].painted : 0;
}

double KivViewerImageWnd::shownFrameRate(int cell) const
{
    return cell >= 0 && cell < kMaxCells ? m_cells[cell].rate : 0.0;
}

// Takes two-dimensional frames with one channel of 8-bit or 16-bit unsigned samples and ignores
// others, as well as those of cameras without a cell.
void KivViewerImageWnd::OnFrame(const DeviceLogic::GrabFrame& frame)
{
    const cv::Mat& src = frame.image;
    if (src.empty() || src.dims != 2 || src.channels() != 1 || (src.depth() != CV_8U && src.depth() != CV_16U))
        return;
    int cell = -1;
    QSize target;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_routes.find(frame.cameraId);
        if (it == m_routes.end())
            return;
        cell = it->second;
        target = m_targets[cell];
    }
    // A cell outside the layout shows nothing: its frames are not coloured.
    if (target.isEmpty())
        return;
    // Colouring is the slow part and runs without the lock, so neither the widget nor another
    // camera waits for it.
    QImage image = colourFrame(src, target, frame.invalidFlag, frame.invalidValue);
    if (image.isNull())
        return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The camera may have been unbound or moved to another cell during the colouring, so its
        // route is checked again.
        const auto it = m_routes.find(frame.cameraId);
        if (it == m_routes.end() || it->second != cell)
            return;
        // A newer frame overwrites one not yet delivered. When the widget falls behind, frames are
        // skipped instead of piling up.
        Pending& p = m_pending[cell];
        p.camera = frame.cameraId;
        p.image = std::move(image);
        p.sourceSize = QSize(src.cols, src.rows);
        p.fresh = true;
        // One queued call serves all cells, so many cameras do not flood the event queue.
        if (!m_deliveryQueued) {
            m_deliveryQueued = true;
            post = true;
        }
    }
    if (post)
        QMetaObject::invokeMethod(this, [this] { takePending(); }, Qt::QueuedConnection);
}

void KivViewerImageWnd::takePending()
{
    std::array<Pending, kMaxCells> taken;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < kMaxCells; ++i) {
            if (m_pending[i].fresh) {
                taken[i] = std::move(m_pending[i]);
                m_pending[i] = Pending{};
            }
        }
        // Cleared under the same lock that emptied the slots: a frame stored after this finds the
        // flag down and queues a new delivery.
        m_deliveryQueued = false;
    }
    for (int i = 0; i < kMaxCells; ++i) {
        Pending& p = taken[i];
        CellView& v = m_cells[i];
        // A frame of a camera that has since lost this cell is not shown under the new camera's
        // name.
        if (!p.fresh || v.camera.toUtf8().toStdString() != p.camera)
            continue;
        v.image = std::move(p.image);
        v.sourceSize = p.sourceSize;
        ++v.serial;
        ++v.shown;
        ++v.windowFrames;
        if (i < m_cellCount)
            update(cellRect(i));
    }
}

// Copies the sizes of the picture areas to where OnFrame may read them. It has to run after each
// change of size or layout, or frames would be reduced for the old geometry.
void KivViewerImageWnd::updateTargets()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < kMaxCells; ++i)
        m_targets[i] = i < m_cellCount ? pictureArea(i).size() : QSize();
}

void KivViewerImageWnd::updateRates()
{
    const qint64 ms = m_rateClock.restart();
    if (ms <= 0)
        return;
    for (int i = 0; i < kMaxCells; ++i) {
        CellView& v = m_cells[i];
        // Uses the time really elapsed, since the timer can be late: 30 frames in 1200 ms are 25
        // per second.
        const double rate = v.windowFrames * 1000.0 / double(ms);
        v.windowFrames = 0;
        if (rate != v.rate) {
            v.rate = rate;
            if (i < m_cellCount)
                update(headerRect(i));
        }
    }
}

void KivViewerImageWnd::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    updateTargets();
}

void KivViewerImageWnd::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(e->rect(), QColor(10, 10, 10));
    for (int i = 0; i < m_cellCount; ++i) {
        const QRect cell = cellRect(i);
        if (!cell.intersects(e->rect()))
            continue;
        CellView& v = m_cells[i];
        p.fillRect(cell, QColor(backgroundColor()));
        const QRect header = headerRect(i);
        p.fillRect(header, QColor(45, 48, 54));
        p.setPen(QColor(220, 220, 220));
        QString title = v.camera.isEmpty() ? tr("Cell %1").arg(i + 1) : v.camera;
        if (!v.image.isNull())
            title += QStringLiteral("  %1x%2  %3 fps")
                         .arg(v.sourceSize.width())
                         .arg(v.sourceSize.height())
                         .arg(v.rate, 0, 'f', 1);
        // Leaves 48 pixels on the right for the two buttons, so a long camera name is cut short
        // before them.
        const QRect textRect = header.adjusted(6, 0, -(2 * kButtonSize + 16), 0);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(title, Qt::ElideRight, textRect.width()));
        if (!v.camera.isEmpty()) {
            const QRect start = buttonRect(i, StartButton);
            const QRect stop = buttonRect(i, StopButton);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(75, 210, 149));
            const QPolygonF triangle({QPointF(start.left() + 3, start.top() + 2), QPointF(start.right() - 2, start.center().y() + 0.5),
                                      QPointF(start.left() + 3, start.bottom() - 1)});
            p.drawPolygon(triangle);
            p.setBrush(QColor(217, 56, 58));
            p.drawRect(stop.adjusted(3, 3, -3, -3));
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setBrush(Qt::NoBrush);
        }
        const QRect target = imageRect(i);
        if (!target.isEmpty()) {
            p.drawImage(target, v.image);
            // Repaints of a picture already drawn are not counted, so painted tells how many
            // different frames reached the screen. It can stay below shown when several arrive
            // between two paints.
            if (v.paintedSerial != v.serial) {
                v.paintedSerial = v.serial;
                ++v.painted;
            }
        } else {
            p.setPen(QColor(120, 120, 120));
            p.drawText(pictureArea(i), Qt::AlignCenter, v.camera.isEmpty() ? tr("No camera") : tr("No image"));
        }
    }
}

// A click on a button is reported by signal and not passed on; starting or stopping the camera is
// left to the receiver. Other clicks go to the base class.
void KivViewerImageWnd::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        for (int i = 0; i < m_cellCount; ++i) {
            for (ButtonType b : {StartButton, StopButton}) {
                if (buttonRect(i, b).contains(e->pos())) {
                    emit wndButtonclick(i, m_cells[i].camera, b);
                    return;
                }
            }
        }
    }
    QWidget::mousePressEvent(e);
}

} // namespace KIVNS
