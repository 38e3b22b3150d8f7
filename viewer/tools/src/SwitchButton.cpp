/*
 * A push button that keeps its own on/off state and shows it as a picture; a click flips the state
 * through the same setSwitchOn that callers use.
 */
#include "SwitchButton.h"

SwitchButton::SwitchButton(QWidget* parent) : QPushButton(parent)
{
    // Sets the first picture together with the state; without it the button would have no picture
    // until the first click.
    setSwitchOn(false);
    connect(this, &QPushButton::clicked, this, [this] { setSwitchOn(!isSwitchOn()); });
}

void SwitchButton::setSwitchOn(bool on)
{
    m_on = on;
    setStyleSheet(on ? QStringLiteral("QPushButton{border: none;border-raius: 10px;"
                                      "image: url(:/Resources/icons/switch/switchON.png);}"
                                      "QPushButton:disabled{border: none;border-raius: 10px;"
                                      "image: url(:/Resources/icons/switch/switchON-disable.png);}")
                     : QStringLiteral("QPushButton{border: none;border-raius: 10px;"
                                      "image: url(:/Resources/icons/switch/switchOFF.png);}"
                                      "QPushButton:disabled{border: none;border-raius: 10px;"
                                      "image: url(:/Resources/icons/switch/switchOFF-disable.png);}"));
}
