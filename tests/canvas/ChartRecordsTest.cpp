// Shapes on a line chart: drawn records of layer 0 and interactive points
// and rectangles of layer 1, both given in chart values.
#include "ChartLabelFixture.h"
#include "ChartShapeRecords.h"
#include "ImageWndShape.h"
#include "KivFont.h"
#include "KivPointArray.h"
#include "KivVar.h"
#include "LineChartLabel.h"
#include "LineChartScene.h"
#include "LineChartView.h"
#include "ODPoint.h"
#include "ShaperLayer.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

namespace {

class ChartRecordsTest : public ChartLabelFixture {
protected:
    void SetUp() override
    {
        ChartLabelFixture::SetUp();
        QVector<QPointF> curve{{0, 0}, {10, 100}};
        label.addLine(curve);
        records = view->lineChartScene()->shapeRecords();
        ASSERT_NE(records, nullptr);
    }

    // Chart value to chart position.
    QPointF toPos(double x, double y) const
    {
        QPointF p;
        view->mapToValue(QPointF(x, y), p);
        return p;
    }

    // Chart position to the grabbed picture's pixel.
    QPoint sceneOnGrab(const QPointF& position) const { return onGrab(view->viewportTransform().map(position)); }

    ShapeDrawRecord viewRecord(qint64 id) const { return records->viewRecords().value(id); }

    // A left-button drag in viewport pixels.
    void drag(const QPointF& from, const QPointF& to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    QRectF valueRect(qint64 id)
    {
        ImageWndShape back;
        KivPoint a, b;
        if (label.getShape(id, &back) != 0 || !back.toRect1(&a, &b))
            return QRectF();
        return QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y));
    }

    ChartShapeRecords* records = nullptr;
};

ImageWndShape rect1(double x1, double y1, double x2, double y2)
{
    ImageWndShape s;
    s.fromRect1(KivPoint(x1, y1), KivPoint(x2, y2));
    return s;
}

ImageWndShape line(double x1, double y1, double x2, double y2)
{
    ImageWndShape s;
    s.fromLine(KivPoint(x1, y1), KivPoint(x2, y2));
    return s;
}

ImageWndShape point(double x, double y)
{
    ImageWndShape s;
    s.fromPoint(KivPoint(x, y));
    return s;
}

ImageWndShape text(double x, double y, const char* words)
{
    ImageWndShape s;
    s.fromText(KivPoint(x, y), KivVar(words), KivFont());
    return s;
}

ImageWndShape polygon()
{
    KivPointArray points;
    points.Append(KivPoint(1, 10));
    points.Append(KivPoint(3, 40));
    points.Append(KivPoint(5, 10));
    ImageWndShape s;
    s.fromPolygon(points);
    return s;
}

int pixelsNear(const QImage& image, const QPoint& centre, int radius, const std::function<bool(QColor)>& match)
{
    int count = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x)
            count += image.rect().contains(x, y) && match(image.pixelColor(x, y));
    return count;
}

bool isRed(QColor c) { return c.red() > 180 && c.green() < 100 && c.blue() < 100; }
bool isGreen(QColor c) { return c.green() > 150 && c.red() < 100 && c.blue() < 100; }
bool isBlue(QColor c) { return c.blue() > 150 && c.red() < 100 && c.green() < 100; }

void expectNearPoint(const QPointF& actual, const QPointF& expected, double tolerance, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
}

} // namespace

