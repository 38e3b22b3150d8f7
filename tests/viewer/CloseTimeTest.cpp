#include "CloseSignalHandler.h"
#include "CNoticePopup.h"
#include "DeviceFinderPanel.h"
#include "DeviceLogic.h"
#include "DeviceLogicForwarder.h"
#include "KivFastLoggerPrivate.h"
#include "MorvaneMain.h"
#include "Ui_MorvaneMain.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <string>

namespace {

// How one way of closing went, in milliseconds from the request.
struct Closing {
    // Until every camera was closed, and until the program's loop ended and
    // the window was gone.
    qint64 camerasClosed = -1;
    qint64 ended = -1;
    bool asked = false;
};

// The program as main() wires it, after a working stretch: two cameras
// grabbed and stopped many times, then both grabbing. `request` asks for
// the close once the program's loop runs.
Closing closeAfterWork(const std::function<void(MorvaneMain&)>& request, const char* askedBy)
{
    Closing result;
    QElapsedTimer clock;
    std::mutex mutex;
    KIVNS::KivFastLoggerPrivate::SetCaptureHook([&](const KIVNS::KivLogRecord& record) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!clock.isValid())
            return;
        if (record.function.find(std::string("Morvane was asked to close by ") + askedBy) != std::string::npos)
            result.asked = true;
        if (record.function.find(" closed") != std::string::npos && DeviceLogic::GetOpenedCameraIds().empty()
            && result.camerasClosed < 0)
            result.camerasClosed = clock.elapsed();
    });
    auto api = std::make_unique<DeviceLogicForwarder>();
    auto window = std::make_unique<MorvaneMain>(*api);
    {
        CloseSignalHandler handler(*window);
        EXPECT_TRUE(handler.isInstalled());
        QObject::connect(&handler, &CloseSignalHandler::closeAsked, window.get(), &MorvaneMain::stopForClose);
        QObject::connect(&handler, &CloseSignalHandler::closed, qApp, &QCoreApplication::quit);
        window->setCloseRequest([&handler] { handler.requestClose("the window's close button"); });
        window->show();
        EXPECT_TRUE(waitFor([&] { return window->deviceFinder()->devices().size() > 2; }));
        KIVNS::DeviceFinderPanel& panel = *window->deviceFinder();
        const QStringList cameras{QStringLiteral("Sim3D-0001"), QStringLiteral("Sim3D-0002")};
        for (const QString& camera : cameras)
            emit panel.Cam_Connect(camera);
        for (int cycle = 0; cycle < 10; ++cycle) {
            for (const QString& camera : cameras) {
                emit panel.Cam_StartGrab(camera);
                emit panel.Cam_StopGrab(camera);
            }
        }
        for (const QString& camera : cameras)
            emit panel.Cam_StartGrab(camera);
        EXPECT_EQ(DeviceLogic::GetOpenedCameraIds().size(), 2u);
        QTimer::singleShot(0, window.get(), [&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                clock.start();
            }
            request(*window);
        });
        // A close that never comes is let go of, for the test to say so.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, qApp, &QCoreApplication::quit);
        giveUp.start(120000 * kWaitScale);
        QApplication::exec();
        window.reset();
        std::lock_guard<std::mutex> lock(mutex);
        result.ended = clock.elapsed();
    }
    api.reset();
    KIVNS::KivFastLoggerPrivate::SetCaptureHook({});
    return result;
}

} // namespace

// After a working stretch with two cameras grabbing, the close button takes
// the way a close signal takes: the request is logged, the cameras close at
// once and the program ends no later than after the signal.
TEST(CloseButton, ClosesTheCamerasAndEndsAsFastAsACloseSignal)
{
    kivtest::TempDir settings;
    qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(settings.file("DeviceLogic.ini")));
    KIVNS::CNoticePopup::setTestHook([](KIVNS::CNoticePopup&) { return 0; });
    const Closing bySignal = closeAfterWork([](MorvaneMain&) { std::raise(SIGTERM); }, "SIGTERM");
    const Closing byButton =
        closeAfterWork([](MorvaneMain& window) { window.form()->btnClose->click(); }, "the window's close button");
    KIVNS::CNoticePopup::setTestHook(nullptr);

    EXPECT_TRUE(bySignal.asked);
    EXPECT_TRUE(byButton.asked);
    ASSERT_GE(bySignal.camerasClosed, 0);
    ASSERT_GE(byButton.camerasClosed, 0);
    // Room for a machine busy with other work: the signal's own times, and
    // a second more, never a figure of the machine's speed alone.
    EXPECT_LE(byButton.camerasClosed, 2 * bySignal.camerasClosed + 1000)
        << "cameras closed " << byButton.camerasClosed << " ms after the click, " << bySignal.camerasClosed
        << " ms after the signal";
    EXPECT_LE(byButton.ended, 2 * bySignal.ended + 1000)
        << "ended " << byButton.ended << " ms after the click, " << bySignal.ended << " ms after the signal";
}
