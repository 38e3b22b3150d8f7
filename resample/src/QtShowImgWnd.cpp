/*
 * Embeds a native image window in the label through its window id, resizes it with the label and
 * destroys it in the destructor.
 */
#include "QtShowImgWnd.h"

#include "KivImageWnd.h"

#include <QResizeEvent>

namespace {
// Every button of the window's tool bar.
constexpr long kAllButtons = 0x87ffffff;
} // namespace

QtShowImgWnd::QtShowImgWnd(QWidget* parent) : QLabel(parent)
{
    // The 10 x 10 size is provisional; resizeEvent fits the window to the label.
    KIVNS::KivCreateImageWnd(winId(), 0, 0, 10, 10, &m_handle);
    KIVNS::KivSetToolbarVisible(m_handle, 1, true);
    KIVNS::KivSetToolbarVisible(m_handle, kAllButtons, false);
    KIVNS::KivEnableMoveROI(m_handle, true);
}

QtShowImgWnd::~QtShowImgWnd()
{
    KIVNS::KivDestoryImageWnd(m_handle);
}

void QtShowImgWnd::resizeEvent(QResizeEvent* event)
{
    const int w = width();
    const int h = height();
    QLabel::resizeEvent(event);
    KIVNS::KivMoveWindow(m_handle, 0, 0, w, h);
    KIVNS::KivRefresh(m_handle);
}
