#include "CHintToast.h"
#include "CloseSignalHandler.h"
#include "CNoticePopup.h"
#include "DeviceFinderPanel.h"
#include "DeviceLogic.h"
#include "DeviceLogicForwarder.h"
#include "InOutNodeMapThread.h"
#include "KivFastLoggerPrivate.h"
#include "MorvaneMain.h"
#include "Ui_MorvaneMain.h"

#include "LongAttributeFile.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The window on the simulated devices with a camera grabbing, its message
// boxes answered and kept, and the lines the program and its devices log.
class CloseSignal : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(m_settings.file("DeviceLogic.ini")));
        KIVNS::CNoticePopup::setTestHook([this](KIVNS::CNoticePopup& box) {
            boxes << box.text();
            return 0;
        });
        KIVNS::KivFastLoggerPrivate::SetCaptureHook([this](const KIVNS::KivLogRecord& record) {
            if (record.module != "Morvane" && record.module != "DeviceLogic")
                return;
            std::lock_guard<std::mutex> lock(m_linesMutex);
            m_lines.push_back(record.function);
        });
        ASSERT_NO_FATAL_FAILURE(openWindow());
    }
    void TearDown() override
    {
        closeWindow();
        KIVNS::KivFastLoggerPrivate::SetCaptureHook({});
        KIVNS::CNoticePopup::setTestHook(nullptr);
    }

    void openWindow()
    {
        deviceLogic = std::make_unique<DeviceLogicForwarder>();
        window = std::make_unique<MorvaneMain>(*deviceLogic);
        window->show();
        ASSERT_TRUE(waitFor(
            [&] {
                for (const auto& d : window->deviceFinder()->devices())
                    if (!d.card && d.online && d.type != DeviceLogic::CAMERA_TL_CAMERALINK)
                        camera = d.id;
                return !camera.isEmpty();
            },
            10000));
        window->connectCamera(camera);
        window->startGrab(camera);
        ASSERT_TRUE(grabbing()) << boxes.join("; ").toStdString();
    }
    void closeWindow()
    {
        window.reset();
        deviceLogic.reset();
    }

    bool grabbing() const { return deviceLogic->GetCameraInfo(camera.toStdString(), DeviceLogic::CAM_INFO_GRABBING) == "1"; }
    bool opened() const { return deviceLogic->GetCameraInfo(camera.toStdString(), DeviceLogic::CAM_INFO_OPENED) == "1"; }

    // Position of the first logged line that holds text, -1 when none does.
    int lineWith(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        for (size_t i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }

    kivtest::TempDir m_settings;
    QStringList boxes;
    std::unique_ptr<DeviceLogicForwarder> deviceLogic;
    std::unique_ptr<MorvaneMain> window;
    QString camera;
    std::mutex m_linesMutex;
    std::vector<std::string> m_lines;
};

} // namespace

// The signal's close is the window's: the grab stops and the camera closes
// after the request was logged, and then the program may end.
TEST_F(CloseSignal, StopsTheGrabAndClosesTheCameraAsTheWindowsCloseDoes)
{
    CloseSignalHandler handler(*window);
    ASSERT_TRUE(handler.isInstalled());
    bool closed = false;
    QObject::connect(&handler, &CloseSignalHandler::closed, [&] { closed = true; });
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return closed; }, 60000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(grabbing());
    EXPECT_FALSE(opened());
    EXPECT_TRUE(deviceLogic->GetOpenedCameraIds().empty());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
    const int asked = lineWith("Morvane was asked to close by SIGTERM: stopping the grabs and closing the devices");
    const int cameraClosed = lineWith("Camera " + camera.toStdString() + " closed");
    ASSERT_GE(asked, 0);
    EXPECT_GT(cameraClosed, asked);
}

