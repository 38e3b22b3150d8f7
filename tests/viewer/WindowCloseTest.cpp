#include "CommandTool.h"
#include "DeviceLogic.h"
#include "GenApi.h"
#include "PropertyGridPane.h"
#include "Ui_MorvaneMain.h"

#include "LongAttributeFile.h"
#include "WaitFor.h"
#include "WindowCommandsFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct PendingEdit {
    const char* name;
    bool lost;         // the camera loses its connection while the value is typed
    bool panelKnows;   // the panel shows the loss before the close; else DeviceLogic
                       // reports nothing until the window has closed
    const char* line;  // what the log says of the typed value; %1 the camera
};

// Holds DeviceLogic's report thread inside a device-list report until it is
// let go of: nothing is reported meanwhile.
class ReportHold : public DeviceLogic::IDeviceListUpdate {
public:
    ReportHold()
    {
        DeviceLogic::RegisterDeviceListUpdateListener(this);
        DeviceLogic::RefreshCameraList(7);
    }
    ~ReportHold() override { release(); }
    ReportHold(const ReportHold&) = delete;
    ReportHold& operator=(const ReportHold&) = delete;

    bool holding() const { return m_entered; }
    void release()
    {
        m_open = true;
        DeviceLogic::UnRegisterDeviceListUpdateListener(this);
    }
    void OnDeviceListUpdate(int, const std::vector<std::string>&, const std::vector<std::string>&) override
    {
        m_entered = true;
        while (!m_open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_open{false};
};

void PrintTo(const PendingEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

// The window on the simulated devices, a value typed into the parameter
// panel without Return when the window is closed.
class WindowClose : public kivtest::WindowCommandsFixture, public ::testing::WithParamInterface<PendingEdit> {
protected:
    static std::string width(const char* camera)
    {
        GenApi::INodeMap* map = DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, camera, DeviceLogic::NODEMAP_DEVICE);
        GenApi::CValuePtr node = map ? map->GetNode("Width") : nullptr;
        return node ? node->ToString() : std::string("<none>");
    }
};

} // namespace

// The typed value is ended before the cameras close: written when the camera
// takes it, else dropped with a line in the log. No box holds the close up.
TEST_P(WindowClose, AValueStillBeingTypedIsEndedBeforeTheCamerasClose)
{
    const PendingEdit& c = GetParam();
    const char* camera = "Sim3D-0002";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    const std::string kept = width(camera);
    ASSERT_NE(kept, "800");
    window->show();
    focus(camera);
    KIVNS::PropertyGridPane& pane = *window->propertyGrid();
    ASSERT_TRUE(waitFor([&] { return pane.editorOf(QStringLiteral("Width")) != nullptr; }));
    auto* edit = qobject_cast<QLineEdit*>(pane.editorOf(QStringLiteral("Width")));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("800"));
    ASSERT_TRUE(edit->isModified());
    std::unique_ptr<ReportHold> hold;
    if (c.lost && !c.panelKnows) {
        hold = std::make_unique<ReportHold>();
        ASSERT_TRUE(waitFor([&] { return hold->holding(); }));
    }
    if (c.lost) {
        ASSERT_EQ(DeviceLogic::SetCameraNodeValue(camera, "SimConnected", "0"), DeviceLogic::DL_OK);
    }
    if (c.panelKnows) {
        auto* note = pane.findChild<QLabel*>(QStringLiteral("lbParamNotCurrent"));
        ASSERT_TRUE(waitFor([&] { return (note && note->isVisible()) || edit->text() != QStringLiteral("800"); }));
    }
    boxes.clear();

    window->form()->btnClose->click();
    if (hold)
        hold->release();

    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(journalHas(QString::fromUtf8(c.line).arg(QString::fromLatin1(camera))))
        << window->journal()->lines().join(QLatin1Char('\n')).toStdString();
    const QString internalError = QStringLiteral("No node");
    EXPECT_FALSE(journalHas(internalError));
    EXPECT_EQ(DeviceLogic::GetCameraInfo(camera, DeviceLogic::CAM_INFO_OPENED), "0");
    // What the camera kept.
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    EXPECT_EQ(width(camera), c.lost ? kept : std::string("800"));
    DeviceLogic::CloseCamera(camera);
}

INSTANTIATE_TEST_SUITE_P(
    PendingEdits, WindowClose,
    ::testing::Values(PendingEdit{"taken", false, false, "%1: Width set to 800"},
                      PendingEdit{"lostCamera", true, true,
                                  "%1: Width was not set to \"800\": %1 lost its connection: disconnect it and "
                                  "connect it again."},
                      PendingEdit{"lostCameraNotReported", true, false,
                                  "%1: Width was not set to \"800\": %1 lost its connection: disconnect it and "
                                  "connect it again."}),
    [](const ::testing::TestParamInfo<PendingEdit>& info) { return std::string(info.param.name); });

namespace {

using WindowCloseDuringImport = kivtest::WindowCommandsFixture;

} // namespace

// The window's close while an attribute import runs stops the import before
// its next setting: the log says how many settings were applied and how many
// never tried, the user set keeps what it held, no box holds the close up,
// and the window closes as it does otherwise.
TEST_F(WindowCloseDuringImport, StopsTheImportThenCloses)
{
    const char* camera = "Sim3D-0002";
    const int settings = 300;
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    ASSERT_EQ(DeviceLogic::SetCameraNodeValue(camera, "UserSetSelector", "UserSet1"), DeviceLogic::DL_OK);
    window->show();
    focus(camera);
    kivtest::writeFileBytes(dir.file("long.camcfg"), longAttributeFile(settings));
    answer = path("long.camcfg");
    KIVNS::CHintToast::setTestHook([this](KIVNS::CHintToast& hint) {
        waits << hint.text();
        if (hint.text() == QLatin1String("Importing attribute..."))
            window->form()->btnClose->click();
    });

    CommandTool::instance()->m_importAttributeAction->trigger();
    KIVNS::CHintToast::setTestHook([this](KIVNS::CHintToast& hint) { waits << hint.text(); });

    EXPECT_TRUE(waits.contains(QStringLiteral("Importing attribute..."))) << waits.join(',').toStdString();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QStringLiteral(" | ")).toStdString();
    const QString log = window->journal()->lines().join(QLatin1Char('\n'));
    const QRegularExpressionMatch applied =
        QRegularExpression(QStringLiteral("Attributes of %1 not wholly imported from %2: (\\d+) of %3 settings applied")
                               .arg(camera, QRegularExpression::escape(shown(answer)))
                               .arg(settings))
            .match(log);
    ASSERT_TRUE(applied.hasMatch()) << log.toStdString();
    const QRegularExpressionMatch notTried =
        QRegularExpression(QStringLiteral("%1: (\\d+) not tried: the import was stopped").arg(camera)).match(log);
    ASSERT_TRUE(notTried.hasMatch()) << log.toStdString();
    EXPECT_GT(notTried.captured(1).toInt(), 0);
    EXPECT_EQ(applied.captured(1).toInt() + notTried.captured(1).toInt(), settings);
    EXPECT_TRUE(journalHas(QStringLiteral("%1: The user set was not saved: the import was stopped").arg(camera)))
        << log.toStdString();
    EXPECT_EQ(DeviceLogic::GetCameraInfo(camera, DeviceLogic::CAM_INFO_OPENED), "0");
}