// Which kinds each layer takes; every id, of either layer, is unique.
TEST_F(ChartRecordsTest, LayersTakeTheirKinds)
{
    ImageWndShape circle, rect2, arrow, ellipse;
    circle.fromCircle(KivPoint(5, 50), 1);
    rect2.fromRect2(KivPoint(5, 50), 2, 20, 30);
    arrow.fromArrow(KivPoint(2, 20), KivPoint(8, 70));
    ellipse.fromEllipse(KivPoint(5, 50), 2, 1, 0);
    const struct {
        const char* name;
        ImageWndShape shape;
        bool drawn, interactive;
    } cases[] = {
        {"point", point(5, 50), true, true},         {"rect1", rect1(2, 80, 4, 60), true, true},
        {"circle", circle, true, false},             {"rect2", rect2, true, false},
        {"line", line(2, 20, 8, 70), true, true},     {"text", text(1, 90, "a"), true, false},
        {"arrow", arrow, true, false},               {"polygon", polygon(), false, false},
        {"ellipse", ellipse, false, false},
    };
    std::set<qint64> ids;
    for (const auto& c : cases) {
        const qint64 drawn = label.displayShape(c.shape, LineChartLabel::ShapeRecordLayer);
        const qint64 interactive = label.displayShape(c.shape, LineChartLabel::InteractiveShapeLayer);
        EXPECT_EQ(drawn >= 0, c.drawn) << c.name;
        EXPECT_EQ(interactive >= 0, c.interactive) << c.name;
        EXPECT_EQ(label.displayShape(c.shape, static_cast<LineChartLabel::Layer>(2)), -1) << c.name;
        ImageWndShape back;
        if (drawn >= 0) {
            EXPECT_TRUE(ids.insert(drawn).second) << c.name;
            // Drawn records are not interactive shapes.
            EXPECT_EQ(label.getShape(drawn, &back), -1) << c.name;
        }
        if (interactive >= 0) {
            EXPECT_TRUE(ids.insert(interactive).second) << c.name;
            EXPECT_EQ(label.getShape(interactive, &back), 0) << c.name;
        }
    }
    EXPECT_EQ(records->viewRecords().size(), 7);

    // Removing a record's id leaves the interactive shapes alone, and
    // clearing one layer leaves the other.
    const qint64 kept = label.displayShape(point(1, 1), LineChartLabel::InteractiveShapeLayer);
    label.removeShape(*ids.begin());
    EXPECT_EQ(records->viewRecords().size(), 6);
    ImageWndShape back;
    EXPECT_EQ(label.getShape(kept, &back), 0);
    label.clearShape(LineChartLabel::ShapeRecordLayer);
    EXPECT_TRUE(records->viewRecords().isEmpty());
    EXPECT_EQ(label.getShape(kept, &back), 0);
    const qint64 again = label.displayShape(rect1(1, 1, 2, 2), LineChartLabel::ShapeRecordLayer);
    label.clearShape(LineChartLabel::InteractiveShapeLayer);
    EXPECT_EQ(label.getShape(kept, &back), -1);
    EXPECT_EQ(records->viewRecords().size(), 1);
    EXPECT_TRUE(records->viewRecords().contains(again));
}