namespace {

// When the close signal comes during an attribute import.
enum class Moment {
    // While the file is being chosen (a dialog's wait), before the import's
    // thread has started.
    BeforeTheThreadStarts,
    // When the import's hint shows, with its thread started.
    WhileItRuns,
    // On the import's thread, right after a setting, which waits until the
    // window has taken the close.
    BetweenTwoSettings,
};

void PrintTo(Moment moment, std::ostream* os)
{
    switch (moment) {
    case Moment::BeforeTheThreadStarts: *os << "BeforeTheThreadStarts"; return;
    case Moment::WhileItRuns: *os << "WhileItRuns"; return;
    case Moment::BetweenTwoSettings: *os << "BetweenTwoSettings"; return;
    }
}

class CloseSignalDuringImport : public CloseSignal, public ::testing::WithParamInterface<Moment> {};

} // namespace

// A signal during an attribute import, whenever it comes, stops the import
// before its next setting, as the program's own wiring has it: the log says
// how many settings were applied and how many never tried, then the devices
// close and the program may end; no box is shown.
TEST_P(CloseSignalDuringImport, StopsTheImportBeforeItsNextSetting)
{
    const Moment moment = GetParam();
    const int settings = 300;
    window->stopGrab(camera);
    const std::string file = m_settings.file("long.camcfg");
    kivtest::writeFileBytes(file, longAttributeFile(settings));
    CloseSignalHandler handler(*window);
    ASSERT_TRUE(handler.isInstalled());
    QObject::connect(&handler, &CloseSignalHandler::closeAsked, window.get(), &MorvaneMain::stopForClose);
    // Set once the window was told of the close, on the GUI thread.
    std::promise<void> closeTaken;
    std::shared_future<void> taken = closeTaken.get_future().share();
    QObject::connect(&handler, &CloseSignalHandler::closeAsked, [&closeTaken] { closeTaken.set_value(); });
    bool closed = false;
    QObject::connect(&handler, &CloseSignalHandler::closed, [&] { closed = true; });
    bool signalled = false;
    bool chosenWhileOpen = false;
    window->setFileChooser([&](bool, const QString&, const QString&, const QString&) {
        if (moment == Moment::BeforeTheThreadStarts) {
            // A file dialog runs its own loop, in which the signal is taken;
            // the operator chose the file just then.
            signalled = true;
            std::raise(SIGTERM);
            waitFor([&] { return taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
            chosenWhileOpen = opened();
        }
        return QString::fromStdString(file);
    });
    // Settings the import's thread reported applied after the one that the
    // signal followed.
    std::atomic<bool> signalledBetween{false};
    std::atomic<int> appliedAfterSignal{0};
    KIVNS::CHintToast::setTestHook([&](KIVNS::CHintToast& hint) {
        if (hint.text() != QLatin1String("Importing attribute...") || signalled)
            return;
        signalled = true;
        if (moment == Moment::WhileItRuns) {
            std::raise(SIGTERM);
        } else if (moment == Moment::BetweenTwoSettings) {
            auto* thread = window->findChild<InOutNodeMapThread*>();
            ASSERT_NE(thread, nullptr);
            QObject::connect(
                thread, &InOutNodeMapThread::msgInfo, thread,
                [&signalledBetween, &appliedAfterSignal, taken](const QString&, const QString&, int type, int) {
                    if (type != 9)
                        return;
                    if (signalledBetween.exchange(true)) {
                        ++appliedAfterSignal;
                        return;
                    }
                    std::raise(SIGTERM);
                    taken.wait();
                },
                Qt::DirectConnection);
        }
    });

    emit window->deviceFinder()->Cam_ImportAttribute(camera);
    const bool ended = waitFor([&] { return closed; }, 60000);
    KIVNS::CHintToast::setTestHook(nullptr);

    ASSERT_TRUE(signalled);
    ASSERT_TRUE(ended) << "the window's close did not run";
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(opened());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
    std::string log;
    {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        for (const std::string& line : m_lines)
            log += line + '\n';
    }
    const QString id = camera;
    const QRegularExpressionMatch applied =
        QRegularExpression(QStringLiteral("Attributes of %1 not wholly imported from %2: (\\d+) of %3 settings applied")
                               .arg(id, QRegularExpression::escape(QString::fromStdString(file)))
                               .arg(settings))
            .match(QString::fromStdString(log));
    ASSERT_TRUE(applied.hasMatch()) << log;
    const QRegularExpressionMatch notTried =
        QRegularExpression(QStringLiteral("%1: (\\d+) not tried: the import was stopped").arg(id))
            .match(QString::fromStdString(log));
    ASSERT_TRUE(notTried.hasMatch()) << log;
    EXPECT_GT(notTried.captured(1).toInt(), 0);
    EXPECT_EQ(applied.captured(1).toInt() + notTried.captured(1).toInt(), settings);
    switch (moment) {
    case Moment::BeforeTheThreadStarts:
        EXPECT_TRUE(chosenWhileOpen) << "the devices were closed under the file's choice";
        EXPECT_EQ(applied.captured(1).toInt(), 0);
        break;
    case Moment::WhileItRuns:
        break;
    case Moment::BetweenTwoSettings:
        // The setting after which the signal came is the last applied.
        EXPECT_TRUE(signalledBetween);
        EXPECT_EQ(appliedAfterSignal, 0);
        EXPECT_GT(applied.captured(1).toInt(), 0);
        break;
    }
    const int asked = lineWith("Morvane was asked to close by SIGTERM");
    const int counted = lineWith("not wholly imported");
    const int cameraClosed = lineWith("Camera " + camera.toStdString() + " closed");
    EXPECT_LT(asked, counted);
    EXPECT_LT(counted, cameraClosed);
}

INSTANTIATE_TEST_SUITE_P(Moments, CloseSignalDuringImport,
                         ::testing::Values(Moment::BeforeTheThreadStarts, Moment::WhileItRuns,
                                           Moment::BetweenTwoSettings),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             return ::testing::PrintToString(info.param);
                         });

// A dialog or menu that waits for the operator when the signal comes is
// closed as the operator would close it; the code that opened it runs on
// with the camera still open, and then the window closes.
TEST_F(CloseSignal, ClosesAWaitingDialogOrMenuFirst)
{
    struct Wait {
        const char* name;
        std::function<QString(QWidget&)> open;
        const char* answer;
    };
    const Wait waits[] = {
        {"file dialog",
         [](QWidget& parent) {
             return QFileDialog::getSaveFileName(&parent, QStringLiteral("Save"), QString(), QString(), nullptr,
                                                 QFileDialog::DontUseNativeDialog);
         },
         ""},
        {"question",
         [](QWidget& parent) {
             return QMessageBox::question(&parent, QStringLiteral("Replace"), QStringLiteral("Replace the file?")) ==
                            QMessageBox::Yes
                        ? QStringLiteral("yes")
                        : QStringLiteral("no");
         },
         "no"},
        {"box without a button for Esc",
         [](QWidget& parent) {
             QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved"), QStringLiteral("Save the settings?"),
                             QMessageBox::Save | QMessageBox::Discard, &parent);
             box.exec();
             return box.clickedButton() ? box.clickedButton()->text() : QString();
         },
         ""},
        {"menu",
         [](QWidget& parent) {
             QMenu menu(&parent);
             menu.addAction(QStringLiteral("Connect"));
             const QAction* chosen = menu.exec(parent.mapToGlobal(QPoint(20, 20)));
             return chosen ? chosen->text() : QString();
         },
         ""},
    };
    for (const Wait& wait : waits) {
        SCOPED_TRACE(wait.name);
        if (!window) {
            ASSERT_NO_FATAL_FAILURE(openWindow());
        }
        CloseSignalHandler handler(*window);
        QString answer = QStringLiteral("none");
        bool openWhenAnswered = false;
        bool closed = false;
        // The program's own loop, in which the dialog runs one of its own.
        QEventLoop programLoop;
        QObject::connect(&handler, &CloseSignalHandler::closed, [&] {
            closed = true;
            programLoop.quit();
        });
        QTimer::singleShot(0, window.get(), [&] {
            QTimer::singleShot(0, [] { std::raise(SIGTERM); });
            answer = wait.open(*window);
            openWhenAnswered = opened();
        });
        // A wait still open long after the signal is let go of here, so that
        // the test can tell what went wrong.
        QTimer::singleShot(30000, &programLoop, [&] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
            programLoop.quit();
        });
        programLoop.exec();
        ASSERT_TRUE(closed) << "the window's close did not run while the " << wait.name << " was open";
        EXPECT_EQ(answer.toStdString(), wait.answer);
        ASSERT_TRUE(openWhenAnswered) << "the devices were closed under the open " << wait.name;
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(opened());
        closeWindow();
    }
}

