#pragma once

#include "CHintToast.h"
#include "CNoticePopup.h"
#include "DeviceLogicForwarder.h"
#include "JournalPanel.h"
#include "MorvaneMain.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLatin1Char>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kivtest {

// The window on the simulated devices, with a settings file of the test's
// own; file dialogs and hints are answered and recorded.
class WindowCommandsFixture : public ::testing::Test {
protected:
    struct Dialog {
        bool save;
        QString caption;
        QString proposed;
        QString filter;
    };

    void SetUp() override
    {
        setenv("KIV_DEVICELOGIC_SETTINGS", dir.file("DeviceLogic.ini").c_str(), 1);
        KIVNS::CHintToast::setTestHook([this](KIVNS::CHintToast& hint) { waits << hint.text(); });
        KIVNS::CNoticePopup::setTestHook([this](KIVNS::CNoticePopup& box) {
            boxes << box.text();
            return 0;
        });
        window = std::make_unique<MorvaneMain>(api);
        window->setFileChooser([this](bool save, const QString& caption, const QString& proposed, const QString& filter) {
            dialogs.push_back({save, caption, proposed, filter});
            return answer;
        });
    }
    void TearDown() override
    {
        window.reset();
        KIVNS::CHintToast::setTestHook(nullptr);
        KIVNS::CNoticePopup::setTestHook(nullptr);
    }

    QString path(const char* name) const { return QString::fromStdString(dir.file(name)); }
    // Text and link of the "done" hints the window shows.
    QStringList doneHints() const
    {
        QStringList found;
        for (KIVNS::CHintToast* hint : window->findChildren<KIVNS::CHintToast*>())
            if (hint->isVisible())
                found << hint->text() + QLatin1Char('|') + hint->linkTarget();
        return found;
    }

    // True when a line of the log window holds the text.
    bool journalHas(const QString& text) const
    {
        QApplication::processEvents();
        for (const QString& line : window->journal()->lines())
            if (line.contains(text))
                return true;
        return false;
    }
    void focus(const char* camera)
    {
        ASSERT_EQ(DeviceLogic::SetFocus(DeviceLogic::FOCUS_CAMERA, camera), DeviceLogic::DL_OK);
        // Generous: the focus report comes late in a ThreadSanitizer build
        // on a loaded machine.
        QElapsedTimer clock;
        clock.start();
        while (window->focusId() != camera && clock.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(window->focusId(), camera);
    }
    static QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

    TempDir dir;
    DeviceLogicForwarder api;
    std::unique_ptr<MorvaneMain> window;
    // What the next file dialog answers.
    QString answer;
    std::vector<Dialog> dialogs;
    QStringList waits;
    QStringList boxes;
};

} // namespace kivtest
