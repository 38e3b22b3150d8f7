#include "CameraWnd.h"
#include "CHintToast.h"
#include "CommandTool.h"
#include "CNoticePopup.h"
#include "DeviceFinderPanel.h"
#include "DeviceLogic.h"
#include "DeviceLogicForwarder.h"
#include "GenApi.h"
#include "KivViewerImageWnd.h"
#include "MorvaneMain.h"
#include "PictureCanvas.h"
#include "SkinStyleSheet.h"

#include "TestSupport.h"
#include "TextContrast.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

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

// Colours of every other pixel in an area of a picture.
int distinctColours(const QImage& picture, const QRect& area)
{
    const QImage view = picture.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(view.pixel(x, y));
    return colours.size();
}

// Colours in the middle of a picture: a camera image has many, an empty
// cell with its caption only a few.
int distinctColoursInTheMiddle(const QImage& picture)
{
    return distinctColours(picture, QRect(picture.width() / 4, picture.height() / 4, picture.width() / 2,
                                          picture.height() / 2));
}

// Listed cameras that stream without a frame grabber, at most n.
QStringList directCameras(const KIVNS::DeviceFinderPanel& panel, int n)
{
    QStringList ids;
    for (const auto& d : panel.devices())
        if (!d.card && d.online && d.type != DeviceLogic::CAMERA_TL_CAMERALINK && ids.size() < n)
            ids << d.id;
    return ids;
}

QString firstCamera(const KIVNS::DeviceFinderPanel& panel)
{
    const QStringList ids = directCameras(panel, 1);
    return ids.isEmpty() ? QString() : ids.front();
}

// The program on the simulated devices with its own look (the skin beside
// it), its device settings in a folder of the test's own and its message
// boxes answered and kept.
class Screenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(m_settings.file("DeviceLogic.ini")));
        KIVNS::CNoticePopup::setTestHook([this](KIVNS::CNoticePopup& box) {
            failures << box.text();
            return 0;
        });
        SkinStyleSheet::apply();
        deviceLogic = std::make_unique<DeviceLogicForwarder>();
    }
    void TearDown() override
    {
        deviceLogic.reset();
        KIVNS::CNoticePopup::setTestHook(nullptr);
        qApp->setStyleSheet(QString());
    }

    // Shows the window and starts four simulated cameras grabbing into the
    // four cells of its view.
    void grabInFourCells(MorvaneMain& window, QStringList& cameras)
    {
        window.resize(1500, 950);
        window.show();
        ASSERT_TRUE(waitFor([&] { return (cameras = directCameras(*window.deviceFinder(), 4)).size() == 4; }, 10000))
            << "fewer than four simulated cameras were listed";
        window.setImageLayout(DeviceLogic::LAYOUT_4);
        for (const QString& camera : cameras) {
            window.connectCamera(camera);
            window.startGrab(camera);
        }
        EXPECT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();
        ASSERT_TRUE(waitFor([&] { return window.cameraWnd()->imageWnd()->cellCount() == 4; }, 5000));
    }

    kivtest::TempDir m_settings;
    QStringList failures;
    std::unique_ptr<DeviceLogicForwarder> deviceLogic;
};

} // namespace

// The whole program on the simulated devices: connect a camera, grab, and
// keep a picture of the main window for the build's records.
TEST_F(Screenshot, SimulatedCameraFillsTheViewCell)
{
    {
        MorvaneMain window(*deviceLogic);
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
        const bool shown =
            waitFor([&] { return (colours = distinctColoursInTheMiddle(cell->grab().toImage())) > 50; }, 10000);
        EXPECT_TRUE(shown) << "the view cell shows no camera image (" << colours << " colours)";

        const QString folder = QStringLiteral(KIV_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grab().toImage().save(folder + "/morvane-main-window.png"));
        EXPECT_TRUE(cell->grab().toImage().save(folder + "/morvane-view-cell.png"));

        window.stopGrab(camera);
        window.close();
    }
}

