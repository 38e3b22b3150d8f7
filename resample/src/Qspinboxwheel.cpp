/*
 * Signals a step after the base class has applied it.
 */
#include "Qspinboxwheel.h"

Qspinboxwheel::Qspinboxwheel(QWidget* parent) : QSpinBox(parent) {}

void Qspinboxwheel::stepBy(int steps)
{
    QSpinBox::stepBy(steps);
    emit custom_spinbox_step();
}
