#pragma once

#include "KivExport.h"

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <qwindowdefs.h>

class QAction;
class QToolBar;

namespace KIVNS {

class KivImage;

// Status codes of the image window functions.
enum KivImageWndStatus : long {
    KIV_WND_OK = 0,
    KIV_WND_BAD_HANDLE = 1,
    KIV_WND_BAD_ARGUMENT = 2,
};

// Tool bar buttons, one bit each.
enum KivImageWndButton : long {
    KIV_WND_BUTTON_FIT = 0x1,
    KIV_WND_BUTTON_ACTUAL_SIZE = 0x2,
};

// A small window that shows the last image it was given, either fitted to
// its area or at actual size; with moving switched on, the actual-size image
// can be dragged with the left mouse button.
class KIV_EXPORT KivImageWnd : public QWidget {
    Q_OBJECT
public:
    explicit KivImageWnd(QWidget* parent);
    ~KivImageWnd() override;

    // An empty image or one of an unsupported depth clears the window;
    // 16-bit samples are shown divided by 257. False when not shown.
    bool setImage(const KivImage& image);
    // The image as shown: grey, RGB or ARGB, 8 bits per sample.
    const QImage& image() const { return m_image; }

    void setButtonsVisible(long buttons, bool visible);
    // Bits of the visible buttons; the tool bar shows while any is visible.
    long visibleButtons() const;

    void setMoveEnabled(bool enable);
    bool moveEnabled() const { return m_moveEnabled; }

    void setFitToWindow(bool fit);
    bool fitToWindow() const { return m_fit; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect imageArea() const;

    QToolBar* m_toolBar;
    QAction* m_fitAction;
    QAction* m_actualAction;
    QImage m_image;
    bool m_fit = true;
    bool m_moveEnabled = false;
    bool m_dragging = false;
    QPoint m_offset;
    QPoint m_dragOrigin;
};

// Handle-based access, as native hosts use it. Handles are never 0 or -1;
// calls with an unknown handle (0, one already destroyed) do nothing and
// return KIV_WND_BAD_HANDLE.

// Creates a window as a child of the widget whose native window is parent.
KIV_EXPORT long KivCreateImageWnd(WId parent, int x, int y, int width, int height, long long* handle);
KIV_EXPORT long KivSetToolbarVisible(long long handle, long buttons, bool visible);
KIV_EXPORT long KivEnableMoveROI(long long handle, bool enable);
KIV_EXPORT long KivMoveWindow(long long handle, int x, int y, int width, int height);
KIV_EXPORT long KivDisplayImage(long long handle, KivImage& image);
KIV_EXPORT long KivRefresh(long long handle);
KIV_EXPORT long KivDestoryImageWnd(long long handle);
// The window behind a handle, or null.
KIV_EXPORT KivImageWnd* KivFindImageWnd(long long handle);

} // namespace KIVNS
