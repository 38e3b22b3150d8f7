#pragma once

#include "CSkinnedWindow.h"

class FirmwareUpgradeWidget;

// "Firmware Upgrade": the frame around the upgrade form. Closing while an
// upgrade runs asks first and ends the upgrade.
class FirmwareUpgradeDialog : public KIVNS::CSkinnedWindow {
    Q_OBJECT
public:
    explicit FirmwareUpgradeDialog(QWidget* parent = nullptr);
    ~FirmwareUpgradeDialog() override;

    void setCameraId(const QString& id);
    FirmwareUpgradeWidget* widget() const { return m_widget; }

protected:
    void showEvent(QShowEvent* event) override;
    void centerWidget(QWidget* area) override;
    void changeEvent(QEvent* event) override;

private slots:
    void closeDialog();

private:
    FirmwareUpgradeWidget* m_widget = nullptr;
};
