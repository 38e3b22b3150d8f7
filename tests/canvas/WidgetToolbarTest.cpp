/*
 * Checks the button bar, the zoom commands and the floating strip of PictureCanvas by what they
 * leave behind: geometry, scale and signals. The bar is tested alone first, then inside a canvas,
 * where record writes signals as text into one Log, so a single list comparison shows both which
 * signals came and in what order. Tests that compare scales set a fixed one with Zoom beforehand,
 * because a new background starts at the scale that fits the window.
 */
#include "WidgetTestWindow.h"

#include "ButtonToolbar.h"
#include "FloatAreaWidget.h"
#include "ImageLayerPainter.h"
#include "ImageCtrlScene.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace widgettest;

TEST(WidgetToolbarTest, ButtonsThatDoNotFitGoIntoTheOverflowMenu)
{
    QWidget parent;
    ButtonToolbar bar(&parent);
    bar.initButtons(0, true, true);
    bar.setGeometry(0, 1, 300, 40);
    parent.resize(400, 100);
    parent.show();
    pump();
    // Seven buttons of 38 pixels take 266 of the 300; an eighth would end at 304. The other 12 go
    // into the menu, which therefore starts with action 7.
    EXPECT_EQ(bar.visibleButtons(), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bar.button(6)->geometry(), QRect(6 * 38, 1, 38, 35));
    ASSERT_TRUE(bar.overflowButton()->isVisible());
    // The button's style sheet asks for a width of at least 30 pixels.
    EXPECT_EQ(bar.overflowButton()->geometry().topLeft(), QPoint(278, 1));
    EXPECT_EQ(bar.overflowMenu()->actions().size(), 12);
    EXPECT_EQ(bar.overflowMenu()->actions().first(), bar.action(7));

    // Buttons are laid out by index, not in the order of the list: 1 comes first at x 0 and 3
    // follows at 38. Two buttons leave nothing over, so the overflow button goes away.
    bar.setVisibleButtons({3, 1});
    EXPECT_EQ(bar.visibleButtons(), (QList<int>{1, 3}));
    EXPECT_EQ(bar.button(3)->geometry().x(), 38);
    EXPECT_FALSE(bar.overflowButton()->isVisible());
    bar.setVisibleButtons({});
    EXPECT_TRUE(bar.visibleButtons().isEmpty());
    // The bar has 19 buttons, 0 to 18, so index 19 is just past the end and must change nothing.
    bar.setButtonVisible(19, true);
    EXPECT_TRUE(bar.visibleButtons().isEmpty());
}

struct Log {
    QStringList events;
};

// Puts four signals into one list, which keeps their order relative to each other. The lambdas
// hold the log by reference and the connections have no context object to end them, so the log
// must be alive whenever the canvas emits one of these signals.
void record(PictureCanvas& canvas, Log& log)
{
    QObject::connect(&canvas, &PictureCanvas::mouseButtonDown,
                     [&](long i) { log.events << QStringLiteral("down %1").arg(i); });
    QObject::connect(&canvas, &PictureCanvas::mouseButtonUp, [&](long i) { log.events << QStringLiteral("up %1").arg(i); });
    QObject::connect(&canvas, &PictureCanvas::buttonClicked,
                     [&](long i) { log.events << QStringLiteral("clicked %1").arg(i); });
    QObject::connect(&canvas, &PictureCanvas::shapeClear, [&] { log.events << QStringLiteral("clear"); });
}

