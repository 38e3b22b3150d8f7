/*
 * Opens the main window on the fake device logic and checks its menus, language box, pictures, log
 * window and signal connections. A pop-up holds the calling code until it closes, so a test queues
 * a zero timer first, and the timer's handler reads the open menu, keeps what it needs and closes
 * it. Elsewhere signals are emitted or actions triggered directly, and the outcome is read from
 * the window, the fake's call list or the dialogs the fixture records. The actions and tool
 * buttons come from the single CommandTool instance. The application's style sheet is shared as
 * well, so it outlasts a single window.
 */
#include "AboutWidget.h"
#include "CameraResetDialog.h"
#include "CameraWnd.h"
#include "CLanguageToolWidget.h"
#include "CToolWidget.h"
#include "DeviceFinderPanel.h"
#include "DriverInstallDialog.h"
#include "FirmwareUpgradeDialog.h"
#include "JournalPanel.h"
#include "KivFastLoggerPrivate.h"
#include "MainWindowFixture.h"
#include "PropertyGridPane.h"
#include "SkinStyleSheet.h"
#include "Statistics.h"
#include "SwitchButton.h"
#include "Ui_MorvaneMain.h"
#include "WndBackgroundWidget.h"

#include "TextContrast.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace mainwindow;

// Pops up the menu of each button by its kind, 0, 1 or 2, and compares the actions by pointer and
// order. An entry that merely has the right text does not pass.
TEST_F(MainWindow, MenusOfTheThreeButtons)
{
    MorvaneMain& w = open();
    CommandTool& t = tools();
    // What is kept of a pop-up after it has closed. The submenus are keyed by object name, not by
    // the title the user reads, so the keys do not depend on the language.
    struct Seen {
        QString name;
        QList<QAction*> actions;
        QAction* active = nullptr;
        QMap<QString, QList<QAction*>> subs;
    };
    // The timer has to be queued before popupToolMenu, because that call returns when the menu has
    // closed. The handler runs inside the pop-up's own event loop, fills the local seen by
    // reference and then closes the menu. Without the close the call would not return.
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
            // The help document entry sits one level down, inside "about", so the loop over the
            // top entries does not reach its submenu. It is read from the action itself.
            if (QAction* about = t.m_helpDocumentAction; about->menu())
                seen.subs[about->menu()->objectName()] = about->menu()->actions();
            menu->close();
        });
        w.popupToolMenu(button, kind);
        return seen;
    };

    // Kind 0 is the full menu. Its five entries each open a submenu, and the submenus are compared
    // by name below.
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
    // For this submenu just its presence is checked, not its entries.
    EXPECT_TRUE(main.subs.contains("document"));
    EXPECT_TRUE(t.m_deviceListAction->isCheckable());

    // The layout is set on the fake before the pop-up, and the menu is expected to open with the
    // matching entry active: LAYOUT_2 gives the two-view action.
    fake.layout = DeviceLogic::LAYOUT_2;
    const Seen layout = capture(t.m_layoutTool, 1);
    EXPECT_EQ(layout.name, "layout");
    EXPECT_EQ(layout.actions, (QList<QAction*>{t.m_singleLayoutAction, t.m_twoLayoutAction, t.m_fourLayoutAction}));
    EXPECT_EQ(layout.active, t.m_twoLayoutAction);
    // LAYOUT_9 has no entry in this menu. The menu must still open, with its usual three entries
    // and none added for the stored layout.
    fake.layout = DeviceLogic::LAYOUT_9;
    EXPECT_EQ(capture(t.m_layoutTool, 1).actions.size(), 3);

    // Under an application style sheet the menus' style is wrapped; it must
    // outlive every menu that used it.
    qApp->setStyleSheet("QMenu::item { padding: 4px 20px; }");
    capture(t.m_menuTool, 0);
    // Objects given to deleteLater go when their DeferredDelete event is delivered. Sending it
    // here destroys the first menus before the next pop-up, so a style that died with them would
    // be missed by the second one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    capture(t.m_layoutTool, 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The style sheet belongs to the whole application, so it is cleared before the help menu and
    // later tests.
    qApp->setStyleSheet(QString());

    // Kind 2 shows directly the same two entries that the full menu has under "about".
    const Seen help = capture(t.m_helpTool, 2);
    EXPECT_EQ(help.name, "about");
    EXPECT_EQ(help.actions, (QList<QAction*>{t.m_aboutAction, t.m_helpDocumentAction}));

    // The menus of a pop-up are gone after it; every menu got the frameless look.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList ours{"menu", "layout", "about", "file", "view", "setting", "tool", "document"};
    // findChildren searches the whole tree below the window, so a submenu left under another
    // widget would be found too. Menus with other names are not the pop-ups' and may stay.
    for (QMenu* left : w.findChildren<QMenu*>())
        EXPECT_FALSE(ours.contains(left->objectName())) << left->objectName().toStdString();
    // A null button must make the call return without a menu. No timer is queued to close one, so
    // a menu that opened here would hold up the test.
    w.popupToolMenu(nullptr, 0);
}

