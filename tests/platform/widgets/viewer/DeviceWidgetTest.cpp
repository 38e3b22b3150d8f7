// Aravis (through GLib) names members "signals", a Qt macro: it comes first.
#include <arv.h>

#include "ArvNodeMap.h"
#include "CSkinnedWindow.h"
#include "DeviceLists.h"
#include "DeviceFinderPanel.h"
#include "PropertyGridPane.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTranslator>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace KIVNS;

namespace {

using Info = DeviceFinderPanel::DeviceInfo;

// Builds a grabber or network card entry. In the sample data type 4 lands under CameraLink and
// type 1 under GigE Vision; the camera id is given for CameraLink cards.
Info card(const QString& id, int type, bool open, const QString& camera = {})
{
    Info d;
    d.id = id;
    d.card = true;
    d.type = type;
    d.open = open;
    d.cameraId = camera;
    d.model = QStringLiteral("Grabber");
    return d;
}

Info camera(const QString& id, int type, const QString& cardId, bool open, bool grabbing, bool online = true)
{
    Info d;
    d.id = id;
    d.type = type;
    d.cardId = cardId;
    d.open = open;
    d.grabbing = grabbing;
    d.online = online;
    d.model = QStringLiteral("Sim3D");
    d.ip = QStringLiteral("192.168.1.%1").arg(id.size());
    d.mac = QStringLiteral("00:11:22:33:44:55");
    return d;
}

// One device for each state the menus and the tree must tell apart: cards open and closed, cameras
// closed, open, grabbing, offline, and open but offline. DetailFollowsSelectionAndSurvivesARebuild
// finds SIM1 by its position, index 5, so an entry added before it moves that index.
QVector<Info> sampleDevices()
{
    return {card(QStringLiteral("CL0"), 4, false, QStringLiteral("CLCAM0")),
            card(QStringLiteral("CL1"), 4, true, QStringLiteral("CLCAM1")),
            card(QStringLiteral("NIC0"), 1, false),
            camera(QStringLiteral("CLCAM0"), 4, QStringLiteral("CL0"), false, false),
            camera(QStringLiteral("CLCAM1"), 4, QStringLiteral("CL1"), false, false),
            camera(QStringLiteral("SIM1"), 2, QStringLiteral("NIC0"), true, true),
            camera(QStringLiteral("SIM2"), 2, QStringLiteral("NIC0"), false, false),
            camera(QStringLiteral("SIM3"), 2, QStringLiteral("NIC0"), true, false),
            camera(QStringLiteral("USB1"), 3, QString(), false, false, false),
            camera(QStringLiteral("LOST1"), 2, QStringLiteral("NIC0"), true, false, false)};
}

// Records every command signal of the panel as "Name(args)".
// The record lives as long as the connections that write to it.
std::shared_ptr<QStringList> recordSignals(DeviceFinderPanel& p, QObject* context)
{
    auto log = std::make_shared<QStringList>();
    // Makes a slot for signals that carry just a device id. The slot holds its own share of the
    // log, so it can still write if the caller drops the returned pointer.
    auto one = [log](const char* name) {
        return [log, name](const QString& id) { *log << QStringLiteral("%1(%2)").arg(QLatin1String(name), id); };
    };
    QObject::connect(&p, &DeviceFinderPanel::Card_Connect, context, one("Card_Connect"));
    QObject::connect(&p, &DeviceFinderPanel::Card_Disconnect, context, one("Card_Disconnect"));
    QObject::connect(&p, &DeviceFinderPanel::Card_ExportConfigFile, context, one("Card_ExportConfigFile"));
    QObject::connect(&p, &DeviceFinderPanel::Card_ImportConfigFile, context, one("Card_ImportConfigFile"));
    QObject::connect(&p, &DeviceFinderPanel::Card_NetworkCardPropertySetting, context, one("Card_NetworkCardPropertySetting"));
    QObject::connect(&p, &DeviceFinderPanel::CLCam_Disconnect, context, one("CLCam_Disconnect"));
    QObject::connect(&p, &DeviceFinderPanel::Cam_Connect, context, one("Cam_Connect"));
    QObject::connect(&p, &DeviceFinderPanel::Cam_Disconnect, context, one("Cam_Disconnect"));
    QObject::connect(&p, &DeviceFinderPanel::Cam_StartGrab, context, one("Cam_StartGrab"));
    QObject::connect(&p, &DeviceFinderPanel::Cam_StopGrab, context, one("Cam_StopGrab"));
    QObject::connect(&p, &DeviceFinderPanel::Cam_SaveGenICamXML, context, one("Cam_SaveGenICamXML"));
    QObject::connect(&p, &DeviceFinderPanel::Cam_ImportAttribute, context, one("Cam_ImportAttribute"));
    QObject::connect(&p, &DeviceFinderPanel::Cam_ExportAttribute, context, one("Cam_ExportAttribute"));
    // This signal has three arguments and needs its own slot. An empty protocol shows up as two
    // commas in a row, as in "CLCam_Connect(CLCAM1,,115200)".
    QObject::connect(&p, &DeviceFinderPanel::CLCam_Connect, context, [log](const QString& id, const QString& protocol, const QString& baud) {
        *log << QStringLiteral("CLCam_Connect(%1,%2,%3)").arg(id, protocol, baud);
    });
    return log;
}

// On screen, so that its items can be clicked.
void showSampleDevices(DeviceFinderPanel& panel)
{
    // The rows must lie inside the viewport, since the tests aim the mouse at the centre of an
    // item's rectangle.
    panel.resize(300, 400);
    panel.setDevices(sampleDevices());
    panel.show();
}

// Stands in for the user's choice in a popup menu for as long as it lives: the hook gets the menu
// and returns the action to take. The hook is static and so shared by all panels, and clearing it
// at the end of the scope keeps it out of later tests. Guards must not overlap, because the one
// that ends first clears the hook of the other.
struct MenuHookGuard {
    explicit MenuHookGuard(DeviceFinderPanel::MenuHook hook) { DeviceFinderPanel::setMenuTestHook(std::move(hook)); }
    ~MenuHookGuard() { DeviceFinderPanel::setMenuTestHook({}); }
};

// Looks for the exact text and returns null when the menu has no such action. A disabled action is
// returned like an enabled one, so the tests also cover the choice of a command that must not run.
QAction* actionByText(QMenu& menu, const QString& text)
{
    for (QAction* a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Points the device settings at a file in a directory that belongs to this test, so tests share no
// saved settings. A derived fixture must call this SetUp before it starts DeviceLogic.
class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override { qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(m_dir.file("dl.ini"))); }
    kivtest::TempDir m_dir;
};

} // namespace

// ---- DeviceFinderPanel ---------------------------------------------------

using DeviceFinderPanelTest = PanelFixture;

