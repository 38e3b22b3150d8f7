#pragma once

#include "CoreTestScene.h"
#include "ToolRegistry.h"

#include <QKeyEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

// A shown window whose scene shows records through a shaper layer, with the
// scene's events logged; drawing goes through the tool registry as the
// image scene dispatches it.
class ShapeArcsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ToolRegistry::instance()->resetTools();
        scene = std::make_unique<CoreTestScene>(true, true);
        scene->view->show();
        log = std::make_unique<EventLog>(scene->getEventThread());
    }

    void TearDown() override
    {
        scene->setContinuousDrawMode(false);
        scene->setDrawMode(0);
        ToolRegistry::instance()->resetTools();
        log->take(0);
        scene.reset();
    }

    ShaperLayer& layer() { return *scene->shaper; }

    // What the image scene does with a right-button press.
    void rightPress()
    {
        if (scene->getDrawMode() != 0)
            ToolRegistry::instance()->cancelDraw(scene.get());
    }

    void pressKey(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        ToolRegistry::instance()->keyPressEvent(scene.get(), &event);
    }

    std::unique_ptr<CoreTestScene> scene;
    std::unique_ptr<EventLog> log;
};

// The point at the angle (degrees, counter-clockwise on the screen) on the
// circle about the centre.
inline QPointF pointAtDegrees(QPointF centre, double radius, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return centre + QPointF(radius * std::cos(a), -radius * std::sin(a));
}

inline void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-3)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "expected (" << expected.x() << ", " << expected.y() << ")";
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "expected (" << expected.x() << ", " << expected.y() << ")";
}

// The scene's 200 x 200 top-left square rendered at the zoom into a white
// picture.
inline QImage renderScene(QGraphicsScene& scene, double zoom)
{
    QImage picture(int(200 * zoom), int(200 * zoom), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    scene.render(&painter, QRectF(0, 0, picture.width(), picture.height()), QRectF(0, 0, 200, 200));
    return picture;
}

// Whether the colour over white lies within one pixel of the scene point.
// A line thinner than a pixel leaves the colour faded toward white.
inline bool colourNear(const QImage& picture, QPointF scenePoint, double zoom, QRgb colour)
{
    const auto onColour = [colour](QRgb p) {
        int moved = 0;
        for (const auto& [channel, target] : {std::pair<int, int>{qRed(p), qRed(colour)},
                                              {qGreen(p), qGreen(colour)}, {qBlue(p), qBlue(colour)}}) {
            if (channel < std::min(target, 255) || channel > 255 || (target == 255 && channel != 255))
                return false;
            moved = std::max(moved, 255 - channel);
        }
        return moved >= 48;
    };
    const QPoint centre = (scenePoint * zoom).toPoint();
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = centre + QPoint(dx, dy);
            if (picture.rect().contains(p) && onColour(picture.pixel(p)))
                return true;
        }
    }
    return false;
}