// What the user guide says about looking at a camera's picture holds in a
// cell: the wheel zooms by a quarter a step about the mouse, a right-button
// drag pans, and the readout line has the guide's form.
TEST_F(Screenshot, TheGuidesWayOfLookingAtAPictureHolds)
{
    QFile file(QStringLiteral(KIV_USER_GUIDE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(guide.contains(QStringLiteral("Each step forward enlarges it by a quarter")));
    EXPECT_TRUE(guide.contains(QStringLiteral("hold the right mouse button down over the picture and drag")));
    const QRegularExpression readout(
        QStringLiteral("^Z:-?[0-9][0-9.e+-]*  POS\\(-?[0-9]+\\.[0-9], -?[0-9]+\\.[0-9]\\)  ZOOM:[0-9]+\\.[0-9]{3}  "
                       "[0-9]+X[0-9]+$"));
    const QRegularExpressionMatch example =
        QRegularExpression(QStringLiteral("reads, for example, \"([^\"]*)\"")).match(guide);
    ASSERT_TRUE(example.hasMatch());
    EXPECT_TRUE(readout.match(example.captured(1)).hasMatch()) << example.captured(1).toStdString();

    MorvaneMain window(*deviceLogic);
    window.resize(1400, 900);
    window.show();
    QString camera;
    ASSERT_TRUE(waitFor([&] { return !(camera = firstCamera(*window.deviceFinder())).isEmpty(); }, 10000));
    window.setImageLayout(DeviceLogic::LAYOUT_1);
    window.connectCamera(camera);
    window.startGrab(camera);
    KIVNS::KivViewerImageWnd* cells = window.cameraWnd()->imageWnd();
    ASSERT_TRUE(waitFor([&] { return cells->paintedFrames(0) >= 2; }, 60000)) << "the cell shows no camera";
    PictureCanvas* canvas = cells->cellCanvas(0);
    ASSERT_NE(canvas, nullptr);
    auto* view = canvas->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(view, nullptr);
    QWidget* port = view->viewport();
    const QPoint at(port->width() / 2 + 40, port->height() / 2 + 20);
    const auto wheel = [&](int steps) {
        QWheelEvent event(at, port->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(port, &event);
    };
    const double fitted = canvas->getScale();
    wheel(1);
    EXPECT_NEAR(canvas->getScale(), fitted * 1.25, 1e-4 * fitted);
    wheel(1);
    wheel(-1);
    EXPECT_NEAR(canvas->getScale(), fitted * 1.25, 1e-4 * fitted);
    // Larger than the cell both ways, so that it can move both ways.
    int forward = 1;
    for (int step = 0; step < 20; ++step) {
        const QSizeF shown = view->sceneRect().size() * canvas->getScale();
        if (shown.width() > port->width() + 200 && shown.height() > port->height() + 200)
            break;
        wheel(1);
        ++forward;
    }

    const auto mouse = [&](QEvent::Type type, QPoint where, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, where, port->mapToGlobal(where), button, held, Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    };
    const QPointF before = view->mapToScene(at);
    mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseMove, at + QPoint(-60, -30), Qt::NoButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, at + QPoint(-60, -30), Qt::RightButton, Qt::NoButton);
    const QPointF after = view->mapToScene(at);
    // The picture moved with the mouse: the same window point now shows a
    // point to the right of and below the old one.
    EXPECT_NEAR(after.x() - before.x(), 60 / canvas->getScale(), 2.0);
    EXPECT_NEAR(after.y() - before.y(), 30 / canvas->getScale(), 2.0);

    mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(waitFor([&] { return !cells->readoutText(0).isEmpty(); }, 5000));
    const QString line = cells->readoutText(0);
    if (!line.startsWith(QStringLiteral("Z: no height"))) {
        EXPECT_TRUE(readout.match(line).hasMatch()) << line.toStdString();
    }
    EXPECT_TRUE(line.contains(QStringLiteral("ZOOM:%1").arg(canvas->getScale(), 0, 'f', 3))) << line.toStdString();

    // The height's unit is the camera's Scan3dDistanceUnit, as the guide
    // names it for the simulated cameras.
    EXPECT_TRUE(guide.contains(QStringLiteral("Scan3dDistanceUnit feature (under Scan3dControl in the parameter "
                                              "panel; Millimeter for the simulated cameras)")));
    GenApi::INodeMap* map =
        DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, camera.toStdString(), DeviceLogic::NODEMAP_DEVICE);
    ASSERT_NE(map, nullptr);
    GenApi::CValuePtr unit = map->GetNode("Scan3dDistanceUnit");
    ASSERT_TRUE(unit.IsValid());
    EXPECT_EQ(unit->ToString(), "Millimeter");

    // No command fits the picture again: the wheel turned back as far brings
    // the fitted view back, the whole picture in the cell.
    EXPECT_TRUE(guide.contains(QStringLiteral("Turn the wheel back until the whole picture shows again")));
    for (int step = 0; step < forward; ++step)
        wheel(-1);
    EXPECT_NEAR(canvas->getScale(), fitted, 1e-4 * fitted);
    const QRectF whole = view->mapFromScene(view->sceneRect()).boundingRect();
    EXPECT_TRUE(QRectF(port->rect()).adjusted(-1, -1, 1, 1).contains(whole))
        << whole.x() << "," << whole.y() << " " << whole.width() << "x" << whole.height();

    window.stopGrab(camera);
    window.close();
}

// On a real X server: four simulated cameras grab into the four cells, the
// first cell zoomed in. The screen's own picture of the window shows every
// cell's camera image, letterboxed in the cells that fit their frames and
// filling the zoomed cell to its edges.
TEST_F(Screenshot, DISABLED_XvfbFourCamerasWithAZoomedCell)
{
    {
        MorvaneMain window(*deviceLogic);
        QStringList cameras;
        ASSERT_NO_FATAL_FAILURE(grabInFourCells(window, cameras));
        KIVNS::KivViewerImageWnd* cells = window.cameraWnd()->imageWnd();
        auto allPainted = [&](quint64 frames) {
            for (int i = 0; i < 4; ++i)
                if (cells->paintedFrames(i) < frames)
                    return false;
            return true;
        };
        // Slow under the sanitizers on a busy machine: wait for frames, not for a rate.
        ASSERT_TRUE(waitFor([&] { return allPainted(2); }, 60000)) << "not every cell shows its camera";
        PictureCanvas* zoomed = cells->cellCanvas(0);
        ASSERT_NE(zoomed, nullptr);
        zoomed->Zoom(2.0f);
        zoomed->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly)->centerOn(700, 220);
        const quint64 before = cells->paintedFrames(0);
        ASSERT_TRUE(waitFor([&] { return cells->paintedFrames(0) >= before + 2; }, 60000));
        EXPECT_NEAR(zoomed->getScale(), 2.0, 1e-3);

        const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull());
        const QRgb background = KIVNS::KivViewerImageWnd::backgroundColor() & 0xFFFFFF;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cells->cellCamera(i), cameras[i]);
            auto* view = cells->cellCanvas(i)->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_NE(view, nullptr);
            const QRect port(view->viewport()->mapTo(&window, QPoint(0, 0)), view->viewport()->size());
            const QRect image = cells->imageRect(i).translated(cells->mapTo(&window, QPoint(0, 0)));
            ASSERT_FALSE(image.isEmpty());
            int backgroundPixels = 0;
            for (int y = port.top(); y <= port.bottom(); y += 4)
                for (int x = port.left(); x <= port.right(); x += 4)
                    backgroundPixels += (shot.pixel(x, y) & 0xFFFFFF) == background;
            if (i == 0) {
                // Zoomed in, the camera image fills the whole view.
                EXPECT_GE(image.width(), port.width() - 2);
                EXPECT_GE(image.height(), port.height() - 2);
                EXPECT_EQ(backgroundPixels, 0);
            } else {
                // Fitted, the whole frame shows with the cell's background
                // beside it.
                // The whole frame always shows a curved surface in many
                // colours; its middle may hold only the flat belt and box
                // tops, a handful of colours, as the belt moves on.
                EXPECT_GT(distinctColours(shot, image), 20);
                EXPECT_LT(image.height(), port.height() - 10);
                EXPECT_GT(backgroundPixels, 100);
                EXPECT_EQ(shot.pixel(image.center().x(), image.bottom() + 4) & 0xFFFFFF, background);
            }
        }

        const QString folder = QStringLiteral(KIV_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + "/morvane-four-cameras-zoomed.png"));
        for (const QString& camera : cameras)
            window.stopGrab(camera);
        window.close();
    }
}