// Checks how the flat list becomes a tree: interface groups at the top in a fixed order, cards
// below them, and each camera below the card it names. The state texts show which flag wins: SIM1
// is open and grabbing and reads "Grabbing", while USB1 is closed and offline and reads "Offline".
TEST_F(DeviceFinderPanelTest, TreeOfInterfacesGrabbersAndCameras)
{
    DeviceFinderPanel panel;
    panel.setDevices(sampleDevices());
    QTreeWidget* tree = panel.deviceTree();
    QStringList groups;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        groups << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(groups, (QStringList{QStringLiteral("CameraLink"), QStringLiteral("GigE Vision"), QStringLiteral("USB3 Vision")}));
    ASSERT_NE(panel.itemOf(QStringLiteral("CLCAM0")), nullptr);
    EXPECT_EQ(panel.itemOf(QStringLiteral("CLCAM0"))->parent(), panel.itemOf(QStringLiteral("CL0")));
    EXPECT_EQ(panel.itemOf(QStringLiteral("SIM1"))->parent(), panel.itemOf(QStringLiteral("NIC0")));
    EXPECT_EQ(panel.itemOf(QStringLiteral("USB1"))->parent()->text(0), QStringLiteral("USB3 Vision"));
    EXPECT_EQ(panel.itemOf(QStringLiteral("SIM1"))->text(1), QStringLiteral("Grabbing"));
    EXPECT_EQ(panel.itemOf(QStringLiteral("SIM2"))->text(1), QStringLiteral("Closed"));
    EXPECT_EQ(panel.itemOf(QStringLiteral("SIM3"))->text(1), QStringLiteral("Open"));
    EXPECT_EQ(panel.itemOf(QStringLiteral("USB1"))->text(1), QStringLiteral("Offline"));
    EXPECT_EQ(panel.itemOf(QStringLiteral("CL1"))->text(1), QStringLiteral("Open"));
}

TEST_F(DeviceFinderPanelTest, ContextMenuCommands)
{
    struct Case {
        const char* device;
        const char* action;
        const char* expected; // empty: the action is disabled or absent
    };
    // The rows pair a command that must be sent with the states in which it must not be. SIM1 is
    // grabbing, so its attributes cannot be exported, while SIM3 is open but idle and allows it.
    // CLCAM0 cannot connect because its card CL0 is closed; CLCAM1 can, because CL1 is open.
    const Case cases[] = {
        {"SIM2", "Connect", "Cam_Connect(SIM2)"},
        {"SIM1", "Connect", ""},
        {"SIM1", "Disconnect", "Cam_Disconnect(SIM1)"},
        {"SIM1", "Start Grab", ""},
        {"SIM1", "Stop Grab", "Cam_StopGrab(SIM1)"},
        {"SIM1", "Save GenICam XML", "Cam_SaveGenICamXML(SIM1)"},
        {"SIM1", "Export Attribute", ""},
        {"SIM3", "Start Grab", "Cam_StartGrab(SIM3)"},
        {"SIM3", "Import Attribute", "Cam_ImportAttribute(SIM3)"},
        {"SIM3", "Export Attribute", "Cam_ExportAttribute(SIM3)"},
        {"SIM2", "Save GenICam XML", ""},
        {"USB1", "Connect", ""},
        // Open, but its connection is lost.
        {"LOST1", "Disconnect", "Cam_Disconnect(LOST1)"},
        {"LOST1", "Start Grab", ""},
        {"LOST1", "Import Attribute", ""},
        {"LOST1", "Export Attribute", ""},
        {"CL0", "Connect", "Card_Connect(CL0)"},
        {"CL0", "Export Config File", ""},
        {"CL1", "Disconnect", "Card_Disconnect(CL1)"},
        {"CL1", "Export Config File", "Card_ExportConfigFile(CL1)"},
        {"CL1", "Import Config File", "Card_ImportConfigFile(CL1)"},
        {"NIC0", "Network Card Property Setting", "Card_NetworkCardPropertySetting(NIC0)"},
        {"NIC0", "Connect", ""},
        {"CLCAM0", "Connect", ""},
        {"CLCAM0", "Disconnect", ""},
        {"CLCAM1", "Connect", "CLCam_Connect(CLCAM1,,115200)"},
    };
    // One panel serves all rows: the signals are just recorded, so no command changes the device
    // list.
    DeviceFinderPanel panel;
    panel.setDevices(sampleDevices());
    QObject context;
    auto log = recordSignals(panel, &context);
    for (const Case& c : cases) {
        log->clear();
        // The guard lives for one row, so the hook never outlives the row it refers to.
        MenuHookGuard guard([&c](QMenu& menu) { return actionByText(menu, QString::fromLatin1(c.action)); });
        panel.popupMenu(QString::fromLatin1(c.device), QPoint());
        // An empty expected text stands for an empty log, not for a log with one empty entry.
        const QStringList expected = *c.expected ? QStringList{QString::fromLatin1(c.expected)} : QStringList{};
        EXPECT_EQ(*log, expected) << c.device << " / " << c.action;
    }
    // A CameraLink camera connects at the chosen baud rate.
    panel.setCLBaudRate(QStringLiteral("9600"));
    // This rate is not accepted, and the panel keeps the 9600 set just before.
    panel.setCLBaudRate(QStringLiteral("12345"));
    EXPECT_EQ(panel.clBaudRate(), QStringLiteral("9600"));
    log->clear();
    MenuHookGuard guard([](QMenu& menu) { return actionByText(menu, QStringLiteral("Connect")); });
    panel.popupMenu(QStringLiteral("CLCAM1"), QPoint());
    EXPECT_EQ(*log, QStringList{QStringLiteral("CLCam_Connect(CLCAM1,,9600)")});
}

// ContextMenuCommands calls popupMenu directly; here a real context menu event has to find the
// device by position first.
TEST_F(DeviceFinderPanelTest, RightClickOpensTheMenuOfTheDeviceUnderThePointer)
{
    DeviceFinderPanel panel;
    showSampleDevices(panel);
    QObject context;
    auto log = recordSignals(panel, &context);
    QStringList seen;
    // Notes the menu's entries before it picks one, so a single event checks both what the menu
    // offers and what the choice sends.
    MenuHookGuard guard([&seen](QMenu& menu) {
        for (QAction* a : menu.actions())
            if (!a->isSeparator())
                seen << a->text();
        return actionByText(menu, QStringLiteral("Disconnect"));
    });
    QTreeWidget* tree = panel.deviceTree();
    const QPoint pos = tree->visualItemRect(panel.itemOf(QStringLiteral("SIM1"))).center();
    // visualItemRect gives viewport coordinates, so the event is built with them and sent to the
    // viewport, not to the tree around it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(tree->viewport(), &event);
    EXPECT_EQ(*log, QStringList{QStringLiteral("Cam_Disconnect(SIM1)")});
    EXPECT_TRUE(seen.contains(QStringLiteral("IP Config")));
}

// A double click sends connect or disconnect according to the device's state. It sends nothing
// where neither applies: a network card, an offline camera, or a camera whose grabber is closed.
TEST_F(DeviceFinderPanelTest, DoubleClickConnectsOrDisconnects)
{
    DeviceFinderPanel panel;
    showSampleDevices(panel);
    QObject context;
    auto log = recordSignals(panel, &context);
    QTreeWidget* tree = panel.deviceTree();
    const std::pair<const char*, const char*> cases[] = {
        {"SIM2", "Cam_Connect(SIM2)"},   {"SIM1", "Cam_Disconnect(SIM1)"},        {"CL0", "Card_Connect(CL0)"},
        {"CL1", "Card_Disconnect(CL1)"}, {"CLCAM0", ""}, {"CLCAM1", "CLCam_Connect(CLCAM1,,115200)"}, {"NIC0", ""},
        {"USB1", ""}};
    for (const auto& c : cases) {
        log->clear();
        QTreeWidgetItem* item = panel.itemOf(QString::fromLatin1(c.first));
        ASSERT_NE(item, nullptr);
        const QPoint at = tree->visualItemRect(item).center();
        // An item view accepts a double click on an item only if the press before it hit the same
        // item, so a plain click goes first.
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        const QStringList expected = *c.second ? QStringList{QString::fromLatin1(c.second)} : QStringList{};
        EXPECT_EQ(*log, expected) << c.first;
    }
}

