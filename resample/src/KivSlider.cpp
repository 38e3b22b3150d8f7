/*
 * Tells a click from a drag by remembering whether the mouse moved before release, and reports
 * clicks and arrow keys through one signal.
 */
#include "KivSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

KivSlider::KivSlider(QWidget* parent) : QSlider(parent) {}

void KivSlider::mouseMoveEvent(QMouseEvent* event)
{
    QSlider::mouseMoveEvent(event);
    m_moved = true;
}

void KivSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QSlider::mouseReleaseEvent(event);
    if (!m_moved && width() > 0) {
        // Maps the click linearly onto the range: x 50 on a width of 200 with range 0 to 100 gives
        // 25.
        const double position = static_cast<double>(event->x()) / width() * (maximum() - minimum()) + minimum();
        // Released outside the groove: the nearest end.
        const double bounded = std::clamp(position, static_cast<double>(minimum()), static_cast<double>(maximum()));
        // Set before the signal, so listeners read the new value.
        setValue(static_cast<int>(bounded));
        emit costomSliderClicked();
    }
    m_moved = false;
}

void KivSlider::keyPressEvent(QKeyEvent* event)
{
    QAbstractSlider::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        // The base class has already handled the key here.
        emit costomSliderClicked();
        break;
    default:
        break;
    }
}
