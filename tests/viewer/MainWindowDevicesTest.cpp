/*
 * Drives the main window on top of a fake device layer and checks what the operator would see and
 * which device calls are made. Each test starts with open(), fills fake with answers, and then
 * triggers a report, a signal or a command. The answers sit in maps keyed by device id and info
 * number, and the window reads them while it handles the trigger, so they have to be set first.
 * Calls recorded in fake and the texts in boxes and hints add up until cleared, so tests with
 * several steps either clear them or count on the sum.
 */
#include "CameraWnd.h"
#include "CToolWidget.h"
#include "DeviceFinderPanel.h"
#include "FakeNodeMap.h"
#include "FirmwareUpgradeDialog.h"
#include "FirmwareUpgradeWidget.h"
#include "JournalPanel.h"
#include "MainWindowFixture.h"
#include "PropertyGridPane.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace mainwindow;

// Reports one focused device after another to the same window and compares the tool states with a
// table. Since the window is reused, a state left by one row could hide a missing update in the
// next, which is why some actions are preset in the loop.
TEST_F(MainWindow, FocusEnablesToolsTable)
{
    open();
    struct Row {
        const char* name;
        FOCUS_TYPE type;
        std::string id;
        // Answers for camera queries. As the rows show, entry 4 is "1" for an open camera, entry
        // 10 is "1" while it grabs, and entry 3 is "0" once the connection is lost.
        std::map<std::pair<std::string, int>, std::string> cam;
        // Answers for card queries. Entry 1 is the card's type, entry 3 is "1" for an open card,
        // and entry 19 holds the id of its camera, whose own entries are then looked up in cam.
        std::map<std::pair<std::string, int>, std::string> card;
        // Whether the fake lists a node map under the focused id; for a card row that is the
        // card's id, not the camera's.
        bool map;
        // The expected states. attributes stands for five controls at once: the tool and the
        // action for export, the same two for import, and the XML export tool.
        bool attributes, genicam, ip, firmware;
    };
    const std::string c = "cam";
    // Neighbouring rows differ in little, so a failure points at one condition. From the idle to
    // the grabbing camera only entry 10 goes from "0" to "1": attributes and firmware turn off
    // while genicam stays on. Of the two closed cameras, only the one with entry 6 at "1" gets the
    // IP action.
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
        // Called on the test's own thread, so the tools are already updated when the call returns
        // and no events need to run before the checks.
        window->focusUpdate()->OnFocusUpdate(r.type, r.id);
        EXPECT_EQ(t.m_exportAttributeTool->isEnabled(), r.attributes) << r.name;
        EXPECT_EQ(t.m_exportAttributeAction->isEnabled(), r.attributes) << r.name;
        EXPECT_EQ(t.m_exportXmlTool->isEnabled(), r.attributes) << r.name;
        EXPECT_EQ(t.m_importAttributeTool->isEnabled(), r.attributes) << r.name;
        EXPECT_EQ(t.m_importAttributeAction->isEnabled(), r.attributes) << r.name;
        EXPECT_EQ(t.m_exportGenICamXmlAction->isEnabled(), r.genicam) << r.name;
        EXPECT_EQ(t.m_ipConfigAction->isEnabled(), r.ip) << r.name;
        EXPECT_EQ(t.m_firmwareUpgradeAction->isEnabled(), r.firmware) << r.name;
        // The focus is taken over in every row, even where all tools end up disabled.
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
    // The reporter can be joined before its report is handled; the tool bar changes only in the
    // processEvents that follows.
    reporter.join();
    QApplication::processEvents();
    EXPECT_EQ(window->focusId(), "cam");
    EXPECT_TRUE(tools().m_exportAttributeTool->isEnabled());
}