TEST_F(DeviceFinderPanelTest, DetailFollowsSelectionAndSurvivesARebuild)
{
    DeviceFinderPanel panel;
    panel.setDevices(sampleDevices());
    panel.deviceTree()->setCurrentItem(panel.itemOf(QStringLiteral("SIM1")));
    // Gives an empty string when the detail has no row of that name, so a missing row fails the
    // comparisons below.
    auto rowValue = [&panel](const QString& name) {
        for (const QStringList& row : panel.detailRows())
            if (row[0] == name)
                return row[1];
        return QString();
    };
    EXPECT_EQ(rowValue(QStringLiteral("Id")), QStringLiteral("SIM1"));
    EXPECT_EQ(rowValue(QStringLiteral("IP address")), QStringLiteral("192.168.1.4"));
    EXPECT_EQ(rowValue(QStringLiteral("Card")), QStringLiteral("NIC0"));
    // Folded by hand so that the rebuild below has something to preserve; NIC0 is left unfolded as
    // the counterpart.
    panel.itemOf(QStringLiteral("CL0"))->setExpanded(false);

    QVector<Info> next = sampleDevices();
    const int sim1 = 5;
    // Guards the fixed index: if the sample list is reordered, the test stops here and does not
    // change another device.
    ASSERT_EQ(next[sim1].id, QStringLiteral("SIM1"));
    next[sim1].grabbing = false;
    panel.setDevices(next);
    // The item is looked up again, because a rebuild may replace the tree items and an older
    // pointer must not be used.
    EXPECT_EQ(panel.deviceTree()->currentItem(), panel.itemOf(QStringLiteral("SIM1")));
    EXPECT_EQ(rowValue(QStringLiteral("State")), QStringLiteral("Open"));
    EXPECT_FALSE(panel.itemOf(QStringLiteral("CL0"))->isExpanded());
    EXPECT_TRUE(panel.itemOf(QStringLiteral("NIC0"))->isExpanded());

    // The device goes away: no selection, no detail.
    next.remove(sim1);
    // Without SIM1 there is nothing to select again, and the detail must not go on showing a
    // device that has left the list.
    panel.setDevices(next);
    EXPECT_EQ(panel.itemOf(QStringLiteral("SIM1")), nullptr);
    EXPECT_TRUE(panel.detailRows().isEmpty());
}

TEST_F(DeviceFinderPanelTest, WidgetVisibilityAndIpConfig)
{
    DeviceFinderPanel panel;
    panel.setDevices(sampleDevices());
    // The panel is never shown here, so these getters must report the setting itself and not
    // whether the widget is on screen.
    EXPECT_TRUE(panel.isCamWigVisible());
    EXPECT_TRUE(panel.isDetilWigVisible());
    panel.setCamWigVisiable(false);
    panel.setDetilWigVisiable(false);
    EXPECT_FALSE(panel.isCamWigVisible());
    EXPECT_FALSE(panel.isDetilWigVisible());
    panel.setCamWigVisiable(true);
    EXPECT_TRUE(panel.isCamWigVisible());

    QString shownIp;
    QString shownTitle;
    // The hook reads the dialog's title and its address label, found by object name, and returns a
    // result in place of the user.
    CSkinnedWindow::setTestHook([&](CSkinnedWindow& dialog) {
        shownTitle = dialog.text();
        if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("lbIpAddress")))
            shownIp = label->text();
        return 1;
    });
    panel.showCameraIpConfigDlg(QStringLiteral("SIM2"));
    // An unknown id comes second on purpose: a dialog opened for it would overwrite the strings
    // taken from SIM2's dialog.
    panel.showCameraIpConfigDlg(QStringLiteral("nothing"));
    // The hook is static and refers to local strings, so it has to be cleared before they go out
    // of scope.
    CSkinnedWindow::setTestHook({});
    EXPECT_EQ(shownTitle, QStringLiteral("IP Config"));
    EXPECT_EQ(shownIp, QStringLiteral("192.168.1.4"));
}

// ---- PropertyGridPane ----------------------------------------------------

namespace {

// A node map over Aravis's own simulated device.
class FakeNodeMap {
public:
    // When the device cannot be created, the error is freed and the map stays null. A constructor
    // cannot report this to the test, so the tests that need the map assert that map() is not
    // null.
    FakeNodeMap()
    {
        GError* error = nullptr;
        m_device = arv_fake_device_new("PGP", &error);
        if (error)
            g_error_free(error);
        if (m_device)
            m_map = std::make_unique<ArvNodeMap>(arv_device_get_genicam(m_device), "PGP");
    }
    ~FakeNodeMap()
    {
        // The map works on the device's GenICam data, so it goes first and the reference to the
        // device is given up after it.
        m_map.reset();
        if (m_device)
            g_object_unref(m_device);
    }
    GenApi::INodeMap* map() const { return m_map.get(); }
    // Asks the simulated camera itself, not the node map, so a test can tell whether a start
    // command really reached the device. It needs a device that was created.
    bool acquiring() const
    {
        return arv_fake_camera_get_acquisition_status(arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(m_device))) != 0;
    }

private:
    // An owned reference, released in the destructor.
    ArvDevice* m_device = nullptr;
    std::unique_ptr<ArvNodeMap> m_map;
};

} // namespace

using PropertyGridPaneTest = PanelFixture;

// A shown pane on Aravis's simulated device, every feature listed.
class PropertyGridPaneEditing : public PanelFixture {
protected:
    // The mode is set before the map, so the tree is built with the full list from the start. A
    // null map ends SetUp with a fatal failure, and the test body is then skipped.
    void SetUp() override
    {
        PanelFixture::SetUp();
        ASSERT_NE(fake.map(), nullptr);
        pane.setDefaultParameterWndMode(PropertyGridPane::GuruMode);
        pane.setNodeMap(fake.map(), QStringLiteral("PGP"));
        pane.show();
    }

    // Declared before the pane, so it is destroyed after it: the pane must not outlive the map it
    // shows.
    FakeNodeMap fake;
    PropertyGridPane pane;
};

// Checks that the kind of node decides the editor: a line edit for an integer, a combo box for an
// enumeration and a button for a command. The value shown is compared with the one read straight
// from the node.
TEST_F(PropertyGridPaneTest, ShowsTheNodeTreeWithEditorsByKind)
{
    FakeNodeMap fake;
    ASSERT_NE(fake.map(), nullptr);
    PropertyGridPane pane;
    pane.setDefaultParameterWndMode(PropertyGridPane::GuruMode);
    pane.setNodeMap(fake.map(), QStringLiteral("PGP"));
    ASSERT_NE(pane.itemOf(QStringLiteral("ImageFormatControl")), nullptr);
    EXPECT_EQ(pane.itemOf(QStringLiteral("Width"))->parent(), pane.itemOf(QStringLiteral("ImageFormatControl")));
    EXPECT_NE(qobject_cast<QLineEdit*>(pane.editorOf(QStringLiteral("Width"))), nullptr);
    EXPECT_NE(qobject_cast<QComboBox*>(pane.editorOf(QStringLiteral("PixelFormat"))), nullptr);
    // A node outside every category is no feature and is not listed.
    EXPECT_EQ(pane.itemOf(QStringLiteral("TestBoolean")), nullptr);
    EXPECT_NE(qobject_cast<QPushButton*>(pane.editorOf(QStringLiteral("AcquisitionStart"))), nullptr);
    EXPECT_EQ(pane.valueText(QStringLiteral("Width")),
              QString::number(GenApi::CIntegerPtr(fake.map()->GetNode("Width"))->GetValue()));
    EXPECT_EQ(pane.valueText(QStringLiteral("PixelFormat")), QStringLiteral("Mono8"));
    // Read-only values cannot be edited.
    QWidget* vendor = pane.editorOf(QStringLiteral("DeviceVendorName"));
    // A read-only node still has an editor; it is disabled and shows the value.
    ASSERT_NE(vendor, nullptr);
    EXPECT_FALSE(vendor->isEnabled());
    EXPECT_FALSE(pane.valueText(QStringLiteral("DeviceVendorName")).isEmpty());

    // Taking the map away must empty the tree, or its items would refer to nodes that may be gone.
    pane.setNodeMap(nullptr);
    EXPECT_EQ(pane.itemOf(QStringLiteral("Width")), nullptr);
}

