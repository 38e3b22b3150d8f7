/*
 * Checks how the main window starts and ends, and how it reacts to language, layout, full screen,
 * mouse and border handling. The fake plays both parts: its fields are the stored settings the
 * window starts from, and its call list shows the order of what the window asked for. Settings
 * that matter at the start must therefore be set before open(). Mouse tests send hover, press,
 * move and release events by hand, in that order, because the hover picks the border region that
 * the press then acts on. Icons are compared as pixels with the picture files.
 */
#include "CameraResetDialog.h"
#include "CameraWnd.h"
#include "CLanguageToolWidget.h"
#include "CToolWidget.h"
#include "DeviceFinderPanel.h"
#include "FooterStrip.h"
#include "JournalPanel.h"
#include "MainWindowFixture.h"
#include "PropertyGridPane.h"
#include "Statistics.h"
#include "Ui_MorvaneMain.h"
#include "WndBackgroundWidget.h"

#include "TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace mainwindow;

// Checks the calls made while the window is built, its first appearance, the delayed first refresh
// and the calls made while it is destroyed.
TEST_F(MainWindow, ConstructorOrderAndFirstRefresh)
{
    MorvaneMain& w = open();
    const std::vector<std::string>& calls = constructorCalls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Init");
    // indexOf gives -1 for a missing call, so the comparisons below fail for an absent call as
    // well as for a wrong order.
    const int layout = indexOf(calls, "SetImgLayout(4)");
    const int lists = indexOf(calls, "RegisterDeviceListUpdateListener");
    const int focus = indexOf(calls, "RegisterFocusUpdateListener");
    EXPECT_GT(layout, 0);
    EXPECT_GT(lists, layout);
    EXPECT_EQ(focus, lists + 1);
    // -1 is the wanted result here: the list must not be refreshed from the constructor.
    EXPECT_EQ(indexOf(calls, "RefreshCameraList(7)"), -1);
    EXPECT_FALSE(fake.called("SetLang(Chinese)"));

    EXPECT_EQ(w.windowTitle(), "Morvane");
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w.form()->lbAppName->text(), " Morvane");
    EXPECT_EQ(w.minimumHeight(), 750);
    EXPECT_FALSE(w.journal()->isVisible());
    EXPECT_FALSE(w.statistics()->isVisible());
    // Stops on a wrong count, because the three panes below are read by index.
    ASSERT_EQ(w.splitter()->count(), 3);
    EXPECT_EQ(w.splitter()->widget(0), static_cast<QWidget*>(w.deviceFinder()));
    EXPECT_EQ(w.splitter()->widget(1), static_cast<QWidget*>(w.cameraWnd()));
    EXPECT_EQ(w.splitter()->widget(2), static_cast<QWidget*>(w.propertyGrid()));
    EXPECT_EQ(w.form()->wdgFooterStrip->styleSheet(), QString());

    // Tool bar order; "Export XML" and "Import Image" are not placed.
    QList<QWidget*> placed;
    // The tool bar's actions also include ones whose widget is not a CToolWidget, and these are
    // skipped. The language tool is one of them and is checked on its own as the last item.
    for (QAction* a : w.toolBar()->actions())
        if (QWidget* tw = w.toolBar()->widgetForAction(a); tw && qobject_cast<CToolWidget*>(tw))
            placed << tw;
    CommandTool& t = tools();
    EXPECT_EQ(placed, (QList<QWidget*>{t.m_menuTool, t.m_importAttributeTool, t.m_exportAttributeTool, t.m_layoutTool,
                                       t.m_fullScreenTool, t.m_logTool, t.m_statisticsTool, t.m_saveSettingTool,
                                       t.m_monitorTool, t.m_helpTool}));
    EXPECT_EQ(w.toolBar()->widgetForAction(w.toolBar()->actions().last()), static_cast<QWidget*>(t.m_languageTool));

    // The first refresh is asked for a second after the loop starts; on a
    // loaded machine the timer may fire late.
    for (int waited = 0; waited < 10000 && !fake.called("RefreshCameraList(7)"); waited += 50)
        QTest::qWait(50);
    // The loop above stops as soon as the call is seen and gives up after 200 waits of 50 ms,
    // about ten seconds.
    EXPECT_TRUE(fake.called("RefreshCameraList(7)"));

    // Destroyed here instead of in TearDown, so that the calls of the destructor can be read. The
    // reference w must not be used after this.
    window.reset();
    const std::vector<std::string> after = fake.calls();
    // The listeners are taken off in the reverse order of their registration, focus first, and
    // UnInit comes after everything else.
    const int unFocus = indexOf(after, "UnRegisterFocusUpdateListener");
    EXPECT_EQ(indexOf(after, "UnRegisterDeviceListUpdateListener"), unFocus + 1);
    EXPECT_EQ(after.back(), "UnInit");
}

