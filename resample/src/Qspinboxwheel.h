#pragma once

#include <QSpinBox>

// A spin box that reports every step of its arrows, wheel or keys.
class Qspinboxwheel : public QSpinBox {
    Q_OBJECT
public:
    explicit Qspinboxwheel(QWidget* parent = nullptr);

    void stepBy(int steps) override;

signals:
    void custom_spinbox_step();
};
