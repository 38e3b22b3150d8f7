/*
 * Provides a switch widget that paints itself from a checked flag, four colours and a knob
 * position. A slide is described by the current position, the end position and a step, which other
 * code can read to tell when the knob has come to rest. The colours are Qt properties, so they can
 * be set from outside as well as by direct calls.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QTimer;

// On/off switch drawn by hand: a stadium-shaped track and a round knob that
// slides to the end of the track for the current state.
class ToggleSwitch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundOnColor READ backgroundOnColor WRITE setOnBackgroundColor DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QColor backgroundOffColor READ backgroundOffColor WRITE setOffBackgroundColor DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QColor sliderOnColor READ sliderOnColor WRITE setSliderOnColor DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QColor sliderOffColor READ sliderOffColor WRITE setSliderOffColor DESIGNABLE true SCRIPTABLE true STORED true)

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    ~ToggleSwitch() override;

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);
    // QWidget::setEnabled is not virtual and does not pass through here, so calling that one
    // instead skips whatever this function adds.
    void setSwitchEnabled(bool enabled);

    QColor backgroundOnColor() const { return m_backgroundOnColor; }
    QColor backgroundOffColor() const { return m_backgroundOffColor; }
    QColor sliderOnColor() const { return m_sliderOnColor; }
    QColor sliderOffColor() const { return m_sliderOffColor; }
    // These are the WRITE functions of the colour properties, so a style sheet can reach them, for
    // example as qproperty-backgroundOnColor. The setter's word order differs from the property's.
    void setOnBackgroundColor(const QColor& color);
    void setOffBackgroundColor(const QColor& color);
    void setSliderOnColor(const QColor& color);
    void setSliderOffColor(const QColor& color);

    // Slide state, read by tests and by panels that want to wait for rest.
    float knobPosition() const { return m_knobPosition; }
    float endPosition() const { return m_endPosition; }
    float step() const { return m_step; }
    bool isSliding() const;

signals:
    void checkedChanged(bool m_checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void updateValue();

private:
    void startSlide();
    // The drawing helpers share the caller's painter because a widget may have only one active
    // painter at a time. Later drawing covers earlier drawing, so the order of the calls matters.
    void drawTrack(QPainter& painter);
    void drawKnob(QPainter& painter);
    void drawDisabledVeil(QPainter& painter);

    bool m_checked = false;
    QColor m_backgroundOffColor{215, 215, 215, 255};
    // Alpha 180 of 255 makes this default about 71% opaque, while the other three are fully
    // opaque.
    QColor m_backgroundOnColor{75, 210, 149, 180};
    QColor m_sliderOffColor{128, 128, 128, 255};
    QColor m_sliderOnColor{255, 255, 255, 255};
    int m_space = 5;
    // Kept as floats so that a slide can advance by fractions of a pixel. Position and end both
    // start at 0, so a new switch counts as already at its end.
    float m_step = 0.0f;
    float m_knobPosition = 0.0f;
    float m_endPosition = 0.0f;
    QTimer* m_timer = nullptr;
};
