/*
 * Moves and resizes a window by mouse and draws its shadow. filter() is fed the events: hover
 * moves find the border region under the pointer, a left press freezes that region and stores the
 * starting geometry, and mouse moves apply the distance since the press to it. Region 1 is the
 * interior, 2 to 9 are edges and corners, and 0 from hitTestBorder() means that the last region is
 * kept.
 */
#include "WindowFrame.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

WindowFrame::WindowFrame(QWidget& window, QWidget& titleBar)
    : m_window(window)
    , m_titleBar(titleBar)
{
}

void WindowFrame::filter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
        // The offset is measured from the press, not from the previous event, so skipped events do
        // no harm.
        if (m_moving && !m_window.isMaximized())
            m_window.move(m_pressWindowPos + (global - m_pressGlobalPos));
        else if (m_resizeRegion > 1 && m_leftPressed)
            resizeFromBorder(global.x() - m_pressGlobalPos.x(), global.y() - m_pressGlobalPos.y());
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_leftPressed && mouse->button() == Qt::LeftButton) {
            m_leftPressed = true;
            m_pressGlobalPos = mouse->globalPos();
            m_pressWindowPos = m_window.pos();
            m_pressGeometry = m_window.frameGeometry();
            if (watched == &m_titleBar && m_resizeRegion == 1)
                m_moving = true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_moving = false;
        m_leftPressed = false;
        break;
    case QEvent::Leave:
        if (!m_leftPressed)
            m_window.unsetCursor();
        break;
    case QEvent::HoverMove:
        // While the button is down the region stays fixed, so a resize goes on in the same
        // direction when the pointer leaves the border.
        if (!m_leftPressed) {
            const int region = hitTestBorder(static_cast<QHoverEvent*>(event)->pos());
            if (region != 0)
                m_resizeRegion = region;
        }
        break;
    default:
        break;
    }
}

int WindowFrame::hitTestBorder(const QPoint& pos)
{
    if (m_window.isMaximized())
        return 0;
    const int b = m_borderWidth;
    const int x = pos.x(), y = pos.y(), w = m_window.width(), h = m_window.height();
    struct Rule {
        bool hit;
        Qt::CursorShape cursor;
        int region;
    };
    // The first hit wins, so corners come before the edges they touch. With a border of 5 in a 400
    // by 300 window, (2, 100) is the left edge, 2, while (2, 298) fails the first two rules and
    // becomes the bottom left corner, 9.
    const Rule rules[] = {
        {x <= b && y <= b, Qt::SizeFDiagCursor, 3},
        {x <= b && y < h - b, Qt::SizeHorCursor, 2},
        {x <= b, Qt::SizeBDiagCursor, 9},
        {x >= w - b && y <= b, Qt::SizeBDiagCursor, 5},
        {x >= w - b && y < h - b, Qt::SizeHorCursor, 6},
        {x >= w - b, Qt::SizeFDiagCursor, 7},
        {y <= b, Qt::SizeVerCursor, 4},
        {y >= h - b, Qt::SizeVerCursor, 8},
    };
    for (const Rule& r : rules) {
        if (r.hit) {
            m_window.setCursor(r.cursor);
            return r.region;
        }
    }
    if (m_leftPressed)
        return 0;
    m_window.unsetCursor();
    return 1;
}

void WindowFrame::resizeFromBorder(int dx, int dy)
{
    const int x = m_pressGeometry.x(), y = m_pressGeometry.y();
    const int w = m_pressGeometry.width(), h = m_pressGeometry.height();
    QRect next;
    switch (m_resizeRegion) {
    // Dragging a left or top edge shifts the origin and shrinks the size by the same amount, so
    // the opposite edge stays: x 100, width 400 and dx 30 give x 130, width 370, and the right
    // edge remains at 500.
    case 2: next = QRect(x + dx, y, w - dx, h); break;
    case 3: next = QRect(x + dx, y + dy, w - dx, h - dy); break;
    case 4: next = QRect(x, y + dy, w, h - dy); break;
    case 5: next = QRect(x, y + dy, w + dx, h - dy); break;
    case 6: next = QRect(x, y, w + dx, h); break;
    case 7: next = QRect(x, y, w + dx, h + dy); break;
    case 8: next = QRect(x, y, w, h + dy); break;
    case 9: next = QRect(x + dx, y, w - dx, h + dy); break;
    default: return;
    }
    // Once dragged past the opposite edge, the move is ignored and the window keeps its last
    // geometry.
    if (next.width() < 1 || next.height() < 1)
        return;
    m_window.setGeometry(next);
}

// Has to run inside the window's paint event, because it opens a painter on the window.
void WindowFrame::paintShadow()
{
    if (m_window.isMaximized()) {
        m_window.setContentsMargins(0, 0, 0, 0);
        return;
    }
    const int b = 5;
    m_window.setContentsMargins(b, b, b, b);
    QPainter painter(&m_window);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor color(45, 45, 45);
    for (int i = 0; i < b; ++i) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(b - i, b - i, m_window.width() - 2 * (b - i), m_window.height() - 2 * (b - i), 5.0, 5.0);
        // The outlines go outward from the content and fade: alpha is 100, 50, 29, 13 and 0 for i
        // from 0 to 4.
        color.setAlpha(static_cast<int>(100 - 50 * std::sqrt(static_cast<double>(i))));
        painter.setPen(color);
        painter.drawPath(path);
    }
}
