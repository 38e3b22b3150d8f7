/*
 * Answers one style hint, the click auto-repeat threshold of spin boxes, itself and passes the
 * others to the proxied style.
 */
#include "MyStyle.h"

namespace {
constexpr int kAutoRepeatThresholdMs = 3000;
} // namespace

MyStyle::MyStyle() = default;

int MyStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                       QStyleHintReturn* returnData) const
{
    if (hint == QStyle::SH_SpinBox_ClickAutoRepeatThreshold)
        return kAutoRepeatThresholdMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
