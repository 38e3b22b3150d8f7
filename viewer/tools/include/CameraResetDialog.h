#pragma once

#include "CSkinnedWindow.h"

class CameraResetWidget;

// "Camera Reset": the frame around the reset form; forwards its choice and
// closes on its buttons.
class CameraResetDialog : public KIVNS::CSkinnedWindow {
    Q_OBJECT
public:
    explicit CameraResetDialog(QWidget* parent = nullptr);
    ~CameraResetDialog() override;

    CameraResetWidget* widget() const { return m_widget; }

signals:
    void confirmResetCamera(QString camId, QString path);

protected:
    void centerWidget(QWidget* area) override;
    void changeEvent(QEvent* event) override;

private:
    CameraResetWidget* m_widget = nullptr;
};
