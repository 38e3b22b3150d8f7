#include "ShapeTestScene.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Renders the scene at the zoom into a white picture of the scene's size.
QImage render(ShapeTestScene& scene, double zoom)
{
    QImage picture(int(200 * zoom), int(200 * zoom), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    scene.render(&painter, QRectF(0, 0, picture.width(), picture.height()), QRectF(0, 0, 200, 200));
    return picture;
}

bool isBlue(QRgb pixel)
{
    return qBlue(pixel) > 200 && qRed(pixel) < 80 && qGreen(pixel) < 80;
}

} // namespace

// Every kind drawn from a record: an outline pixel in the pen colour and a
// pixel away from it left white, at several zooms.
TEST(ShapePaintTest, EveryKindDrawsItsOutline)
{
    struct Case {
        const char* name;
        std::function<void(ImageWndShape&)> write;
        QPointF onOutline;
        QPointF away;
    };
    KivPointArray triangle;
    for (const auto& p : {KivPoint(20, 20), KivPoint(120, 20), KivPoint(70, 120)})
        triangle.Append(p);
    const Case cases[] = {
        {"point", [](ImageWndShape& s) { s.fromPoint(KivPoint(50, 50)); }, {53, 50}, {58, 58}},
        {"line", [](ImageWndShape& s) { s.fromLine(KivPoint(20, 30), KivPoint(150, 30)); }, {90, 30}, {90, 40}},
        {"rect1", [](ImageWndShape& s) { s.fromRect1(KivPoint(20, 20), KivPoint(120, 80)); }, {70, 20}, {70, 50}},
        {"circle", [](ImageWndShape& s) { s.fromCircle(KivPoint(100, 100), 40); }, {140, 100}, {100, 100}},
        {"ellipse", [](ImageWndShape& s) { s.fromEllipse(KivPoint(100, 100), 60, 20, 90); }, {100, 40}, {140, 100}},
        {"polygon", [&](ImageWndShape& s) { s.fromPolygon(triangle); }, {70, 20}, {70, 60}},
        {"polyline", [&](ImageWndShape& s) { s.fromPolyLine(triangle); }, {95, 70}, {45, 70}}, // no closing edge
    };
    for (const Case& c : cases) {
        // A point keeps its cross size in view pixels, so it is drawn
        // through the view alone.
        const bool viewSized = std::string(c.name) == "point";
        for (double zoom : {1.0, 2.0, 0.5}) {
            if (viewSized && zoom != 1.0)
                continue;
            SCOPED_TRACE(testing::Message() << c.name << " at " << zoom);
            ShapeTestScene scene;
            scene.setPen(QColor(0, 0, 255));
            ImageWndShape record;
            c.write(record);
            ASSERT_GE(scene.shaper().displayShape(&record), 0);
            const QImage picture = render(scene, zoom);
            // A one-pixel line lands on one of the neighbouring pixels.
            bool found = false;
            const QPoint centre = (c.onOutline * zoom).toPoint();
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = isBlue(picture.pixel(centre + QPoint(dx, dy)));
            EXPECT_TRUE(found);
            EXPECT_EQ(picture.pixel((c.away * zoom).toPoint()), qRgb(255, 255, 255));
        }
    }
}

TEST(ShapePaintTest, FillAndSelectedHandles)
{
    ShapeTestScene scene;
    scene.setPen(QColor(0, 0, 255));
    scene.setBrush(QColor(255, 0, 0, 255));
    ImageWndShape record;
    record.fromRect1(KivPoint(20, 20), KivPoint(120, 80));
    const qint64 id = scene.shaper().displayShape(&record);
    QImage picture = render(scene, 1.0);
    EXPECT_EQ(picture.pixel(70, 50), qRgb(255, 0, 0));
    // Selected, the corner handle squares show outside the outline.
    scene.shaper().selectShapeById(id);
    picture = render(scene, 1.0);
    EXPECT_NE(picture.pixel(17, 17), qRgb(255, 255, 255));
    scene.shaper().clearSelection();
    picture = render(scene, 1.0);
    EXPECT_EQ(picture.pixel(17, 17), qRgb(255, 255, 255));
}