TEST_F(PropertyGridPaneEditing, EditingWritesTheNode)
{
    // Reads the node directly, so the checks see what the device holds and not what the pane
    // displays.
    GenApi::CIntegerPtr width(fake.map()->GetNode("Width"));

    auto* edit = qobject_cast<QLineEdit*>(pane.editorOf(QStringLiteral("Width")));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("640"));
    // setText clears the modified flag that typing would have set. The flag is set by hand, and
    // editingFinished is emitted by hand, to act like a user who typed a value and left the field.
    edit->setModified(true);
    emit edit->editingFinished();
    EXPECT_EQ(width->GetValue(), 640);
    EXPECT_TRUE(pane.lastError().isEmpty());

    // Refused texts and values leave the node and show why.
    for (const char* bad : {"abc", "100000"}) {
        // "abc" is no number at all, while "100000" is one that Width refuses; both must end in
        // the same way.
        edit->setText(QString::fromLatin1(bad));
        edit->setModified(true);
        emit edit->editingFinished();
        EXPECT_EQ(width->GetValue(), 640) << bad;
        EXPECT_FALSE(pane.lastError().isEmpty()) << bad;
        // Lets queued work run before the text is compared: the field must then be back at 640,
        // the last value taken.
        QApplication::processEvents();
        EXPECT_EQ(edit->text(), QStringLiteral("640")) << bad;
        EXPECT_TRUE(pane.detailText().contains(pane.lastError()));
    }

    auto* combo = qobject_cast<QComboBox*>(pane.editorOf(QStringLiteral("PixelFormat")));
    ASSERT_NE(combo, nullptr);
    const int mono16 = combo->findText(QStringLiteral("Mono16"));
    ASSERT_GE(mono16, 0);
    combo->setCurrentIndex(mono16);
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the
    // signal is emitted by hand.
    emit combo->activated(mono16);
    EXPECT_EQ(GenApi::CEnumerationPtr(fake.map()->GetNode("PixelFormat"))->GetCurrentEntry()->GetSymbolic(), "Mono16");

    // TestBoolean has no row in the tree, as it lies outside the categories, but it can still be
    // written by name.
    EXPECT_TRUE(pane.setNodeValue(QStringLiteral("TestBoolean"), QStringLiteral("true")));
    EXPECT_TRUE(GenApi::CBooleanPtr(fake.map()->GetNode("TestBoolean"))->GetValue());
    EXPECT_TRUE(pane.setNodeValue(QStringLiteral("TestBoolean"), QStringLiteral("false")));
    EXPECT_FALSE(GenApi::CBooleanPtr(fake.map()->GetNode("TestBoolean"))->GetValue());

    EXPECT_TRUE(pane.setNodeValue(QStringLiteral("AcquisitionFrameRate"), QStringLiteral("12.5")));
    // Compared with a tolerance, because the device need not hold the exact rate that was asked
    // for.
    EXPECT_NEAR(GenApi::CFloatPtr(fake.map()->GetNode("AcquisitionFrameRate"))->GetValue(), 12.5, 0.01);
    EXPECT_FALSE(pane.setNodeValue(QStringLiteral("NoSuchNode"), QStringLiteral("1")));
    EXPECT_TRUE(pane.executeCommand(QStringLiteral("AcquisitionStart")));
    // Width exists but is no command, so executing it must fail.
    EXPECT_FALSE(pane.executeCommand(QStringLiteral("Width")));
}

// Why a value was refused is the first line of the detail box, in view
// however small the box is, and every write is told to the window.
TEST_F(PropertyGridPaneTest, ARefusalIsTheFirstThingTheDetailShows)
{
    FakeNodeMap fake;
    ASSERT_NE(fake.map(), nullptr);
    PropertyGridPane pane;
    pane.setDefaultParameterWndMode(PropertyGridPane::GuruMode);
    pane.setNodeMap(fake.map(), QStringLiteral("PGP"));
    pane.resize(350, 300);
    pane.show();
    // Each report carries the node, the text that was tried and the error, which is empty when the
    // write was taken.
    QSignalSpy written(&pane, &PropertyGridPane::nodeWritten);
    QTreeWidgetItem* width = pane.itemOf(QStringLiteral("Width"));
    ASSERT_NE(width, nullptr);
    // Width is made current so that its own detail is in the box when the refusal arrives.
    width->treeWidget()->setCurrentItem(width);
    auto* detail = pane.findChild<QPlainTextEdit*>(QStringLiteral("txtParamDetail"));
    ASSERT_NE(detail, nullptr);
    // Room for about three lines, less than the refusal and the feature's detail need together, so
    // the scroll position matters.
    detail->setFixedHeight(3 * detail->fontMetrics().lineSpacing());

    for (const char* bad : {"100000", "abc"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(pane.setNodeValue(QStringLiteral("Width"), QString::fromLatin1(bad)));
        QApplication::processEvents();
        const QString error = pane.lastError();
        ASSERT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QStringLiteral("Width")));
        // Takes the text block at the top left corner of the visible area. Finding the error
        // somewhere in the text would not show that the user can see it.
        EXPECT_EQ(detail->cursorForPosition(QPoint(2, 2)).block().text(), error);
        // The feature's own detail still follows.
        EXPECT_TRUE(pane.detailText().contains(QStringLiteral("Name: Width")));
        ASSERT_FALSE(written.isEmpty());
        // A refused write is reported too, with the text as it was typed.
        EXPECT_EQ(written.last().at(0).toString(), QStringLiteral("Width"));
        EXPECT_EQ(written.last().at(1).toString(), QString::fromLatin1(bad));
        EXPECT_EQ(written.last().at(2).toString(), error);
    }
    // Another feature shows its own detail under the refusal, which stays
    // until a write is taken.
    const QString refusal = pane.lastError();
    QTreeWidgetItem* height = pane.itemOf(QStringLiteral("Height"));
    ASSERT_NE(height, nullptr);
    height->treeWidget()->setCurrentItem(height);
    EXPECT_EQ(pane.lastError(), refusal);
    // Fixes the exact layout: the refusal, an empty line, then the detail of the feature now
    // selected.
    EXPECT_TRUE(pane.detailText().startsWith(refusal + QStringLiteral("\n\nName: Height\n")))
        << pane.detailText().toStdString();

    EXPECT_TRUE(pane.setNodeValue(QStringLiteral("Width"), QStringLiteral("512")));
    // A write that is taken reports an empty error and clears the refusal, after which the detail
    // starts with the feature's name again.
    EXPECT_EQ(written.last(), (QList<QVariant>{QStringLiteral("Width"), QStringLiteral("512"), QString()}));
    EXPECT_TRUE(pane.lastError().isEmpty());
    QApplication::processEvents();
    EXPECT_TRUE(pane.detailText().startsWith(QStringLiteral("Name: Height"))) << pane.detailText().toStdString();
    EXPECT_TRUE(pane.executeCommand(QStringLiteral("AcquisitionStart")));
    // A command has no value, so its report has an empty text in the second place.
    EXPECT_EQ(written.last(), (QList<QVariant>{QStringLiteral("AcquisitionStart"), QString(), QString()}));
}