// On a real X server: the two-cell layout hides the two lower cells of the
// four-cell view. The operator is told which grabbing camera went out of
// sight and how to see it again; back in four cells, the camera that was
// stopped shows its last picture, the grabbing one its new frames.
TEST_F(Screenshot, DISABLED_XvfbLayoutChangesKeepPicturesAndNameHiddenCameras)
{
    {
        MorvaneMain window(*deviceLogic);
        QStringList cameras;
        ASSERT_NO_FATAL_FAILURE(grabInFourCells(window, cameras));
        KIVNS::KivViewerImageWnd* cells = window.cameraWnd()->imageWnd();
        ASSERT_TRUE(waitFor([&] { return cells->paintedFrames(2) >= 2 && cells->paintedFrames(3) >= 2; }, 60000))
            << "the lower cells show no camera";
        window.stopGrab(cameras[3]);
        window.setImageLayout(DeviceLogic::LAYOUT_2);
        KIVNS::CHintToast* hint = nullptr;
        EXPECT_TRUE(waitFor([&] { return (hint = cells->findChild<KIVNS::CHintToast*>()) != nullptr; }, 5000))
            << "no hint for the hidden camera";
        if (hint) {
            EXPECT_TRUE(hint->isVisible());
            EXPECT_EQ(hint->text(), cameras[2] + " grabs outside the current layout: Layout > Four Layout shows it.");
            const QImage hintShot = hint->screen()->grabWindow(hint->winId()).toImage();
            EXPECT_FALSE(hintShot.isNull());
            EXPECT_EQ(hintShot.size(), hint->size());
        }

        window.setImageLayout(DeviceLogic::LAYOUT_4);
        ASSERT_TRUE(waitFor([&] { return cells->cellCount() == 4 && cells->paintedFrames(3) >= 1; }, 10000))
            << "the stopped camera's cell shows nothing";
        // The grabbing camera's cell is made anew: it shows the next frame that arrives.
        ASSERT_TRUE(waitFor([&] { return cells->paintedFrames(2) >= 1; }, 10000))
            << "the grabbing camera's cell shows no new frame";
        QApplication::processEvents();
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull());
        for (int i : {2, 3}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cells->cellCamera(i), cameras[i]);
            const QRect image = cells->imageRect(i).translated(cells->mapTo(&window, QPoint(0, 0)));
            ASSERT_FALSE(image.isEmpty());
            EXPECT_GT(distinctColours(shot, image), 20);
        }
        const QString folder = QStringLiteral(KIV_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + "/morvane-four-cameras-after-layout-change.png"));
        for (const QString& camera : cameras)
            window.stopGrab(camera);
        window.close();
    }
}

