#pragma once

#include "DeviceLogic.h"

#include <QMetaType>
#include <QObject>
#include <QString>

Q_DECLARE_METATYPE(DeviceLogic::FOCUS_TYPE)

// Turns focus reports of DeviceLogic's thread into a Qt signal.
class FocusUpdate : public QObject, public IFocusUpdate {
    Q_OBJECT

public:
    FocusUpdate();
    ~FocusUpdate() override;

    void OnFocusUpdate(FOCUS_TYPE type, const std::string& id) override;

signals:
    void focusChanged(FOCUS_TYPE type, QString id);
};