// The stored values are put into the fake before open(), since the window reads them while it is
// being built. The second half then switches the language while the window is in use.
TEST_F(MainWindow, StartsInTheStoredLayoutAndLanguage)
{
    fake.layout = DeviceLogic::LAYOUT_1;
    fake.lang = "Chinese";
    open();
    EXPECT_TRUE(fake.called("SetLang(Chinese)"));
    EXPECT_EQ(tools().m_menuTool->text(), QString::fromUtf8("菜单"));
    // Entry 1 of the language box is Chinese, so the box must agree with the language that was
    // applied.
    EXPECT_EQ(tools().m_languageTool->languageBox()->currentIndex(), 1);
    EXPECT_EQ(iconImage(tools().m_singleLayoutAction),
              fileImage(":/Resources/icons/tools/layout/single_selected.png"));
    // The form keeps its own texts; only the tool bar follows the language.
    EXPECT_EQ(window->form()->lbAppName->text(), " Morvane");
    // The outside widgets, built before the switch, follow their own catalogue.
    QTreeWidget* devices = window->deviceFinder()->deviceTree();
    EXPECT_EQ(devices->headerItem()->text(0), QString::fromUtf8("设备"));
    EXPECT_EQ(window->journal()->text(), QString::fromUtf8("日志"));
    // The start of the text is compared, since the rest of the footer's text is not what this test
    // is about.
    EXPECT_TRUE(window->footer()->deviceText().startsWith(QString::fromUtf8("相机")));
    // The maintenance tools' dialogs are built later, from their catalogue.
    EXPECT_EQ(QCoreApplication::translate("CameraResetDialog", "Camera Reset"), QString::fromUtf8("相机重置"));
    // Qt's own dialogs and buttons follow too (its catalogue comes with Qt's
    // translations package).
    EXPECT_TRUE(QFile::exists(QLibraryInfo::location(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("查找范围："));

    // The same widgets are read again after the switch. They have to change their texts in place,
    // as nothing is built anew.
    tools().m_languageTool->setLanguage(CLanguageToolWidget::English);
    QApplication::processEvents();
    EXPECT_TRUE(fake.called("SetLang(English)"));
    EXPECT_EQ(tools().m_menuTool->text(), "Menu");
    EXPECT_EQ(tools().m_bandwidthManagerAction->text(), "Bandwidth Manage");
    EXPECT_EQ(devices->headerItem()->text(0), "Device");
    EXPECT_EQ(window->journal()->text(), "Log");
    // translate returns the source text when no catalogue has an entry, so English here shows that
    // the Chinese catalogue is no longer in use.
    EXPECT_EQ(QCoreApplication::translate("CameraResetDialog", "Camera Reset"), "Camera Reset");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

// Both catalogues come from the program's folder: a catalogue in the
// working directory does not change the texts.
TEST_F(MainWindow, CataloguesComeOnlyFromTheProgramFolder)
{
    kivtest::TempDir cwd;
    // The Chinese catalogue is planted under the English one's name. If the working directory were
    // searched, choosing English would show Chinese texts.
    QFile::copy(QCoreApplication::applicationDirPath() + "/Morvane_zh.qm",
                QString::fromStdString(cwd.file("Morvane_en.qm")));
    // The working directory belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(cwd.path())));
    open();
    // Chinese comes first, so that choosing English afterwards is a real change and has to set the
    // texts again.
    tools().m_languageTool->setLanguage(CLanguageToolWidget::Chinese);
    QApplication::processEvents();
    EXPECT_EQ(tools().m_logTool->text(), QString::fromUtf8("日志"));
    tools().m_languageTool->setLanguage(CLanguageToolWidget::English);
    QApplication::processEvents();
    EXPECT_EQ(tools().m_logTool->text(), "Log");
    EXPECT_EQ(fake.lang, "English");
    QDir::setCurrent(before);
}

// Triggers each layout action and checks three things: the layout stored in the fake, the icons of
// all the layout actions, and the lookup from layout to action.
TEST_F(MainWindow, LayoutCommandsStoreTheLayoutAndMoveTheSelectedIcon)
{
    open();
    // The action is a pointer to a member of CommandTool, and the name is the part of the
    // picture's file name that differs between layouts.
    struct Row {
        QAction* CommandTool::*action;
        LAYOUT_TYPE layout;
        const char* name;
    };
    // The last row repeats sixteen on purpose: choosing the layout that is already current must
    // leave its icon selected, although the old and the new action are the same.
    const Row rows[] = {{&CommandTool::m_singleLayoutAction, DeviceLogic::LAYOUT_1, "single"},
                        {&CommandTool::m_twoLayoutAction, DeviceLogic::LAYOUT_2, "two"},
                        {&CommandTool::m_fourLayoutAction, DeviceLogic::LAYOUT_4, "four"},
                        {&CommandTool::m_nineLayoutAction, DeviceLogic::LAYOUT_9, "nine"},
                        {&CommandTool::m_sixteenLayoutAction, DeviceLogic::LAYOUT_16, "sixteen"},
                        {&CommandTool::m_sixteenLayoutAction, DeviceLogic::LAYOUT_16, "sixteen"}};
    for (const Row& r : rows) {
        (tools().*(r.action))->trigger();
        EXPECT_EQ(fake.layout, r.layout);
        // Looks at each action after each trigger, so an old icon that stays marked is caught.
        // After "two" the paths are two_selected.png and, for the others, single_normal.png and so
        // on. Selection is compared by layout, so both sixteen rows agree.
        for (const Row& other : rows) {
            const bool selected = other.layout == r.layout;
            const QString path = QString(":/Resources/icons/tools/layout/%1_%2.png")
                                     .arg(other.name, selected ? "selected" : "normal");
            EXPECT_EQ(iconImage(tools().*(other.action)), fileImage(path)) << r.name << " / " << other.name;
        }
        EXPECT_EQ(window->layoutAction(r.layout), tools().*(r.action));
    }
    // A value that is no known layout has no action, and callers must expect a null pointer.
    EXPECT_EQ(window->layoutAction(static_cast<LAYOUT_TYPE>(3)), nullptr);

    // A stored layout without an action: switching marks only the new one.
    fake.layout = static_cast<LAYOUT_TYPE>(7);
    // Sixteen is marked by hand while the fake holds layout 7. Switching unmarks the action of the
    // stored layout; 7 has none, so sixteen keeps its mark and two gets one as well.
    window->setLayoutActionIcon(DeviceLogic::LAYOUT_16, true);
    window->setImageLayout(DeviceLogic::LAYOUT_2);
    EXPECT_EQ(iconImage(tools().m_twoLayoutAction), fileImage(":/Resources/icons/tools/layout/two_selected.png"));
    EXPECT_EQ(iconImage(tools().m_sixteenLayoutAction),
              fileImage(":/Resources/icons/tools/layout/sixteen_selected.png"));
}

// Goes into full screen and back by F11 and Escape, by the tool button and by double click,
// checking the same two states each time.
TEST_F(MainWindow, FullScreenByKeyToolAndDoubleClick)
{
    MorvaneMain& w = open();
    WndBackgroundWidget* bg = w.cameraWnd()->backgroundWidget();
    // Full screen means that the background widget has been taken out of its parent and stands as
    // a window of its own while the main window is hidden. Coming back has to restore the parent
    // too, not just the visibility.
    const auto isFull = [&] { return bg->parentWidget() == nullptr && bg->isVisible() && !w.isVisible(); };
    const auto isNormal = [&] { return bg->parentWidget() == w.cameraWnd() && w.isVisible() && bg->isVisible(); };

    QTest::keyClick(&w, Qt::Key_F11);
    EXPECT_TRUE(isFull());
    EXPECT_TRUE(bg->windowState() & Qt::WindowFullScreen);
    // The key goes to the background widget, which is the visible window now.
    QTest::keyClick(bg, Qt::Key_Escape);
    EXPECT_TRUE(isNormal());
    // Escape leaves full screen but does not toggle it, so a second press changes nothing.
    QTest::keyClick(bg, Qt::Key_Escape);
    EXPECT_TRUE(isNormal());

    emit tools().m_fullScreenTool->clicked();
    EXPECT_TRUE(isFull());
    QTest::keyClick(bg, Qt::Key_Escape);
    EXPECT_TRUE(isNormal());

    // Double clicks toggle only in the single layout.
    fake.layout = DeviceLogic::LAYOUT_4;
    QTest::mouseDClick(bg, Qt::LeftButton);
    EXPECT_TRUE(isNormal());
    fake.layout = DeviceLogic::LAYOUT_1;
    QTest::mouseDClick(bg, Qt::LeftButton);
    EXPECT_TRUE(isFull());
    QTest::mouseDClick(bg, Qt::LeftButton);
    EXPECT_TRUE(isNormal());
}

// The regions run from the left edge clockwise: 2 left, 3 top left, 4 top, 5 top right, 6 right, 7
// bottom right, 8 bottom, 9 bottom left. 1 is the inside, and 0 means that there is no border at
// all.
TEST_F(MainWindow, HitTestBorderTable)
{
    MorvaneMain& w = open();
    w.showNormal();
    w.resize(1300, 800);
    QApplication::processEvents();
    // Read back from the window, so that the rows at the far edges fit the size it really got.
    const int W = w.width(), H = w.height();
    struct Row {
        QPoint p;
        int region;
        Qt::CursorShape cursor;
    };
    // The rows pin down where the border ends. On the near sides 5 still counts and 6 does not:
    // (5,5) is a corner and (6,6) the inside. On the far sides H - 5 counts and H - 6 does not, so
    // with a height of 800 the bottom begins at y = 795.
    const Row rows[] = {
        {{0, 0}, 3, Qt::SizeFDiagCursor},        {{5, 5}, 3, Qt::SizeFDiagCursor},
        {{2, 400}, 2, Qt::SizeHorCursor},        {{5, H - 6}, 2, Qt::SizeHorCursor},
        {{3, H - 5}, 9, Qt::SizeBDiagCursor},    {{W - 5, 5}, 5, Qt::SizeBDiagCursor},
        {{W - 1, 300}, 6, Qt::SizeHorCursor},    {{W - 2, H - 1}, 7, Qt::SizeFDiagCursor},
        {{600, 0}, 4, Qt::SizeVerCursor},        {{600, H - 5}, 8, Qt::SizeVerCursor},
        {{600, 400}, 1, Qt::ArrowCursor},        {{6, 6}, 1, Qt::ArrowCursor},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(w.hitTestBorder(r.p), r.region) << r.p.x() << "," << r.p.y();
        // The cursor is set by the hit test itself, so it is read after that call.
        EXPECT_EQ(w.cursor().shape(), r.cursor) << r.p.x() << "," << r.p.y();
    }
    w.showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(w.isMaximized());
    // 0 differs from the inside's 1: a maximised window has no border to drag, not even at its
    // corner.
    EXPECT_EQ(w.hitTestBorder(QPoint(0, 0)), 0);
}

TEST_F(MainWindow, ResizeFromBorderTable)
{
    MorvaneMain& w = open();
    w.setGeometry(100, 100, 1300, 800);
    QApplication::processEvents();
    struct Row {
        QPoint hover;
        int dx, dy;
        QRect expected; // relative to the press geometry: dx, dy, dw, dh
    };
    // The window has no frame, so its frame geometry can be given back to setGeometry without a
    // shift.
    const QRect start = w.frameGeometry();
    const int W = w.width(), H = w.height();
    // One row for each border and corner. The side opposite the dragged one stays in place: from
    // (100, 100, 1300, 800), dragging the left border by -30 gives (70, 100, 1330, 800), and the
    // right edge remains at 1400.
    const Row rows[] = {
        {{2, 400}, -30, 0, {-30, 0, 30, 0}},   {{2, 2}, -10, -20, {-10, -20, 10, 20}},
        {{600, 2}, 0, -40, {0, -40, 0, 40}},   {{W - 2, 2}, 25, -15, {0, -15, 25, 15}},
        {{W - 2, 400}, 50, 0, {0, 0, 50, 0}},  {{W - 2, H - 2}, 20, 30, {0, 0, 20, 30}},
        {{600, H - 2}, 0, 60, {0, 0, 0, 60}},  {{2, H - 2}, -20, 10, {-20, 0, 20, 10}},
    };
    for (const Row& r : rows) {
        w.setGeometry(start);
        QApplication::processEvents();
        // The hover chooses the region and the press fixes the geometry that the distances count
        // from. Both must come before resizeFromBorder, which is then called directly in place of
        // mouse moves.
        QHoverEvent hover(QEvent::HoverMove, r.hover, r.hover);
        QApplication::sendEvent(&w, &hover);
        QMouseEvent press(QEvent::MouseButtonPress, r.hover, w.mapToGlobal(r.hover), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&w, &press);
        w.resizeFromBorder(r.dx, r.dy);
        const QRect g = w.frameGeometry();
        EXPECT_EQ(g, QRect(start.x() + r.expected.x(), start.y() + r.expected.y(), start.width() + r.expected.width(),
                           start.height() + r.expected.height()))
            << "region " << w.resizeRegion();
        // Ends the drag, so that the next row starts without a held button.
        QMouseEvent release(QEvent::MouseButtonRelease, r.hover, w.mapToGlobal(r.hover), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &release);
    }

    // Dragging the left border past the right edge is refused.
    w.setGeometry(start);
    QHoverEvent hover(QEvent::HoverMove, QPoint(2, 400), QPoint(2, 400));
    QApplication::sendEvent(&w, &hover);
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(2, 400), w.mapToGlobal(QPoint(2, 400)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    // The width would become 1300 - 1310 = -10, so the geometry must stay exactly as it was.
    w.resizeFromBorder(start.width() + 10, 0);
    EXPECT_EQ(w.frameGeometry(), start);
}

TEST_F(MainWindow, TitleBarMaximisesMovesAndCloses)
{
    MorvaneMain& w = open();
    QWidget* title = w.form()->wdgTitle;
    // Sent to the title widget itself, so the window has to receive it from there.
    const auto doubleClick = [&] {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(300, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(title, &e);
        QApplication::processEvents();
    };
    doubleClick();
    EXPECT_TRUE(w.isMaximized());
    EXPECT_TRUE(w.form()->btnMax->styleSheet().contains("title/restore/normal.png"));
    // A maximised window shows no resize border and does not move.
    EXPECT_EQ(w.hitTestBorder(QPoint(0, 0)), 0);
    doubleClick();
    EXPECT_FALSE(w.isMaximized());
    EXPECT_TRUE(w.form()->btnMax->styleSheet().contains("title/max/normal.png"));

    // A drag that starts inside the title bar moves the window.
    w.move(100, 100);
    QApplication::processEvents();
    const QPoint start = w.pos();
    // The hover goes to the window, not to the title, and sets region 1. The press in the title
    // then starts a move and not a resize.
    QHoverEvent hover(QEvent::HoverMove, QPoint(300, 20), QPoint(300, 20));
    QApplication::sendEvent(&w, &hover);
    ASSERT_EQ(w.resizeRegion(), 1);
    const QPoint inTitle(300, 10);
    // Taken before the window moves. The drag and the release add (40, 25) to this fixed point,
    // and the window must follow by the same distance.
    const QPoint global = title->mapToGlobal(inTitle);
    QMouseEvent press(QEvent::MouseButtonPress, inTitle, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &press);
    // A move event has no button that caused it; the held left button is given in the second
    // button argument.
    QMouseEvent drag(QEvent::MouseMove, inTitle + QPoint(40, 25), global + QPoint(40, 25), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, inTitle, global + QPoint(40, 25), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(title, &release);
    EXPECT_EQ(w.pos(), start + QPoint(40, 25));

    // A press on the border resizes instead of moving.
    QHoverEvent border(QEvent::HoverMove, QPoint(2, 300), QPoint(2, 300));
    QApplication::sendEvent(&w, &border);
    ASSERT_EQ(w.resizeRegion(), 2);
    // The same events are sent again, now with region 2, the left border. A move would add another
    // 25 to y; a resize from the left changes x and the width, so y stays at start.y() + 25.
    QApplication::sendEvent(title, &press);
    QApplication::sendEvent(title, &drag);
    QApplication::sendEvent(title, &release);
    EXPECT_EQ(w.pos().y(), start.y() + 25);

    w.form()->btnMin->click();
    QApplication::processEvents();
    EXPECT_TRUE(w.isMinimized());
    // Brought back from the minimised state first, so that the close button is clicked on a window
    // that is shown.
    w.showNormal();
    w.form()->btnClose->click();
    EXPECT_FALSE(w.isVisible());
}

// Checks the strip of shadow around the window by the transparency of its pixels, and that a
// maximised window keeps no room for it.
TEST_F(MainWindow, ShadowFadesOutwardAndVanishesWhenMaximised)
{
    MorvaneMain& w = open();
    w.showNormal();
    QApplication::processEvents();
    EXPECT_EQ(w.contentsMargins(), QMargins(5, 5, 5, 5));
    // The format keeps the alpha channel, which is what the checks below read.
    const QImage img = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Half way down, so that the row of pixels crosses the left shadow away from the rounded
    // corners.
    const int y = img.height() / 2;
    for (int x = 0; x < 4; ++x)
        EXPECT_LE(qAlpha(img.pixel(x, y)), qAlpha(img.pixel(x + 1, y))) << x;
    // Pixel 4 is the innermost of the five margin pixels and must be drawn, while pixel 0 at the
    // outside must be almost clear, below 20 of 255.
    EXPECT_GT(qAlpha(img.pixel(4, y)), 0);
    EXPECT_LT(qAlpha(img.pixel(0, y)), 20);

    w.showMaximized();
    QApplication::processEvents();
    // Paints at once instead of waiting for the event loop, so the margins are read after the
    // maximised window has been drawn.
    w.repaint();
    EXPECT_EQ(w.contentsMargins(), QMargins(0, 0, 0, 0));
}
