// The advanced widget controller of an image window and the fit-plane chart
// it drives: masks, life cycle and dragging the row line.
#include "AbstractCtrlscene.h"
#include "AdvanceWidgetController.h"
#include "AdvanceWidgetHost.h"
#include "FitPlaneChart.h"
#include "FitPlaneSampler.h"
#include "ODArrowLine.h"
#include "fitPlaneLine.h"

#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The part of an image window's scene that the controller talks to.
class HostScene : public AbstractCtrlscene, public AdvanceWidgetHost {
public:
    // The scene rectangle is larger than the 40 x 30 test image, so the row line can be dragged
    // off the image and still be inside the scene.
    explicit HostScene(QGraphicsView* view) : m_view(view) { setSceneRect(0, 0, 640, 480); }

    void setAdvanceWidgetController(AdvanceWidgetController* c) override { controller = c; }
    void clearAdvanceWidgetController() override
    {
        // Counting the calls lets a test tell a second unregistration from the first, which the
        // null pointer alone would not show.
        controller = nullptr;
        ++clears;
    }
    bool isRangeImageMode() override { return rangeMode; }
    KivRangeImage* getRangeImage() override { return &image; }

    QGraphicsView* getView() override { return m_view; }
    QList<ODShapeLayer*> getLayers() override { return {}; }
    void addShape(ODShape*) override {}
    bool isLineChart() override { return false; }
    void getViewSize(double& w, double& h) override
    {
        w = m_view->viewport()->width();
        h = m_view->viewport()->height();
    }
    void setLimitMouse(bool) override {}
    ODShapeLayer* getShapeLayer() override { return nullptr; }
    void setDrawCursor(int) override {}

    AdvanceWidgetController* controller = nullptr;
    int clears = 0;
    // Public so that a test can switch range mode off in the middle of a scenario.
    bool rangeMode = true;
    KivRangeImage image;

private:
    QGraphicsView* m_view;
};

// 40 x 30 heights of 16 bits, missing on the diagonal.
KivRangeImage rangeImage()
{
    KivRangeImage image;
    image.Mat() = cv::Mat(30, 40, CV_16UC1);
    // A stored 0 means a missing sample, so the other values start at 100. Row 20, column 39 holds
    // 100 + 200 + 39 = 339. No SetInfo call follows, and the tests expect these stored numbers
    // back as heights.
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 40; ++c)
            image.Mat().at<quint16>(r, c) = r == c ? 0 : static_cast<quint16>(100 + r * 10 + c);
    return image;
}

// Gives each test a shown window with a view, a scene and a controller. Members are destroyed in
// reverse order, so the scene goes before the window that holds the view; TearDown therefore
// detaches the scene from the view first.
class ChartControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        view = new QGraphicsView(&window);
        view->setGeometry(0, 0, 800, 600);
        scene = std::make_unique<HostScene>(view);
        // The scene must be set before the controller is built, because the controller registers
        // itself with the view's scene on construction.
        view->setScene(scene.get());
        window.show();
        controller = new AdvanceWidgetController(view, &window);
    }

    void TearDown() override
    {
        // A test that has already finished with the controller sets the pointer to null to skip
        // this call.
        if (controller)
            controller->destroyAdvWidgets();
        view->setScene(nullptr);
    }

    // The chart is the widget at index 0. The cast passes null through, so a null result means the
    // chart has not been created or is already destroyed.
    FitPlaneChart* chart() const { return static_cast<FitPlaneChart*>(controller->widget(0)); }

    // Hands the event straight to the controller in scene coordinates, so view scaling and
    // scrolling play no part. The result tells whether the controller took the event.
    bool scenePress(const QPointF& pos)
    {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
        event.setScenePos(pos);
        event.setButton(Qt::LeftButton);
        return controller->mousePressEvent(scene.get(), &event);
    }
    bool sceneMove(const QPointF& pos)
    {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseMove);
        event.setScenePos(pos);
        // A move carries the set of held buttons, where a press or release names the one button
        // that changed.
        event.setButtons(Qt::LeftButton);
        return controller->mouseMoveEvent(scene.get(), &event);
    }
    bool sceneRelease(const QPointF& pos)
    {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseRelease);
        event.setScenePos(pos);
        event.setButton(Qt::LeftButton);
        return controller->mouseReleaseEvent(scene.get(), &event);
    }

    QWidget window;
    QGraphicsView* view = nullptr;
    std::unique_ptr<HostScene> scene;
    AdvanceWidgetController* controller = nullptr;
};

} // namespace

