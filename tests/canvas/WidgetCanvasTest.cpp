#include "WidgetTestWindow.h"
#include "ImageCtrlScene.h"
#include "ImageCtrlView.h"
#include "ImageLayerPainter.h"
#include "ImageWndShape.h"
#include "KivRegion.h"
#include "KivPointArray.h"
#include "KivImage.h"
#include "OverlayShapePainter.h"
#include "PictureCanvas.h"
#include "ShapeDrawRecord.h"
#include "ShaperLayer.h"
#include "Statusbar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace widgettest;

TEST(WidgetDrawRecordTest, RecordsBuildTheirPathsOnce)
{
    const ShapeDrawRecord point(pointShape(10, 20), nullptr);
    ASSERT_TRUE(point.isValid());
    EXPECT_EQ(point.path().boundingRect(), QRectF(5, 15, 10, 10));

    ImageWndShape rect;
    rect.fromRect1(KivPoint(50, 40), KivPoint(10, 20));
    const ShapeDrawRecord rectRecord(rect, nullptr);
    EXPECT_EQ(rectRecord.rect(), QRectF(QPointF(50, 40), QPointF(10, 20)));

    KivRegion region(20, 20);
    region.AppendRun(3, 4, 6);
    ImageWndShape regionShape;
    regionShape.fromRegion(region);
    const ShapeDrawRecord regionRecord(regionShape, nullptr);
    ASSERT_EQ(regionRecord.regionRuns().size(), 1);
    EXPECT_EQ(regionRecord.regionRuns().first(), QRectF(4, 3, 3, 1));

    KivPointArray one;
    one.Append(KivPoint(3, 4));
    ImageWndShape single;
    single.fromIrregular(one);
    const ShapeDrawRecord singleRecord(single, nullptr);
    EXPECT_TRUE(singleRecord.path().isEmpty());
    EXPECT_EQ(singleRecord.startPoint(), QPointF(3, 4));

    ImageWndShape image;
    image.fromImage(KivPoint(0, 0), grey8(4, 4, 1));
    EXPECT_FALSE(ShapeDrawRecord(image, nullptr).isValid());
}

TEST(WidgetDrawRecordTest, PointCrossKeepsItsScreenSizeAtAnyZoom)
{
    ShapeDrawRecord point(pointShape(10, 10), nullptr);
    point.setPenColor(Qt::red);
    for (double zoom : {1.0, 4.0}) {
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(zoom, zoom);
        point.draw(&painter);
        painter.end();
        const int cx = static_cast<int>(10 * zoom);
        // Arms of cross size + 2 = 7 device pixels to either side.
        EXPECT_EQ(image.pixelColor(cx + 6, cx), QColor(Qt::red)) << zoom;
        EXPECT_EQ(image.pixelColor(cx + 9, cx), QColor(Qt::white)) << zoom;
    }
}

TEST(WidgetOverlayTest, OverlayRecordsAreDrawnInViewPixelsAndRemoved)
{
    ImageCtrlScene scene;
    scene.init();
    OverlayShapePainter& overlay = *scene.getOverlayPainter();
    scene.setPen(Qt::red);
    const long id = overlay.addShape(pointShape(100, 50));
    ImageWndShape rect;
    rect.fromRect1(KivPoint(10, 10), KivPoint(30, 20));
    const long rectId = overlay.addShape(rect);
    EXPECT_EQ(overlay.shapeIds(), (QList<long>{id, rectId}));

    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        overlay.draw(&painter);
    }
    EXPECT_EQ(image.pixelColor(95, 50), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(100, 45), QColor(Qt::red));
    // The second point of a rectangle is its opposite corner.
    EXPECT_EQ(image.pixelColor(30, 15), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(40, 15), QColor(Qt::white));

    EXPECT_EQ(overlay.setShapeVisible(id + 1000, false), -1);
    overlay.removeShape(id);
    EXPECT_EQ(overlay.shapeIds(), QList<long>{rectId});
}

TEST(WidgetOverlayTest, ClientThreadsEditRecordsWhileTheViewPaints)
{
    ImageCtrlScene scene;
    scene.init();
    OverlayShapePainter& overlay = *scene.getOverlayPainter();
    std::atomic<bool> stop{false};
    std::thread painter([&] {
        QImage image(100, 100, QImage::Format_ARGB32);
        while (!stop) {
            QPainter p(&image);
            overlay.draw(&p);
        }
    });
    // invalidate() of the scene must stay on the GUI thread: records are
    // edited here while the other thread paints.
    for (int i = 0; i < 300; ++i) {
        const long id = overlay.addShape(lineShape(0, i % 100, 99, i % 100));
        overlay.removeShape(id);
    }
    stop = true;
    painter.join();
    EXPECT_TRUE(overlay.shapeIds().isEmpty());
}