// On a real X server: the mouse rests over a camera image in the four-cell
// layout. The readout line of that cell holds the height under the mouse,
// whole, and the screen shows it legibly.
TEST_F(Screenshot, DISABLED_XvfbReadoutUnderTheMouseInFourCells)
{
    {
        MorvaneMain window(*deviceLogic);
        QStringList cameras;
        ASSERT_NO_FATAL_FAILURE(grabInFourCells(window, cameras));
        KIVNS::KivViewerImageWnd* cells = window.cameraWnd()->imageWnd();
        const int cell = 1;
        ASSERT_TRUE(waitFor([&] { return cells->paintedFrames(cell) >= 2; }, 60000)) << "the cell shows no camera";
        auto* view = cells->cellCanvas(cell)->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(view, nullptr);
        // Over a point of the picture that has a height.
        const QRect image = cells->imageRect(cell).translated(-view->viewport()->mapTo(cells, QPoint(0, 0)));
        ASSERT_FALSE(image.isEmpty());
        const QRegularExpression height(QStringLiteral("^Z:-?[0-9][0-9.e+-]*$"));
        QString field;
        for (int step = 1; step < 16 && !height.match(field).hasMatch(); ++step) {
            const QPoint at(image.left() + image.width() * (step % 4 * 2 + 1) / 8,
                            image.top() + image.height() * (step / 4 * 2 + 1) / 8);
            QTest::mouseMove(view->viewport(), at);
            waitFor([&] { return !cells->readoutText(cell).isEmpty(); }, 2000);
            field = cells->readoutText(cell).section(QStringLiteral("  "), 0, 0);
        }
        ASSERT_TRUE(height.match(field).hasMatch()) << cells->readoutText(cell).toStdString();
        EXPECT_TRUE(cells->shownReadout(cell).startsWith(field + QStringLiteral("  ")))
            << cells->shownReadout(cell).toStdString();
        QApplication::processEvents();

        const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull());
        const QRect line = cells->readoutRect(cell).translated(cells->mapTo(&window, QPoint(0, 0)));
        EXPECT_GE(kivtest::textContrast(shot, line), 4.5);
        // The mouse moves on to the next cell's picture: the line it left
        // gives no height or position any more, while frames go on coming.
        auto* next = cells->cellCanvas(cell + 1)->findChild<QGraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(next, nullptr);
        QTest::mouseMove(next->viewport(), next->viewport()->rect().center());
        ASSERT_TRUE(waitFor([&] { return cells->readoutText(cell + 1).contains(QStringLiteral("POS(")); }, 5000));
        const quint64 painted = cells->paintedFrames(cell);
        ASSERT_TRUE(waitFor([&] { return cells->paintedFrames(cell) >= painted + 2; }, 60000));
        for (const QString& text : {cells->readoutText(cell), cells->shownReadout(cell)}) {
            EXPECT_FALSE(text.contains(QStringLiteral("Z:"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("POS("))) << text.toStdString();
        }

        const QString folder = QStringLiteral(KIV_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + "/morvane-four-cameras-readout.png"));
        for (const QString& camera : cameras)
            window.stopGrab(camera);
        window.close();
    }
}