// The steps run on one controller and build on each other, so their order matters.
// setAdvWidgetEnable takes a bit mask: 1 and 3 contain bit 0, the chart, while 2 does not.
// setVisibleAdvWidget takes a list of indexes instead, which is recorded with its duplicates but
// without indexes that have no widget.
TEST_F(ChartControllerTest, ShowOperationsFollowTheirMasks)
{
    EXPECT_EQ(scene->controller, controller);
    const struct {
        const char* name;
        std::function<void(AdvanceWidgetController*)> call;
        bool exists;
        bool visible;
        QList<int> recorded;
    } steps[] = {
        {"other bit", [](AdvanceWidgetController* c) { c->setAdvWidgetEnable(2, true); }, false, false, {}},
        {"invalid index", [](AdvanceWidgetController* c) { c->setVisibleAdvWidget({1, -1}); }, false, false, {}},
        {"bit 0 on", [](AdvanceWidgetController* c) { c->setAdvWidgetEnable(1, true); }, true, true, {0}},
        {"all off", [](AdvanceWidgetController* c) { c->setAdvWidgetEnableAll(false); }, true, false, {}},
        {"all on", [](AdvanceWidgetController* c) { c->setAdvWidgetEnableAll(true); }, true, true, {0}},
        {"bit 0 off", [](AdvanceWidgetController* c) { c->setAdvWidgetEnable(3, false); }, true, false, {}},
        {"listed twice", [](AdvanceWidgetController* c) { c->setVisibleAdvWidget({0, 0}); }, true, true, {0, 0}},
        {"not listed", [](AdvanceWidgetController* c) { c->setVisibleAdvWidget({1}); }, true, true, {}},
    };
    // The last step shows that the record and the real visibility can differ: listing only index 1
    // empties the record, yet the chart stays visible from the step before.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.call(controller);
        // Compared before the visibility, since a chart that does not exist cannot be asked for
        // it.
        ASSERT_EQ(chart() != nullptr, step.exists);
        if (chart())
            EXPECT_EQ(chart()->isVisible(), step.visible);
        EXPECT_EQ(controller->getVisibleAdvWidget(), step.recorded);
    }
}

// Checks that a value addressed to bit 0 creates a hidden chart, and that being active depends on
// the show model and not on the widget having been enabled.
TEST_F(ChartControllerTest, ValuesAndShowModelCreateTheChartWithoutShowingIt)
{
    EXPECT_FALSE(controller->isAdvWidgetActive());
    // Without a chart no mouse event is taken, so the image window keeps its normal mouse
    // handling.
    EXPECT_FALSE(scenePress(QPointF(10, 10)));
    EXPECT_FALSE(sceneMove(QPointF(10, 10)));
    EXPECT_FALSE(sceneRelease(QPointF(10, 10)));
    controller->setAdvWidgetValue(2, rangeImage());
    EXPECT_EQ(chart(), nullptr);
    controller->setAdvWidgetValue(3, rangeImage());
    ASSERT_NE(chart(), nullptr);
    EXPECT_FALSE(chart()->isVisible());
    // One sample for each of the 40 columns, taken at the middle of the 30 rows.
    EXPECT_EQ(chart()->values().size(), 40);
    EXPECT_EQ(chart()->rowY(), 15.0);
    EXPECT_TRUE(controller->getVisibleAdvWidget().isEmpty());

    controller->setFitPlaneShowModel(0);
    EXPECT_TRUE(controller->isAdvWidgetActive());
    controller->setFitPlaneShowModel(5);
    EXPECT_FALSE(controller->isAdvWidgetActive());
}

