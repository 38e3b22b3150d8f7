/*
 * An animated on/off switch that paints itself. A click or setChecked() changes the state, emits
 * checkedChanged() and starts a timer; each tick moves the knob one step and repaints until it
 * reaches the end for the current state. The colours switch with the state, not with the knob. A
 * resize skips the slide and puts the knob at its end.
 */
#include "ToggleSwitch.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QWidget(parent)
{
    m_step = static_cast<float>(width() / 50.0);
    setFont(QFont(QStringLiteral("Microsoft Yahei"), 10));
    m_timer = new QTimer(this);
    m_timer->setInterval(5);
    connect(m_timer, &QTimer::timeout, this, &ToggleSwitch::updateValue);
}

ToggleSwitch::~ToggleSwitch() = default;

bool ToggleSwitch::isSliding() const
{
    return m_timer->isActive();
}

void ToggleSwitch::setChecked(bool checked)
{
    // Setting the same value emits nothing, which stops a loop when two switches set each other.
    if (m_checked == checked)
        return;
    m_checked = checked;
    emit checkedChanged(m_checked);
    startSlide();
}

void ToggleSwitch::setSwitchEnabled(bool enabled)
{
    setEnabled(enabled);
    update();
}

void ToggleSwitch::setOnBackgroundColor(const QColor& color)
{
    m_backgroundOnColor = color;
    update();
}

void ToggleSwitch::setOffBackgroundColor(const QColor& color)
{
    m_backgroundOffColor = color;
    update();
}

void ToggleSwitch::setSliderOnColor(const QColor& color)
{
    m_sliderOnColor = color;
    update();
}

void ToggleSwitch::setSliderOffColor(const QColor& color)
{
    m_sliderOffColor = color;
    update();
}

// The knob keeps its place, so a slide always continues from where it is.
void ToggleSwitch::startSlide()
{
    // A fiftieth of the width per tick: 50 wide and 20 high gives steps of 1 and a right end of
    // 30, so a full slide takes 30 steps of about 5 ms.
    m_step = static_cast<float>(width() / 50.0);
    m_endPosition = m_checked ? static_cast<float>(width() - height()) : 0.0f;
    m_timer->start();
}

void ToggleSwitch::mousePressEvent(QMouseEvent*)
{
    m_checked = !m_checked;
    emit checkedChanged(m_checked);
    startSlide();
}

void ToggleSwitch::updateValue()
{
    if (m_checked) {
        // The last step may overshoot the end; the next tick then takes the other branch, puts the
        // knob exactly on it and stops the timer.
        if (m_endPosition > m_knobPosition) {
            m_knobPosition += m_step;
        } else {
            m_knobPosition = m_endPosition;
            m_timer->stop();
        }
    } else {
        if (m_knobPosition > m_endPosition) {
            m_knobPosition -= m_step;
        } else {
            m_knobPosition = m_endPosition;
            m_timer->stop();
        }
    }
    update();
}

void ToggleSwitch::resizeEvent(QResizeEvent*)
{
    m_step = static_cast<float>(width() / 50.0);
    m_knobPosition = m_checked ? static_cast<float>(width() - height()) : 0.0f;
    // Knob and end are now equal, so a timer still running stops at its next tick.
    m_endPosition = m_knobPosition;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawTrack(painter);
    drawKnob(painter);
    if (!isEnabled())
        drawDisabledVeil(painter);
}

namespace {

// Two half circles as high as the widget, joined by straight edges. The veil uses the same path
// and so covers the track exactly.
QPainterPath trackPath(int w, int h)
{
    const int r = h / 2;
    QPainterPath path;
    path.moveTo(r, 0);
    path.arcTo(QRectF(0, 0, h, h), 90, 180);
    path.lineTo(w - r, h);
    path.arcTo(QRectF(w - h, 0, h, h), 270, 180);
    path.lineTo(r, 0);
    return path;
}

} // namespace

void ToggleSwitch::drawTrack(QPainter& painter)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_checked ? m_backgroundOnColor : m_backgroundOffColor);
    painter.drawPath(trackPath(width(), height()));
    painter.restore();
}

void ToggleSwitch::drawKnob(QPainter& painter)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_checked ? m_sliderOnColor : m_sliderOffColor);
    // The side leaves m_space above and below; with the knob at width minus height the same gap
    // remains on the right.
    const int side = height() - 2 * m_space;
    const int left = static_cast<int>(m_space + m_knobPosition);
    painter.drawEllipse(QRect(left, m_space, side, side));
    painter.restore();
}

void ToggleSwitch::drawDisabledVeil(QPainter& painter)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 240, 240, 150));
    painter.drawPath(trackPath(width(), height()));
    painter.restore();
}
