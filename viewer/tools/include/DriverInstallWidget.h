#pragma once

#include "DriverTasks.h"
#include "ThreadPool.h"

#include <QWidget>

#include <memory>

class DriverToolRunner;

// The driver manager panel: one row per interface with its switch (search
// this transport layer), state and install button. Installs and removals run
// as tasks on the panel's pool; every finished task redraws the rows.
class DriverInstallWidget : public QWidget {
    Q_OBJECT
public:
    explicit DriverInstallWidget(QWidget* parent = nullptr);
    // programDir: the folder that holds the "Drivers" folder and the tools.
    DriverInstallWidget(std::shared_ptr<DriverToolRunner> runner, const QString& programDir, QWidget* parent);
    // Waits for the queued and running driver tasks.
    ~DriverInstallWidget() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void updateUI();
    void on_GigeInstall_clicked();
    void on_U3VInstall_clicked();
    void on_CLInstall_clicked();
    void on_CXPInstall_clicked();
    void on_SwitchButton_clicked();

private:
    struct Form;
    struct Row;
    void refreshRow(const Row& row, bool installed, bool inUse);
    bool checkDriverFile(const QString& file, const char* folder);

    std::unique_ptr<Form> m_form;
    DriverFlags m_flags;
    bool cxpInstalled = false;
    bool gigeInUse = false;
    bool usbInUse = false;
    bool clInUse = false;
    bool cxpInUse = true;
    DriverTasks m_tasks;
    // Last member: destroyed first, it runs the pending tasks while the
    // flags and the task runner still exist.
    ThreadPool m_pool;
};