// Emits the list signal directly instead of going through a reporting thread, so the window's
// handler has finished when emit returns and its effects can be checked on the next line.
TEST_F(MainWindow, DeviceListReportsWarnOncePerLostCameraAndAcknowledge)
{
    MorvaneMain& w = open();
    fake.cameraInfo = {{{"lost", 4}, "1"}, {{"lost", 3}, "0"}, {{"fine", 4}, "1"}, {{"fine", 3}, "1"}};
    // Counts visible boxes only, because a closed box remains a child of the window until its
    // deferred deletion is carried out.
    const auto openBoxes = [&] {
        QList<CNoticePopup*> open;
        for (CNoticePopup* b : w.findChildren<CNoticePopup*>())
            if (b->isVisible())
                open << b;
        return open;
    };
    // Source 0: acknowledged at once, nothing else.
    ListAck ack(new std::atomic_bool(false));
    // The camera is open and disconnected, which is enough for a warning from source 1, so the
    // empty box list shows that it is the source that matters.
    emit w.deviceListUpdate()->valueUpdate(0, {}, {"lost"}, ack);
    EXPECT_TRUE(ack->load());
    EXPECT_TRUE(openBoxes().isEmpty());

    // The reporting thread is released before any device query is made.
    ListAck first(new std::atomic_bool(false));
    bool queriedBeforeAck = false;
    // Runs at each info query. The || keeps the result true once a single query came before the
    // acknowledgement, however many later ones are in order.
    fake.onInfoQuery = [&] { queriedBeforeAck = queriedBeforeAck || !first->load(); };
    emit w.deviceListUpdate()->valueUpdate(1, {}, {"lost", "fine"}, first);
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope.
    fake.onInfoQuery = nullptr;
    EXPECT_TRUE(first->load());
    EXPECT_FALSE(queriedBeforeAck);
    QList<CNoticePopup*> shown = openBoxes();
    // Two cameras were reported but only "lost" has entry 3 at "0", so "fine" must not add a box.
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
    // The closed box is deleted through a posted DeferredDelete event, which is sent explicitly
    // here so that the box is gone before the children are searched.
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
    // Stays false if no label starts with the id, so a box that fails to appear fails the test as
    // well. The box for "lost" is still open, which is why all open boxes are searched.
    bool plain = false;
    for (CNoticePopup* b : openBoxes())
        for (QLabel* label : b->findChildren<QLabel*>())
            if (label->text().startsWith(marked))
                plain = label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(plain);
}

// The runner passes on the result of the call: 0 brings no box, 7 comes back as 7 with an error
// box, and an exception becomes -1 with the same box.
TEST_F(MainWindow, RunnerHoldsTheHintAndReportsFailures)
{
    MorvaneMain& w = open();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(w.runBlocking("Working...", [] { return 0; }), 0);
    // The call returns at once, so these 200 ms come from the runner, which keeps the hint up long
    // enough to be read.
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
    // The box of the failed call before is still counted, so this one is the second.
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
    // The id contains é, which has to reach both the device call and the focus call as the UTF-8
    // bytes c3 a9.
    w.connectCLCamera(QString::fromUtf8("cl-\xc3\xa9"), "proto", "115200");
    w.disconnectCLCamera("cl");
    w.startGrab("cam");
    w.stopGrab("cam");
    // Each connect and disconnect is followed by its SetFocus, with 3 for cameras and 2 for cards,
    // while starting and stopping a grab leaves the focus alone: six commands with two calls and
    // two with one make 14.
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
    // Maps a device call to the result it returns; the calls not listed here succeed.
    fake.results = {{"OpenCamera", 5}, {"CloseCamera", 5}, {"StartGrab", 5}};
    w.connectCamera("cam");
    w.disconnectCamera("cam");
    w.startGrab("cam");
    EXPECT_EQ(commands(fake), (std::vector<std::string>{"OpenCamera(cam)", "CloseCamera(cam)", "SetFocus(3,cam)",
                                                       "StartGrab(cam)"}));
    // One box for each of the three failures, as the successful commands above brought none.
    EXPECT_EQ(boxes.size(), 3u);
}