// On a real X server, with the desktop's opener of the README's machine and
// no PDF viewer: Help's guide cannot be shown, and the box that says so
// names the guide's place, whole, on the screen.
TEST_F(Screenshot, DISABLED_XvfbHelpWithoutAPdfViewerSaysWhereTheGuideIs)
{
    MorvaneMain window(*deviceLogic);
    window.resize(1200, 800);
    window.show();
    QAction* guide = nullptr;
    for (QAction* document : CommandTool::instance()->m_helpDocumentActions)
        if (document->text() == QStringLiteral("Morvane User Guide.pdf"))
            guide = document;
    ASSERT_NE(guide, nullptr);
    QImage shot;
    QString shownText;
    KIVNS::CNoticePopup::setTestHook([&](KIVNS::CNoticePopup& box) {
        failures << box.text();
        // Shown and laid out, however busy the machine.
        const auto laidOut = [&] {
            for (QLabel* label : box.findChildren<QLabel*>()) {
                if (label->text() == box.text())
                    return box.isVisible() && !label->contentsRect().isEmpty();
            }
            return false;
        };
        EXPECT_TRUE(waitFor(laidOut, 30000));
        QApplication::processEvents();
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text() != box.text())
                continue;
            shownText = label->text();
            // Nothing of the place is cut off.
            const QRect room = label->contentsRect();
            const QRect needed = QFontMetrics(label->font())
                                     .boundingRect(QRect(0, 0, room.width(), 100000),
                                                   label->wordWrap() ? Qt::TextWordWrap : 0, shownText);
            EXPECT_LE(needed.width(), room.width());
            EXPECT_LE(needed.height(), room.height());
        }
        shot = box.screen()->grabWindow(box.winId()).toImage();
        return 0;
    });
    guide->trigger();
    // The opener ends on its own when it finds no program for the file.
    ASSERT_TRUE(waitFor([&] { return !failures.isEmpty(); }, 60000)) << "no box after Help > Help Document";
    const QString place =
        QDir::toNativeSeparators(QFileInfo(guide->property("filePath").toString()).canonicalFilePath());
    EXPECT_EQ(failures, QStringList{"No program to show PDF files was found. The document is here:\n" + place});
    EXPECT_TRUE(shownText.endsWith(place)) << shownText.toStdString();
    ASSERT_FALSE(shot.isNull());
    const QString folder = QStringLiteral(KIV_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + "/morvane-help-without-pdf-viewer.png"));
    window.close();
}