namespace {

// Morvane as main() wires it, with a camera grabbing: the close button is
// clicked, and the signals are raised while its close closes the camera
// (under the hint of that step). Ends the process as main() does, with the
// program loop's status, once the close has ended; with 1, saying why, when
// the signals were not raised during the close or the close left the camera
// open.
[[noreturn]] void closeButtonThenSignals(const std::vector<int>& raisedSignals)
{
    auto fail = [](const char* why) {
        std::fputs(why, stderr);
        std::_Exit(1);
    };
    kivtest::TempDir settings;
    qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(settings.file("DeviceLogic.ini")));
    KIVNS::CNoticePopup::setTestHook([](KIVNS::CNoticePopup&) { return 0; });
    DeviceLogicForwarder deviceLogic;
    MorvaneMain window(deviceLogic);
    CloseSignalHandler handler(window);
    if (!handler.isInstalled())
        fail("no close signal handler");
    QObject::connect(&handler, &CloseSignalHandler::closeAsked, &window, &MorvaneMain::stopForClose);
    QObject::connect(&handler, &CloseSignalHandler::closed, qApp, &QCoreApplication::quit);
    window.setCloseRequest([&handler] { handler.requestClose("the window's close button"); });
    window.show();
    QString camera;
    waitFor([&] {
        for (const auto& d : window.deviceFinder()->devices())
            if (!d.card && d.online && d.type != DeviceLogic::CAMERA_TL_CAMERALINK)
                camera = d.id;
        return !camera.isEmpty();
    });
    window.connectCamera(camera);
    window.startGrab(camera);
    if (deviceLogic.GetCameraInfo(camera.toStdString(), DeviceLogic::CAM_INFO_GRABBING) != "1")
        fail("the camera does not grab");
    bool raised = false;
    KIVNS::CHintToast::setTestHook([&](KIVNS::CHintToast& hint) {
        if (raised || hint.text() != QLatin1String("Disconnecting Camera..."))
            return;
        raised = true;
        for (const int sig : raisedSignals)
            std::raise(sig);
    });
    QTimer::singleShot(0, &window, [&window] { window.form()->btnClose->click(); });
    // A close that never ends is let go of, for the test to say so.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, qApp, &QCoreApplication::quit);
    giveUp.start(120000 * kWaitScale);
    const int status = QApplication::exec();
    if (!raised)
        fail("the signals were not raised during the close");
    if (window.isVisible() || !deviceLogic.GetOpenedCameraIds().empty())
        fail("the close did not end");
    std::_Exit(status);
}

} // namespace