// A write its owner refuses is not tried, whichever editor made it: the
// device keeps its value, and the refusal says why and reaches the window.
TEST_F(PropertyGridPaneEditing, AWriteItsOwnerRefusesIsNotTried)
{
    QSignalSpy written(&pane, &PropertyGridPane::nodeWritten);
    QStringList asked;
    QString refusal = QStringLiteral("PGP lost its connection");
    // The check is asked with the device's id and returns a function that gives the reason; an
    // empty reason lets the write through. Since it reads the local string by reference, changing
    // that string changes the answer without setting a new check.
    pane.setWriteCheck([&](const QString& id) -> PropertyGridPane::Reason {
        asked << id;
        return [&refusal] { return refusal; };
    });
    GenApi::CIntegerPtr width(fake.map()->GetNode("Width"));
    GenApi::CEnumerationPtr format(fake.map()->GetNode("PixelFormat"));
    const int64_t widthBefore = width->GetValue();
    const std::string formatBefore = format->ToString();
    // The refused choice is Mono16. If the camera already had that format, an unchanged value
    // would prove nothing.
    ASSERT_NE(formatBefore, "Mono16");

    auto* edit = qobject_cast<QLineEdit*>(pane.editorOf(QStringLiteral("Width")));
    auto* combo = qobject_cast<QComboBox*>(pane.editorOf(QStringLiteral("PixelFormat")));
    auto* start = qobject_cast<QPushButton*>(pane.editorOf(QStringLiteral("AcquisitionStart")));
    ASSERT_TRUE(edit && combo && start);
    struct Case {
        const char* node;
        // Operates the real editor, so the refusal is tested on the path a user takes and not
        // through setNodeValue.
        std::function<void()> operate;
        QString text;
        QString error;
    };
    const Case cases[] = {
        {"Width",
         [&] {
             edit->setText(QStringLiteral("640"));
             edit->setModified(true);
             emit edit->editingFinished();
         },
         QStringLiteral("640"), QStringLiteral("Width was not set to \"640\": PGP lost its connection")},
        {"PixelFormat", [&] { emit combo->activated(combo->findText(QStringLiteral("Mono16"))); },
         QStringLiteral("Mono16"), QStringLiteral("PixelFormat was not set to \"Mono16\": PGP lost its connection")},
        {"AcquisitionStart", [&] { start->click(); }, QString(),
         QStringLiteral("AcquisitionStart was not executed: PGP lost its connection")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // Cleared for each case, so the comparison below also shows that one write asks exactly
        // once, and asks for the device "PGP" rather than for the node.
        asked.clear();
        c.operate();
        QApplication::processEvents();
        EXPECT_EQ(asked, QStringList{QStringLiteral("PGP")});
        EXPECT_EQ(pane.lastError(), c.error);
        EXPECT_TRUE(pane.detailText().startsWith(c.error)) << pane.detailText().toStdString();
        ASSERT_FALSE(written.isEmpty());
        EXPECT_EQ(written.last(), (QList<QVariant>{QString::fromLatin1(c.node), c.text, c.error}));
        // Both values and the acquisition state are checked after each case, so a write to the
        // wrong node would show up too.
        EXPECT_EQ(width->GetValue(), widthBefore);
        EXPECT_EQ(format->ToString(), formatBefore);
        EXPECT_FALSE(fake.acquiring());
    }
    // The refused 640 must not stay in the field; it goes back to the value the device kept.
    EXPECT_EQ(edit->text(), QString::number(widthBefore));

    // An empty reason now allows writes. The same value and command go through, which shows that
    // the check alone had stopped them.
    refusal.clear();
    EXPECT_TRUE(pane.setNodeValue(QStringLiteral("Width"), QStringLiteral("640")));
    EXPECT_EQ(width->GetValue(), 640);
    EXPECT_TRUE(pane.executeCommand(QStringLiteral("AcquisitionStart")));
    EXPECT_TRUE(fake.acquiring());
}

TEST_F(PropertyGridPaneTest, PanelsAndDetail)
{
    FakeNodeMap fake;
    ASSERT_NE(fake.map(), nullptr);
    PropertyGridPane pane;
    // A new pane starts in expert mode, and Width is listed there without switching to guru mode.
    EXPECT_EQ(pane.parameterWndMode(), PropertyGridPane::ExpertMode);
    pane.setNodeMap(fake.map(), QStringLiteral("PGP"));
    QTreeWidgetItem* width = pane.itemOf(QStringLiteral("Width"));
    ASSERT_NE(width, nullptr);
    width->treeWidget()->setCurrentItem(width);
    EXPECT_TRUE(pane.detailText().contains(QStringLiteral("Name: Width")));
    EXPECT_TRUE(pane.detailText().contains(QStringLiteral("Range: ")));

    EXPECT_TRUE(pane.isPanelWidgetVisible());
    EXPECT_TRUE(pane.isAllDetailWidgetVisible());
    pane.setPanelWidgetVisiable(false);
    pane.setAllDetailWidgetVisiable(false);
    EXPECT_FALSE(pane.isPanelWidgetVisible());
    EXPECT_FALSE(pane.isAllDetailWidgetVisible());
    // 7 is not accepted as a mode, and the one in use stays.
    pane.setDefaultParameterWndMode(7);
    EXPECT_EQ(pane.parameterWndMode(), PropertyGridPane::ExpertMode);
}

// The panels set their texts again when the language changes, command
// buttons of the node tree included.
TEST_F(PropertyGridPaneTest, FollowsTheLanguage)
{
    FakeNodeMap fake;
    PropertyGridPane pane;
    DeviceFinderPanel devices;
    pane.setNodeMap(fake.map(), QStringLiteral("PGP"));
    auto* refresh = pane.findChild<QPushButton*>(QStringLiteral("btnParamRefresh"));
    ASSERT_NE(refresh, nullptr);
    // Looks the buttons up on each call, so it also works if their rows were rebuilt. Duplicates
    // are removed, so a list with one entry means that the command buttons all show the same text;
    // a tree without any would give an empty list and fail.
    const auto commandTexts = [&] {
        QStringList texts;
        for (QPushButton* b : pane.findChild<QTreeWidget*>(QStringLiteral("treeParams"))->findChildren<QPushButton*>())
            texts << b->text();
        texts.removeDuplicates();
        return texts;
    };
    ASSERT_EQ(commandTexts(), QStringList{QStringLiteral("Execute")});
    auto* tree = pane.findChild<QTreeWidget*>(QStringLiteral("treeParams"));
    ASSERT_NE(pane.itemOf(QStringLiteral("Width")), nullptr);
    tree->setCurrentItem(pane.itemOf(QStringLiteral("Width")));
    ASSERT_TRUE(pane.detailText().contains(QStringLiteral("Type: Integer")));

    QTranslator chinese;
    // Expects the compiled translation next to the test program.
    ASSERT_TRUE(chinese.load(QCoreApplication::applicationDirPath() + QStringLiteral("/KivViewerWidgets_zh.qm")));
    // Installing a translator makes Qt send widgets a language change event. The event loop is run
    // afterwards so that texts updated through queued work are in place as well.
    QCoreApplication::installTranslator(&chinese);
    QCoreApplication::processEvents();
    EXPECT_EQ(refresh->text(), QString::fromUtf8("刷新"));
    EXPECT_EQ(commandTexts(), QStringList{QString::fromUtf8("执行")});
    // This panel has no devices; its column header is enough to show that it follows the language.
    EXPECT_EQ(devices.deviceTree()->headerItem()->text(DeviceFinderPanel::StateColumn), QString::fromUtf8("状态"));
    // The detail of the selected feature follows at once, its type and
    // access included.
    EXPECT_TRUE(pane.detailText().contains(QString::fromUtf8("类型：整数"))) << pane.detailText().toStdString();
    EXPECT_TRUE(pane.detailText().contains(QString::fromUtf8("访问：读写"))) << pane.detailText().toStdString();

    // The way back is tested too, and the translator is global to the application, so later tests
    // rely on English being in place again.
    QCoreApplication::removeTranslator(&chinese);
    QCoreApplication::processEvents();
    EXPECT_EQ(refresh->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(commandTexts(), QStringList{QStringLiteral("Execute")});
    EXPECT_EQ(devices.deviceTree()->headerItem()->text(DeviceFinderPanel::StateColumn), QStringLiteral("State"));
    EXPECT_TRUE(pane.detailText().contains(QStringLiteral("Type: Integer")));
    EXPECT_TRUE(pane.detailText().contains(QStringLiteral("Access: read and write")));
}

// ---- Both panels on DeviceLogic's simulated devices ----------------------

namespace {

// Runs DeviceLogic for one test. The settings path is set before Init, and UnInit runs after the
// locals of the test body are gone, so panels and listeners declared there are destroyed while
// DeviceLogic still runs.
class RunningDeviceLogic : public PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        ASSERT_EQ(DeviceLogic::Init(), 0);
    }
    void TearDown() override { DeviceLogic::UnInit(); }
};

// Keeps the last focus change as "type:id", for example "3:" followed by a camera id. It is
// registered for exactly as long as it lives, and the mutex lets the callback and the test run on
// different threads.
class FocusCatcher : public DeviceLogic::IFocusUpdate {
public:
    FocusCatcher() { DeviceLogic::RegisterFocusUpdateListener(this); }
    ~FocusCatcher() override { DeviceLogic::UnRegisterFocusUpdateListener(this); }
    void OnFocusUpdate(DeviceLogic::FOCUS_TYPE type, const std::string& id) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = std::to_string(int(type)) + ":" + id;
    }
    std::string last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    std::mutex m_mutex;
    std::string m_last;
};

} // namespace

