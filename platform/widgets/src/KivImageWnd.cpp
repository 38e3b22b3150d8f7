/*
 * Draws one picture in a child widget and lets callers drive it through free functions that take a
 * numeric handle. KivCreateImageWnd makes the widget and files it in a mutex-guarded registry, the
 * other functions resolve the handle there first, and the entry ends with KivDestoryImageWnd or
 * when the widget is deleted with its parent. Displaying an image stores a converted 8-bit copy
 * without asking for a repaint, which is what KivRefresh is for. The lock covers the registry
 * alone, so the widget calls themselves belong on the GUI thread.
 */
#include "KivImageWnd.h"

#include "KivImage.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolBar>
#include <QVBoxLayout>

#include <opencv2/core.hpp>

#include <map>
#include <mutex>

namespace KIVNS {

namespace {

// Handles count up from 1 and are not reused, so an old handle misses the map instead of reaching
// a newer window, and 0 is never handed out.
struct WindowRegistry {
    std::mutex mutex;
    std::map<long long, QPointer<KivImageWnd>> windows;
    long long next = 1;
};

WindowRegistry& registry()
{
    static WindowRegistry r;
    return r;
}

// Returns a null image for a depth other than 8-bit or 16-bit unsigned and for a channel count
// other than 1, 3 or 4.
QImage toQImage(const cv::Mat& mat)
{
    cv::Mat bytes;
    // 8-bit pixels are used in place. 16-bit ones are divided by 257, which maps the full range
    // exactly: 65535 becomes 255 and 257 becomes 1.
    if (mat.depth() == CV_8U)
        bytes = mat;
    else if (mat.depth() == CV_16U)
        mat.convertTo(bytes, CV_8U, 1.0 / 257.0);
    else
        return {};
    QImage::Format format;
    switch (bytes.channels()) {
    case 1:
        format = QImage::Format_Grayscale8;
        break;
    case 3:
        format = QImage::Format_BGR888;
        break;
    case 4:
        format = QImage::Format_ARGB32;
        break;
    default:
        return {};
    }
    // The view borrows the pixels and takes the row stride from the matrix, whose rows may be
    // padded. The copy is needed because the buffer can go away with the local matrix or be
    // changed by its owner.
    const QImage view(bytes.data, bytes.cols, bytes.rows, static_cast<qsizetype>(bytes.step[0]), format);
    return view.copy();
}

} // namespace

KivImageWnd::KivImageWnd(QWidget* parent)
    : QWidget(parent), m_toolBar(new QToolBar(this)), m_fitAction(m_toolBar->addAction(tr("Fit"))),
      m_actualAction(m_toolBar->addAction(tr("1:1")))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolBar);
    layout->addStretch(1);
    connect(m_fitAction, &QAction::triggered, this, [this] { setFitToWindow(true); });
    connect(m_actualAction, &QAction::triggered, this, [this] { setFitToWindow(false); });
    // Qt no longer clears the background, so paintEvent has to fill the picture area itself, even
    // when there is no image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

KivImageWnd::~KivImageWnd() = default;

// An empty image succeeds and clears the picture. An unsupported one returns false, and the
// earlier picture is gone then too.
bool KivImageWnd::setImage(const KivImage& image)
{
    m_image = toQImage(image.Mat());
    return !m_image.isNull() || image.Mat().empty();
}

// Buttons whose bit is not set keep their state. The bar goes away with its last visible button,
// which gives its strip back to the picture.
void KivImageWnd::setButtonsVisible(long buttons, bool visible)
{
    if (buttons & KIV_WND_BUTTON_FIT)
        m_fitAction->setVisible(visible);
    if (buttons & KIV_WND_BUTTON_ACTUAL_SIZE)
        m_actualAction->setVisible(visible);
    m_toolBar->setVisible(visibleButtons() != 0);
}

long KivImageWnd::visibleButtons() const
{
    long bits = 0;
    if (m_fitAction->isVisible())
        bits |= KIV_WND_BUTTON_FIT;
    if (m_actualAction->isVisible())
        bits |= KIV_WND_BUTTON_ACTUAL_SIZE;
    return bits;
}

// Switching in either direction also ends a drag under way.
void KivImageWnd::setMoveEnabled(bool enable)
{
    m_moveEnabled = enable;
    m_dragging = false;
}

void KivImageWnd::setFitToWindow(bool fit)
{
    m_fit = fit;
    m_offset = QPoint();
    update();
}

