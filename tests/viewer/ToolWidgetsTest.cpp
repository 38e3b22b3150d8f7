/*
 * Checks the tool button, the language chooser and the menu style by driving them directly: mouse
 * events go straight to the widget and are handled before the call returns, so the outcome can be
 * read on the next line. Results are taken from a signal spy, from the button's current colour or
 * from painted pixels. The button tests share a fixture that builds a new button for each test, so
 * no press, hover or disabled state carries over.
 */
#include "CLanguageToolWidget.h"
#include "CToolWidget.h"
#include "CustomStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOption>

#include <gtest/gtest.h>

namespace {

void send(QWidget& w, QEvent::Type type, Qt::MouseButton button)
{
    // Qt's held-button set leaves out the button being released: a left press carries LeftButton
    // here, the left release carries NoButton.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(10, 10), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void sendPlain(QWidget& w, QEvent::Type type)
{
    QEvent e(type);
    QApplication::sendEvent(&w, &e);
}

class ToolButton : public ::testing::Test {
protected:
    ToolButton()
        : tool(QPixmap(":/Resources/icons/tools/menu/normal.png"), "Menu")
    {
    }
    CToolWidget tool;
};

} // namespace

TEST_F(ToolButton, EveryButtonClicksOnRelease)
{
    // The same button serves all three passes, so each release has to bring the colour back to 240
    // grey before the next pass; the spy is made anew and counts from 0.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QSignalSpy spy(&tool, &CToolWidget::clicked);
        send(tool, QEvent::MouseButtonPress, b);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(tool.currentColor(), QColor(216, 216, 216, 255));
        send(tool, QEvent::MouseButtonRelease, b);
        EXPECT_EQ(spy.count(), 1) << "button " << b;
        EXPECT_EQ(tool.currentColor(), QColor(240, 240, 240, 255));
    }
}

TEST_F(ToolButton, DoubleClickClicksTwice)
{
    QSignalSpy spy(&tool, &CToolWidget::clicked);
    send(tool, QEvent::MouseButtonPress, Qt::LeftButton);
    send(tool, QEvent::MouseButtonRelease, Qt::LeftButton);
    // Qt reports the second press of a double click as MouseButtonDblClick, not as a press. The
    // button has to take it as a press, or the second release would add nothing and the count
    // would stay at 1.
    send(tool, QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(tool, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ToolButton, LeavingForgetsThePressAndHoverColours)
{
    QSignalSpy spy(&tool, &CToolWidget::clicked);
    sendPlain(tool, QEvent::Enter);
    EXPECT_EQ(tool.currentColor(), QColor(216, 216, 216, 153));
    send(tool, QEvent::MouseButtonPress, Qt::LeftButton);
    // Leaving between press and release drops the press, so the release that follows finds nothing
    // to complete and emits no signal.
    sendPlain(tool, QEvent::Leave);
    EXPECT_EQ(tool.currentColor(), QColor(240, 240, 240, 255));
    send(tool, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ToolButton, DisabledButtonNeverClicks)
{
    tool.setEnabled(false);
    QSignalSpy spy(&tool, &CToolWidget::clicked);
    send(tool, QEvent::MouseButtonPress, Qt::LeftButton);
    send(tool, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(tool.currentColor(), QColor(240, 240, 240, 255));
}

TEST_F(ToolButton, FormTextArrowAndBackground)
{
    EXPECT_EQ(tool.objectName(), "CToolWidget");
    EXPECT_EQ(tool.maximumSize(), QSize(128, 60));
    EXPECT_FALSE(tool.isArrowVisible());
    tool.setArrowVisible(true);
    EXPECT_TRUE(tool.isArrowVisible());
    tool.setText("Layout");
    EXPECT_EQ(tool.text(), "Layout");
    auto* label = tool.findChild<QLabel*>("lbText");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Layout");
    auto* icon = tool.findChild<QLabel*>("lbIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(25, 25));
    EXPECT_FALSE(icon->pixmap(Qt::ReturnByValue).isNull());

    tool.resize(87, 60);
    sendPlain(tool, QEvent::Enter);
    // grab() paints the widget into a pixmap without a shown window. Over a 240 grey background
    // the hover colour comes out near 226 (216 × 0.6 + 240 × 0.4), so a plain 240 near the lower
    // left corner would mean the hover fill was not painted.
    const QImage img = tool.grab().toImage();
    // Hover colour (216,216,216,153) painted over the window background.
    const QColor corner = img.pixel(1, 58);
    EXPECT_NE(corner, QColor(240, 240, 240));
}

TEST(LanguageChooser, EntriesAndSignals)
{
    CLanguageToolWidget chooser;
    QComboBox* box = chooser.languageBox();
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->objectName(), "languageBox");
    EXPECT_EQ(box->itemText(0), QString::fromUtf8("English | 英文"));
    EXPECT_EQ(box->itemText(1), QString::fromUtf8("Chinese | 中文"));
    EXPECT_EQ(box->currentIndex(), 0);

    QSignalSpy spy(&chooser, &CLanguageToolWidget::currentLanguageChanged);
    chooser.setLanguage(CLanguageToolWidget::Chinese);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<CLanguageToolWidget::Language>(), CLanguageToolWidget::Chinese);
    // Index 1 is already current after setLanguage(Chinese), so the box reports no change and the
    // count stays at 1; going back to index 0 is the second signal.
    box->setCurrentIndex(1);
    EXPECT_EQ(spy.count(), 1);
    box->setCurrentIndex(0);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<CLanguageToolWidget::Language>(), CLanguageToolWidget::English);
}

TEST(MenuStyle, SmallIconMetricFollowsTheSetSize)
{
    CustomStyle style;
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize), 24);
    style.setIconSize(32);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize), 32);
    // An unmodified proxy style gives the reference values, as these metrics depend on the
    // platform's style. Only the small icon size may differ from it.
    QProxyStyle plain;
    for (QStyle::PixelMetric m : {QStyle::PM_ButtonMargin, QStyle::PM_LargeIconSize, QStyle::PM_MenuHMargin})
        EXPECT_EQ(style.pixelMetric(m), plain.pixelMetric(m));
}

TEST(MenuStyle, DrawsNoMenuEntryItself)
{
    CustomStyle style;
    QImage img(100, 30, QImage::Format_ARGB32);
    // Starting from full transparency, whatever is painted shows up as a non-zero alpha.
    img.fill(Qt::transparent);
    QPainter painter(&img);
    QStyleOptionMenuItem item;
    item.rect = QRect(0, 0, 100, 30);
    item.text = "File";
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.state = QStyle::State_Enabled | QStyle::State_Selected;
    item.palette = QApplication::palette();
    style.drawControl(QStyle::CE_MenuItem, &item, &painter);
    painter.end();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(qAlpha(img.pixel(x, y)), 0);
}