using DeviceFinderPanelDevice = RunningDeviceLogic;

TEST_F(DeviceFinderPanelDevice, ListsTheSimulatedDevicesAndFocusesTheSelection)
{
    DeviceFinderPanel panel;
    FocusCatcher focus;
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    // The panel hears of the devices separately from the listener, so having a camera id does not
    // mean that its item is there yet.
    ASSERT_TRUE(waitFor([&] { return panel.itemOf(QString::fromStdString(camera)) != nullptr; }, 5000));
    int cameras = 0;
    int grabbers = 0;
    for (const DeviceFinderPanel::DeviceInfo& d : panel.devices()) {
        // A network card is a card too, but not a grabber, so GigE cards are left out of this
        // count.
        if (d.card && d.type != DeviceLogic::CARD_TYPE_GIGE)
            ++grabbers;
        if (!d.card)
            ++cameras;
        if (!d.card && d.type == DeviceLogic::CAMERA_TL_CAMERALINK) {
            // Asserted first, because the next line reads the parent's text.
            ASSERT_NE(panel.itemOf(d.id)->parent(), nullptr);
            EXPECT_EQ(panel.itemOf(d.id)->parent()->text(0), d.cardId);
        }
    }
    EXPECT_GE(cameras, 4);
    EXPECT_GE(grabbers, 2);

    const QString id = QString::fromStdString(camera);
    panel.deviceTree()->setCurrentItem(panel.itemOf(id));
    // The "3:" is the number of the camera focus type, as the listener writes it.
    EXPECT_TRUE(waitFor([&] { return focus.last() == "3:" + camera; }, 5000));

    ASSERT_EQ(DeviceLogic::OpenCamera(camera), 0);
    // The item is looked up on each try and checked for null, because a device update may rebuild
    // the tree between two tries.
    EXPECT_TRUE(waitFor([&] { return panel.itemOf(id) && panel.itemOf(id)->text(1) == QStringLiteral("Open"); }, 5000));
    // The selection stays through the rebuild, without a second focus change.
    EXPECT_EQ(panel.deviceTree()->currentItem(), panel.itemOf(id));
    DeviceLogic::CloseCamera(camera);
    EXPECT_TRUE(waitFor([&] { return panel.itemOf(id) && panel.itemOf(id)->text(1) == QStringLiteral("Closed"); }, 5000));
}

class PropertyGridPaneDevice : public RunningDeviceLogic {
protected:
    // Opens the first simulated camera and focuses it, as the device tree
    // does; empty when that fails.
    static std::string openFocusedCamera()
    {
        // Needed just to find the camera; it stops listening when this function returns.
        DeviceLists lists;
        const std::string camera = lists.firstCamera();
        if (camera.empty() || DeviceLogic::OpenCamera(camera) != 0)
            return {};
        // The camera is opened before it gets the focus, so a panel that reacts to the focus
        // change finds an open device.
        DeviceLogic::SetFocus(DeviceLogic::FOCUS_CAMERA, camera);
        return camera;
    }
};

TEST_F(PropertyGridPaneDevice, ShowsTheFocusedCameraUntilItCloses)
{
    // Created before the camera gets the focus, so the pane takes the camera over from the focus
    // change itself.
    PropertyGridPane pane;
    const std::string camera = openFocusedCamera();
    ASSERT_FALSE(camera.empty());
    ASSERT_TRUE(waitFor([&] { return pane.nodeMap() != nullptr; }, 5000));
    EXPECT_EQ(pane.deviceId(), QString::fromStdString(camera));
    ASSERT_NE(pane.itemOf(QStringLiteral("Width")), nullptr);
    EXPECT_NE(pane.itemOf(QStringLiteral("PixelFormat")), nullptr);

    GenApi::CIntegerPtr width(pane.nodeMap()->GetNode("Width"));
    // A value halfway through the range that is also a valid step, worked out in whole numbers
    // from left to right. With a minimum of 64, a maximum of 1000 and a step of 8: 936 / 2 is 468,
    // 468 / 8 is 58, times 8 is 464, and the target is 528.
    const int64_t target = width->GetMin() + (width->GetMax() - width->GetMin()) / 2 / width->GetInc() * width->GetInc();
    auto* edit = qobject_cast<QLineEdit*>(pane.editorOf(QStringLiteral("Width")));
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::number(target));
    edit->setModified(true);
    emit edit->editingFinished();
    EXPECT_EQ(width->GetValue(), target) << pane.lastError().toStdString();

    // Closed under the panel: the old map is not touched again.
    DeviceLogic::CloseCamera(camera);
    // Called right after the close, without waiting, so the pane may not have heard of it yet. The
    // write must still fail, and the refresh must do without the map.
    EXPECT_FALSE(pane.setNodeValue(QStringLiteral("Width"), QString::number(target)));
    pane.refreshValues();
    // The tree empties later, once the pane has been told of the close.
    EXPECT_TRUE(waitFor([&] { return pane.itemOf(QStringLiteral("Width")) == nullptr; }, 5000));
    EXPECT_EQ(pane.nodeMap(), nullptr);
}