TEST(WidgetStatusTest, ReadoutTexts)
{
    struct Case {
        int kind;
        int validity;
        double x;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 0, "Info:640X480 POS(10.4, 20.6) RGB(128, 128, 128) ZOOM:1.000"},
        {1, 0, 0, "Info:640X480 POS(10.4, 20.6) RGB(2.500000) ZOOM:1.000"},
        {1, 1, 0, "Info:640X480 POS(10.4, 20.6) RGB(INVALID VALUE) ZOOM:1.000"},
        {2, 0, -0.04, "Info:640X480 POS(10.4, 20.6) 3DPOS(0.0, 1.0, 2.000000) ZOOM:1.000"},
        {2, 0, -0.2, "Info:640X480 POS(10.4, 20.6) 3DPOS(-0.2, 1.0, 2.000000) ZOOM:1.000"},
        {2, 1, 3, "Info:640X480 POS(10.4, 20.6) 3DPOS(3.0, 1.0, INVALID VALUE) ZOOM:1.000)"},
        {2, 2, 3, "Info:640X480 POS(10.4, 20.6) 3DPOS(INVALID VALUE, INVALID VALUE, INVALID VALUE) ZOOM:1.000)"},
        {2, 5, 3, ""},
        {7, 0, 0, ""},
    };
    for (const Case& c : cases) {
        MousePositionInfo info;
        info.imageSize = QSize(640, 480);
        info.position = QPointF(10.4, 20.6);
        info.red = info.green = info.blue = 128;
        info.zoom = 1.0f;
        info.kind = c.kind;
        info.validity = c.validity;
        info.rangeValue = 2.5;
        info.pointX = c.x;
        info.pointY = 1.0;
        info.pointZ = 2.0;
        EXPECT_EQ(Statusbar::formatInfo(info), QString::fromLatin1(c.text)) << c.kind << " " << c.validity;
    }
}

TEST(WidgetStatusTest, LongReadoutIsElidedWithTheWholeTextAsToolTip)
{
    QWidget parent;
    Statusbar bar(&parent);
    bar.initLabel(0, true, true);
    bar.resize(80, 30);
    parent.show();
    pump();
    MousePositionInfo info;
    info.imageSize = QSize(640, 480);
    bar.updateInfo(info);
    EXPECT_EQ(bar.textLabel()->toolTip(), Statusbar::formatInfo(info));
    EXPECT_NE(bar.textLabel()->text(), bar.textLabel()->toolTip());
    bar.clearInfo();
    EXPECT_EQ(bar.textLabel()->text(), QStringLiteral("Info:"));
}

TEST(WidgetCanvasTest, CreateAndDestroyKeepTheWindowList)
{
    PictureCanvas first;
    PictureCanvas second;
    first.create();
    second.create(false);
    const qint64 a = reinterpret_cast<qint64>(&first);
    const qint64 b = reinterpret_cast<qint64>(&second);
    EXPECT_GE(PictureCanvas::m_wndList.indexOf(a), 0);
    EXPECT_GT(PictureCanvas::m_wndList.indexOf(b), PictureCanvas::m_wndList.indexOf(a));
    ASSERT_NE(first.getFooterStrip(), nullptr);
    first.destroy();
    first.destroy();
    EXPECT_FALSE(PictureCanvas::m_wndList.contains(a));
    EXPECT_EQ(first.getFooterStrip(), nullptr);
    // second is destroyed by its destructor.
}

TEST(WidgetCanvasTest, LayoutFollowsTheVisibilityMask)
{
    Window w;
    struct Row {
        int mask;
        QRect view;
        bool status;
        Qt::ScrollBarPolicy policy;
    };
    const Row rows[] = {
        {0, QRect(0, 0, 800, 600), false, Qt::ScrollBarAlwaysOff},
        {1, QRect(0, 41, 800, 559), false, Qt::ScrollBarAlwaysOff},
        {2, QRect(0, 0, 800, 600), false, Qt::ScrollBarAlwaysOn},
        {4, QRect(0, 0, 800, 570), true, Qt::ScrollBarAlwaysOff},
        {5, QRect(0, 41, 800, 529), true, Qt::ScrollBarAlwaysOff},
        {7, QRect(0, 41, 800, 529), true, Qt::ScrollBarAlwaysOn},
    };
    for (const Row& row : rows) {
        w.canvas.setVisible(0, false);
        w.canvas.setVisible(row.mask, true);
        EXPECT_EQ(w.canvas.visibleMask(), row.mask);
        EXPECT_EQ(w.canvas.view()->geometry(), row.view) << row.mask;
        EXPECT_EQ(w.canvas.statusbar()->isVisible(), row.status) << row.mask;
        EXPECT_EQ(w.canvas.view()->verticalScrollBarPolicy(), row.policy) << row.mask;
        if (row.status)
            EXPECT_EQ(w.canvas.statusbar()->geometry(), QRect(0, 569, 800, 30));
    }
    // A resize lays the view out one row higher under the tool bar.
    w.canvas.resize(800, 601);
    pump();
    EXPECT_EQ(w.canvas.view()->geometry(), QRect(0, 40, 800, 531));
    w.canvas.setVisible(8, true);
    EXPECT_EQ(w.canvas.visibleMask(), 15);
    EXPECT_EQ(w.canvas.view()->geometry(), QRect(0, 40, 800, 531));
}

} // namespace