// A signal during the close that the close button asked for is the first
// close signal: the close ends, the devices closed, and the program with 0.
// Only a second signal ends the process at once, by that signal.
TEST(CloseButtonDeathTest, AFirstSignalLetsTheCloseEndASecondEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(closeButtonThenSignals({SIGTERM}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(closeButtonThenSignals({SIGHUP}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(closeButtonThenSignals({SIGTERM, SIGTERM}), testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(closeButtonThenSignals({SIGINT, SIGTERM}), testing::KilledBySignal(SIGTERM), "");
}

// Started with SIGHUP ignored (nohup), the program stays so; the signals it
// takes get their earlier handling back when the handler goes.
TEST(CloseSignalHandling, AnIgnoredSignalStaysIgnoredAndTheOthersComeBack)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction hangUp {};
    struct sigaction terminate {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &hangUp), 0);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &terminate), 0);
    auto handlerOf = [](int sig) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        return now.sa_handler;
    };
    {
        QWidget window;
        CloseSignalHandler handler(window);
        ASSERT_TRUE(handler.isInstalled());
        EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
        EXPECT_NE(handlerOf(SIGTERM), terminate.sa_handler);
        EXPECT_NE(handlerOf(SIGTERM), SIG_IGN);
    }
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGTERM), terminate.sa_handler);
    sigaction(SIGHUP, &hangUp, nullptr);
}