// A float shows six significant digits, not the noise of a value the
// device works out from an integer.
TEST_F(PropertyGridPaneDevice, FloatsShowSixSignificantDigits)
{
    PropertyGridPane pane;
    pane.setDefaultParameterWndMode(PropertyGridPane::GuruMode);
    const std::string camera = openFocusedCamera();
    ASSERT_FALSE(camera.empty());
    ASSERT_TRUE(waitFor([&] { return pane.itemOf(QStringLiteral("AcquisitionFrameRate")) != nullptr; }, 5000));
    GenApi::CFloatPtr rate(pane.nodeMap()->GetNode("AcquisitionFrameRate"));
    // The shown values fit a period kept in whole microseconds: 1000000 / 30 is cut to 33333, and
    // 1000000 / 33333 is 30.0003 to six digits. 1000 and 1 divide evenly and come back unchanged.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"12.3", "12.3001"}, {"30", "30.0003"}, {"25.5", "25.5004"}, {"1000", "1000"}, {"1", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(pane.setNodeValue(QStringLiteral("AcquisitionFrameRate"), QString::fromLatin1(c.typed)))
            << pane.lastError().toStdString();
        // The displayed text is compared after queued work has run, since the row may be updated
        // later than the write.
        QApplication::processEvents();
        EXPECT_EQ(pane.valueText(QStringLiteral("AcquisitionFrameRate")), QString::fromLatin1(c.shown))
            << "the device keeps " << rate->GetValue();
    }
    DeviceLogic::CloseCamera(camera);
}

// A command on another thread may close the focused camera and free its map
// at any moment: while one runs, the panel neither reads the map nor waits on
// it, and shows the camera as it is once the command has ended.
TEST_F(PropertyGridPaneDevice, ReadsNoMapWhileADeviceCommandRuns)
{
    PropertyGridPane pane;
    const std::string camera = openFocusedCamera();
    ASSERT_FALSE(camera.empty());
    ASSERT_TRUE(waitFor([&] { return pane.itemOf(QStringLiteral("Width")) != nullptr; }, 5000));
    GenApi::INodeMap* map = pane.nodeMap();
    ASSERT_NE(map, nullptr);

    // Set before the thread starts, so the pane knows of the command before the map is locked.
    pane.setDeviceCommandRunning(true);
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    // The command works on the map, as a close does before freeing it.
    std::thread command([&] {
        std::lock_guard<GenApi::CLock> lock(map->GetLock());
        held = true;
        // Long enough for the calls below to finish first if they do not wait for the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set while the lock is still held, so a call that had waited for the map would find it
        // true afterwards.
        released = true;
    });
    // The pane is used only once the lock is taken; otherwise its calls could slip in before the
    // command and the test would show nothing. From the start of the thread to join() the checks
    // are EXPECTs, because leaving the test with a running thread would end the program.
    while (!held)
        std::this_thread::yield();
    pane.showDevice(DeviceLogic::FOCUS_CAMERA, QString::fromStdString(camera));
    pane.refreshValues();
    EXPECT_FALSE(pane.setNodeValue(QStringLiteral("Width"), QStringLiteral("64")));
    EXPECT_FALSE(released) << "the panel waited on the map of a device a command may be closing";
    command.join();
    // Closed after the join, because closing frees the map the thread was using, and while the
    // pane is still told that a command runs.
    DeviceLogic::CloseCamera(camera);
    pane.setDeviceCommandRunning(false);
    // Ending the command makes the pane look at the camera again at once: it is closed, so map and
    // tree are gone without any waiting.
    EXPECT_EQ(pane.nodeMap(), nullptr);
    EXPECT_EQ(pane.itemOf(QStringLiteral("Width")), nullptr);
}

// Grabbing locks the stream parameters: the panel follows the focused camera
// in the tree the operator is looking at, without rebuilding it.
TEST_F(PropertyGridPaneDevice, FollowsGrabbingWithoutRebuildingTheTree)
{
    PropertyGridPane pane;
    // Small enough for the tree to need scrolling, so that a lost scroll position can be noticed.
    pane.resize(300, 200);
    pane.show();
    const std::string camera = openFocusedCamera();
    ASSERT_FALSE(camera.empty());
    ASSERT_TRUE(waitFor([&] { return pane.itemOf(QStringLiteral("Width")) != nullptr; }, 5000));
    auto* tree = pane.findChild<QTreeWidget*>(QStringLiteral("treeParams"));
    QTreeWidgetItem* width = pane.itemOf(QStringLiteral("Width"));
    tree->setCurrentItem(width);
    // Scrolled after the selection, since selecting an item may scroll the tree by itself.
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    const int scrolled = tree->verticalScrollBar()->value();
    QWidget* editor = pane.editorOf(QStringLiteral("Width"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isEnabled());

    ASSERT_EQ(DeviceLogic::StartGrab(camera), 0);
    // The same editor pointer is watched through the whole grab, which relies on the rule under
    // test: the rows are updated in place.
    EXPECT_TRUE(waitFor([&] { return !editor->isEnabled(); }, 5000));
    ASSERT_EQ(DeviceLogic::StopGrab(camera), 0);
    EXPECT_TRUE(waitFor([&] { return editor->isEnabled(); }, 5000));
    // The same item pointer, selection and scroll position show that the tree the user sees was
    // not built anew.
    EXPECT_EQ(pane.itemOf(QStringLiteral("Width")), width);
    EXPECT_EQ(tree->currentItem(), width);
    EXPECT_EQ(tree->verticalScrollBar()->value(), scrolled);
    DeviceLogic::CloseCamera(camera);
}

namespace {

// The darkest grey level drawn in a widget: its text's, when it shows one.
int darkestGrey(QWidget* widget)
{
    // Takes the minimum over the whole grab. The start value is white, so a widget that draws
    // nothing dark gives 255, and disabled text gives a higher number than enabled text.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

} // namespace

// A camera that stops answering while it grabs: the panel shows the last
// values it read, greyed and said to be not current, never why a read
// failed; a flag that cannot be read is not cleared. Shown afresh, values
// never read are not made up.
TEST_F(PropertyGridPaneDevice, ALostCameraShowsItsLastValuesAsNotCurrent)
{
    PropertyGridPane pane;
    pane.setDefaultParameterWndMode(PropertyGridPane::GuruMode);
    pane.resize(420, 900);
    pane.show();
    const std::string camera = openFocusedCamera();
    ASSERT_FALSE(camera.empty());
    const QString id = QString::fromStdString(camera);
    ASSERT_TRUE(waitFor([&] { return pane.itemOf(QStringLiteral("SimMotionSpeed")) != nullptr; }, 5000));
    const QStringList nodes = {QStringLiteral("Gain"), QStringLiteral("UserSetSelector"),
                               QStringLiteral("SimMotionSpeed"), QStringLiteral("Width"),
                               QStringLiteral("DeviceVendorName"), QStringLiteral("Scan3dInvalidDataFlag")};
    QMap<QString, QString> before;
    for (const QString& node : nodes) {
        before[node] = pane.valueText(node);
        // An empty value would make the later comparison with the last reading pass without
        // proving anything.
        ASSERT_FALSE(before[node].isEmpty()) << node.toStdString();
    }
    // The flag has to be set at first, because only then would clearing it by mistake be visible.
    ASSERT_EQ(before[QStringLiteral("Scan3dInvalidDataFlag")], QStringLiteral("true"));
    auto* flag = qobject_cast<QCheckBox*>(pane.editorOf(QStringLiteral("Scan3dInvalidDataFlag")));
    ASSERT_NE(flag, nullptr);
    QWidget* gain = pane.editorOf(QStringLiteral("Gain"));
    ASSERT_NE(gain, nullptr);
    ASSERT_TRUE(gain->isEnabled());
    const int gainInk = darkestGrey(gain);
    ASSERT_LT(gainInk, 100) << "the current value is drawn in the text colour";
    auto* note = pane.findChild<QLabel*>(QStringLiteral("lbParamNotCurrent"));
    // The label may be absent at this point; if it exists it must be hidden. Its presence is
    // required further down, once the camera is lost.
    if (note) {
        EXPECT_TRUE(note->isHidden());
    }

    ASSERT_EQ(DeviceLogic::StartGrab(camera), DeviceLogic::DL_OK);
    // Turns the simulated connection off while the camera is grabbing; the wait below lasts until
    // DeviceLogic itself reports the camera as offline.
    ASSERT_EQ(DeviceLogic::SetCameraNodeValue(camera, "SimConnected", "0"), DeviceLogic::DL_OK);
    ASSERT_TRUE(waitFor([&] { return DeviceLogic::GetCameraInfo(camera, DeviceLogic::CAM_INFO_ONLINE) == "0"; }, 5000));
    // Waits for either outcome, the note or a changed value. A pane that wrongly replaces a value
    // thus goes on to the checks below, which say what differs, and does not just run out of time.
    ASSERT_TRUE(waitFor([&] {
        return (note && note->isVisible()) || pane.valueText(QStringLiteral("Gain")) != before[QStringLiteral("Gain")];
    }, 5000));
    // A refresh asked for while the camera is lost must not replace the last readings with
    // failures.
    pane.refreshValues();
    QApplication::processEvents();

    for (const QString& node : nodes) {
        SCOPED_TRACE(node.toStdString());
        EXPECT_EQ(pane.valueText(node).toStdString(), before[node].toStdString());
        EXPECT_FALSE(pane.editorOf(node)->isEnabled());
        QTreeWidgetItem* item = pane.itemOf(node);
        // The name takes the palette's disabled text colour, so the comparison holds under any
        // colour scheme.
        EXPECT_EQ(item->foreground(PropertyGridPane::NameColumn).color().name().toStdString(),
                  pane.palette().color(QPalette::Disabled, QPalette::Text).name().toStdString());
    }
    EXPECT_EQ(flag->checkState(), Qt::Checked);
    // Drawn greyed, and drawn at all.
    const int greyInk = darkestGrey(gain);
    // Two bounds: clearly lighter than the enabled text, by more than 40 levels, and still darker
    // than 200, so an empty field does not pass as greyed.
    EXPECT_GT(greyInk, gainInk + 40);
    EXPECT_LT(greyInk, 200);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().toStdString(),
              camera + " is offline: the values shown are the last ones read and are not current.");
    // The detail asks the lost camera nothing and shows no read failure.
    auto* tree = pane.findChild<QTreeWidget*>(QStringLiteral("treeParams"));
    // Selecting a feature fills the detail box, which would be an occasion to read the node again.
    tree->setCurrentItem(pane.itemOf(QStringLiteral("Gain")));
    EXPECT_TRUE(pane.detailText().startsWith(QStringLiteral("Name: Gain"))) << pane.detailText().toStdString();
    EXPECT_FALSE(pane.detailText().contains(QStringLiteral("[Gain]"))) << pane.detailText().toStdString();

    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QCoreApplication::applicationDirPath() + QStringLiteral("/KivViewerWidgets_zh.qm")));
    QCoreApplication::installTranslator(&chinese);
    QCoreApplication::processEvents();
    EXPECT_EQ(note->text().toStdString(), camera + " 已离线：显示的值是最后读取的值，并非当前值。");
    // This other note is not on display here, so its translation is looked up directly. Context
    // and source text must match the pane's own exactly, or the lookup returns the English text.
    EXPECT_EQ(QCoreApplication::translate("KIVNS::PropertyGridPane",
                                          "Some values could not be read: their names are greyed, and they show the "
                                          "last value read, which is not current."),
              QString::fromUtf8("部分值无法读取：其名称显示为灰色，显示的是最后读取的值，并非当前值。"));
    // Back to English before the remaining checks and tests.
    QCoreApplication::removeTranslator(&chinese);
    QCoreApplication::processEvents();

    // Shown afresh while lost: nothing was read, so nothing is shown.
    pane.showDevice(0, QString());
    // The call above with no device makes the pane let go of the camera first, so this one starts
    // without any earlier readings.
    pane.showDevice(DeviceLogic::FOCUS_CAMERA, id);
    ASSERT_NE(pane.itemOf(QStringLiteral("Gain")), nullptr);
    for (const QString& node : nodes)
        EXPECT_EQ(pane.valueText(node).toStdString(), "") << node.toStdString();
    // Fetched again, because the tree was rebuilt and the earlier pointer belonged to the old one.
    flag = qobject_cast<QCheckBox*>(pane.editorOf(QStringLiteral("Scan3dInvalidDataFlag")));
    ASSERT_NE(flag, nullptr);
    // The half-checked state stands for an unknown flag, which is neither true nor false.
    EXPECT_EQ(flag->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(note->isVisible());

    DeviceLogic::StopGrab(camera);
    DeviceLogic::CloseCamera(camera);
}