// View records are the value records in chart positions, rebuilt when the
// mapping changes; points and texts keep their values.
TEST_F(ChartRecordsTest, ViewRecordsFollowTheMapping)
{
    ImageWndShape circle, rect2, arrow;
    circle.fromCircle(KivPoint(5, 50), 1);
    rect2.fromRect2(KivPoint(5, 50), 2, 20, 90);
    arrow.fromArrow(KivPoint(2, 20), KivPoint(8, 70));
    const qint64 circleId = records->addShape(circle);
    const qint64 rectId = records->addShape(rect1(2, 80, 4, 60));
    const qint64 rect2Id = records->addShape(rect2);
    const qint64 lineId = records->addShape(line(2, 20, 8, 70));
    const qint64 arrowId = records->addShape(arrow);
    const qint64 pointId = records->addShape(point(5, 50));
    const qint64 textId = records->addShape(text(1, 90, "t"));

    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        // A circle of radius 1 becomes an ellipse: the axes scale differently.
        const QRectF ellipse = viewRecord(circleId).path().boundingRect();
        const QRectF expected = QRectF(toPos(4, 49), toPos(6, 51)).normalized();
        EXPECT_NEAR(ellipse.width(), expected.width(), 1e-6);
        EXPECT_NEAR(ellipse.height(), expected.height(), 1e-6);
        EXPECT_GT(ellipse.width(), 5 * ellipse.height());
        expectNearPoint(ellipse.center(), toPos(5, 50), 1e-6, "circle");

        EXPECT_EQ(viewRecord(rectId).rect(), QRectF(toPos(2, 80), toPos(4, 60)));
        // Turned by 90 degrees the rectangle lies across.
        const QRectF across = viewRecord(rect2Id).path().boundingRect();
        const QRectF acrossExpected = QRectF(toPos(-5, 51), toPos(15, 49)).normalized();
        // The turn uses the helpers' single-precision pi.
        expectNearPoint(across.topLeft(), acrossExpected.topLeft(), 1e-3, "rect2 top-left");
        expectNearPoint(across.bottomRight(), acrossExpected.bottomRight(), 1e-3, "rect2 bottom-right");

        const QLineF mapped = viewRecord(lineId).line();
        EXPECT_EQ(mapped, QLineF(toPos(2, 20), toPos(8, 70)));
        const QPainterPath arrowPath = viewRecord(arrowId).path();
        ASSERT_EQ(arrowPath.elementCount(), 5);
        EXPECT_EQ(QPointF(arrowPath.elementAt(0)), toPos(2, 20));
        EXPECT_EQ(QPointF(arrowPath.elementAt(1)), toPos(8, 70));
        EXPECT_EQ(QPointF(arrowPath.elementAt(3)), toPos(8, 70));

        EXPECT_EQ(viewRecord(pointId).startPoint(), QPointF(5, 50));
        EXPECT_TRUE(viewRecord(pointId).path().isEmpty());
        EXPECT_EQ(viewRecord(textId).rect().topLeft(), QPointF(6, 95));
        EXPECT_EQ(viewRecord(textId).text(), "t");
    };
    check("added");
    label.resize(802, 602);
    QApplication::processEvents();
    check("resized");

    // A kind the chart does not map keeps an empty view record only until
    // the next rebuild; a kind that builds no record gets no id.
    const qint64 polygonId = records->addShape(polygon());
    ASSERT_GE(polygonId, 0);
    ASSERT_TRUE(records->viewRecords().contains(polygonId));
    EXPECT_TRUE(viewRecord(polygonId).path().isEmpty());
    records->updateViewRecords();
    EXPECT_FALSE(records->viewRecords().contains(polygonId));
    ShapeDrawRecord value;
    EXPECT_TRUE(records->valueRecord(polygonId, &value));
    ImageWndShape none;
    EXPECT_EQ(records->addShape(none), -1);
}

TEST_F(ChartRecordsTest, VisibilityColourAndWidthSurviveRebuilds)
{
    const qint64 id = label.displayShape(rect1(2, 80, 4, 60), LineChartLabel::ShapeRecordLayer);
    ASSERT_GE(id, 0);
    EXPECT_EQ(viewRecord(id).penColor(), QColor(0, 0, 255));
    EXPECT_EQ(viewRecord(id).lineWidth(), 0.0f);
    EXPECT_EQ(records->setShapeVisible(id, false), static_cast<int>(id));
    EXPECT_EQ(records->setShapeVisible(id + 100000, false), -1);
    label.setShapeColor(id, QColor(255, 0, 0), 3);
    label.setShapeColor(id + 100000, QColor(0, 255, 0), 5);

    label.resize(802, 602);
    QApplication::processEvents();
    ShapeDrawRecord value;
    ASSERT_TRUE(records->valueRecord(id, &value));
    for (const ShapeDrawRecord& r : {value, viewRecord(id)}) {
        EXPECT_FALSE(r.isVisible());
        EXPECT_EQ(r.penColor(), QColor(255, 0, 0));
        EXPECT_EQ(r.lineWidth(), 3.0f);
    }
    EXPECT_EQ(viewRecord(id).rect(), QRectF(toPos(2, 80), toPos(4, 60)));
}

