#pragma once

#include <QPoint>
#include <QRect>

class QEvent;
class QObject;
class QWidget;

// The frame of a frameless window: moved by its title bar, resized by its
// border under the matching cursors, and a shadow painted around it while
// it is not maximised.
class WindowFrame {
public:
    WindowFrame(QWidget& window, QWidget& titleBar);

    // The window's and the title bar's mouse and hover events.
    void filter(QObject* watched, QEvent* event);
    // The border region under `pos` (0 none while maximised or pressed, 1
    // inside, 2 to 9 the edges and corners clockwise from the left one),
    // with its cursor set.
    int hitTestBorder(const QPoint& pos);
    // Resizes the window from its geometry at the press by the region last
    // hit.
    void resizeFromBorder(int dx, int dy);
    // Paints the shadow into the window's margins; from its paint event.
    void paintShadow();
    int resizeRegion() const { return m_resizeRegion; }

private:
    QWidget& m_window;
    QWidget& m_titleBar;
    QPoint m_pressGlobalPos;
    QPoint m_pressWindowPos;
    bool m_moving = false;
    bool m_leftPressed = false;
    int m_borderWidth = 5;
    int m_resizeRegion = 0;
    QRect m_pressGeometry;
};
