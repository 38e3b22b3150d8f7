#pragma once

#include <QSlider>

// A slider that jumps to the clicked position when clicked without dragging.
class KivSlider : public QSlider {
    Q_OBJECT
public:
    explicit KivSlider(QWidget* parent = nullptr);

signals:
    void costomSliderClicked();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_moved = false;
};
