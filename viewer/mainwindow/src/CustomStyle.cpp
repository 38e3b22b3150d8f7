/*
 * Makes small icons m_iconSize pixels large, whatever size the underlying style has for them, by
 * answering PM_SmallIconSize itself; every other metric is passed on to that style.
 */
#include "CustomStyle.h"

CustomStyle::CustomStyle() = default;

CustomStyle::~CustomStyle() = default;

void CustomStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    if (element == QStyle::CE_MenuEmptyArea)
        QProxyStyle::drawControl(element, option, painter, widget);
}

int CustomStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == QStyle::PM_SmallIconSize)
        return m_iconSize;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
