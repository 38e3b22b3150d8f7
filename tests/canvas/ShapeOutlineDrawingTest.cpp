#include "GraphicsCircleItem.h"
#include "GraphicsLineItem.h"
#include "GraphicsPathsItem.h"
#include "GraphicsPointItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>

#include <gtest/gtest.h>

#include <functional>
#include <random>

// The shape items draw thin outlines their own cheaper way; the pictures
// must stay those the painter draws from the plain primitives.

namespace {

constexpr int kSize = 160;

QImage paintWith(const QTransform& transform, const std::function<void(QPainter&)>& draw)
{
    QImage picture(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setWorldTransform(transform);
    draw(painter);
    return picture;
}

QImage paintItem(QGraphicsItem& item, const QTransform& transform)
{
    return paintWith(transform, [&](QPainter& painter) {
        const QStyleOptionGraphicsItem option;
        item.paint(&painter, &option, nullptr);
    });
}

int differingPixels(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return differing;
}

int paintedPixels(const QImage& picture)
{
    int painted = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            painted += picture.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    return painted;
}

// Painted pixels of a with no painted pixel of b at most one pixel away.
int pixelsAwayFrom(const QImage& a, const QImage& b)
{
    const QRgb white = qRgb(255, 255, 255);
    int away = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == white)
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = b.valid(x + dx, y + dy) && b.pixel(x + dx, y + dy) != white;
            away += near ? 0 : 1;
        }
    return away;
}

QPen thinPen(int alpha, int width = 0)
{
    QPen pen(QColor(0, 0, 255, alpha));
    pen.setWidth(width);
    return pen;
}

// Zoomed out as the fitted image window is, zoomed in, turned.
QTransform transformOf(int index)
{
    switch (index % 4) {
    case 0: return QTransform::fromScale(0.346, 0.346);
    case 1: return QTransform::fromTranslate(3.25, 1.5).scale(2.3, 2.3);
    case 2: return QTransform::fromScale(1, 1);
    default: return QTransform::fromTranslate(48, 0).rotate(33).scale(0.7, 0.7);
    }
}

} // namespace

TEST(ShapeOutlineDrawingTest, LinesAndPointCrossesGiveThePaintersPixels)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coordinate(2, 60);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const QTransform transform = transformOf(i);
        const QPen pen = thinPen(i % 3 == 0 ? 120 : 255, i % 5 == 0 ? 1 : 0);

        GraphicsLineItem line;
        const QLineF segment(coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng));
        line.setLine(segment);
        line.setPen(pen);
        const QImage expectedLine = paintWith(transform, [&](QPainter& painter) {
            QPainterPath path;
            path.moveTo(segment.p1());
            path.lineTo(segment.p2());
            painter.setPen(pen);
            painter.drawPath(path);
        });
        EXPECT_GT(paintedPixels(expectedLine), 0);
        EXPECT_EQ(differingPixels(paintItem(line, transform), expectedLine), 0);

        // Without a view a point's scene units stand for view pixels; its
        // cross keeps its size whatever the transform.
        GraphicsPointItem point(nullptr);
        const QPointF at(coordinate(rng), coordinate(rng));
        point.setPoint(at);
        point.setCrossHalfSize(i % 7);
        point.setPen(pen);
        const QImage expectedCross = paintWith(QTransform(), [&](QPainter& painter) {
            const QPoint p = at.toPoint();
            const double h = i % 7;
            const QLineF cross[2] = {{p.x() - h, double(p.y()), p.x() + h, double(p.y())},
                                     {double(p.x()), p.y() - h, double(p.x()), p.y() + h}};
            painter.setPen(pen);
            painter.drawLines(cross, 2);
        });
        EXPECT_EQ(differingPixels(paintItem(point, transform), expectedCross), 0);
    }
}

// Overlapping elements, their outlines drawn in one stroke; a visible fill
// still fills each element, so a half-transparent one shows the overlap.
TEST(ShapeOutlineDrawingTest, MatrixElementsLookAsEachDrawnAlone)
{
    QList<QPainterPath> paths;
    for (const QPointF& centre : {QPointF(30, 30), QPointF(42, 36), QPointF(70, 70)}) {
        QPainterPath path;
        path.addPolygon(QTransform().translate(centre.x(), centre.y()).rotate(20).map(
            QPolygonF(QRectF(-14, -8, 28, 16))));
        path.closeSubpath();
        path.moveTo(centre.x() - 5, centre.y());
        path.lineTo(centre.x() + 5, centre.y());
        paths.append(path);
    }
    for (const QColor& fill : {QColor(0, 255, 0, 0), QColor(0, 255, 0, 100)}) {
        for (int t = 0; t < 4; ++t) {
            SCOPED_TRACE(testing::Message() << "fill alpha " << fill.alpha() << ", transform " << t);
            GraphicsPathsItem item;
            item.setPaths(paths);
            item.setPen(thinPen(255));
            item.setBrush(QBrush(fill));
            const QImage expected = paintWith(transformOf(t), [&](QPainter& painter) {
                painter.setPen(thinPen(255));
                painter.setBrush(QBrush(fill));
                for (const QPainterPath& path : paths)
                    painter.drawPath(path);
            });
            EXPECT_EQ(differingPixels(paintItem(item, transformOf(t)), expected), 0);
        }
    }
}

// A thin circle is drawn with its box on whole pixels: where the box is on
// whole pixels already the picture is the painter's; elsewhere every pixel
// of it lies within a pixel of the painter's and the other way round. Turned
// ellipses are drawn as the painter draws them.
TEST(ShapeOutlineDrawingTest, CirclesSnapToWholePixelsByHalfAPixelAtMost)
{
    struct Case {
        QRectF rect;
        QTransform transform;
        bool exact;
    };
    const Case cases[] = {
        {QRectF(10, 10, 40, 40), QTransform(), true},
        {QRectF(10, 10, 40, 30), QTransform::fromScale(2, 2), true},
        {QRectF(10.3, 12.6, 17.2, 17.2), QTransform(), false},
        {QRectF(31.7, 40.2, 8.4, 8.4), QTransform::fromScale(0.346, 0.346), false},
        {QRectF(101.7, 40.2, 14.4, 14.4), QTransform::fromScale(0.346, 0.346), false},
        {QRectF(5.2, 7.9, 3.3, 6.1), QTransform::fromTranslate(0.4, 0.7).scale(3.1, 3.1), false},
        {QRectF(10, 10, 30, 12), transformOf(3), true},
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        for (const QPen& pen : {thinPen(255), thinPen(100)}) {
            GraphicsCircleItem circle;
            circle.setRect(c.rect);
            circle.setPen(pen);
            circle.setBrush(QBrush(QColor(0, 255, 0, 0)));
            const QImage drawn = paintItem(circle, c.transform);
            const QImage expected = paintWith(c.transform, [&](QPainter& painter) {
                painter.setPen(pen);
                painter.drawEllipse(c.rect);
            });
            ASSERT_GT(paintedPixels(expected), 0);
            if (c.exact) {
                EXPECT_EQ(differingPixels(drawn, expected), 0);
            } else {
                EXPECT_EQ(pixelsAwayFrom(drawn, expected), 0);
                EXPECT_EQ(pixelsAwayFrom(expected, drawn), 0);
            }
        }
    }
}
