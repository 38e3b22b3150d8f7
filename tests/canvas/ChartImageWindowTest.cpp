// An image window showing a range image plots the height profile of the row
// under its fit-plane line, driven only through the window's advanced-widget
// calls and mouse gestures on the image.
#include "FitPlaneChart.h"
#include "ImageCtrlScene.h"
#include "FitPlaneSampler.h"
#include "KivRangeImage.h"
#include "ODArrowLine.h"
#include "WidgetTestWindow.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace {

using widgettest::Window;

constexpr int imageWidth = 200;
constexpr int imageHeight = 150;
constexpr double invalid = FitPlaneSampler::invalidMarker;

// Missing samples (0) on the diagonal and in every fourth band of ten
// columns; elsewhere 1000 + row * 10 + column.
bool isMissing(int row, int column)
{
    return row == column || (column / 10) % 4 == 1;
}

double heightAt(int row, int column)
{
    return (1000 + row * 10 + column - 10.0) * 0.5;
}

KivRangeImage rangeImage()
{
    KivRangeImage image;
    image.Mat() = cv::Mat(imageHeight, imageWidth, CV_16UC1);
    for (int r = 0; r < imageHeight; ++r)
        for (int c = 0; c < imageWidth; ++c)
            image.Mat().at<quint16>(r, c) = isMissing(r, c) ? 0 : static_cast<quint16>(1000 + r * 10 + c);
    image.SetInfo(0.5, 10.0, 1.0, 0.0, 1.0, 0.0);
    return image;
}

// The samples the chart must show for the row line at scene y: column i of
// n reads floor(i * width / (n - 1) - 1), the row floor(y - 1), both at
// least 0; outside the image or missing gives the invalid marker.
QVector<double> expectedRow(double y)
{
    const int n = std::min(300, imageWidth);
    const int row = std::max(0, static_cast<int>(std::floor(y - 1.0)));
    QVector<double> values;
    for (int i = 0; i < n; ++i) {
        const int column = std::max(0, static_cast<int>(std::floor(i * (double(imageWidth) / (n - 1)) - 1.0)));
        const bool inside = row < imageHeight && column < imageWidth;
        values.append(inside && !isMissing(row, column) ? heightAt(row, column) : invalid);
    }
    return values;
}

int greenPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.green() > 200 && c.red() < 80 && c.blue() < 80;
        }
    return count;
}

} // namespace

TEST(ChartImageWindowTest, FitPlaneChartFollowsTheLineDraggedOverARangeImage)
{
    Window w;
    // The scene is larger than the range image, so the line can leave it.
    KivImage background = widgettest::grey8(imageWidth * 2, imageHeight * 2, 90);
    ASSERT_EQ(w.canvas.setBackground(&background), 0);
    KivRangeImage image = rangeImage();
    w.canvas.setRangeImageMode(true, image);
    w.canvas.setAdvWidgetValue(1, image);
    w.canvas.setVisibleAdvWidget({0});
    EXPECT_EQ(w.canvas.getVisibleAdvWidget(), QList<int>{0});
    widgettest::pump();

    auto* chart = w.canvas.findChild<FitPlaneChart*>();
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(chart->isVisible());
    ASSERT_TRUE(chart->isExpanded());
    // The line starts across the middle row of the range image.
    EXPECT_EQ(chart->rowY(), imageHeight / 2);
    EXPECT_EQ(chart->values(), expectedRow(imageHeight / 2));

    // The window shows the panel in its lower right corner, over the view.
    const QRect panel = chart->geometry();
    EXPECT_GT(panel.left(), w.canvas.width() / 2);
    EXPECT_GT(panel.top(), w.canvas.height() / 2);
    EXPECT_GT(greenPixels(chart->grab().toImage()), 20);
    // And the green line across the image.
    const QImage view = w.grabView();
    const QPoint onLine = w.canvas.view()->mapFromScene(QPointF(imageWidth / 3, imageHeight / 2));
    int lineGreen = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        const QColor c = view.pixelColor(onLine + QPoint(0, dy));
        lineGreen += c.green() > 200 && c.red() < 80 && c.blue() < 80;
    }
    EXPECT_GT(lineGreen, 0);

    // Dragging the line to other rows samples them again; a row beyond the
    // image gives invalid samples, never heights of 0.
    double at = imageHeight / 2;
    for (double to : {40.5, 120.0, imageHeight + 60.0, 1.0}) {
        SCOPED_TRACE(to);
        w.drag(QPointF(imageWidth / 3, at), QPointF(imageWidth / 3 + 7, to));
        // The gesture passes through whole view pixels.
        at = chart->rowY();
        EXPECT_NEAR(at, to, 1.0);
        const QVector<double> expected = expectedRow(at);
        ASSERT_EQ(chart->values().size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            ASSERT_EQ(chart->values()[i], expected[i]) << i;
        const auto invalidCount = std::count(chart->values().begin(), chart->values().end(), invalid);
        if (at >= imageHeight + 1)
            EXPECT_EQ(invalidCount, expected.size());
        else
            EXPECT_GT(invalidCount, 0);
        EXPECT_EQ(std::count(chart->values().begin(), chart->values().end(), 0.0), 0);
        // The line is where the profile was taken.
        const QVector<double> line = chart->rowLine()->params();
        ASSERT_EQ(line.size(), 4);
        EXPECT_EQ(line[1], at);
        EXPECT_EQ(line[3], at);
    }
    EXPECT_EQ(w.canvas.scene()->getDrawMode(), 0);

    // Collapsed, the line no longer answers the mouse: a drag moves nothing.
    w.canvas.setFitPlaneShowModel(1);
    w.drag(QPointF(imageWidth / 3, at), QPointF(imageWidth / 3, 60));
    EXPECT_EQ(chart->rowY(), at);
    w.canvas.setAdvWidgetEnable(1, false);
    EXPECT_FALSE(chart->isVisible());
}