// Records are drawn over the curves: paths follow the zoom, point crosses
// and texts keep their pixel size, hidden records are not drawn.
TEST_F(ChartRecordsTest, RecordsPaintAndKeepTheirPixelSize)
{
    label.setPen(QColor(255, 0, 0));
    label.setLineWidth(0);
    const qint64 rectId = label.displayShape(rect1(2, 80, 4, 60), LineChartLabel::ShapeRecordLayer);
    label.setPen(QColor(0, 200, 0));
    label.displayShape(point(5, 20), LineChartLabel::ShapeRecordLayer);
    label.setPen(QColor(0, 0, 255));
    label.displayShape(text(3, 30, "WWWW"), LineChartLabel::ShapeRecordLayer);

    const auto arm = [this](const QImage& image, int dx) {
        // Each arm, at dx pixels from the centre, one pixel either side.
        const QPoint c = sceneOnGrab(toPos(5, 20));
        return (pixelsNear(image, c + QPoint(dx, 0), 1, isGreen) > 0) + (pixelsNear(image, c + QPoint(0, dx), 1, isGreen) > 0);
    };
    QImage image = grab();
    const auto leftEdge = [this] { return sceneOnGrab(toPos(2, 70)); };
    EXPECT_GT(pixelsNear(image, leftEdge(), 1, isRed), 0);
    EXPECT_EQ(pixelsNear(image, sceneOnGrab(toPos(3, 70)), 3, isRed), 0);
    EXPECT_EQ(arm(image, 6), 2);
    EXPECT_EQ(arm(image, 10), 0);
    // The text starts at its value.
    EXPECT_GT(pixelsNear(image, sceneOnGrab(toPos(3, 30)) + QPoint(14, 10), 10, isBlue), 5);

    const double widthBefore = (sceneOnGrab(toPos(4, 70)) - leftEdge()).x();
    // Zoomed about a place that keeps the three on the plot.
    for (int i = 0; i < 3; ++i)
        wheel(QPointF(300, 300), 120);
    image = grab();
    EXPECT_GT((sceneOnGrab(toPos(4, 70)) - leftEdge()).x(), 1.8 * widthBefore);
    EXPECT_GT(pixelsNear(image, leftEdge(), 1, isRed), 0);
    EXPECT_EQ(arm(image, 6), 2);
    EXPECT_EQ(arm(image, 10), 0);
    EXPECT_GT(pixelsNear(image, sceneOnGrab(toPos(3, 30)) + QPoint(14, 10), 10, isBlue), 5);

    records->setShapeVisible(rectId, false);
    label.Repaint();
    EXPECT_EQ(pixelsNear(grab(), leftEdge(), 1, isRed), 0);
}

// setRectShapeFix holds a rectangle's top and bottom on the plot while the
// user drags it sideways and while the chart zooms; lines and rectangles
// ignore each other's pins.
TEST_F(ChartRecordsTest, PinnedRectangleSpansThePlotHeight)
{
    const qint64 id = label.displayShape(rect1(2, 80, 4, 60), LineChartLabel::InteractiveShapeLayer);
    ASSERT_GE(id, 0);
    label.setRectShapeFix(id, true);
    const auto expectPinned = [&](const char* when) {
        SCOPED_TRACE(when);
        const QRectF r = valueRect(id);
        const QRectF plot = view->plotSceneRect();
        EXPECT_NEAR(toPos(0, r.top()).y(), plot.top(), 1e-6);
        EXPECT_NEAR(toPos(0, r.bottom()).y(), plot.bottom(), 1e-6);
        return r;
    };
    QRectF r = expectPinned("pinned");
    EXPECT_DOUBLE_EQ(r.left(), 2);
    EXPECT_DOUBLE_EQ(r.right(), 4);

    // A drag to the right and down moves only the left and right edges.
    const QPointF grip = view->viewportTransform().map(toPos(3, 50));
    drag(grip, grip + QPointF(40, 30));
    r = expectPinned("dragged");
    QPointF shifted;
    view->mapFromValue(toPos(2, 50) + QPointF(40, 0), shifted);
    EXPECT_NEAR(r.left(), shifted.x(), 1e-6);
    EXPECT_NEAR(r.width(), 2, 1e-6);

    wheel(QPointF(300, 200), 120);
    expectPinned("zoomed");

    // Pins of the other kind change nothing.
    const qint64 other = label.displayShape(rect1(6, 80, 7, 70), LineChartLabel::InteractiveShapeLayer);
    const qint64 segment = label.displayShape(line(2, 20, 8, 70), LineChartLabel::InteractiveShapeLayer);
    label.setLineShapeFix(other, true);
    label.setRectShapeFix(segment, true);
    EXPECT_EQ(valueRect(other), QRectF(QPointF(6, 80), QPointF(7, 70)));
    ImageWndShape back;
    KivPoint a, b;
    ASSERT_EQ(label.getShape(segment, &back), 0);
    ASSERT_TRUE(back.toLine(&a, &b));
    EXPECT_NEAR(a.x, 2, 1e-9);
    EXPECT_NEAR(b.y, 70, 1e-9);
}