// Reads that fail before the camera is known to be lost: those values keep
// their last reading, greyed, and the panel says so; once the camera answers
// again every value is current.
TEST_F(PropertyGridPaneDevice, ValuesThatCannotBeReadKeepTheirLastReading)
{
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    PropertyGridPane pane;
    pane.setDefaultParameterWndMode(PropertyGridPane::GuruMode);
    // The map is handed over directly and the camera never gets the focus, so it is the failing
    // reads, not a report that the camera is offline, that the pane has to react to.
    pane.setNodeMap(DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, camera, DeviceLogic::NODEMAP_DEVICE),
                    QString::fromStdString(camera));
    const QStringList nodes = {QStringLiteral("Gain"), QStringLiteral("Width"),
                               QStringLiteral("Scan3dInvalidDataFlag")};
    QMap<QString, QString> before;
    for (const QString& node : nodes)
        before[node] = pane.valueText(node);
    // As in the test above, the flag must start as true for a wrong clearing to show.
    ASSERT_EQ(before[QStringLiteral("Scan3dInvalidDataFlag")], QStringLiteral("true"));
    auto* note = pane.findChild<QLabel*>(QStringLiteral("lbParamNotCurrent"));

    ASSERT_EQ(DeviceLogic::SetCameraNodeValue(camera, "SimConnected", "0"), DeviceLogic::DL_OK);
    // Reads the nodes again now that the connection is off; the listed ones fail and must keep
    // their earlier text.
    pane.refreshValues();
    for (const QString& node : nodes) {
        SCOPED_TRACE(node.toStdString());
        EXPECT_EQ(pane.valueText(node).toStdString(), before[node].toStdString());
        EXPECT_FALSE(pane.editorOf(node)->isEnabled());
    }
    // The cable register still answers: its value is current.
    EXPECT_EQ(pane.valueText(QStringLiteral("SimConnected")), QStringLiteral("false"));
    // This editor must stay usable, since the connection is switched on again through the same
    // node below.
    EXPECT_TRUE(pane.editorOf(QStringLiteral("SimConnected"))->isEnabled());
    ASSERT_NE(note, nullptr);
    // The pane itself is never shown, so isVisible() would be false in any case. isVisibleTo tells
    // whether the note would appear if the pane were shown.
    EXPECT_TRUE(note->isVisibleTo(&pane));
    EXPECT_EQ(note->text().toStdString(), "Some values could not be read: their names are greyed, and they show "
                                          "the last value read, which is not current.");

    // Written through the pane, which shows that one node can still be changed while others cannot
    // be read.
    ASSERT_TRUE(pane.setNodeValue(QStringLiteral("SimConnected"), QStringLiteral("true"))) << pane.lastError().toStdString();
    pane.refreshValues();
    for (const QString& node : nodes) {
        SCOPED_TRACE(node.toStdString());
        EXPECT_EQ(pane.valueText(node).toStdString(), before[node].toStdString());
        EXPECT_TRUE(pane.editorOf(node)->isEnabled());
    }
    EXPECT_FALSE(note->isVisibleTo(&pane));
    // The pane gives up the map before the camera is closed, because closing frees it.
    pane.setNodeMap(nullptr);
    DeviceLogic::CloseCamera(camera);
}
