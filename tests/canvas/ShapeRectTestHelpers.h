#pragma once

#include "ODShape.h"
#include "ShapeTestScene.h"
#include "ShaperLayer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

// Checks the shaper layer's per-id services on the shape of `id` (present:
// 0 or true) and on an id that no shape has (absent: -1 or false), and that
// what they store reads back. Kinds without a tool tip answer false for it.
inline void expectPerIdServices(ShaperLayer& layer, qint64 id, bool hasToolTip)
{
    const qint64 absent = -7;
    ASSERT_NE(layer.shapeById(int(absent)), layer.shapeById(int(id)));
    int index = 0;
    bool flag = false;
    QString text;
    const std::vector<std::pair<const char*, std::function<int(qint64)>>> services = {
        {"selectable", [&](qint64 i) { return layer.setShapeSelectable(i, true); }},
        {"movable", [&](qint64 i) { return layer.setShapeMovable(i, true); }},
        {"resizable", [&](qint64 i) { return layer.setShapeResizable(i, true); }},
        {"visible", [&](qint64 i) { return layer.setShapeVisible(i, true); }},
        {"set info", [&](qint64 i) { return layer.setShapeInfo(i, "info"); }},
        {"read info", [&](qint64 i) { return layer.readShapeInfo(i, text); }},
        {"highlight index", [&](qint64 i) { return layer.shapeHighLightPointIndex(i, &index); }},
        {"set highlight index", [&](qint64 i) { return layer.setShapeHighLightPointIndex(i, 0); }},
        {"highlight size", [&](qint64 i) { return layer.shapeHighLightPointSize(i, 0, &index); }},
        {"set highlight size", [&](qint64 i) { return layer.setShapeHighLightPointSize(i, 0, 4); }},
        {"highlight colour", [&](qint64 i) { return layer.setShapeHighLightPointColor(i, 0, Qt::red); }},
        {"set handle enable", [&](qint64 i) { return layer.setHandlePointIsSelectEnable(i, 0, true); }},
        {"handle enable", [&](qint64 i) { return layer.handlePointIsSelectEnable(i, 0, &flag); }},
        {"set numbers", [&](qint64 i) { return layer.setHandlePointShowNumberEnable(i, false); }},
        {"numbers", [&](qint64 i) { return layer.handlePointShowNumberEnable(i, &flag); }},
    };
    for (const auto& [name, call] : services) {
        EXPECT_EQ(call(id), 0) << name;
        EXPECT_EQ(call(absent), -1) << name;
    }
    EXPECT_EQ(layer.readShapeInfo(id, text), 0);
    EXPECT_EQ(text, "info");
    EXPECT_TRUE(layer.isShapeMovable(id));
    EXPECT_FALSE(layer.isShapeMovable(absent));

    layer.setShapeToolTip(id, "tip");
    layer.setShapeToolTip(absent, "tip");
    EXPECT_EQ(layer.getShapeToolTip(id, &text), hasToolTip);
    if (hasToolTip)
        EXPECT_EQ(text, "tip");
    EXPECT_FALSE(layer.getShapeToolTip(absent, &text));
    layer.showShapeToolTip(id, false);
    layer.showShapeToolTip(absent, false);

    // Style and stacking services leave an absent id alone and restyle a
    // present shape.
    layer.setShapeColor(id, QColor(1, 2, 3), 2);
    layer.setShapeColor(absent, QColor(9, 9, 9), 9);
    EXPECT_EQ(layer.shapeById(int(id))->penColor(), QColor(1, 2, 3));
    layer.setShapeBrush(id, QColor(4, 5, 6));
    layer.setShapeBrush(absent, QColor(9, 9, 9));
    EXPECT_EQ(layer.shapeById(int(id))->brushColor(), QColor(4, 5, 6));
    const int z = layer.shapeById(int(id))->zValue();
    layer.setShapeToTop(id);
    layer.setShapeToTop(absent);
    EXPECT_GT(layer.shapeById(int(id))->zValue(), z);
    layer.setRectEdgeFixed(id, 0, true);
    layer.setRectEdgeValue(id, 0, 5);
    layer.setRectEdgeFixed(absent, 0, true);
    layer.updateShapeForView(id, 0);
    layer.updateShapeForView(absent, 0);
    layer.selectShapeById(absent);
    EXPECT_TRUE(layer.shapeIds().contains(long(id)));
}

// The scene's first size x size units drawn at the zoom on white.
inline QImage renderScene(ShapeTestScene& scene, double zoom, int size = 200)
{
    QImage picture(int(size * zoom), int(size * zoom), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    scene.render(&painter, QRectF(0, 0, picture.width(), picture.height()), QRectF(0, 0, size, size));
    return picture;
}

// A red line lands on one of the pixels around its exact place; zoomed out
// below a pixel it is blended with what lies under it.
inline bool redNear(const QImage& picture, QPoint p)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QRgb pixel = picture.pixel(p + QPoint(dx, dy));
            if (qRed(pixel) >= 100 && qGreen(pixel) < 200)
                return true;
        }
    }
    return false;
}