// An interactive point keeps its chart value through resizes and follows a
// drag in chart values.
TEST_F(ChartRecordsTest, InteractivePointLivesInChartValues)
{
    const qint64 id = label.displayShape(point(5, 50), LineChartLabel::InteractiveShapeLayer);
    ASSERT_GE(id, 0);
    ODPoint* shape = nullptr;
    for (ODShape* s : view->lineChartScene()->shaperLayer()->shapes())
        if (s->id() == id)
            shape = dynamic_cast<ODPoint*>(s);
    ASSERT_NE(shape, nullptr);
    const auto value = [&] {
        ImageWndShape back;
        KivPoint p;
        EXPECT_EQ(label.getShape(id, &back), 0);
        EXPECT_TRUE(back.toPoint(&p));
        return QPointF(p.x, p.y);
    };
    EXPECT_EQ(shape->scenePos(), toPos(5, 50));
    label.resize(802, 602);
    QApplication::processEvents();
    EXPECT_EQ(shape->scenePos(), toPos(5, 50));
    expectNearPoint(value(), QPointF(5, 50), 1e-9, "resized");

    const QPointF grip = view->viewportTransform().map(toPos(5, 50));
    drag(grip, grip + QPointF(-30, 20));
    QPointF expected;
    view->mapFromValue(toPos(5, 50) + QPointF(-30, 20), expected);
    expectNearPoint(value(), expected, 1e-6, "dragged");
    // Drawn where it now is, selected: with its handle over the cross.
    const auto coloured = [](QColor c) {
        return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80;
    };
    EXPECT_GT(pixelsNear(grab(), sceneOnGrab(shape->scenePos()), 2, coloured), 4);
}

// The records' maps are guarded: another thread may change colours,
// visibility and membership while the chart rebuilds and draws them.
TEST_F(ChartRecordsTest, RecordsStayWholeWhileAnotherThreadChangesThem)
{
    QVector<qint64> ids;
    for (int i = 0; i < 50; ++i)
        ids.append(label.displayShape(rect1(i * 0.1, 80, i * 0.1 + 1, 60), LineChartLabel::ShapeRecordLayer));
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread worker([&] {
        // Changes go on until the chart has been rebuilt and drawn a while.
        for (int round = 0; frames < 8; ++round)
            for (qint64 id : ids) {
                records->setShapeColor(id, QColor(round % 256, 0, 0), round % 4);
                records->setShapeVisible(id, round % 2 == 0);
            }
        for (qint64 id : ids)
            records->removeShape(id);
        done = true;
    });
    while (!done) {
        records->updateViewRecords();
        for (const ShapeDrawRecord& r : records->viewRecords()) {
            ASSERT_EQ(r.shapeType(), ImageWndShape::Rect1);
            ASSERT_EQ(r.path().elementCount(), 5);
        }
        label.Repaint();
        QApplication::processEvents();
        ++frames;
    }
    worker.join();
    EXPECT_TRUE(records->viewRecords().isEmpty());
}
