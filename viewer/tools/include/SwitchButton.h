#pragma once

#include <QPushButton>

// A picture button that flips between on and off at each click.
class SwitchButton : public QPushButton {
public:
    explicit SwitchButton(QWidget* parent = nullptr);

    void setSwitchOn(bool on);
    bool isSwitchOn() const { return m_on; }

private:
    bool m_on = false;
};