// Covers three ways for a controller to go: an explicit destroyAdvWidgets, a plain delete with the
// scene still there, and a delete after the scene has gone.
TEST_F(ChartControllerTest, DestroyingWidgetsAndControllerLeavesTheSceneClean)
{
    controller->setAdvWidgetEnable(1, true);
    QPointer<QWidget> widget = chart();
    controller->destroyAdvWidgets();
    // The QPointer clears itself when the widget is deleted, so this proves an immediate deletion
    // and not one deferred to the event loop.
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(chart(), nullptr);
    EXPECT_EQ(scene->controller, nullptr);
    EXPECT_EQ(scene->clears, 1);
    controller->destroyAdvWidgets();
    // A repeated call has no widgets left to destroy but still unregisters from the scene.
    EXPECT_EQ(scene->clears, 2);

    // A controller that goes without destroyAdvWidgets still unregisters.
    auto* second = new AdvanceWidgetController(view, &window);
    EXPECT_EQ(scene->controller, second);
    delete second;
    EXPECT_EQ(scene->controller, nullptr);

    // And one whose scene went first does not touch it.
    auto* third = new AdvanceWidgetController(view, &window);
    // Detach first, then delete the scene, so that the view holds no pointer to it.
    view->setScene(nullptr);
    scene.reset();
    delete third;
    // Must also work with the scene gone. The pointer is then cleared so that TearDown does not
    // call it again.
    controller->destroyAdvWidgets();
    controller = nullptr;
}

// Dragging the row line over a range image with missing pixels samples the
// row under the line; below the image every sample is invalid.
TEST_F(ChartControllerTest, DraggingTheRowLineSamplesAgain)
{
    controller->setAdvWidgetValue(1, rangeImage());
    controller->setAdvWidgetEnable(1, true);
    ASSERT_TRUE(chart()->rowLine()->isVisible());
    // The row line starts at y 15, so a press at y 200 misses it, and the move that follows
    // belongs to no drag.
    EXPECT_FALSE(scenePress(QPointF(300, 200)));
    EXPECT_FALSE(sceneMove(QPointF(300, 210)));
    // Starts from a nonzero mode, so the 0 expected after the release proves that the gesture
    // reset it.
    scene->setDrawMode(3);
    ASSERT_TRUE(scenePress(QPointF(300, 15)));
    ASSERT_TRUE(sceneMove(QPointF(300, 21)));
    EXPECT_EQ(chart()->rowY(), 21.0);
    const QVector<double>& values = chart()->values();
    ASSERT_EQ(values.size(), 40);
    // Line position 21 reads row floor(21 - 1) = 20, which holds 300 in column 0 and 339 in column
    // 39.
    EXPECT_EQ(values.first(), 100 + 20 * 10 + 0);
    EXPECT_EQ(values.last(), 100 + 20 * 10 + 39);
    // The missing pixel is row 20, column 20. Sample i reads column floor(i * 40 / 39 - 1), so
    // sample 21 is the one that meets it.
    EXPECT_EQ(std::count(values.begin(), values.end(), FitPlaneSampler::invalidMarker), 1);

    ASSERT_TRUE(sceneMove(QPointF(300, 1000)));
    // The line stops at the scene's lower edge, 480, and not at the image's. Row 479 is far below
    // the 30 image rows, so all 40 samples are invalid.
    EXPECT_EQ(chart()->rowY(), 480.0);
    EXPECT_EQ(std::count(chart()->values().begin(), chart()->values().end(), FitPlaneSampler::invalidMarker), 40);
    ASSERT_TRUE(sceneMove(QPointF(300, -50)));
    EXPECT_EQ(chart()->rowY(), 0.0);
    EXPECT_TRUE(sceneRelease(QPointF(300, -50)));
    EXPECT_EQ(scene->getDrawMode(), 0);
    // The first release ended the drag, so a second one is not taken.
    EXPECT_FALSE(sceneRelease(QPointF(300, -50)));

    // Collapsed, the line is off the image and the panel shrinks to its button.
    controller->setFitPlaneShowModel(1);
    EXPECT_FALSE(chart()->rowLine()->isVisible());
    EXPECT_FALSE(scenePress(QPointF(300, 0)));
    EXPECT_LE(chart()->width(), 18);
}

