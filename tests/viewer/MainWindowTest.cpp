#include "AboutWidget.h"
#include "CameraResetDialog.h"
#include "CameraWnd.h"
#include "CHintToast.h"
#include "CLanguageToolWidget.h"
#include "CNoticePopup.h"
#include "CommandTool.h"
#include "CSkinnedWindow.h"
#include "CToolWidget.h"
#include "DeviceFinderPanel.h"
#include "DriverInstallDialog.h"
#include "FooterStrip.h"
#include "FakeDeviceLogic.h"
#include "FakeNodeMap.h"
#include "FirmwareUpgradeDialog.h"
#include "FirmwareUpgradeWidget.h"
#include "JournalPanel.h"
#include "KivFastLoggerPrivate.h"
#include "MorvaneMain.h"
#include "PropertyGridPane.h"
#include "SkinStyleSheet.h"
#include "Statistics.h"
#include "SwitchButton.h"
#include "Ui_MorvaneMain.h"
#include "WndBackgroundWidget.h"

#include "TestSupport.h"
#include "TextContrast.h"

#include <stdexcept>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QRegularExpression>
#include <QSet>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <memory>

using KIVNS::CHintToast;
using KIVNS::CNoticePopup;
using KIVNS::CSkinnedWindow;

namespace {

struct Box {
    QString title;
    QString text;
    int level;
    QString button0;
    bool button1Hidden;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        CHintToast::setTestHook([this](CHintToast& hint) { hints << hint.text(); });
        CNoticePopup::setTestHook([this](CNoticePopup& box) {
            boxes.push_back({box.title(), box.text(), box.level(), box.buttonText(0), box.isButtonHidden(1)});
            return 0;
        });
        CSkinnedWindow::setTestHook([this](CSkinnedWindow& dialog) {
            dialogs << QString::fromLatin1(dialog.metaObject()->className());
            return 0;
        });
    }
    void TearDown() override
    {
        window.reset();
        CHintToast::setTestHook(nullptr);
        CNoticePopup::setTestHook(nullptr);
        CSkinnedWindow::setTestHook(nullptr);
    }
    MorvaneMain& open()
    {
        window = std::make_unique<MorvaneMain>(fake);
        // Before any event is handled: the first refresh's second runs from
        // the constructor, and on a loaded machine showing the window may
        // take longer.
        constructorCalls = fake.calls();
        window->show();
        QApplication::processEvents();
        return *window;
    }
    CommandTool& tools() { return *CommandTool::instance(); }
    QImage iconImage(QAction* action) { return action->icon().pixmap(25, 25).toImage().convertToFormat(QImage::Format_ARGB32); }
    QImage fileImage(const QString& path) { return QIcon(path).pixmap(25, 25).toImage().convertToFormat(QImage::Format_ARGB32); }

    FakeDeviceLogic fake;
    std::unique_ptr<MorvaneMain> window;
    std::vector<std::string> constructorCalls;
    QStringList hints;
    std::vector<Box> boxes;
    QStringList dialogs;
};

// The calls of a test without the first refresh, which comes on a timer.
std::vector<std::string> commands(const FakeDeviceLogic& fake)
{
    std::vector<std::string> out;
    for (const std::string& c : fake.calls())
        if (c != "RefreshCameraList(7)")
            out.push_back(c);
    return out;
}

int indexOf(const std::vector<std::string>& calls, const std::string& call)
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == call)
            return static_cast<int>(i);
    return -1;
}

} // namespace

TEST_F(MainWindow, ConstructorOrderAndFirstRefresh)
{
    MorvaneMain& w = open();
    const std::vector<std::string>& calls = constructorCalls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Init");
    const int layout = indexOf(calls, "SetImgLayout(4)");
    const int lists = indexOf(calls, "RegisterDeviceListUpdateListener");
    const int focus = indexOf(calls, "RegisterFocusUpdateListener");
    EXPECT_GT(layout, 0);
    EXPECT_GT(lists, layout);
    EXPECT_EQ(focus, lists + 1);
    EXPECT_EQ(indexOf(calls, "RefreshCameraList(7)"), -1);
    EXPECT_FALSE(fake.called("SetLang(Chinese)"));

    EXPECT_EQ(w.windowTitle(), "Morvane");
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w.form()->lbAppName->text(), " Morvane");
    EXPECT_EQ(w.minimumHeight(), 750);
    EXPECT_FALSE(w.journal()->isVisible());
    EXPECT_FALSE(w.statistics()->isVisible());
    ASSERT_EQ(w.splitter()->count(), 3);
    EXPECT_EQ(w.splitter()->widget(0), static_cast<QWidget*>(w.deviceFinder()));
    EXPECT_EQ(w.splitter()->widget(1), static_cast<QWidget*>(w.cameraWnd()));
    EXPECT_EQ(w.splitter()->widget(2), static_cast<QWidget*>(w.propertyGrid()));
    EXPECT_EQ(w.form()->wdgFooterStrip->styleSheet(), QString());

    // Tool bar order; "Export XML" and "Import Image" are not placed.
    QList<QWidget*> placed;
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
    EXPECT_TRUE(fake.called("RefreshCameraList(7)"));

    window.reset();
    const std::vector<std::string> after = fake.calls();
    const int unFocus = indexOf(after, "UnRegisterFocusUpdateListener");
    EXPECT_EQ(indexOf(after, "UnRegisterDeviceListUpdateListener"), unFocus + 1);
    EXPECT_EQ(after.back(), "UnInit");
}

