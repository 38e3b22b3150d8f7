#pragma once

#include "CoreTestScene.h"
#include "ODShape.h"
#include "ShapeTestScene.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QPainter>

#include <gtest/gtest.h>

// Drives the shared tools as the image scene does: every event goes to the
// tool registry, which hands it to the tool of the scene's draw mode; a
// right-button press cancels the draw mode; a double click goes to the
// tool's double-click handler and then, while a tool stays armed, once more
// to the press dispatch. The events the tools post are logged.
template <class Scene>
class ToolDriver
{
public:
    explicit ToolDriver(Scene& scene) : m_scene(scene), log(scene.getEventThread()) {}

    ~ToolDriver()
    {
        // The tools are shared by every scene: leave them idle.
        m_scene.setContinuousDrawMode(false);
        m_scene.setDrawMode(0);
        ToolRegistry::instance()->resetTools();
    }

    void press(QPointF p) { send(QEvent::GraphicsSceneMousePress, p, Qt::LeftButton); }
    void move(QPointF p) { send(QEvent::GraphicsSceneMouseMove, p, Qt::NoButton); }
    void release(QPointF p) { send(QEvent::GraphicsSceneMouseRelease, p, Qt::LeftButton); }
    void click(QPointF p)
    {
        press(p);
        release(p);
    }
    // What a user's double click brings: a click, then the double click
    // with its press share and release. After a finished shape these go to
    // the selection tool, which is not the drawing tools' concern: they are
    // passed on only to a tool that is still armed.
    void doubleClick(QPointF p)
    {
        click(p);
        send(QEvent::GraphicsSceneMouseDoubleClick, p, Qt::LeftButton);
        if (m_scene.getDrawMode() != 0)
            click(p);
    }
    // Clicks at the first point, then moves to and clicks at each further
    // point, double-clicking the last.
    void clickThrough(const std::vector<QPointF>& points)
    {
        click(points.front());
        for (size_t i = 1; i < points.size(); ++i) {
            move(points[i]);
            if (i + 1 < points.size())
                click(points[i]);
            else
                doubleClick(points[i]);
        }
    }
    void rightPress()
    {
        if (m_scene.getDrawMode() != 0)
            ToolRegistry::instance()->cancelDraw(&m_scene);
    }
    void key(int key, bool down)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
        if (down)
            ToolRegistry::instance()->keyPressEvent(&m_scene, &event);
        else
            ToolRegistry::instance()->keyReleaseEvent(&m_scene, &event);
    }

    // The events posted since the last call (waits for `count` of them).
    std::vector<std::string> events(size_t count) { return log.take(count); }

private:
    void send(QEvent::Type type, QPointF p, Qt::MouseButton button)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(p);
        event.setButton(button);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
        ToolRegistry* tools = ToolRegistry::instance();
        if (type == QEvent::GraphicsSceneMousePress)
            tools->mousePressEvent(&m_scene, &event);
        else if (type == QEvent::GraphicsSceneMouseMove)
            tools->mouseMoveEvent(&m_scene, &event);
        else if (type == QEvent::GraphicsSceneMouseRelease)
            tools->mouseReleaseEvent(&m_scene, &event);
        else
            tools->mouseDoubleClickEvent(&m_scene, &event);
    }

    Scene& m_scene;

public:
    EventLog log;
};

// A scene with a shaper layer and layer-type bookkeeping, armed in one
// draw mode, with its tool driver.
struct ClickScene {
    explicit ClickScene(int mode) { scene.setDrawMode(mode); }

    CoreTestScene scene{true, true};
    ToolDriver<CoreTestScene> driver{scene};
};

// Zooms the view with the scene's origin at its top-left corner, so that
// handles, which are drawn in view pixels, land where a picture rendered at
// the same zoom has their points.
inline void zoomAtOrigin(CoreTestScene& scene, double zoom)
{
    scene.zoom(zoom);
    scene.view->horizontalScrollBar()->setValue(scene.view->horizontalScrollBar()->minimum());
    scene.view->verticalScrollBar()->setValue(scene.view->verticalScrollBar()->minimum());
    scene.updateShapeHandles(0);
}

// The scene drawn into a white picture of `size` scene units at the zoom.
inline QImage renderAt(QGraphicsScene& scene, double zoom, int size = 200)
{
    QImage picture(int(size * zoom), int(size * zoom), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    scene.render(&painter, QRectF(0, 0, picture.width(), picture.height()), QRectF(0, 0, size, size));
    return picture;
}

// Whether a pixel of the colour lies within one pixel of the point: a thin
// line lands on one of the neighbours.
inline bool colourNear(const QImage& picture, QPointF p, QRgb colour)
{
    const QPoint centre = p.toPoint();
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q = centre + QPoint(dx, dy);
            if (picture.rect().contains(q) && picture.pixel(q) == colour)
                return true;
        }
    }
    return false;
}

// The pixels that are not white in the rectangle between two corners.
inline int inkBetween(const QImage& picture, QPoint topLeft, QPoint bottomRight)
{
    int ink = 0;
    for (int y = topLeft.y(); y <= bottomRight.y(); ++y) {
        for (int x = topLeft.x(); x <= bottomRight.x(); ++x) {
            if (picture.rect().contains(x, y) && picture.pixel(x, y) != qRgb(255, 255, 255))
                ++ink;
        }
    }
    return ink;
}

// The shaper layer's per-id services on a present shape and on an absent id.
inline void checkPerIdServices(ShaperLayer& layer, qint64 id, bool hasToolTip)
{
    ODShape* shape = layer.shapeById(int(id));
    ASSERT_NE(shape, nullptr);
    const qint64 absent = id + 1000;

    EXPECT_EQ(layer.setShapeVisible(id, false), 0);
    EXPECT_FALSE(shape->isVisible());
    EXPECT_EQ(layer.setShapeVisible(id, true), 0);
    EXPECT_TRUE(shape->isVisible());
    EXPECT_EQ(layer.setShapeVisible(absent, true), -1);

    EXPECT_EQ(layer.setShapeMovable(id, false), 0);
    EXPECT_FALSE(layer.isShapeMovable(id));
    EXPECT_EQ(layer.setShapeMovable(id, true), 0);
    EXPECT_TRUE(layer.isShapeMovable(id));
    EXPECT_EQ(layer.setShapeMovable(absent, true), -1);
    EXPECT_FALSE(layer.isShapeMovable(absent));
    EXPECT_EQ(layer.setShapeSelectable(id, true), 0);
    EXPECT_EQ(layer.setShapeSelectable(absent, true), -1);
    EXPECT_EQ(layer.setShapeResizable(id, true), 0);
    EXPECT_EQ(layer.setShapeResizable(absent, true), -1);

    layer.setShapeToolTip(id, "tip");
    QString text;
    EXPECT_EQ(layer.getShapeToolTip(id, &text), hasToolTip);
    if (hasToolTip) {
        EXPECT_EQ(text, "tip");
    }
    EXPECT_FALSE(layer.getShapeToolTip(absent, &text));

    QString info;
    EXPECT_EQ(layer.setShapeInfo(id, "info"), 0);
    EXPECT_EQ(layer.readShapeInfo(id, info), 0);
    EXPECT_EQ(info, "info");
    EXPECT_EQ(layer.setShapeInfo(absent, "info"), -1);
    EXPECT_EQ(layer.readShapeInfo(absent, info), -1);

    layer.selectShapeById(absent);
    EXPECT_FALSE(shape->isLayerSelected());
    layer.selectShapeById(id);
    EXPECT_TRUE(shape->isLayerSelected());
    layer.clearSelection();
}
