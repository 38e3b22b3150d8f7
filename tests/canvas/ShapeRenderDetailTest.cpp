#include "ShapeRectTestHelpers.h"

#include "ItemLevelOfDetail.h"

#include <gtest/gtest.h>

#include <functional>

// A shape smaller than a pixel on the picture is drawn as one point in its
// pen colour, whatever its kind; from a pixel on it is drawn whole.
TEST(ShapeRenderDetailTest, ShapesBelowAPixelAreDrawnAsAPoint)
{
    struct Case {
        const char* name;
        std::function<void(ImageWndShape&)> write;
    };
    KivPointArray centres;
    centres.Append(KivPoint(101, 101));
    const Case cases[] = {
        {"rect1", [](ImageWndShape& s) { s.fromRect1(KivPoint(100, 100), KivPoint(102, 102)); }},
        {"rect2", [](ImageWndShape& s) { s.fromRect2(KivPoint(101, 101), 2, 2, 30); }},
        {"circle", [](ImageWndShape& s) { s.fromCircle(KivPoint(101, 101), 1); }},
        {"ellipse", [](ImageWndShape& s) { s.fromEllipse(KivPoint(101, 101), 1, 0.5, 10); }},
        {"line", [](ImageWndShape& s) { s.fromLine(KivPoint(100, 100), KivPoint(102, 101)); }},
        {"matrix", [&](ImageWndShape& s) { s.fromRect2Matrix(centres, 1, 1, 0, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeTestScene scene;
        scene.setPen(QColor(255, 0, 0));
        scene.setBrush(QColor(0, 0, 255));
        scene.setLineWidth(1);
        ImageWndShape record;
        c.write(record);
        ASSERT_GE(scene.shaper().displayShape(&record), 0);

        // At a twentieth, the shape is a single red pixel at its centre.
        QImage picture = renderScene(scene, 0.05);
        int red = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                red += picture.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        EXPECT_EQ(red, 1);
        EXPECT_EQ(picture.pixel(5, 5), qRgb(255, 0, 0));

        // At 20 times it is drawn whole: more than a point.
        picture = renderScene(scene, 20.0, 110).copy(1900, 1900, 300, 300);
        red = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                red += picture.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        EXPECT_GT(red, 20);
    }
}

TEST(ShapeRenderDetailTest, ThePointDecisionOnTheDevice)
{
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // With the pen, 1.8 units are 0.95 pixels: a point; 1.9 units give one
    // pixel: drawn whole.
    const QPen pen(QColor(0, 255, 0), 0.1);
    painter.scale(0.5, 0.5);
    EXPECT_TRUE(paintAsPointWhenTiny(&painter, QRectF(4, 4, 1.8, 1.8), pen));
    EXPECT_FALSE(paintAsPointWhenTiny(&painter, QRectF(4, 4, 1.9, 0.1), pen));
    EXPECT_FALSE(paintAsPointWhenTiny(&painter, QRectF(4, 4, 0.1, 1.9), pen));
    painter.end();
    EXPECT_EQ(picture.pixel(2, 2), qRgb(0, 255, 0));
    EXPECT_EQ(picture.pixel(3, 3), qRgb(255, 255, 255));
}