// Sends a real press and release to the middle of the button, so its own mouse handling decides
// what is emitted. Both events are handled before the function returns, and the caller can read
// the log without pumping.
void clickButton(QPushButton* button)
{
    const QPoint centre = button->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

// Runs the same clicks with both values of the create flag. The effect on the scene must be equal;
// only the reports differ. With wireA, button 6 also reports going down and up, and triggering
// action 11 is reported, while the other wiring keeps silent about both. Button 16 reports the
// same in either case.
TEST(WidgetToolbarTest, ButtonsRunTheirActionsInEitherWiring)
{
    for (bool wireA : {true, false}) {
        PictureCanvas canvas;
        canvas.create(wireA);
        canvas.resize(900, 600);
        canvas.show();
        pump();
        KivImage image = grey8(300, 200, 10);
        canvas.setBackground(&image);
        Log log;
        record(canvas, log);
        clickButton(canvas.toolbar()->button(6));
        if (wireA)
            EXPECT_EQ(log.events, (QStringList{"down 6", "up 6", "clicked 6", "clear"}));
        else
            EXPECT_EQ(log.events, (QStringList{"clicked 6", "clear"}));
        EXPECT_EQ(canvas.scene()->getDrawMode(), 2);
        EXPECT_EQ(canvas.scene()->getActiveLayerType(), 0);

        log.events.clear();
        clickButton(canvas.toolbar()->button(16));
        EXPECT_EQ(log.events, (QStringList{"clicked 16", "clear"})) << wireA;

        log.events.clear();
        canvas.toolbar()->action(11)->trigger();
        if (wireA)
            EXPECT_EQ(log.events, (QStringList{"clicked 11", "clear"}));
        else
            EXPECT_TRUE(log.events.isEmpty());

        // The cross line button toggles the view's cross line silently.
        log.events.clear();
        clickButton(canvas.toolbar()->button(17));
        EXPECT_TRUE(canvas.view()->crossLineVisible());
        clickButton(canvas.toolbar()->button(17));
        EXPECT_FALSE(canvas.view()->crossLineVisible());
        // Only clicked entries are ruled out here; the log may still hold down and up.
        EXPECT_EQ(log.events.filter(QStringLiteral("clicked")).size(), 0);

        canvas.Zoom(1.0f);
        clickButton(canvas.toolbar()->button(1));
        EXPECT_NEAR(canvas.getScale(), 1.25, 1e-6);
        // Destroyed here, while the log that the connected lambdas write to still exists.
        canvas.destroy();
    }
}

// The zoom commands and the slots of the four zoom buttons: Run zooms and
// reports the button, Clicked runs it, Pressed and Released report it going
// down and up; without zooming the scale stays but the button is reported.
TEST(WidgetToolbarTest, ZoomCommandsAndZoomButtonSlots)
{
    Window w;
    PictureCanvas& c = w.canvas;
    KivImage image = grey8(300, 200, 10);
    c.setBackground(&image);
    const double fit = c.scene()->getImageLayerPainter()->currentScale();
    // If the fit scale were close to 1.0, the fit rows below could not be told from a command that
    // did nothing or went to the original size.
    ASSERT_GT(std::fabs(fit - 1.0), 0.01);

    // Model 1 multiplies the scale by 1.25, 2 divides by it, 3 fits and 4 goes to 1.0; 0 and 7
    // leave it alone. At the limits, 900 * 1.25 = 1125 is held at 1000, and 0.001 / 1.25 = 0.0008
    // at 0.001, a difference well above the 1e-5 tolerance.
    const struct {
        float start;
        int model;
        bool zoomEnabled;
        double scale;
    } commands[] = {
        {1.0f, 1, true, 1.25},      {1.25f, 2, true, 1.0},  {1.0f, 2, true, 0.8}, {1.0f, 3, true, fit},
        {3.0f, 4, true, 1.0},       {3.0f, 7, true, 3.0},   {3.0f, 0, true, 3.0}, {1.0f, 1, false, 1.0},
        {1.0f, 2, false, 1.0},      {1.0f, 3, false, 1.0},  {3.0f, 4, false, 3.0},
        // The scale stays within 0.001 to 1000.
        {900.0f, 1, true, 1000.0},  {0.001f, 2, true, 0.001},
    };
    for (const auto& command : commands) {
        // The row before may have left zooming off, so it is switched on for setting the start
        // scale and only then put to the row's own value.
        c.setEnableZoom(true);
        c.Zoom(command.start);
        c.setEnableZoom(command.zoomEnabled);
        c.OnZoom(command.model);
        EXPECT_NEAR(c.getScale(), command.scale, 1e-5) << command.start << " " << command.model;
    }
    c.setEnableZoom(true);
    c.Zoom(1.0f);
    c.desktopResize(99);
    EXPECT_NEAR(c.getScale(), fit, 1e-6);

    using Slot = void (PictureCanvas::*)();
    const struct {
        long index;
        Slot run, pressed, released;
        double scale; // after Run from 1.0
    } buttons[] = {
        {1, &PictureCanvas::OnZoomInPushButtonRun, &PictureCanvas::OnZoomInPushButtonPressed,
         &PictureCanvas::OnZoomInPushButtonReleased, 1.25},
        {2, &PictureCanvas::OnZoomOutPushButtonRun, &PictureCanvas::OnZoomOutPushButtonPressed,
         &PictureCanvas::OnZoomOutPushButtonReleased, 1.0 / 1.25},
        {3, &PictureCanvas::OnZoomFitPushButtonRun, &PictureCanvas::OnZoomFitPushButtonPressed,
         &PictureCanvas::OnZoomFitPushButtonReleased, fit},
        {4, &PictureCanvas::OnZoomOrgPushButtonRun, &PictureCanvas::OnZoomOrgPushButtonPressed,
         &PictureCanvas::OnZoomOrgPushButtonReleased, 1.0},
    };
    Log log;
    record(c, log);
    for (bool zoomEnabled : {true, false}) {
        c.setEnableZoom(true);
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.index);
            // Button 4 goes to 1.0, so it starts from 2.0; from 1.0 its effect would not show.
            c.Zoom(b.index == 4 ? 2.0f : 1.0f);
            const double before = c.getScale();
            c.setEnableZoom(zoomEnabled);
            log.events.clear();
            (c.*b.pressed)();
            (c.*b.released)();
            EXPECT_EQ(log.events, (QStringList{QStringLiteral("down %1").arg(b.index),
                                               QStringLiteral("up %1").arg(b.index)}));
            EXPECT_DOUBLE_EQ(c.getScale(), before);
            log.events.clear();
            (c.*b.run)();
            // The whole list is compared, so an additional clear would fail too.
            EXPECT_EQ(log.events, QStringList{QStringLiteral("clicked %1").arg(b.index)});
            EXPECT_NEAR(c.getScale(), zoomEnabled ? b.scale : before, 1e-5);
            c.setEnableZoom(true);
        }
    }
}