// Every "Menu > Entry" that the user guide names is an entry of that menu,
// and the guide tells how grabbing starts.
TEST_F(MainWindow, TheUserGuideNamesOnlyMenuEntriesThatExist)
{
    MorvaneMain& w = open();
    CommandTool& t = tools();
    QMap<QString, QStringList> menus;
    // Gathers the entry texts under the title of their top menu, for example "Tools", because the
    // guide names entries by what the user reads. As above, the timer comes before the pop-up and
    // closes it.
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
    // Stops here if the pop-up gave nothing, since each path in the guide would then fail for the
    // wrong reason.
    ASSERT_TRUE(menus.contains("Tools"));

    QFile file(QStringLiteral(KIV_USER_GUIDE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(file.readAll());
    // Takes a menu title, " > " and a run of letters and spaces that starts with a capital and
    // ends with a letter. Punctuation, a digit or a line break ends the run, but plain words after
    // the entry's name are captured with it.
    const QRegularExpression path(QStringLiteral("(File|View|Setting|Tools|Help) > ([A-Z][A-Za-z ]*[a-zA-Z])"));
    int paths = 0;
    for (auto it = path.globalMatch(guide); it.hasNext(); ++paths) {
        const QRegularExpressionMatch m = it.next();
        // The entry's name ends where the sentence goes on.
        const QString named = m.captured(2);
        // An entry matches when it equals the captured words or is followed in them by a space.
        // With an entry "Log", the words "Log shows the lines" pass, while "Logs" does not.
        bool found = false;
        for (const QString& entry : menus.value(m.captured(1)))
            found |= named == entry || named.startsWith(entry + QLatin1Char(' '));
        EXPECT_TRUE(found) << m.captured(0).toStdString();
    }
    // Guards against an empty success: if the guide's notation changed and the expression matched
    // nothing, the loop above would check nothing.
    EXPECT_GE(paths, 4);
    EXPECT_TRUE(guide.contains(QStringLiteral("**Start Grab**")));
    EXPECT_FALSE(guide.contains(QStringLiteral("sets a GigE camera's IP address")));

    // Invalid samples are drawn grey, not black.
    EXPECT_TRUE(guide.contains(QStringLiteral("invalid samples, drawn grey")));
    EXPECT_FALSE(guide.contains(QStringLiteral("black occlusion")));
    // Grey means equal red, green and blue. The lower bound on lightness, 64 of 255, keeps the
    // colour apart from black, which has equal parts too.
    const QColor invalid(KIVNS::KivViewerImageWnd::invalidColor());
    EXPECT_TRUE(invalid.red() == invalid.green() && invalid.green() == invalid.blue());
    EXPECT_GE(invalid.lightness(), 64);
    // The log's file is where the guide says.
    EXPECT_TRUE(guide.contains(QStringLiteral("\"~/.cache/kiv/kiv.log\"")));
    // The end of the path is compared, because the guide writes the home folder as "~" and the
    // logger returns the real one.
    EXPECT_TRUE(QString::fromStdString(KIVNS::KivFastLoggerPrivate::LogFilePath())
                    .endsWith(QStringLiteral("/kiv/kiv.log")));
    // No command saves an image, and the guide says so.
    EXPECT_TRUE(guide.contains(QStringLiteral("Morvane itself has no command that saves an image")));
    EXPECT_FALSE(guide.contains(QStringLiteral("formats for saved images are chosen")));
    // Collects the menu entries and the tool bar's button texts, so that a command offered in just
    // one of the two places is seen as well.
    QStringList commands;
    for (const QStringList& entries : menus)
        commands << entries;
    for (CToolWidget* tool : w.toolBar()->findChildren<CToolWidget*>())
        commands << tool->text();
    // A text fails when it has both words, in any order. One with "Save" alone or "Image" alone
    // passes.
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
    // Without a loaded skin the rectangles below would be those of the plain style and would prove
    // nothing about the program's look.
    ASSERT_FALSE(qApp->styleSheet().isEmpty());
    MorvaneMain& w = open();
    QComboBox* box = tools().m_languageTool->languageBox();
    // Zero stands for the size the window opens with, which is left as it is; 1600 is set
    // explicitly.
    for (const int width : {0, 1600}) {
        SCOPED_TRACE(width);
        if (width > 0)
            w.resize(width, w.height());
        // Lets the layouts settle after showing or resizing, so that the rectangles read next are
        // current.
        QApplication::processEvents();
        // Both rectangles are brought into the window's coordinates, because the box and the
        // background have different parents and their own positions cannot be compared.
        const QRect inWindow(box->mapTo(&w, QPoint(0, 0)), box->size());
        const QRect background(w.form()->wdgBackground->mapTo(&w, QPoint(0, 0)), w.form()->wdgBackground->size());
        const QRect inToolBar(box->mapTo(w.toolBar(), QPoint(0, 0)), box->size());
        EXPECT_TRUE(box->isVisible());
        // Clear of the background's rounded corner.
        EXPECT_TRUE(background.adjusted(0, 0, -5, 0).contains(inWindow))
            << inWindow.right() << " " << background.right();
        EXPECT_TRUE(w.toolBar()->rect().contains(inToolBar)) << inToolBar.right() << " " << w.toolBar()->width();
        QStyleOptionComboBox option;
        // The style is asked for its sub-rectangles with an option filled from the box. The
        // answers are in the box's own coordinates and can be compared with its rect.
        option.initFrom(box);
        option.editable = false;
        const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
        EXPECT_GT(arrow.width(), 0);
        EXPECT_TRUE(box->rect().contains(arrow));
        // The text and the arrow do not overlap.
        const QRect text = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        // Measures the width of the current text from the left of the edit field, since a field
        // that ends before the arrow could still be too narrow for its text.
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
    // Each of the two languages is made current in turn, so both entries are drawn once as the
    // current one.
    for (const int current : {0, 1}) {
        SCOPED_TRACE(current);
        box->setCurrentIndex(current);
        box->showPopup();
        QApplication::processEvents();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(list->isVisible());
        const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // visualRect is in the viewport's coordinates, the same as the grabbed picture. Cutting it
        // to the picture keeps the contrast from being measured outside, and an entry scrolled out
        // of view shows up as an empty rectangle.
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
    // The dialogs are never shown. With the window as parent they are found by findChildren below
    // and are deleted together with it.
    new FirmwareUpgradeDialog(&w);
    new CameraResetDialog(&w);
    new AboutWidget(&w);
    new DriverInstallDialog(&w);
    // A switch button is made for each state, so a sheet that depends on the state is collected in
    // both forms.
    for (const bool on : {false, true}) {
        auto* button = new SwitchButton(&w);
        button->setSwitchOn(on);
    }
    QStringList sheets{qApp->styleSheet()};
    // Run before and after the click on the maximise button, because that button's sheet names
    // other pictures while the window is maximised. The second click brings the window back.
    const auto collect = [&] {
        for (const QWidget* widget : w.findChildren<QWidget*>())
            sheets << widget->styleSheet();
    };
    collect();
    w.form()->btnMax->click();
    collect();
    w.form()->btnMax->click();
    // Captures the path inside url(...), with or without quotes: url(":/a.png") gives :/a.png. The
    // trimming below removes blanks that an unquoted path may have before the bracket.
    const QRegularExpression url(QStringLiteral("url\\(\\s*[\"']?([^\"')]*)"));
    // A set, since the same sheets are collected twice and many widgets may share a picture.
    QSet<QString> named;
    for (const QString& sheet : sheets)
        for (auto it = url.globalMatch(sheet); it.hasNext();)
            named << it.next().captured(1).trimmed();
    // The dialogs' combo box arrow is among them: the dialogs were seen.
    EXPECT_TRUE(named.contains(QStringLiteral(":/Resources/icon/combobox/downAndLine.png")));
    for (const QString& picture : named) {
        SCOPED_TRACE(picture.toStdString());
        // The ":/" prefix means a picture built into the program. A path on disk would depend on
        // the folder the program runs in.
        EXPECT_TRUE(picture.startsWith(QStringLiteral(":/")));
        // QImage is null when the file is absent and also when it cannot be decoded, so a damaged
        // picture fails as well.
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
    // 412 characters, meant to be wider than the window. The check on the bar's maximum below
    // confirms that there is something to scroll sideways.
    const QString longLine = QStringLiteral("Sim3D-0003: ") + QString(400, QLatin1Char('x'));
    // Both passes use the same panel. The second one opens it again with the lines of the first
    // still in it.
    for (const bool fromMenu : {false, true}) {
        SCOPED_TRACE(fromMenu);
        // These lines arrive while the panel is hidden, so opening it has to show the start of
        // lines that are already there.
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
        // A line that comes in while the panel is open must not move the view sideways either.
        journal.appendLog(KIVNS::JournalPanel::Info, longLine);
        QApplication::processEvents();
        EXPECT_EQ(sideways->value(), sideways->minimum());
        // Older lines being read stay in view as new ones come.
        for (int i = 0; i < 40; ++i)
            journal.appendLog(KIVNS::JournalPanel::Info, longLine);
        QApplication::processEvents();
        // The forty lines above give the vertical bar a range. At 0 the reader is at the oldest
        // line, and the next append must not pull the view down.
        text->verticalScrollBar()->setValue(0);
        journal.appendLog(KIVNS::JournalPanel::Info, longLine);
        QApplication::processEvents();
        EXPECT_EQ(text->verticalScrollBar()->value(), 0);
        // Puts the view back at the newest line, so the second pass does not start from the
        // scrolled position.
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
    // Records of other modules are left out, so that the count of two below covers just the
    // window's own lines.
    KIVNS::KivFastLoggerPrivate::SetCaptureHook([&](const KIVNS::KivLogRecord& record) {
        if (record.module == "Morvane")
            kept.push_back(record);
    });
    // The third argument is the error text. With one the line is a warning that repeats it; empty,
    // as in the next call, the line is an information that the command was executed.
    emit w.propertyGrid()->nodeWritten(QStringLiteral("Width"), QStringLiteral("99999"),
                                       QStringLiteral("Width was not set to \"99999\""));
    emit w.propertyGrid()->nodeWritten(QStringLiteral("DeviceReset"), QString(), QString());
    // The hook holds a reference to the local list. It is removed before the first ASSERT, which
    // can leave the test early and would let later records write to a list that is gone.
    KIVNS::KivFastLoggerPrivate::SetCaptureHook({});
    QApplication::processEvents();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].tag, "WARN");
    // The message text is found in the record's function field.
    EXPECT_NE(kept[0].function.find("Width was not set to \"99999\""), std::string::npos) << kept[0].function;
    EXPECT_EQ(kept[1].tag, "INFO");
    EXPECT_NE(kept[1].function.find("DeviceReset executed"), std::string::npos) << kept[1].function;
    const QStringList shown = w.journal()->lines();
    ASSERT_GE(shown.size(), 2);
    // The panel may put something before the message, so just the end of its last line is compared
    // with the kept record.
    EXPECT_TRUE(shown[shown.size() - 1].endsWith(QString::fromStdString(kept[1].function)));
}

// The four entries start switched on: the first trigger turns each off and the second turns it on
// again. The "Status" property and the icon must change together, since the icon is what the user
// sees.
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

// Emits the signals themselves instead of clicking, so what is tested is the connection and what
// it leads to. The results are read from the panels' visibility, the recorded dialogs and the
// fake's calls.
TEST_F(MainWindow, ConnectionTable)
{
    MorvaneMain& w = open();
    CommandTool& t = tools();
    KIVNS::DeviceFinderPanel* panel = w.deviceFinder();

    // Windows, dialogs and panels.
    emit t.m_logTool->clicked();
    EXPECT_TRUE(w.journal()->isVisible());
    // The panel's close signal must hide it through the window, so that the menu action can show
    // the same panel again.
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

    // Four different commands lead to the same setup dialog and the monitor tool to another one.
    // The fixture's hook answers for each dialog, and the list keeps the order of the commands.
    emit t.m_saveSettingTool->clicked();
    t.m_saveSettingAction->trigger();
    t.m_videoAction->trigger();
    t.m_cacheOptionAction->trigger();
    emit t.m_monitorTool->clicked();
    EXPECT_EQ(dialogs, (QStringList{"KIVNS::GeneralSetupPanel", "KIVNS::GeneralSetupPanel", "KIVNS::GeneralSetupPanel",
                                    "KIVNS::GeneralSetupPanel", "KIVNS::HostWatch"}));

    // Device panel commands.
    fake.clearCalls();
    // The list was cleared just before, so the calls from building the window do not count. The
    // short strings are markers that show which argument reaches which call.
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
    // Connecting and disconnecting give the command followed by SetFocus, with 2 for a card and 3
    // for a camera; grabbing gives the command alone. NoButton adds nothing. commands() drops the
    // refresh, whose timer may fire in between.
    EXPECT_EQ(commands(fake),
              (std::vector<std::string>{"OpenCard(g)", "SetFocus(2,g)", "CloseCard(g)", "SetFocus(2,g)",
                                        "OpenCLCamera(l,p,9600)", "SetFocus(3,l)", "CloseCLCamera(l)", "SetFocus(3,l)",
                                        "OpenCamera(c)", "SetFocus(3,c)", "CloseCamera(c)", "SetFocus(3,c)",
                                        "StartGrab(c)", "StopGrab(c)", "StartGrab(v)", "StopGrab(v)"}));

    // Full screen from the view background.
    emit w.cameraWnd()->backgroundWidget()->fullScreenChanged(true);
    // The main window hides while the view is full screen and returns afterwards.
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
    // For these actions no connection to the window is expected. A connection to some other
    // receiver would not be noticed, as the window alone is asked about.
    for (QAction* a : {t.m_importImageAction, t.m_projectSettingAction, t.m_bandwidthManagerAction,
                       t.m_helpDocumentAction, t.m_cameraResetAction, t.m_fileAction})
        EXPECT_FALSE(wired(a, SIGNAL(triggered(bool)))) << a->text().toStdString();
    for (CToolWidget* tool : {t.m_exportAttributeTool, t.m_importAttributeTool})
        EXPECT_TRUE(wired(tool, SIGNAL(clicked())));
    for (CToolWidget* tool : {t.m_exportXmlTool, t.m_importImageTool})
        EXPECT_FALSE(wired(tool, SIGNAL(clicked())));
}