// isHidden tells whether the bar itself was hidden, so the area is right even while a parent is
// not yet shown.
QRect KivImageWnd::imageArea() const
{
    QRect area = rect();
    if (!m_toolBar->isHidden())
        area.setTop(m_toolBar->geometry().bottom() + 1);
    return area;
}

void KivImageWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = imageArea();
    painter.fillRect(area, Qt::black);
    if (m_image.isNull() || area.isEmpty())
        return;
    painter.setClipRect(area);
    if (m_fit) {
        // A 2000x1000 image in an 800x600 area is shown at 800x400, starting 100 pixels down.
        const QSize shown = m_image.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.x() + (area.width() - shown.width()) / 2,
                           area.y() + (area.height() - shown.height()) / 2, shown.width(), shown.height());
        painter.drawImage(target, m_image);
    } else {
        painter.drawImage(area.topLeft() + m_offset, m_image);
    }
}

void KivImageWnd::mousePressEvent(QMouseEvent* event)
{
    if (m_moveEnabled && !m_fit && event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Keeps the press point relative to the current offset, so the picture does not jump: with
        // offset 10 and a press at 50 the origin is 40, and a move to 60 gives offset 20.
        m_dragOrigin = event->pos() - m_offset;
    }
    QWidget::mousePressEvent(event);
}

void KivImageWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        m_offset = event->pos() - m_dragOrigin;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void KivImageWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

long KivCreateImageWnd(WId parent, int x, int y, int width, int height, long long* handle)
{
    if (!handle)
        return KIV_WND_BAD_ARGUMENT;
    QWidget* host = QWidget::find(parent);
    if (!host)
        return KIV_WND_BAD_ARGUMENT;
    auto* window = new KivImageWnd(host);
    window->setGeometry(x, y, width, height);
    window->show();
    WindowRegistry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const long long id = r.next++;
    r.windows.emplace(id, window);
    // A window deleted with its parent leaves no stale handle behind.
    QObject::connect(window, &QObject::destroyed, [id] {
        WindowRegistry& owner = registry();
        const std::lock_guard<std::mutex> guard(owner.mutex);
        owner.windows.erase(id);
    });
    *handle = id;
    return KIV_WND_OK;
}

// Gives null for an unknown handle, and also for a widget already being destroyed whose entry is
// still in the map.
KivImageWnd* KivFindImageWnd(long long handle)
{
    WindowRegistry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.windows.find(handle);
    return it == r.windows.end() ? nullptr : it->second.data();
}

long KivSetToolbarVisible(long long handle, long buttons, bool visible)
{
    KivImageWnd* window = KivFindImageWnd(handle);
    if (!window)
        return KIV_WND_BAD_HANDLE;
    window->setButtonsVisible(buttons, visible);
    return KIV_WND_OK;
}

long KivEnableMoveROI(long long handle, bool enable)
{
    KivImageWnd* window = KivFindImageWnd(handle);
    if (!window)
        return KIV_WND_BAD_HANDLE;
    window->setMoveEnabled(enable);
    return KIV_WND_OK;
}

long KivMoveWindow(long long handle, int x, int y, int width, int height)
{
    KivImageWnd* window = KivFindImageWnd(handle);
    if (!window)
        return KIV_WND_BAD_HANDLE;
    if (width < 0 || height < 0)
        return KIV_WND_BAD_ARGUMENT;
    window->setGeometry(x, y, width, height);
    return KIV_WND_OK;
}

long KivDisplayImage(long long handle, KivImage& image)
{
    KivImageWnd* window = KivFindImageWnd(handle);
    if (!window)
        return KIV_WND_BAD_HANDLE;
    return window->setImage(image) ? KIV_WND_OK : KIV_WND_BAD_ARGUMENT;
}

long KivRefresh(long long handle)
{
    KivImageWnd* window = KivFindImageWnd(handle);
    if (!window)
        return KIV_WND_BAD_HANDLE;
    window->update();
    return KIV_WND_OK;
}

long KivDestoryImageWnd(long long handle)
{
    // The lock must be released before the delete: the destroyed handler takes the same
    // non-recursive mutex and would deadlock. Its erase then finds nothing, which is harmless.
    QPointer<KivImageWnd> window;
    {
        WindowRegistry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.windows.find(handle);
        if (it == r.windows.end())
            return KIV_WND_BAD_HANDLE;
        window = it->second;
        r.windows.erase(it);
    }
    // The parent may already have deleted it.
    delete window.data();
    return KIV_WND_OK;
}

} // namespace KIVNS
