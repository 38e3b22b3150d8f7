// A line chart as a user sees it on a real X server: the screen's pixels
// show the plot frame, the dotted grid and a curve broken at its gap.
// Registered to run under Xvfb; the offscreen run skips it.
#include "ChartLayout.h"
#include "LineChartLabel.h"
#include "LineChartView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

void pumpFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
}

bool isRed(const QColor& c)
{
    return c.red() > 180 && c.green() < 110 && c.blue() < 110;
}

} // namespace

TEST(ChartXvfbTest, DISABLED_XvfbScreenShowsAxesGridAndCurveWithGap)
{
    LineChartLabel label;
    label.setWindowFlags(Qt::FramelessWindowHint);
    label.setGeometry(40, 40, 702, 502);
    const double gap = ChartLayout::gapValue;
    QVector<QPointF> curve{{0, 0}, {2, 50}, {4, gap}, {6, 100}, {10, 20}};
    const qint64 id = label.addLine(curve);
    label.setCurveColor(id, 255, 0, 0, 255);
    label.show();
    QElapsedTimer timer;
    timer.start();
    while (!(label.windowHandle() && label.windowHandle()->isExposed()) && timer.elapsed() < 5000)
        pumpFor(20);
    ASSERT_TRUE(label.windowHandle() && label.windowHandle()->isExposed());
    pumpFor(300);

    // What the X server holds for the window, not what the widget renders.
    QScreen* screen = label.windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    const QImage shot = screen->grabWindow(label.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), label.size() * shot.devicePixelRatio());
    auto* view = label.findChild<LineChartView*>();
    ASSERT_NE(view, nullptr);
    const auto onShot = [&](const QPointF& viewportPos) {
        return view->viewport()->mapTo(&label, viewportPos.toPoint());
    };
    const auto at = [&](const QPointF& value) {
        QPointF p;
        view->mapToValue(value, p);
        return onShot(p);
    };
    const QRectF plot = view->plotRect();

    // Background outside the plot.
    EXPECT_EQ(shot.pixelColor(onShot(QPointF(5, plot.center().y()))), QColor(153, 153, 153));
    // The frame: dark along both vertical sides and the top.
    int frame = 0;
    for (int y = int(plot.top()) + 20; y < int(plot.bottom()) - 20; y += 10)
        for (double x : {plot.left(), plot.right()}) {
            const QPoint p = onShot(QPointF(x, y));
            frame += shot.pixelColor(p).value() < 120 || shot.pixelColor(p - QPoint(1, 0)).value() < 120;
        }
    EXPECT_GE(frame, 2 * ((int(plot.height()) - 40) / 10) - 2);
    // The grid: a dotted horizontal line, dark and background in turn.
    int dark = 0, light = 0;
    const int gridY = onShot(QPointF(0, plot.top() + (plot.height() - 50) / 2 + 25)).y();
    for (int x = onShot(plot.topLeft()).x() + 5; x < onShot(plot.topRight()).x() - 5; ++x) {
        bool anyDark = false;
        for (int dy = -1; dy <= 1; ++dy)
            anyDark |= shot.pixelColor(x, gridY + dy).value() < 145;
        dark += anyDark;
        light += !anyDark;
    }
    EXPECT_GT(dark, 50);
    EXPECT_GT(light, 50);

    // The curve: red on both sides of the gap, nothing across it.
    const auto redNear = [&](const QPoint& c, int r) {
        int count = 0;
        for (int y = c.y() - r; y <= c.y() + r; ++y)
            for (int x = c.x() - r; x <= c.x() + r; ++x)
                count += shot.rect().contains(x, y) && isRed(shot.pixelColor(x, y));
        return count;
    };
    EXPECT_GT(redNear(at(QPointF(1, 25)), 2), 0);
    EXPECT_GT(redNear(at(QPointF(8, 60)), 2), 0);
    EXPECT_EQ(redNear(at(QPointF(4, 75)), 4), 0);
}
