#pragma once

// What the main window's tests share: the window on a fake DeviceLogic, with
// its hints, boxes and dialogs recorded instead of shown.

#include "CHintToast.h"
#include "CNoticePopup.h"
#include "CommandTool.h"
#include "CSkinnedWindow.h"
#include "FakeDeviceLogic.h"
#include "MorvaneMain.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mainwindow {

using KIVNS::CHintToast;
using KIVNS::CNoticePopup;
using KIVNS::CSkinnedWindow;

struct Box {
    QString title;
    QString text;
    int level;
    QString button0;
    bool button1Hidden;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        CHintToast::setTestHook([this](CHintToast& hint) { hints << hint.text(); });
        CNoticePopup::setTestHook([this](CNoticePopup& box) {
            boxes.push_back({box.title(), box.text(), box.level(), box.buttonText(0), box.isButtonHidden(1)});
            return 0;
        });
        CSkinnedWindow::setTestHook([this](CSkinnedWindow& dialog) {
            dialogs << QString::fromLatin1(dialog.metaObject()->className());
            return 0;
        });
    }
    void TearDown() override
    {
        window.reset();
        CHintToast::setTestHook(nullptr);
        CNoticePopup::setTestHook(nullptr);
        CSkinnedWindow::setTestHook(nullptr);
    }
    MorvaneMain& open()
    {
        window = std::make_unique<MorvaneMain>(fake);
        // Before any event is handled: the first refresh's second runs from
        // the constructor, and on a loaded machine showing the window may
        // take longer.
        constructorCalls = fake.calls();
        window->show();
        QApplication::processEvents();
        return *window;
    }
    CommandTool& tools() { return *CommandTool::instance(); }
    QImage iconImage(QAction* action) { return action->icon().pixmap(25, 25).toImage().convertToFormat(QImage::Format_ARGB32); }
    QImage fileImage(const QString& path) { return QIcon(path).pixmap(25, 25).toImage().convertToFormat(QImage::Format_ARGB32); }

    FakeDeviceLogic fake;
    std::unique_ptr<MorvaneMain> window;
    std::vector<std::string> constructorCalls;
    QStringList hints;
    std::vector<Box> boxes;
    QStringList dialogs;
};

// The calls of a test without the first refresh, which comes on a timer.
inline std::vector<std::string> commands(const FakeDeviceLogic& fake)
{
    std::vector<std::string> out;
    for (const std::string& c : fake.calls())
        if (c != "RefreshCameraList(7)")
            out.push_back(c);
    return out;
}

inline int indexOf(const std::vector<std::string>& calls, const std::string& call)
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == call)
            return static_cast<int>(i);
    return -1;
}


} // namespace mainwindow
