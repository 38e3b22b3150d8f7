/*
 * Drives a toggle switch by hand and checks its knob position, signals and painted colours. The
 * fixture shows one 50 by 25 switch; tests change its state through the setter or a synthetic
 * press, then step the slide with direct ticks. No events are processed while ticks are counted,
 * so the counts do not depend on the machine's speed.
 */
#include "ToggleSwitch.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Calls updateValue by name through the meta-object and returns when it is done, so it must stay a
// slot or invokable method of that name.
void tick(ToggleSwitch& sw)
{
    QMetaObject::invokeMethod(&sw, "updateValue", Qt::DirectConnection);
}

// Runs the slide to its end and returns the number of ticks that moved it.
int runSlide(ToggleSwitch& sw)
{
    int moving = 0;
    // A last tick that only stops the slide is not counted; the guard ends the loop if the slide
    // never does.
    for (int guard = 0; guard < 1000 && sw.isSliding(); ++guard) {
        const float before = sw.knobPosition();
        tick(sw);
        if (sw.isSliding() || sw.knobPosition() != before)
            ++moving;
    }
    return moving;
}

// The point (3, 3) lies off the knob, whose left edge rests at 5, so a press on the bare track has
// to toggle too.
void press(QWidget& w)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

QImage picture(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

class ToggleSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sw.resize(50, 25);
        sw.show();
        QApplication::processEvents();
    }
    ToggleSwitch sw;
};

} // namespace

TEST_F(ToggleSwitchTest, SlideGeometryOfA50By25Switch)
{
    EXPECT_FLOAT_EQ(sw.step(), 1.0f);
    EXPECT_FLOAT_EQ(sw.knobPosition(), 0.0f);
    QSignalSpy spy(&sw, &ToggleSwitch::checkedChanged);
    sw.setChecked(true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    // The travel is width less height, 50 - 25 = 25, and the step is width / 50 = 1.
    EXPECT_FLOAT_EQ(sw.endPosition(), 25.0f);
    EXPECT_TRUE(sw.isSliding());
    // 25 moving ticks, then one that stops on the end.
    int ticks = 0;
    while (sw.isSliding() && ticks < 100) {
        tick(sw);
        ++ticks;
    }
    EXPECT_EQ(ticks, 26);
    EXPECT_FLOAT_EQ(sw.knobPosition(), 25.0f);

    // Knob: diameter 15 at left edge 30, white on the translucent green track.
    const QImage on = picture(sw);
    EXPECT_EQ(QColor(on.pixel(37, 12)), QColor(255, 255, 255));
    const QColor track = on.pixel(15, 12);
    EXPECT_GT(track.green(), track.red());
}

TEST_F(ToggleSwitchTest, DefaultOffLookAndUnchangedStateEmitsNothing)
{
    QSignalSpy spy(&sw, &ToggleSwitch::checkedChanged);
    sw.setChecked(false);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(sw.isSliding());

    const QImage off = picture(sw);
    EXPECT_EQ(QColor(off.pixel(12, 12)), QColor(128, 128, 128)); // grey knob at left edge 5
    EXPECT_EQ(QColor(off.pixel(37, 12)), QColor(215, 215, 215)); // light grey track
}

TEST_F(ToggleSwitchTest, PressMidSlideReversesFromTheKnobPosition)
{
    QSignalSpy spy(&sw, &ToggleSwitch::checkedChanged);
    press(sw);
    for (int i = 0; i < 10; ++i)
        tick(sw);
    EXPECT_FLOAT_EQ(sw.knobPosition(), 10.0f);
    press(sw);
    EXPECT_FALSE(sw.isChecked());
    EXPECT_FLOAT_EQ(sw.knobPosition(), 10.0f);
    EXPECT_FLOAT_EQ(sw.endPosition(), 0.0f);
    runSlide(sw);
    EXPECT_FLOAT_EQ(sw.knobPosition(), 0.0f);
    // One signal for each press, carrying the new state; the end of the slide adds none.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}

TEST_F(ToggleSwitchTest, ResizeSnapsTheKnobToTheEndEvenMidSlide)
{
    sw.setChecked(true);
    tick(sw);
    tick(sw);
    sw.resize(100, 30);
    QApplication::processEvents();
    // Two ticks had brought the knob to 2; the new size puts the end at 100 - 30 = 70 and the step
    // at 100 / 50 = 2.
    EXPECT_FLOAT_EQ(sw.knobPosition(), 70.0f);
    EXPECT_FLOAT_EQ(sw.endPosition(), 70.0f);
    EXPECT_FLOAT_EQ(sw.step(), 2.0f);
    runSlide(sw);
    EXPECT_FLOAT_EQ(sw.knobPosition(), 70.0f);
}

TEST_F(ToggleSwitchTest, DisabledSwitchIgnoresPressesAndIsVeiled)
{
    const QImage before = picture(sw);
    sw.setSwitchEnabled(false);
    QSignalSpy spy(&sw, &ToggleSwitch::checkedChanged);
    press(sw);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(sw.isChecked());
    const QImage veiled = picture(sw);
    // The veil lightens the grey knob but keeps the state visible.
    const QColor knob = veiled.pixel(12, 12);
    // The bare knob's red is 128, so the veil must raise it yet leave it short of white.
    EXPECT_GT(knob.red(), 128);
    EXPECT_LT(knob.red(), 240);
    EXPECT_NE(before.pixel(12, 12), veiled.pixel(12, 12));
}

TEST_F(ToggleSwitchTest, ColourPropertiesAreSettableByName)
{
    // setProperty returns true only for a property the class declares; an unknown name would
    // become a dynamic property and give false.
    EXPECT_TRUE(sw.setProperty("backgroundOffColor", QColor(10, 20, 30)));
    EXPECT_EQ(sw.backgroundOffColor(), QColor(10, 20, 30));
    sw.setSliderOffColor(QColor(200, 0, 0));
    EXPECT_EQ(sw.property("sliderOffColor").value<QColor>(), QColor(200, 0, 0));
    const QImage img = picture(sw);
    EXPECT_EQ(QColor(img.pixel(12, 12)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(img.pixel(37, 12)), QColor(10, 20, 30));
}