TEST_F(MainWindow, StartsInTheStoredLayoutAndLanguage)
{
    fake.layout = DeviceLogic::LAYOUT_1;
    fake.lang = "Chinese";
    open();
    EXPECT_TRUE(fake.called("SetLang(Chinese)"));
    EXPECT_EQ(tools().m_menuTool->text(), QString::fromUtf8("菜单"));
    EXPECT_EQ(tools().m_languageTool->languageBox()->currentIndex(), 1);
    EXPECT_EQ(iconImage(tools().m_singleLayoutAction),
              fileImage(":/Resources/icons/tools/layout/single_selected.png"));
    // The form keeps its own texts; only the tool bar follows the language.
    EXPECT_EQ(window->form()->lbAppName->text(), " Morvane");
    // The outside widgets, built before the switch, follow their own catalogue.
    QTreeWidget* devices = window->deviceFinder()->deviceTree();
    EXPECT_EQ(devices->headerItem()->text(0), QString::fromUtf8("设备"));
    EXPECT_EQ(window->journal()->text(), QString::fromUtf8("日志"));
    EXPECT_TRUE(window->footer()->deviceText().startsWith(QString::fromUtf8("相机")));
    // The maintenance tools' dialogs are built later, from their catalogue.
    EXPECT_EQ(QCoreApplication::translate("CameraResetDialog", "Camera Reset"), QString::fromUtf8("相机重置"));
    // Qt's own dialogs and buttons follow too (its catalogue comes with Qt's
    // translations package).
    EXPECT_TRUE(QFile::exists(QLibraryInfo::location(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("查找范围："));

    tools().m_languageTool->setLanguage(CLanguageToolWidget::English);
    QApplication::processEvents();
    EXPECT_TRUE(fake.called("SetLang(English)"));
    EXPECT_EQ(tools().m_menuTool->text(), "Menu");
    EXPECT_EQ(tools().m_bandwidthManagerAction->text(), "Bandwidth Manage");
    EXPECT_EQ(devices->headerItem()->text(0), "Device");
    EXPECT_EQ(window->journal()->text(), "Log");
    EXPECT_EQ(QCoreApplication::translate("CameraResetDialog", "Camera Reset"), "Camera Reset");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

// Both catalogues come from the program's folder: a catalogue in the
// working directory does not change the texts.
TEST_F(MainWindow, CataloguesComeOnlyFromTheProgramFolder)
{
    kivtest::TempDir cwd;
    QFile::copy(QCoreApplication::applicationDirPath() + "/Morvane_zh.qm",
                QString::fromStdString(cwd.file("Morvane_en.qm")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(cwd.path())));
    open();
    tools().m_languageTool->setLanguage(CLanguageToolWidget::Chinese);
    QApplication::processEvents();
    EXPECT_EQ(tools().m_logTool->text(), QString::fromUtf8("日志"));
    tools().m_languageTool->setLanguage(CLanguageToolWidget::English);
    QApplication::processEvents();
    EXPECT_EQ(tools().m_logTool->text(), "Log");
    EXPECT_EQ(fake.lang, "English");
    QDir::setCurrent(before);
}

TEST_F(MainWindow, LayoutCommandsStoreTheLayoutAndMoveTheSelectedIcon)
{
    open();
    struct Row {
        QAction* CommandTool::*action;
        LAYOUT_TYPE layout;
        const char* name;
    };
    const Row rows[] = {{&CommandTool::m_singleLayoutAction, DeviceLogic::LAYOUT_1, "single"},
                        {&CommandTool::m_twoLayoutAction, DeviceLogic::LAYOUT_2, "two"},
                        {&CommandTool::m_fourLayoutAction, DeviceLogic::LAYOUT_4, "four"},
                        {&CommandTool::m_nineLayoutAction, DeviceLogic::LAYOUT_9, "nine"},
                        {&CommandTool::m_sixteenLayoutAction, DeviceLogic::LAYOUT_16, "sixteen"},
                        {&CommandTool::m_sixteenLayoutAction, DeviceLogic::LAYOUT_16, "sixteen"}};
    for (const Row& r : rows) {
        (tools().*(r.action))->trigger();
        EXPECT_EQ(fake.layout, r.layout);
        for (const Row& other : rows) {
            const bool selected = other.layout == r.layout;
            const QString path = QString(":/Resources/icons/tools/layout/%1_%2.png")
                                     .arg(other.name, selected ? "selected" : "normal");
            EXPECT_EQ(iconImage(tools().*(other.action)), fileImage(path)) << r.name << " / " << other.name;
        }
        EXPECT_EQ(window->layoutAction(r.layout), tools().*(r.action));
    }
    EXPECT_EQ(window->layoutAction(static_cast<LAYOUT_TYPE>(3)), nullptr);

    // A stored layout without an action: switching marks only the new one.
    fake.layout = static_cast<LAYOUT_TYPE>(7);
    window->setLayoutActionIcon(DeviceLogic::LAYOUT_16, true);
    window->setImageLayout(DeviceLogic::LAYOUT_2);
    EXPECT_EQ(iconImage(tools().m_twoLayoutAction), fileImage(":/Resources/icons/tools/layout/two_selected.png"));
    EXPECT_EQ(iconImage(tools().m_sixteenLayoutAction),
              fileImage(":/Resources/icons/tools/layout/sixteen_selected.png"));
}

TEST_F(MainWindow, FullScreenByKeyToolAndDoubleClick)
{
    MorvaneMain& w = open();
    WndBackgroundWidget* bg = w.cameraWnd()->backgroundWidget();
    const auto isFull = [&] { return bg->parentWidget() == nullptr && bg->isVisible() && !w.isVisible(); };
    const auto isNormal = [&] { return bg->parentWidget() == w.cameraWnd() && w.isVisible() && bg->isVisible(); };

    QTest::keyClick(&w, Qt::Key_F11);
    EXPECT_TRUE(isFull());
    EXPECT_TRUE(bg->windowState() & Qt::WindowFullScreen);
    QTest::keyClick(bg, Qt::Key_Escape);
    EXPECT_TRUE(isNormal());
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

TEST_F(MainWindow, HitTestBorderTable)
{
    MorvaneMain& w = open();
    w.showNormal();
    w.resize(1300, 800);
    QApplication::processEvents();
    const int W = w.width(), H = w.height();
    struct Row {
        QPoint p;
        int region;
        Qt::CursorShape cursor;
    };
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
        EXPECT_EQ(w.cursor().shape(), r.cursor) << r.p.x() << "," << r.p.y();
    }
    w.showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(w.isMaximized());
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
    const QRect start = w.frameGeometry();
    const int W = w.width(), H = w.height();
    const Row rows[] = {
        {{2, 400}, -30, 0, {-30, 0, 30, 0}},   {{2, 2}, -10, -20, {-10, -20, 10, 20}},
        {{600, 2}, 0, -40, {0, -40, 0, 40}},   {{W - 2, 2}, 25, -15, {0, -15, 25, 15}},
        {{W - 2, 400}, 50, 0, {0, 0, 50, 0}},  {{W - 2, H - 2}, 20, 30, {0, 0, 20, 30}},
        {{600, H - 2}, 0, 60, {0, 0, 0, 60}},  {{2, H - 2}, -20, 10, {-20, 0, 20, 10}},
    };
    for (const Row& r : rows) {
        w.setGeometry(start);
        QApplication::processEvents();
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
    w.resizeFromBorder(start.width() + 10, 0);
    EXPECT_EQ(w.frameGeometry(), start);
}

TEST_F(MainWindow, TitleBarMaximisesMovesAndCloses)
{
    MorvaneMain& w = open();
    QWidget* title = w.form()->wdgTitle;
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
    QHoverEvent hover(QEvent::HoverMove, QPoint(300, 20), QPoint(300, 20));
    QApplication::sendEvent(&w, &hover);
    ASSERT_EQ(w.resizeRegion(), 1);
    const QPoint inTitle(300, 10);
    const QPoint global = title->mapToGlobal(inTitle);
    QMouseEvent press(QEvent::MouseButtonPress, inTitle, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &press);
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
    QApplication::sendEvent(title, &press);
    QApplication::sendEvent(title, &drag);
    QApplication::sendEvent(title, &release);
    EXPECT_EQ(w.pos().y(), start.y() + 25);

    w.form()->btnMin->click();
    QApplication::processEvents();
    EXPECT_TRUE(w.isMinimized());
    w.showNormal();
    w.form()->btnClose->click();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindow, ShadowFadesOutwardAndVanishesWhenMaximised)
{
    MorvaneMain& w = open();
    w.showNormal();
    QApplication::processEvents();
    EXPECT_EQ(w.contentsMargins(), QMargins(5, 5, 5, 5));
    const QImage img = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int y = img.height() / 2;
    for (int x = 0; x < 4; ++x)
        EXPECT_LE(qAlpha(img.pixel(x, y)), qAlpha(img.pixel(x + 1, y))) << x;
    EXPECT_GT(qAlpha(img.pixel(4, y)), 0);
    EXPECT_LT(qAlpha(img.pixel(0, y)), 20);

    w.showMaximized();
    QApplication::processEvents();
    w.repaint();
    EXPECT_EQ(w.contentsMargins(), QMargins(0, 0, 0, 0));
}

TEST_F(MainWindow, FocusEnablesToolsTable)
{
    open();
    struct Row {
        const char* name;
        FOCUS_TYPE type;
        std::string id;
        std::map<std::pair<std::string, int>, std::string> cam;
        std::map<std::pair<std::string, int>, std::string> card;
        bool map;
        bool attributes, genicam, ip, firmware;
    };
    const std::string c = "cam";
    const Row rows[] = {
        {"open idle camera with map", DeviceLogic::FOCUS_CAMERA, c, {{{c, 4}, "1"}, {{c, 10}, "0"}, {{c, 6}, "2"}}, {},
         true, true, true, false, true},
        {"open idle CameraLink camera", DeviceLogic::FOCUS_CAMERA, c, {{{c, 4}, "1"}, {{c, 10}, "0"}, {{c, 6}, "4"}},
         {}, true, true, true, false, true},
        {"open grabbing camera", DeviceLogic::FOCUS_CAMERA, c, {{{c, 4}, "1"}, {{c, 10}, "1"}, {{c, 6}, "2"}}, {},
         true, false, true, false, false},
        {"open camera that lost its connection", DeviceLogic::FOCUS_CAMERA, c,
         {{{c, 4}, "1"}, {{c, 3}, "0"}, {{c, 10}, "0"}, {{c, 6}, "2"}}, {}, true, false, true, false, false},
        {"open camera without map", DeviceLogic::FOCUS_CAMERA, c, {{{c, 4}, "1"}, {{c, 10}, "0"}, {{c, 6}, "0"}}, {},
         false, false, true, false, false},
        {"closed GigE camera", DeviceLogic::FOCUS_CAMERA, c, {{{c, 4}, "0"}, {{c, 6}, "1"}}, {}, false, false, false,
         true, false},
        {"closed camera of another transport", DeviceLogic::FOCUS_CAMERA, c, {{{c, 4}, "0"}, {{c, 6}, "4"}}, {},
         false, false, false, false, false},
        {"CameraLink card with connected idle camera", DeviceLogic::FOCUS_CARD, "card",
         {{{"k", 4}, "1"}, {{"k", 10}, "0"}}, {{{"card", 1}, "4"}, {{"card", 3}, "1"}, {{"card", 19}, "k"}}, true,
         true, false, false, false},
        // A grabber's attributes are its camera's: none until it is connected.
        {"CameraLink card whose camera is not connected", DeviceLogic::FOCUS_CARD, "card",
         {{{"k", 4}, "0"}, {{"k", 10}, "0"}}, {{{"card", 1}, "4"}, {{"card", 3}, "1"}, {{"card", 19}, "k"}}, false,
         false, false, false, false},
        {"CameraLink card whose camera lost its connection", DeviceLogic::FOCUS_CARD, "card",
         {{{"k", 4}, "1"}, {{"k", 3}, "0"}, {{"k", 10}, "0"}},
         {{{"card", 1}, "4"}, {{"card", 3}, "1"}, {{"card", 19}, "k"}}, true, false, false, false, false},
        {"CameraLink card whose camera grabs", DeviceLogic::FOCUS_CARD, "card", {{{"k", 4}, "1"}, {{"k", 10}, "1"}},
         {{{"card", 1}, "4"}, {{"card", 3}, "1"}, {{"card", 19}, "k"}}, true, false, false, false, false},
        {"CameraLink card without a camera", DeviceLogic::FOCUS_CARD, "card", {{{"", 4}, "1"}, {{"", 10}, "0"}},
         {{{"card", 1}, "4"}, {{"card", 3}, "1"}}, true, false, false, false, false},
        {"closed CameraLink card", DeviceLogic::FOCUS_CARD, "card", {{{"k", 10}, "0"}},
         {{{"card", 1}, "4"}, {{"card", 3}, "0"}, {{"card", 19}, "k"}}, false, false, false, false, false},
        {"CoaXPress card", DeviceLogic::FOCUS_CARD, "card", {{{"k", 10}, "0"}},
         {{{"card", 1}, "3"}, {{"card", 3}, "1"}, {{"card", 19}, "k"}}, false, false, false, false, false},
        {"nothing", DeviceLogic::FOCUS_NONE, "", {}, {}, false, false, false, false, false},
    };
    CommandTool& t = tools();
    for (const Row& r : rows) {
        // The IP action keeps its state for cards: start it known. The
        // firmware action follows the focused device alone: start it in the
        // state it must leave.
        t.m_firmwareUpgradeAction->setEnabled(!r.firmware);
        t.m_ipConfigAction->setEnabled(false);
        fake.cameraInfo = r.cam;
        fake.cardInfo = r.card;
        fake.deviceMaps = r.map ? std::vector<std::string>{r.id} : std::vector<std::string>{};
        window->focusUpdate()->OnFocusUpdate(r.type, r.id);
        EXPECT_EQ(t.m_exportAttributeTool->isEnabled(), r.attributes) << r.name;
        EXPECT_EQ(t.m_exportAttributeAction->isEnabled(), r.attributes) << r.name;
        EXPECT_EQ(t.m_exportXmlTool->isEnabled(), r.attributes) << r.name;
        EXPECT_EQ(t.m_importAttributeTool->isEnabled(), r.attributes) << r.name;
        EXPECT_EQ(t.m_importAttributeAction->isEnabled(), r.attributes) << r.name;
        EXPECT_EQ(t.m_exportGenICamXmlAction->isEnabled(), r.genicam) << r.name;
        EXPECT_EQ(t.m_ipConfigAction->isEnabled(), r.ip) << r.name;
        EXPECT_EQ(t.m_firmwareUpgradeAction->isEnabled(), r.firmware) << r.name;
        EXPECT_EQ(window->focusId(), QString::fromStdString(r.id)) << r.name;
        EXPECT_EQ(window->focusType(), static_cast<int>(r.type)) << r.name;
    }
}

TEST_F(MainWindow, FocusReportFromAnotherThreadReachesTheToolBar)
{
    open();
    fake.cameraInfo = {{{"cam", 4}, "1"}, {{"cam", 10}, "0"}, {{"cam", 6}, "2"}};
    fake.deviceMaps = {"cam"};
    std::thread reporter([&] { window->focusUpdate()->OnFocusUpdate(DeviceLogic::FOCUS_CAMERA, "cam"); });
    reporter.join();
    QApplication::processEvents();
    EXPECT_EQ(window->focusId(), "cam");
    EXPECT_TRUE(tools().m_exportAttributeTool->isEnabled());
}

TEST_F(MainWindow, DeviceListReportsWarnOncePerLostCameraAndAcknowledge)
{
    MorvaneMain& w = open();
    fake.cameraInfo = {{{"lost", 4}, "1"}, {{"lost", 3}, "0"}, {{"fine", 4}, "1"}, {{"fine", 3}, "1"}};
    const auto openBoxes = [&] {
        QList<CNoticePopup*> open;
        for (CNoticePopup* b : w.findChildren<CNoticePopup*>())
            if (b->isVisible())
                open << b;
        return open;
    };
    // Source 0: acknowledged at once, nothing else.
    ListAck ack(new std::atomic_bool(false));
    emit w.deviceListUpdate()->valueUpdate(0, {}, {"lost"}, ack);
    EXPECT_TRUE(ack->load());
    EXPECT_TRUE(openBoxes().isEmpty());

    // The reporting thread is released before any device query is made.
    ListAck first(new std::atomic_bool(false));
    bool queriedBeforeAck = false;
    fake.onInfoQuery = [&] { queriedBeforeAck = queriedBeforeAck || !first->load(); };
    emit w.deviceListUpdate()->valueUpdate(1, {}, {"lost", "fine"}, first);
    fake.onInfoQuery = nullptr;
    EXPECT_TRUE(first->load());
    EXPECT_FALSE(queriedBeforeAck);
    QList<CNoticePopup*> shown = openBoxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->title(), "Error");
    EXPECT_EQ(shown[0]->text(), "lost\nThe camera is disconnected!");
    EXPECT_EQ(shown[0]->level(), 3);
    EXPECT_TRUE(shown[0]->isButtonHidden(1));
    EXPECT_EQ(shown[0]->buttonText(0), "Confirm");

    // While that box is open another report adds none; once it is closed
    // (and deleted) the next report warns again.
    emit w.deviceListUpdate()->valueUpdate(1, {}, {"lost"}, ListAck(new std::atomic_bool(false)));
    EXPECT_EQ(openBoxes().size(), 1);
    shown[0]->pressButton(0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.findChildren<CNoticePopup*>().isEmpty());
    emit w.deviceListUpdate()->valueUpdate(1, {}, {"lost"}, ListAck(new std::atomic_bool(false)));
    EXPECT_EQ(openBoxes().size(), 1);

    // With nothing focused the refresh keeps the focus type at nothing.
    EXPECT_EQ(w.focusType(), 0);

    // A device's id is shown as it is, never as markup.
    const QString marked = "<b>cam</b>";
    fake.cameraInfo[{marked.toStdString(), 4}] = "1";
    fake.cameraInfo[{marked.toStdString(), 3}] = "0";
    emit w.deviceListUpdate()->valueUpdate(1, {}, {marked}, ListAck(new std::atomic_bool(false)));
    bool plain = false;
    for (CNoticePopup* b : openBoxes())
        for (QLabel* label : b->findChildren<QLabel*>())
            if (label->text().startsWith(marked))
                plain = label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(plain);
}

TEST_F(MainWindow, RunnerHoldsTheHintAndReportsFailures)
{
    MorvaneMain& w = open();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(w.runBlocking("Working...", [] { return 0; }), 0);
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_EQ(hints, QStringList{"Working..."});
    EXPECT_TRUE(boxes.empty());

    EXPECT_EQ(w.runBlocking("Failing...", [] { return 7; }), 7);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text, "Operator failed!");
    EXPECT_EQ(boxes[0].level, 3);
    EXPECT_EQ(boxes[0].button0, "Confirm");
    EXPECT_TRUE(boxes[0].button1Hidden);
    // A call that throws on the worker is a failure, not the end of the program.
    EXPECT_EQ(w.runBlocking("Throwing...", []() -> int { throw std::runtime_error("device gone"); }), -1);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Operator failed!");
    // Hints and boxes do not pile up under the window.
    EXPECT_TRUE(w.findChildren<CHintToast*>().isEmpty());
}

TEST_F(MainWindow, DeviceCommandsAndTheFocusTheySet)
{
    MorvaneMain& w = open();
    fake.clearCalls();
    w.connectCamera("cam");
    w.disconnectCamera("cam");
    w.connectCard("card");
    w.disconnectCard("card");
    w.connectCLCamera(QString::fromUtf8("cl-\xc3\xa9"), "proto", "115200");
    w.disconnectCLCamera("cl");
    w.startGrab("cam");
    w.stopGrab("cam");
    const std::vector<std::string> expected = {
        "OpenCamera(cam)", "SetFocus(3,cam)", "CloseCamera(cam)", "SetFocus(3,cam)", "OpenCard(card)",
        "SetFocus(2,card)", "CloseCard(card)", "SetFocus(2,card)", "OpenCLCamera(cl-\xc3\xa9,proto,115200)",
        "SetFocus(3,cl-\xc3\xa9)", "CloseCLCamera(cl)", "SetFocus(3,cl)", "StartGrab(cam)", "StopGrab(cam)"};
    EXPECT_EQ(commands(fake), expected);
    EXPECT_EQ(hints, (QStringList{"Connecting Camera...", "Disconnecting Camera...", "Connecting Card...",
                                  "Disconnecting Card...", "Connecting Camera...", "Disconnecting Camera...",
                                  "Start Grabbing...", "Stop Grabbing..."}));

    // Failed connects leave the focus alone; failed disconnects still set it.
    fake.clearCalls();
    fake.results = {{"OpenCamera", 5}, {"CloseCamera", 5}, {"StartGrab", 5}};
    w.connectCamera("cam");
    w.disconnectCamera("cam");
    w.startGrab("cam");
    EXPECT_EQ(commands(fake), (std::vector<std::string>{"OpenCamera(cam)", "CloseCamera(cam)", "SetFocus(3,cam)",
                                                       "StartGrab(cam)"}));
    EXPECT_EQ(boxes.size(), 3u);
}

// A camera that is closed or lost its connection cannot grab or move its
// attributes: the command fails with a box that says why, the log says it
// too, nothing is asked of the camera and its view cell is left alone.
TEST_F(MainWindow, ACommandOnACameraThatCannotRunItSaysWhy)
{
    MorvaneMain& w = open();
    QStringList chosen;
    w.setFileChooser([&chosen](bool, const QString& caption, const QString&, const QString&) {
        chosen << caption;
        return QString();
    });
    using Info = std::map<std::pair<std::string, int>, std::string>;
    const Info closed = {{{"cam", 0}, "M"}, {{"cam", 4}, "0"}, {{"cam", 3}, "1"}};
    const Info lost = {{{"cam", 0}, "M"}, {{"cam", 4}, "1"}, {{"cam", 3}, "0"}, {{"cam", 10}, "0"}};
    const QString notConnected = QStringLiteral("cam is not connected: connect it first.");
    const QString lostIt = QStringLiteral("cam lost its connection: disconnect it and connect it again.");
    struct Row {
        const char* name;
        Info info;
        std::function<void()> command;
        QString failure;
        QString reason;
    };
    const Row rows[] = {
        {"start grab, closed", closed, [&] { w.startGrab("cam"); }, "Operator failed!", notConnected},
        {"start grab, connection lost", lost, [&] { w.startGrab("cam"); }, "Operator failed!", lostIt},
        {"cell start button, connection lost", lost,
         [&] { emit w.cameraWnd()->imageWnd()->wndButtonclick(0, "cam", KIVNS::KivViewerImageWnd::StartButton); },
         "Operator failed!", lostIt},
        {"export, closed", closed, [&] { emit w.deviceFinder()->Cam_ExportAttribute("cam"); },
         "Attribute export failed!", notConnected},
        {"export, connection lost", lost, [&] { emit w.deviceFinder()->Cam_ExportAttribute("cam"); },
         "Attribute export failed!", lostIt},
        {"import, connection lost", lost, [&] { emit w.deviceFinder()->Cam_ImportAttribute("cam"); },
         "Attribute import failed!", lostIt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fake.cameraInfo = r.info;
        fake.deviceMaps = r.info.at({"cam", 4}) == "1" ? std::vector<std::string>{"cam"} : std::vector<std::string>{};
        fake.clearCalls();
        boxes.clear();
        hints.clear();
        chosen.clear();
        r.command();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Error");
        EXPECT_EQ(boxes[0].text, r.failure + QLatin1Char('\n') + r.reason);
        QApplication::processEvents();
        EXPECT_EQ(w.journal()->lines().filter(r.reason).size(), 1) << w.journal()->lines().join('|').toStdString();
        w.journal()->clear();
        EXPECT_TRUE(hints.isEmpty()) << hints.join(',').toStdString();
        EXPECT_TRUE(chosen.isEmpty()) << chosen.join(',').toStdString();
        EXPECT_FALSE(fake.called("StartGrab(cam)"));
        EXPECT_FALSE(fake.called("SetCameraNodeValue(cam,OffsetX,0)"));
        EXPECT_EQ(w.cameraWnd()->imageWnd()->cellOf("cam"), -1);
    }
}

TEST_F(MainWindow, FilterDriverCheckAfterAConnect)
{
    MorvaneMain& w = open();
    struct Row {
        const char* name;
        const char* cardType;
        bool map;
        bool node;
        bool value;
        bool warned;
    };
    const Row rows[] = {
        {"GigE card, driver off", "1", true, true, false, true},
        {"GigE card, driver on", "1", true, true, true, false},
        {"USB3 card, driver off", "2", true, true, false, false},
        {"no transport map", "1", false, false, false, false},
        {"no such node", "1", true, false, false, false},
        {"type not a number", "x", true, true, false, false},
    };
    for (const Row& r : rows) {
        boxes.clear();
        fake.cameraInfo = {{{"cam", 1}, "nic"}};
        fake.cardInfo = {{{"nic", 1}, r.cardType}};
        FakeNodeMap map(r.node ? std::make_unique<FakeBooleanNode>("EnableFilterDriver", r.value) : nullptr);
        fake.transportMap = r.map ? &map : nullptr;
        w.connectCamera("cam");
        ASSERT_EQ(boxes.size(), r.warned ? 1u : 0u) << r.name;
        if (r.warned) {
            EXPECT_EQ(boxes[0].title, "Info");
            EXPECT_EQ(boxes[0].text, "Diver not install");
            EXPECT_EQ(boxes[0].level, 3);
            EXPECT_EQ(boxes[0].button0, "Confirm");
            EXPECT_TRUE(boxes[0].button1Hidden);
        }
        fake.transportMap = nullptr;
    }
}

// The parameter panel shows what the camera reports once the upgrade has
// ended, while the dialog is still up.
TEST_F(MainWindow, TheParameterPanelReadsTheCameraAgainWhenAnUpgradeEnds)
{
    MorvaneMain& w = open();
    auto* version = new FakeBooleanNode("FirmwareIsNew", false);
    FakeNodeMap map{std::unique_ptr<FakeBooleanNode>(version)};
    KIVNS::PropertyGridPane& pane = *w.propertyGrid();
    pane.setNodeMap(&map, "cam");
    ASSERT_EQ(pane.valueText("FirmwareIsNew"), "false");
    QString shownWhileUp;
    CSkinnedWindow::setTestHook([&](CSkinnedWindow& dialog) {
        auto* upgrade = qobject_cast<FirmwareUpgradeDialog*>(&dialog);
        if (!upgrade)
            return 0;
        version->SetValue(true, true);
        // The upgrade's worker reports its end from its own thread.
        std::thread([upgrade] { emit upgrade->widget()->updateFinish(0); }).join();
        QElapsedTimer clock;
        clock.start();
        while (pane.valueText("FirmwareIsNew") != "true" && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        shownWhileUp = pane.valueText("FirmwareIsNew");
        return 0;
    });
    QMetaObject::invokeMethod(&w, "onFirmwareUpgradeActionClicked");
    EXPECT_EQ(shownWhileUp, "true");
    pane.setNodeMap(nullptr);
}

TEST_F(MainWindow, ClosingDisconnectsCardsThenCameras)
{
    open();
    fake.openedCards = {"c1", "c2"};
    fake.openedCameras = {"k1"};
    fake.results = {{"CloseCard", 1}};
    fake.clearCalls();
    window->close();
    // One hint for the whole sequence, in the order grabbers then cameras;
    // the failures are told once. The hint may already show the cameras' text
    // when an observer first sees it.
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints[0] == "Disconnecting Card..." || hints[0] == "Disconnecting Camera...") << hints[0].toStdString();
    EXPECT_EQ(commands(fake), (std::vector<std::string>{"GetOpenedCardIds", "CloseCard(c1)", "CloseCard(c2)",
                                                       "GetOpenedCameraIds", "CloseCamera(k1)"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Operator failed!");
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, MenusOfTheThreeButtons)
{
    MorvaneMain& w = open();
    CommandTool& t = tools();
    struct Seen {
        QString name;
        QList<QAction*> actions;
        QAction* active = nullptr;
        QMap<QString, QList<QAction*>> subs;
    };
    const auto capture = [&](CToolWidget* button, int kind) {
        Seen seen;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            seen.name = menu->objectName();
            seen.actions = menu->actions();
            seen.active = menu->activeAction();
            for (QAction* a : menu->actions())
                if (a->menu())
                    seen.subs[a->menu()->objectName()] = a->menu()->actions();
            if (QAction* about = t.m_helpDocumentAction; about->menu())
                seen.subs[about->menu()->objectName()] = about->menu()->actions();
            menu->close();
        });
        w.popupToolMenu(button, kind);
        return seen;
    };

    const Seen main = capture(t.m_menuTool, 0);
    EXPECT_EQ(main.name, "menu");
    EXPECT_EQ(main.actions,
              (QList<QAction*>{t.m_fileAction, t.m_viewAction, t.m_settingAction, t.m_toolsAction, t.m_helpAction}));
    EXPECT_EQ(main.subs.value("file"),
              (QList<QAction*>{t.m_importAttributeAction, t.m_exportAttributeAction, t.m_exportGenICamXmlAction}));
    EXPECT_EQ(main.subs.value("view"), (QList<QAction*>{t.m_deviceListAction, t.m_deviceDetailAction,
                                                        t.m_paramSettingAction, t.m_allAttributeAction}));
    EXPECT_EQ(main.subs.value("setting"), (QList<QAction*>{t.m_nicPropertySettingsAction, t.m_saveSettingAction}));
    EXPECT_EQ(main.subs.value("tool"), (QList<QAction*>{t.m_ipConfigAction, t.m_logAction, t.m_statisticsAction,
                                                        t.m_firmwareUpgradeAction}));
    EXPECT_EQ(main.subs.value("about"), (QList<QAction*>{t.m_aboutAction, t.m_helpDocumentAction}));
    EXPECT_TRUE(main.subs.contains("document"));
    EXPECT_TRUE(t.m_deviceListAction->isCheckable());

    fake.layout = DeviceLogic::LAYOUT_2;
    const Seen layout = capture(t.m_layoutTool, 1);
    EXPECT_EQ(layout.name, "layout");
    EXPECT_EQ(layout.actions, (QList<QAction*>{t.m_singleLayoutAction, t.m_twoLayoutAction, t.m_fourLayoutAction}));
    EXPECT_EQ(layout.active, t.m_twoLayoutAction);
    fake.layout = DeviceLogic::LAYOUT_9;
    EXPECT_EQ(capture(t.m_layoutTool, 1).actions.size(), 3);

    // Under an application style sheet the menus' style is wrapped; it must
    // outlive every menu that used it.
    qApp->setStyleSheet("QMenu::item { padding: 4px 20px; }");
    capture(t.m_menuTool, 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    capture(t.m_layoutTool, 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qApp->setStyleSheet(QString());

    const Seen help = capture(t.m_helpTool, 2);
    EXPECT_EQ(help.name, "about");
    EXPECT_EQ(help.actions, (QList<QAction*>{t.m_aboutAction, t.m_helpDocumentAction}));

    // The menus of a pop-up are gone after it; every menu got the frameless look.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList ours{"menu", "layout", "about", "file", "view", "setting", "tool", "document"};
    for (QMenu* left : w.findChildren<QMenu*>())
        EXPECT_FALSE(ours.contains(left->objectName())) << left->objectName().toStdString();
    w.popupToolMenu(nullptr, 0);
}

// Every "Menu > Entry" that the user guide names is an entry of that menu,
// and the guide tells how grabbing starts.
TEST_F(MainWindow, TheUserGuideNamesOnlyMenuEntriesThatExist)
{
    MorvaneMain& w = open();
    CommandTool& t = tools();
    QMap<QString, QStringList> menus;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* top : menu->actions())
            if (top->menu())
                for (QAction* entry : top->menu()->actions())
                    menus[top->text()] << entry->text();
        menu->close();
    });
    w.popupToolMenu(t.m_menuTool, 0);
    ASSERT_TRUE(menus.contains("Tools"));

    QFile file(QStringLiteral(KIV_USER_GUIDE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(file.readAll());
    const QRegularExpression path(QStringLiteral("(File|View|Setting|Tools|Help) > ([A-Z][A-Za-z ]*[a-zA-Z])"));
    int paths = 0;
    for (auto it = path.globalMatch(guide); it.hasNext(); ++paths) {
        const QRegularExpressionMatch m = it.next();
        // The entry's name ends where the sentence goes on.
        const QString named = m.captured(2);
        bool found = false;
        for (const QString& entry : menus.value(m.captured(1)))
            found |= named == entry || named.startsWith(entry + QLatin1Char(' '));
        EXPECT_TRUE(found) << m.captured(0).toStdString();
    }
    EXPECT_GE(paths, 4);
    EXPECT_TRUE(guide.contains(QStringLiteral("**Start Grab**")));
    EXPECT_FALSE(guide.contains(QStringLiteral("sets a GigE camera's IP address")));

    // Invalid samples are drawn grey, not black.
    EXPECT_TRUE(guide.contains(QStringLiteral("invalid samples, drawn grey")));
    EXPECT_FALSE(guide.contains(QStringLiteral("black occlusion")));
    const QColor invalid(KIVNS::KivViewerImageWnd::invalidColor());
    EXPECT_TRUE(invalid.red() == invalid.green() && invalid.green() == invalid.blue());
    EXPECT_GE(invalid.lightness(), 64);
    // The log's file is where the guide says.
    EXPECT_TRUE(guide.contains(QStringLiteral("\"~/.cache/kiv/kiv.log\"")));
    EXPECT_TRUE(QString::fromStdString(KIVNS::KivFastLoggerPrivate::LogFilePath())
                    .endsWith(QStringLiteral("/kiv/kiv.log")));
    // No command saves an image, and the guide says so.
    EXPECT_TRUE(guide.contains(QStringLiteral("Morvane itself has no command that saves an image")));
    EXPECT_FALSE(guide.contains(QStringLiteral("formats for saved images are chosen")));
    QStringList commands;
    for (const QStringList& entries : menus)
        commands << entries;
    for (CToolWidget* tool : w.toolBar()->findChildren<CToolWidget*>())
        commands << tool->text();
    for (const QString& command : commands)
        EXPECT_FALSE(command.contains(QStringLiteral("Save")) && command.contains(QStringLiteral("Image")))
            << command.toStdString();
    // Refused features are counted and reported; Help says where the guide is.
    EXPECT_TRUE(guide.contains(QStringLiteral("how many of the file's settings were applied")));
    EXPECT_TRUE(guide.contains(QStringLiteral("when none is installed, a message says where the file is")));
}

// Under the program's skin, at the size the window opens with and at a wide
// one, the language box shows whole, its arrow included, inside the window's
// rounded background.
TEST_F(MainWindow, TheLanguageBoxShowsWholeInsideTheWindow)
{
    SkinStyleSheet::apply();
    ASSERT_FALSE(qApp->styleSheet().isEmpty());
    MorvaneMain& w = open();
    QComboBox* box = tools().m_languageTool->languageBox();
    for (const int width : {0, 1600}) {
        SCOPED_TRACE(width);
        if (width > 0)
            w.resize(width, w.height());
        QApplication::processEvents();
        const QRect inWindow(box->mapTo(&w, QPoint(0, 0)), box->size());
        const QRect background(w.form()->wdgBackground->mapTo(&w, QPoint(0, 0)), w.form()->wdgBackground->size());
        const QRect inToolBar(box->mapTo(w.toolBar(), QPoint(0, 0)), box->size());
        EXPECT_TRUE(box->isVisible());
        // Clear of the background's rounded corner.
        EXPECT_TRUE(background.adjusted(0, 0, -5, 0).contains(inWindow))
            << inWindow.right() << " " << background.right();
        EXPECT_TRUE(w.toolBar()->rect().contains(inToolBar)) << inToolBar.right() << " " << w.toolBar()->width();
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
        EXPECT_GT(arrow.width(), 0);
        EXPECT_TRUE(box->rect().contains(arrow));
        // The text and the arrow do not overlap.
        const QRect text = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        EXPECT_LE(text.left() + box->fontMetrics().horizontalAdvance(box->currentText()), arrow.left());
    }
    w.close();
    qApp->setStyleSheet(QString());
}

// The language list, open, draws its current entry legibly under the skin.
TEST_F(MainWindow, TheLanguageListDrawsItsCurrentEntryLegibly)
{
    SkinStyleSheet::apply();
    MorvaneMain& w = open();
    QComboBox* box = tools().m_languageTool->languageBox();
    for (const int current : {0, 1}) {
        SCOPED_TRACE(current);
        box->setCurrentIndex(current);
        box->showPopup();
        QApplication::processEvents();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(list->isVisible());
        const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect entry = list->visualRect(list->currentIndex()) & shot.rect();
        ASSERT_FALSE(entry.isEmpty());
        EXPECT_GE(kivtest::textContrast(shot, entry), 4.5);
        box->hidePopup();
    }
    w.close();
}

// Every picture that a style sheet of the program names is there to draw:
// the application's skin, the window's widgets in both states of its
// maximise button, and the tools' dialogs.
TEST_F(MainWindow, EveryPictureAStyleSheetNamesExists)
{
    SkinStyleSheet::apply();
    MorvaneMain& w = open();
    new FirmwareUpgradeDialog(&w);
    new CameraResetDialog(&w);
    new AboutWidget(&w);
    new DriverInstallDialog(&w);
    for (const bool on : {false, true}) {
        auto* button = new SwitchButton(&w);
        button->setSwitchOn(on);
    }
    QStringList sheets{qApp->styleSheet()};
    const auto collect = [&] {
        for (const QWidget* widget : w.findChildren<QWidget*>())
            sheets << widget->styleSheet();
    };
    collect();
    w.form()->btnMax->click();
    collect();
    w.form()->btnMax->click();
    const QRegularExpression url(QStringLiteral("url\\(\\s*[\"']?([^\"')]*)"));
    QSet<QString> named;
    for (const QString& sheet : sheets)
        for (auto it = url.globalMatch(sheet); it.hasNext();)
            named << it.next().captured(1).trimmed();
    // The dialogs' combo box arrow is among them: the dialogs were seen.
    EXPECT_TRUE(named.contains(QStringLiteral(":/Resources/icon/combobox/downAndLine.png")));
    for (const QString& picture : named) {
        SCOPED_TRACE(picture.toStdString());
        EXPECT_TRUE(picture.startsWith(QStringLiteral(":/")));
        EXPECT_FALSE(QImage(picture).isNull());
    }
    w.close();
}

// The log window opens at the start of its lines, however long they are,
// from the tool button and from the menu alike, and stays there as lines
// come in.
TEST_F(MainWindow, TheLogWindowOpensAtTheStartOfItsLines)
{
    MorvaneMain& w = open();
    KIVNS::JournalPanel& journal = *w.journal();
    auto* text = journal.findChild<QPlainTextEdit*>(QStringLiteral("txtJournal"));
    ASSERT_NE(text, nullptr);
    const QString longLine = QStringLiteral("Sim3D-0003: ") + QString(400, QLatin1Char('x'));
    for (const bool fromMenu : {false, true}) {
        SCOPED_TRACE(fromMenu);
        for (int i = 0; i < 3; ++i)
            journal.appendLog(KIVNS::JournalPanel::Info, longLine);
        QApplication::processEvents();
        if (fromMenu)
            tools().m_logAction->trigger();
        else
            emit tools().m_logTool->clicked();
        QApplication::processEvents();
        ASSERT_TRUE(journal.isVisible());
        QScrollBar* sideways = text->horizontalScrollBar();
        EXPECT_GT(sideways->maximum(), 0);
        EXPECT_EQ(sideways->value(), sideways->minimum());
        journal.appendLog(KIVNS::JournalPanel::Info, longLine);
        QApplication::processEvents();
        EXPECT_EQ(sideways->value(), sideways->minimum());
        // Older lines being read stay in view as new ones come.
        for (int i = 0; i < 40; ++i)
            journal.appendLog(KIVNS::JournalPanel::Info, longLine);
        QApplication::processEvents();
        text->verticalScrollBar()->setValue(0);
        journal.appendLog(KIVNS::JournalPanel::Info, longLine);
        QApplication::processEvents();
        EXPECT_EQ(text->verticalScrollBar()->value(), 0);
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        journal.hide();
    }
    w.close();
}

// The log window's own lines are kept in the library log, at their level.
TEST_F(MainWindow, TheLogWindowsLinesAreKeptInTheLibraryLog)
{
    MorvaneMain& w = open();
    std::vector<KIVNS::KivLogRecord> kept;
    KIVNS::KivFastLoggerPrivate::SetCaptureHook([&](const KIVNS::KivLogRecord& record) {
        if (record.module == "Morvane")
            kept.push_back(record);
    });
    emit w.propertyGrid()->nodeWritten(QStringLiteral("Width"), QStringLiteral("99999"),
                                       QStringLiteral("Width was not set to \"99999\""));
    emit w.propertyGrid()->nodeWritten(QStringLiteral("DeviceReset"), QString(), QString());
    KIVNS::KivFastLoggerPrivate::SetCaptureHook({});
    QApplication::processEvents();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].tag, "WARN");
    EXPECT_NE(kept[0].function.find("Width was not set to \"99999\""), std::string::npos) << kept[0].function;
    EXPECT_EQ(kept[1].tag, "INFO");
    EXPECT_NE(kept[1].function.find("DeviceReset executed"), std::string::npos) << kept[1].function;
    const QStringList shown = w.journal()->lines();
    ASSERT_GE(shown.size(), 2);
    EXPECT_TRUE(shown[shown.size() - 1].endsWith(QString::fromStdString(kept[1].function)));
}

TEST_F(MainWindow, ViewEntriesTogglePanelsAndTheirPictures)
{
    MorvaneMain& w = open();
    CommandTool& t = tools();
    for (QAction* a : {t.m_deviceListAction, t.m_deviceDetailAction, t.m_paramSettingAction, t.m_allAttributeAction}) {
        a->trigger();
        EXPECT_FALSE(a->property("Status").toBool());
        EXPECT_EQ(iconImage(a), fileImage(":/Resources/icons/tools/checkBox/normal.png"));
        a->trigger();
        EXPECT_TRUE(a->property("Status").toBool());
        EXPECT_EQ(iconImage(a), fileImage(":/Resources/icons/tools/checkBox/select.png"));
    }
    (void)w;
}

TEST_F(MainWindow, ConnectionTable)
{
    MorvaneMain& w = open();
    CommandTool& t = tools();
    KIVNS::DeviceFinderPanel* panel = w.deviceFinder();

    // Windows, dialogs and panels.
    emit t.m_logTool->clicked();
    EXPECT_TRUE(w.journal()->isVisible());
    emit w.journal()->onCloseButtonClicked();
    EXPECT_FALSE(w.journal()->isVisible());
    t.m_logAction->trigger();
    EXPECT_TRUE(w.journal()->isVisible());
    emit t.m_statisticsTool->clicked();
    EXPECT_TRUE(w.statistics()->isVisible());
    emit w.statistics()->onCloseButtonClicked();
    EXPECT_FALSE(w.statistics()->isVisible());
    t.m_statisticsAction->trigger();
    EXPECT_TRUE(w.statistics()->isVisible());

    emit t.m_saveSettingTool->clicked();
    t.m_saveSettingAction->trigger();
    t.m_videoAction->trigger();
    t.m_cacheOptionAction->trigger();
    emit t.m_monitorTool->clicked();
    EXPECT_EQ(dialogs, (QStringList{"KIVNS::GeneralSetupPanel", "KIVNS::GeneralSetupPanel", "KIVNS::GeneralSetupPanel",
                                    "KIVNS::GeneralSetupPanel", "KIVNS::HostWatch"}));

    // Device panel commands.
    fake.clearCalls();
    emit panel->Card_Connect("g");
    emit panel->Card_Disconnect("g");
    emit panel->CLCam_Connect("l", "p", "9600");
    emit panel->CLCam_Disconnect("l");
    emit panel->Cam_Connect("c");
    emit panel->Cam_Disconnect("c");
    emit panel->Cam_StartGrab("c");
    emit panel->Cam_StopGrab("c");
    emit w.cameraWnd()->imageWnd()->wndButtonclick(0, "v", KIVNS::KivViewerImageWnd::StartButton);
    emit w.cameraWnd()->imageWnd()->wndButtonclick(0, "v", KIVNS::KivViewerImageWnd::StopButton);
    emit w.cameraWnd()->imageWnd()->wndButtonclick(0, "v", KIVNS::KivViewerImageWnd::NoButton);
    EXPECT_EQ(commands(fake),
              (std::vector<std::string>{"OpenCard(g)", "SetFocus(2,g)", "CloseCard(g)", "SetFocus(2,g)",
                                        "OpenCLCamera(l,p,9600)", "SetFocus(3,l)", "CloseCLCamera(l)", "SetFocus(3,l)",
                                        "OpenCamera(c)", "SetFocus(3,c)", "CloseCamera(c)", "SetFocus(3,c)",
                                        "StartGrab(c)", "StopGrab(c)", "StartGrab(v)", "StopGrab(v)"}));

    // Full screen from the view background.
    emit w.cameraWnd()->backgroundWidget()->fullScreenChanged(true);
    EXPECT_FALSE(w.isVisible());
    emit w.cameraWnd()->backgroundWidget()->fullScreenChanged(false);
    EXPECT_TRUE(w.isVisible());

    // Commands of the file and maintenance tools are wired to the window
    // (checked by taking the connections away, the last step of this test).
    const auto wired = [&w](QObject* sender, const char* signal) {
        return QObject::disconnect(sender, signal, &w, nullptr);
    };
    for (const char* signal : {SIGNAL(Card_ExportConfigFile(QString)), SIGNAL(Card_ImportConfigFile(QString)),
                               SIGNAL(Cam_SaveGenICamXML(QString)), SIGNAL(Cam_ImportAttribute(QString)),
                               SIGNAL(Cam_ExportAttribute(QString)), SIGNAL(Card_NetworkCardPropertySetting(QString))})
        EXPECT_TRUE(wired(panel, signal)) << signal;
    for (QAction* a : {t.m_exportGenICamXmlAction, t.m_nicPropertySettingsAction, t.m_firmwareUpgradeAction,
                       t.m_exportAttributeAction, t.m_importAttributeAction, t.m_ipConfigAction, t.m_aboutAction,
                       t.m_driverManagerAction})
        EXPECT_TRUE(wired(a, SIGNAL(triggered(bool)))) << a->text().toStdString();
    for (QAction* a : {t.m_importImageAction, t.m_projectSettingAction, t.m_bandwidthManagerAction,
                       t.m_helpDocumentAction, t.m_cameraResetAction, t.m_fileAction})
        EXPECT_FALSE(wired(a, SIGNAL(triggered(bool)))) << a->text().toStdString();
    for (CToolWidget* tool : {t.m_exportAttributeTool, t.m_importAttributeTool})
        EXPECT_TRUE(wired(tool, SIGNAL(clicked())));
    for (CToolWidget* tool : {t.m_exportXmlTool, t.m_importImageTool})
        EXPECT_FALSE(wired(tool, SIGNAL(clicked())));
}
