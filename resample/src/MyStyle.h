#pragma once

#include <QProxyStyle>

// Makes a held spin box arrow repeat only after three seconds, so a click
// does not run several previews.
class MyStyle : public QProxyStyle {
    Q_OBJECT
public:
    MyStyle();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
