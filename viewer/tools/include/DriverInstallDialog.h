#pragma once

#include "CSkinnedWindow.h"

#include <memory>

class DriverInstallWidget;
class DriverToolRunner;

// "Driver Manager": the frame around the driver panel.
class DriverInstallDialog : public KIVNS::CSkinnedWindow {
    Q_OBJECT
public:
    explicit DriverInstallDialog(QWidget* parent = nullptr);
    // Tests hand in a runner that answers with canned tool output.
    DriverInstallDialog(std::shared_ptr<DriverToolRunner> runner, QWidget* parent);
    ~DriverInstallDialog() override;

    DriverInstallWidget* widget() const { return m_widget; }

protected:
    void centerWidget(QWidget* area) override;
    void changeEvent(QEvent* event) override;

private:
    DriverInstallWidget* m_widget = nullptr;
};