TEST(WidgetToolbarTest, ToolButtonMaskShowsAndHidesTheBar)
{
    Window w;
    PictureCanvas& c = w.canvas;
    EXPECT_EQ(c.toolButtonMask(), 0xFFFFFFFFu);
    EXPECT_TRUE(c.toolbar()->isVisible());
    // Five top bits are set. Button 0 goes and button 5 stays, which fits a mask read from its
    // highest bit down. Hiding some buttons must not hide the bar itself.
    c.setToolbarVisible(static_cast<long>(0xF8000000u), false);
    EXPECT_TRUE(c.toolbar()->isVisible());
    EXPECT_FALSE(c.getVisibleToolButton().contains(0));
    EXPECT_TRUE(c.getVisibleToolButton().contains(5));
    c.showToolbar(false);
    EXPECT_EQ(c.toolButtonMask(), 0u);
    EXPECT_FALSE(c.toolbar()->isVisible());
    // A new layout must not bring the hidden bar back, and the view takes over its space from the
    // top edge.
    c.resize(820, 600);
    pump();
    EXPECT_FALSE(c.toolbar()->isVisible());
    EXPECT_EQ(c.view()->geometry().top(), 0);
    c.showToolbar(true);
    // Showing the bar again sets the full mask; the partial hiding from before is not restored.
    EXPECT_EQ(c.toolButtonMask(), 0xFFFFFFFFu);
    EXPECT_TRUE(c.toolbar()->isVisible());
}

} // namespace

