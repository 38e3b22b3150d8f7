#include "CameraWnd.h"
#include "CNoticePopup.h"
#include "DeviceFinderPanel.h"
#include "DeviceLogicForwarder.h"
#include "KivViewerImageWnd.h"
#include "MorvaneMain.h"
#include "SkinStyleSheet.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

namespace {

template <class Pred>
bool waitFor(Pred done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Colours in the middle of a picture: a camera image has many, an empty
// cell with its caption only a few.
int distinctColours(const QImage& picture)
{
    const QImage view = picture.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = view.height() / 4; y < 3 * view.height() / 4; y += 2)
        for (int x = view.width() / 4; x < 3 * view.width() / 4; x += 2)
            colours.insert(view.pixel(x, y));
    return colours.size();
}

QString firstCamera(const KIVNS::DeviceFinderPanel& panel)
{
    for (const auto& d : panel.devices())
        if (!d.card && d.online && d.type != DeviceLogic::CAMERA_TL_CAMERALINK)
            return d.id;
    return QString();
}

} // namespace

// The whole program on the simulated devices: connect a camera, grab, and
// keep a picture of the main window for the build's records.
TEST(Screenshot, SimulatedCameraFillsTheViewCell)
{
    kivtest::TempDir settings;
    qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(settings.file("DeviceLogic.ini")));
    QStringList failures;
    KIVNS::CNoticePopup::setTestHook([&](KIVNS::CNoticePopup& box) {
        failures << box.text();
        return 0;
    });

    // The program's own look: the skin beside it.
    SkinStyleSheet::apply();
    DeviceLogicForwarder deviceLogic;
    {
        MorvaneMain window(deviceLogic);
        window.resize(1400, 900);
        window.show();

        QString camera;
        ASSERT_TRUE(waitFor([&] { return !(camera = firstCamera(*window.deviceFinder())).isEmpty(); }, 10000))
            << "no simulated camera was listed";
        window.setImageLayout(DeviceLogic::LAYOUT_1);
        window.connectCamera(camera);
        window.startGrab(camera);
        EXPECT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();
        // Frames arrive at the simulated camera's rate: wait for the cell to
        // show one, then keep the picture of the whole window.
        KIVNS::KivViewerImageWnd* cell = window.cameraWnd()->imageWnd();
        int colours = 0;
        const bool shown = waitFor([&] { return (colours = distinctColours(cell->grab().toImage())) > 50; }, 10000);
        EXPECT_TRUE(shown) << "the view cell shows no camera image (" << colours << " colours)";

        const QString folder = QStringLiteral(KIV_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grab().toImage().save(folder + "/morvane-main-window.png"));
        EXPECT_TRUE(cell->grab().toImage().save(folder + "/morvane-view-cell.png"));

        window.stopGrab(camera);
        window.close();
    }
    KIVNS::CNoticePopup::setTestHook(nullptr);
    qApp->setStyleSheet(QString());
}
