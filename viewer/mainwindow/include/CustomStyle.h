#pragma once

#include <QProxyStyle>

// Proxy over the default style that gives menus a chosen small-icon size.
// It draws no menu entry itself; the application style sheet does.
class CustomStyle : public QProxyStyle {
    Q_OBJECT

public:
    CustomStyle();
    ~CustomStyle() override;

    void setIconSize(int size) { m_iconSize = size; }
    int iconSize() const { return m_iconSize; }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    int m_iconSize = 24;
};