namespace {

TEST(WidgetFloatAreaTest, FloatingButtonsZoomTheWindow)
{
    Window w;
    PictureCanvas& c = w.canvas;
    KivImage image = grey8(300, 200, 10);
    c.setBackground(&image);
    c.SetFloatAreaVisible(true);
    FloatAreaWidget* area = c.view()->floatArea();
    ASSERT_TRUE(area->isVisible());
    EXPECT_EQ(area->pos(), QPoint(10, 2));
    // The strip itself is visible, so a false here means that the button is hidden on its own
    // account and not through its parent.
    EXPECT_FALSE(area->intoBtn()->isVisible());
    EXPECT_FALSE(area->floatBtn()->isVisible());
    c.SetIntoBtnVisible(true);
    EXPECT_TRUE(area->intoBtn()->isVisible());
    c.SetFloatTipText(QStringLiteral("tip"));
    EXPECT_EQ(area->tipLabel()->text(), QStringLiteral("tip"));
    // Setting the text alone does not show the label.
    EXPECT_FALSE(area->tipLabel()->isVisible());
    EXPECT_FALSE(area->adaptBtn()->icon().isNull());

    int adapt = 0;
    QObject::connect(area, &FloatAreaWidget::adaptClicked, [&](bool checked) {
        EXPECT_FALSE(checked);
        ++adapt;
    });
    QList<long> clicked;
    QObject::connect(&c, &PictureCanvas::buttonClicked, [&](long i) { clicked.append(i); });
    // Away from both the fit scale and 1.0, so the clicks below have something to change.
    c.Zoom(3.0f);
    area->adaptBtn()->click();
    EXPECT_EQ(adapt, 1);
    EXPECT_EQ(c.scene()->getImageLayerPainter()->zoomMode(), 2);
    area->picturesizeBtn()->click();
    EXPECT_DOUBLE_EQ(c.getScale(), 1.0);
    area->zoominBtn()->click();
    EXPECT_NEAR(c.getScale(), 1.25, 1e-6);
    area->zoomoutBtn()->click();
    EXPECT_NEAR(c.getScale(), 1.0, 1e-6);
    // The strip's buttons report the same indexes as the zoom buttons of the tool bar: fit 3,
    // original size 4, in 1 and out 2.
    EXPECT_EQ(clicked, (QList<long>{3, 4, 1, 2}));
    int into = 0;
    QObject::connect(&c, &PictureCanvas::intoBtnClicked, [&](bool) { ++into; });
    area->intoBtn()->click();
    EXPECT_EQ(into, 1);
}

TEST(WidgetFloatAreaTest, MouseMovesOverTheStripReachTheView)
{
    Window w;
    KivImage image = grey8(300, 200, 10);
    w.canvas.setBackground(&image);
    w.canvas.Zoom(1.0f);
    w.canvas.SetFloatAreaVisible(true);
    QList<QPointF> moves;
    QObject::connect(&w.canvas, &PictureCanvas::mouseMove, [&](double x, double y) { moves.append({x, y}); });
    FloatAreaWidget* area = w.canvas.view()->floatArea();
    // A point of the strip between its buttons.
    const QPoint local(area->width() - 5, area->height() / 2);
    QMouseEvent move(QEvent::MouseMove, local, area->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    // The move may reach the view only through the event loop, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(pumpUntil([&] { return !moves.isEmpty(); }));
    // The point goes from the strip to the view, from there to the viewport and then into the
    // scene; the viewport step accounts for any offset between view and viewport.
    const QPointF expected = w.canvas.view()->mapToScene(w.canvas.view()->viewport()->mapFrom(
        w.canvas.view(), area->mapToParent(local)));
    EXPECT_NEAR(moves.last().x(), expected.x(), 1.0);
    EXPECT_NEAR(moves.last().y(), expected.y(), 1.0);
}

} // namespace
