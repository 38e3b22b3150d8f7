/*
 * Builds the generated form on a plain QMainWindow and checks the result, then checks that the
 * pictures compiled into the resources can be loaded. The form tests share no state: each makes
 * its own window and must call setupUi before it reads a member of ui, since that call creates the
 * widgets. Object names matter throughout, because both the child lookups and the style sheet
 * selectors go by them. No QApplication is created here, yet widgets and pixmaps need one, so the
 * program running these tests has to provide it.
 */
#include "Ui_MorvaneMain.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

TEST(MainForm, TreeSizesAndTexts)
{
    QMainWindow window;
    Ui_MorvaneMain ui;
    ui.setupUi(&window);

    EXPECT_EQ(window.objectName(), "MorvaneMain");
    EXPECT_EQ(window.size(), QSize(1300, 800));
    EXPECT_EQ(window.iconSize(), QSize(24, 24));
    EXPECT_EQ(window.centralWidget(), ui.centralWidget);
    EXPECT_EQ(window.windowTitle(), "MorvaneMain");
    EXPECT_EQ(ui.lbAppName->text(), " Morvane");

    // findChild searches the whole tree below the window and returns the first match, so this
    // fails if a widget is outside the tree, or if another widget with the same name is found
    // before it.
    for (QWidget* w : std::initializer_list<QWidget*>{ui.centralWidget, ui.wdgBackground, ui.wdgWorks, ui.wdgFooterStrip, ui.wdgTitle, ui.lbAppIcon,
                       ui.lbAppName, static_cast<QWidget*>(ui.btnMin), static_cast<QWidget*>(ui.btnMax),
                       static_cast<QWidget*>(ui.btnClose), static_cast<QWidget*>(ui.titleLine), ui.wdgTool})
        EXPECT_EQ(window.findChild<QWidget*>(w->objectName()), w) << w->objectName().toStdString();
    EXPECT_EQ(ui.wdgToolHLayout->objectName(), "wdgToolHLayout");
    EXPECT_EQ(ui.wdgToolHLayout->count(), 0);
    // QWidget takes a new layout only while it has none, so null means one can still be set here.
    EXPECT_EQ(ui.wdgWorks->layout(), nullptr);
    EXPECT_EQ(ui.wdgFooterStrip->styleSheet(), "background-color:green;");

    for (QPushButton* b : {ui.btnMin, ui.btnMax, ui.btnClose}) {
        // Equal minimum and maximum sizes keep a layout from stretching or shrinking the button.
        EXPECT_EQ(b->minimumSize(), QSize(50, 30));
        EXPECT_EQ(b->maximumSize(), QSize(50, 30));
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(b->text().isEmpty());
    }
    EXPECT_TRUE(ui.btnMax->isCheckable());
    EXPECT_FALSE(ui.btnMin->isCheckable());
    // The comparison is exact, tabs and newlines included. The selectors match the object name, so
    // renaming the button would lose its pictures.
    EXPECT_EQ(ui.btnMin->styleSheet(),
              "QPushButton#btnMin\n{\n\timage: url(:/Resources/icons/title/min/normal.png);\n}\n"
              "QPushButton#btnMin:hover\n{\n\timage: url(:/Resources/icons/title/min/hover.png);\n}\n"
              "QPushButton#btnMin:pressed\n{\n\timage: url(:/Resources/icons/title/min/click.png);\n}");
    EXPECT_EQ(ui.wdgTitle->styleSheet(), "QPushButton{border:none;}");
    EXPECT_EQ(ui.titleLine->frameShape(), QFrame::HLine);

    // Tool strip 60 high and status strip 30 high at every window height.
    for (int height : {800, 1200}) {
        window.resize(1300, height);
        window.show();
        // Layout work is queued as events, so the heights are current only after these are
        // handled. From 800 to 1200 the extra 400 pixels must go elsewhere, as the strips stay at
        // 60 and 30.
        QApplication::processEvents();
        EXPECT_EQ(ui.wdgTool->height(), 60);
        EXPECT_EQ(ui.wdgFooterStrip->height(), 30);
        EXPECT_GE(ui.centralWidget->minimumSizeHint().width(), 1000);
    }
}

TEST(MainForm, KeepsAnExistingObjectName)
{
    QMainWindow window;
    window.setObjectName("Named");
    Ui_MorvaneMain ui;
    // setupUi names the window only when its name is empty, as in the test above.
    ui.setupUi(&window);
    EXPECT_EQ(window.objectName(), "Named");
}

// Every picture the window, tool bar and menus name is compiled in.
TEST(Pictures, EveryNamedPictureLoads)
{
    const char* const pictures[] = {
        "ZUR3DLogo.ico", "status/right.png", "saveImageSet/normal.png", "importImage/normal.png",
        "menu/file.png", "menu/view.png", "menu/setting.png", "menu/tool.png",
        "tools/menu/normal.png", "tools/importConfig/normal.png", "tools/exportConfig/normal.png",
        "tools/fullScreen/normal.png", "tools/log/normal.png", "tools/deviceStatus/normal.png",
        "tools/monitor/normal.png", "tools/help/normal.png", "tools/pullDownIcon/normal.png",
        "tools/language/normal.png", "tools/checkBox/select.png", "tools/checkBox/normal.png"};
    // A pixmap is null when the path is missing and also when the format cannot be decoded, so the
    // .ico entry needs Qt's ICO image plugin too.
    for (const char* p : pictures)
        EXPECT_FALSE(QPixmap(QString(":/Resources/icons/") + p).isNull()) << p;
    // Five layouts in two states give ten paths, such as single_normal.png.
    for (const char* layout : {"single", "two", "four", "nine", "sixteen"})
        for (const char* state : {"normal", "selected"})
            EXPECT_FALSE(QPixmap(QString(":/Resources/icons/tools/layout/%1_%2.png").arg(layout, state)).isNull())
                << layout << state;
    for (const char* button : {"min", "max", "restore", "close"})
        for (const char* state : {"normal", "hover", "click"})
            EXPECT_FALSE(QPixmap(QString(":/Resources/icons/title/%1/%2.png").arg(button, state)).isNull())
                << button << state;
    // An ICO file can hold several sizes; this pins the one loaded by default.
    EXPECT_EQ(QPixmap(":/Resources/icons/ZUR3DLogo.ico").size(), QSize(32, 32));
}
