#include "LineChartScene.h"
#include "LineChartView.h"
#include "ODLine.h"

#include <gtest/gtest.h>

namespace {

QPointF toScene(LineChartView& view, QPointF value)
{
    QPointF out;
    view.mapToValue(value, out);
    return out;
}

// On a line chart a line keeps its ends as chart values and follows the
// chart's mapping; pinned to both plot edges it spans the plot, slope kept.
TEST(CoreChartLineTest, LineFollowsChartValuesAndPinsToThePlotEdges)
{
    LineChartView view;
    view.resize(640, 480);
    view.show();
    LineChartScene* scene = view.lineChartScene();
    ASSERT_NE(scene, nullptr);

    ODLine line(scene);
    line.setLine(10, 20, 30, 40);
    EXPECT_EQ(line.p1(), toScene(view, QPointF(10, 20)));
    EXPECT_EQ(line.p2(), toScene(view, QPointF(30, 40)));
    double x1, y1, x2, y2;
    ASSERT_TRUE(line.getLine(&x1, &y1, &x2, &y2));
    EXPECT_EQ(QLineF(x1, y1, x2, y2), QLineF(10, 20, 30, 40));

    ODLine pinned(scene);
    pinned.setFixEdge(1, true);
    pinned.setFixEdge(3, true);
    pinned.setLine(10, 20, 30, 40);
    const QRectF plot = view.plotSceneRect();
    EXPECT_DOUBLE_EQ(pinned.p1().x(), plot.left());
    EXPECT_DOUBLE_EQ(pinned.p2().x(), plot.right());
    const QPointF a = toScene(view, QPointF(10, 20));
    const QPointF b = toScene(view, QPointF(30, 40));
    const double slope = (b.y() - a.y()) / (b.x() - a.x());
    EXPECT_NEAR((pinned.p2().y() - pinned.p1().y()) / (pinned.p2().x() - pinned.p1().x()), slope, 1e-9);

    // A view change re-pins and hides the handles.
    pinned.select(false);
    pinned.mapValueToScene(0);
    EXPECT_DOUBLE_EQ(pinned.p1().x(), plot.left());
    EXPECT_EQ(pinned.params().size(), 4);
}

} // namespace