TEST_F(ChartControllerTest, PanelSitsInTheLowerRightCornerAndPaints)
{
    controller->setAdvWidgetValue(1, rangeImage());
    controller->setAdvWidgetEnable(1, true);
    const QRect r = chart()->geometry();
    // QRect::right() is left + width - 1, hence the + 1. A visible vertical scroll bar moves the
    // panel left by its own width.
    EXPECT_EQ(r.right() + 1, view->width() - (view->verticalScrollBar()->isHidden() ? 0 : view->verticalScrollBar()->width()));
    EXPECT_NEAR(double(r.width()) / r.height(), 5.0 / 3.0, 0.05);
    const QImage image = chart()->grab().toImage();
    int green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The colour limits are loose because smoothed edges blend with the background. Each
            // comparison adds 1 for a matching pixel.
            green += c.green() > 200 && c.red() < 80 && c.blue() < 80;
            blue += c.blue() - c.red() > 30 && c.green() < 230;
        }
    EXPECT_GT(green, 20);
    EXPECT_GT(blue, 20);
}

// The profile on the panel's pixels: samples on their levels (smallest on
// tick 1, largest on tick 5, missing ones on tick 6, all-equal ones on tick
// 3), value labels left of the axis only where the values differ, and the
// largest value written above the highest point.
TEST_F(ChartControllerTest, ProfileLevelsLabelsAndPeakOnThePanel)
{
    // Enlarged so that the panel is over 300 pixels wide, leaving room for labels and for the
    // pixel distances used below.
    window.resize(1600, 1200);
    view->setGeometry(0, 0, 1600, 1200);
    constexpr int columns = 40;
    // Sample 20 reads floor(20 * 40 / 39 - 1) = floor(19.51) = 19.
    constexpr int missingSample = 20; // reads column 19
    const struct {
        const char* name;
        std::function<quint16(int column)> sample;
        // Levels (tick numbers) of samples 0, 20 and 39, the ticks that carry
        // a label, and the sample under the peak label (-1: the middle).
        int first, missing, last;
        QList<int> labelledTicks;
        int peak;
    } cases[] = {
        {"all equal", [](int) -> quint16 { return 500; }, 3, 3, 3, {3}, -1},
        {"equal with one missing", [](int c) -> quint16 { return c == 19 ? 0 : 500; }, 3, 6, 3, {3}, 0},
        {"rising with one missing", [](int c) -> quint16 { return c == 19 ? 0 : 100 + 10 * c; }, 1, 6, 5,
         {1, 3, 5, 6}, columns - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivRangeImage image;
        image.Mat() = cv::Mat(30, columns, CV_16UC1);
        for (int r = 0; r < 30; ++r)
            for (int col = 0; col < columns; ++col)
                image.Mat().at<quint16>(r, col) = c.sample(col);
        controller->setAdvWidgetValue(1, image);
        controller->setAdvWidgetEnable(1, true);
        chart()->relayout();
        ASSERT_EQ(chart()->values().size(), columns);
        // Confirms that the sampler marked the sample as the case intends before any pixel is
        // judged.
        ASSERT_EQ(chart()->values()[missingSample] == FitPlaneSampler::invalidMarker, c.missing == 6);
        const QImage panel = chart()->grab().toImage();

        const double w = panel.width(), h = panel.height();
        ASSERT_GT(w, 300);
        // The plot leaves 1/6 of the height free above and 1/12 below, and holds 6.5 tick
        // distances. For h = 390 the plot is 292.5 high and the pitch 45; the base lies at 357.5,
        // tick 1 at 312.5 and tick 6 at 87.5.
        const double pitch = h * (1 - 1.0 / 6 - 1.0 / 12) * 2 / 13;
        const auto level = [&](int tick) { return h * (1 - 1.0 / 12) - tick * pitch; };
        // Samples spread evenly between these two edges. For w = 660 they are 104.5 and 540, the
        // positions of samples 0 and 39.
        const double plotLeft = w * (1.0 / 8 + 2.0 / 60), plotRight = w * (1 - 2.0 / 11);
        const auto sampleX = [&](int i) { return plotLeft + i * (plotRight - plotLeft) / (columns - 1); };
        const auto isProfile = [](const QColor& p) { return p.blue() - p.red() > 30 && p.green() < 200; };
        const auto isText = [](const QColor& p) { return p.red() < 100 && p.green() < 100 && p.blue() < 100; };
        const auto any = [&](const QRectF& area, const std::function<bool(const QColor&)>& test) {
            // Clipped to the panel, because pixelColor needs coordinates inside the image.
            const QRect box = area.toAlignedRect().intersected(panel.rect());
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    if (test(panel.pixelColor(x, y)))
                        return true;
            return false;
        };
        const auto near = [](double x, double y, double r) { return QRectF(x - r, y - r, 2 * r, 2 * r); };

        // Each sample lies on its level (tick 3 lies under the green legend,
        // which is drawn over the curve) and not on the far ones.
        const int samples[] = {0, missingSample, columns - 1};
        const int levels[] = {c.first, c.missing, c.last};
        for (int k = 0; k < 3; ++k) {
            const double x = sampleX(samples[k]);
            if (levels[k] != 3) {
                EXPECT_TRUE(any(near(x, level(levels[k]), 3), isProfile)) << samples[k];
            }
            // The missing sample's neighbours climb to it through the ticks between.
            const QList<int> far = samples[k] == missingSample ? QList<int>{1} : QList<int>{1, 5, 6};
            for (int tick : far) {
                if (tick != levels[k]) {
                    EXPECT_FALSE(any(near(x, level(tick), 3), isProfile)) << samples[k] << " tick " << tick;
                }
            }
        }
        // All equal and valid: one straight line on tick 3 and nothing else.
        if (c.missing == 3) {
            // The search stops 6 pixels above tick 3 to leave room for the thickness of the line.
            EXPECT_FALSE(any(QRectF(plotLeft, 0, plotRight - plotLeft, level(3) - 6), isProfile));
        }

        // Labels sit left of the axis at their ticks only.
        for (int tick = 1; tick <= 6; ++tick) {
            if (tick == 2 || tick == 4)
                continue;
            // Bands are 2/3 of a pitch high and centred on their ticks, so neighbours do not
            // overlap. They end 10 pixels short of w / 8 to keep the axis out of the text search.
            const QRectF band(0, level(tick) - pitch / 3, w / 8 - 10, 2 * pitch / 3);
            EXPECT_EQ(any(band, isText), c.labelledTicks.contains(tick)) << "tick " << tick;
        }

        // The peak label: above the highest point, not at the curve's start.
        const double peakX = c.peak < 0 ? plotLeft + (plotRight - plotLeft) / 2 : sampleX(c.peak);
        // Only the rising case peaks at the last sample, on tick 5; the equal cases peak on tick
        // 3.
        const double peakY = level(c.peak == columns - 1 ? 5 : 3);
        // With a pitch of 45 this box reaches from 27.5 to 5 pixels above the point, which keeps
        // the curve itself out of it.
        EXPECT_TRUE(any(QRectF(peakX - 10, peakY - pitch / 2 - 5, 20, pitch / 2), isText));
        EXPECT_FALSE(any(QRectF(peakX - 10, peakY + 6, 20, pitch / 2), isText));
        if (c.peak != 0) {
            EXPECT_FALSE(any(QRectF(plotLeft - 8, level(3) - pitch / 2 - 5, 16, pitch / 2), isText));
        }
    }
}

// The nearest border of a 100 x 100 area wins: (30, 40) is 30 from the left and 40 from the top,
// so it goes left. The centre is equally far from all four and goes to the top. Points outside are
// brought back to the edge, so (-5, 120) lands on the corner (0, 100).
TEST(ChartFitPlaneLineTest, SnapsToTheBorder)
{
    const struct {
        QPointF point;
        QPointF snapped;
    } cases[] = {{{30, 40}, {0, 40}}, {{50, 50}, {50, 0}}, {{-5, 120}, {0, 100}}, {{90, 55}, {100, 55}},
                 {{45, 97}, {45, 100}}, {{200, -3}, {100, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(fitPlaneLine::snapToBorder(c.point, 100, 100), c.snapped) << c.point.x() << "," << c.point.y();
}

TEST_F(ChartControllerTest, FitPlaneLineKeepsItsEndsOnTheImageBorder)
{
    // The image fills the whole scene rectangle, so image borders and scene borders coincide.
    scene->image.Mat() = cv::Mat(480, 640, CV_16UC1, cv::Scalar(5));
    fitPlaneLine line(scene.get());
    QPointF start, end;
    EXPECT_FALSE(line.isLineValid());
    EXPECT_FALSE(line.getLine(start, end));
    line.resetLine();
    ASSERT_TRUE(line.getLine(start, end));
    // The reset line runs level across the image at half its height.
    EXPECT_EQ(start, QPointF(0, 240));
    EXPECT_EQ(end, QPointF(640, 240));

    // Equally far from both ends: the start point is dragged.
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(QPointF(320, 240));
    line.mousePress(scene.get(), &press);
    EXPECT_TRUE(line.isDragging());
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    // (200, 10) is nearest to the top border, so the dragged end lands on (200, 0).
    move.setScenePos(QPointF(200, 10));
    line.mouseMove(scene.get(), &move);
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    line.mouseRelease(scene.get(), &release);
    EXPECT_FALSE(line.isDragging());
    ASSERT_TRUE(line.getLine(start, end));
    EXPECT_EQ(start, QPointF(200, 0));
    EXPECT_EQ(end, QPointF(640, 240));

    // One pixel larger than the image each way, so that border points at 640 and 480 can still be
    // drawn.
    QImage picture(641, 481, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        line.paint(&painter);
    }
    // (420, 120) is the midpoint between (200, 0) and (640, 240). The second pixel lies on the
    // line's old position and must stay white.
    EXPECT_EQ(picture.pixelColor(420, 120), QColor(0, 0, 255));
    EXPECT_EQ(picture.pixelColor(420, 240), QColor(Qt::white));

    // An end point's reach in scene units shrinks as the scale grows: 15 off on both axes hits at
    // 0.5 but misses at 2.0, where 8 off still hits.
    scene->setScale(0.5f);
    EXPECT_TRUE(line.hitTest(QPointF(625, 225)));
    scene->setScale(2.0f);
    EXPECT_FALSE(line.hitTest(QPointF(625, 225)));
    EXPECT_TRUE(line.hitTest(QPointF(632, 248)));

    // Without a range image the line is invalid and ignores drags, but its
    // end point still answers hits.
    scene->rangeMode = false;
    EXPECT_FALSE(line.isLineValid());
    // The same press started a drag earlier in this test, so only the range mode makes the
    // difference.
    line.mousePress(scene.get(), &press);
    EXPECT_FALSE(line.isDragging());
    EXPECT_TRUE(line.hitTest(QPointF(640, 240)));
    EXPECT_FALSE(line.hitTest(QPointF(200, 0)));
}