// A camera that is closed or lost its connection cannot grab or move its
// attributes: the command fails with a box that says why, the log says it
// too, nothing is asked of the camera and its view cell is left alone.
TEST_F(MainWindow, ACommandOnACameraThatCannotRunItSaysWhy)
{
    MorvaneMain& w = open();
    QStringList chosen;
    // Records each request for a file and answers with an empty name. A command that is refused
    // must stop before it asks, so chosen has to remain empty.
    w.setFileChooser([&chosen](bool, const QString& caption, const QString&, const QString&) {
        chosen << caption;
        return QString();
    });
    using Info = std::map<std::pair<std::string, int>, std::string>;
    // Entry 3 is "1" here although the camera is closed, so the reason has to come from entry 4.
    // In lost it is the other way round: open, but with entry 3 at "0".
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
    // The same refusal is reached by different routes: a direct call, the start button of a view
    // cell and the signals of the device panel. Grab commands lead with the general failure text,
    // export and import with their own.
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
        // An open camera keeps its node map even after the connection is lost, so a missing map
        // cannot be what stops the command in those rows.
        fake.deviceMaps = r.info.at({"cam", 4}) == "1" ? std::vector<std::string>{"cam"} : std::vector<std::string>{};
        fake.clearCalls();
        boxes.clear();
        hints.clear();
        chosen.clear();
        r.command();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Error");
        // For "export, closed" the whole text is "Attribute export failed!", a line break and "cam
        // is not connected: connect it first."
        EXPECT_EQ(boxes[0].text, r.failure + QLatin1Char('\n') + r.reason);
        // Lets queued log lines arrive before the journal is read.
        QApplication::processEvents();
        EXPECT_EQ(w.journal()->lines().filter(r.reason).size(), 1) << w.journal()->lines().join('|').toStdString();
        // Several rows share a reason, so without this the count of exactly one would fail from
        // the second such row on.
        w.journal()->clear();
        // No hint means that the command was refused before any waiting work was started.
        EXPECT_TRUE(hints.isEmpty()) << hints.join(',').toStdString();
        EXPECT_TRUE(chosen.isEmpty()) << chosen.join(',').toStdString();
        EXPECT_FALSE(fake.called("StartGrab(cam)"));
        EXPECT_FALSE(fake.called("SetCameraNodeValue(cam,OffsetX,0)"));
        // -1 means that the camera has no cell in the view, so the refused grab did not claim one.
        EXPECT_EQ(w.cameraWnd()->imageWnd()->cellOf("cam"), -1);
    }
}

// After a connect the window goes from the camera to its card through entry 1, reads the card's
// type and looks for EnableFilterDriver in the transport map. It warns only if the type is "1" and
// the node exists and is false; a missing map, a missing node or a type that is no number passes
// silently.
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
        // With a null node the map exists but is empty, which is a different case from having no
        // map at all.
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
        // The map is local to this pass of the loop, so the fake must let go of its address before
        // the map is destroyed.
        fake.transportMap = nullptr;
    }
}

// The parameter panel shows what the camera reports once the upgrade has
// ended, while the dialog is still up.
TEST_F(MainWindow, TheParameterPanelReadsTheCameraAgainWhenAnUpgradeEnds)
{
    MorvaneMain& w = open();
    // The map below owns the node; this plain pointer is kept only to change the value later and
    // is valid as long as the map lives.
    auto* version = new FakeBooleanNode("FirmwareIsNew", false);
    FakeNodeMap map{std::unique_ptr<FakeBooleanNode>(version)};
    KIVNS::PropertyGridPane& pane = *w.propertyGrid();
    pane.setNodeMap(&map, "cam");
    ASSERT_EQ(pane.valueText("FirmwareIsNew"), "false");
    QString shownWhileUp;
    // Runs while a dialog is up, in place of an operator. Dialogs other than the upgrade one are
    // left alone.
    CSkinnedWindow::setTestHook([&](CSkinnedWindow& dialog) {
        auto* upgrade = qobject_cast<FirmwareUpgradeDialog*>(&dialog);
        if (!upgrade)
            return 0;
        // The value changes before the end is reported, so a panel that reads the camera on that
        // report finds true.
        version->SetValue(true, true);
        // The upgrade's worker reports its end from its own thread.
        std::thread([upgrade] { emit upgrade->widget()->updateFinish(0); }).join();
        QElapsedTimer clock;
        clock.start();
        // The report comes from another thread and is handled only when events run, hence the
        // polling, with 5 seconds as the limit.
        while (pane.valueText("FirmwareIsNew") != "true" && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Taken before the hook returns, since a panel that refreshed only after the dialog had
        // closed would otherwise pass too.
        shownWhileUp = pane.valueText("FirmwareIsNew");
        return 0;
    });
    // Runs the slot by name on this thread, so the dialog and its hook are done when it returns.
    // If the slot were not found, shownWhileUp would stay empty and the check below would fail.
    QMetaObject::invokeMethod(&w, "onFirmwareUpgradeActionClicked");
    EXPECT_EQ(shownWhileUp, "true");
    // The window outlives the local map, so the panel has to drop it first.
    pane.setNodeMap(nullptr);
}

TEST_F(MainWindow, ClosingDisconnectsCardsThenCameras)
{
    open();
    fake.openedCards = {"c1", "c2"};
    fake.openedCameras = {"k1"};
    // Closing fails for both cards. The sequence must still go on to c2 and to the camera k1, and
    // the two failures together bring a single box.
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
    // The window closes even though devices could not be disconnected.
    EXPECT_FALSE(window->isVisible());
}
