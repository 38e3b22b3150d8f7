/*
 * Tests the panels around the viewer: host load, log, camera statistics, footer and general
 * settings. Parsers and plain widgets are driven directly with fixed input, while tests that need
 * devices run on the fixture, which starts DeviceLogic on a settings file of its own and stops it
 * afterwards. Changes from other threads or from DeviceLogic reach a panel later, so tests process
 * events or wait with a time limit before they look. Modal dialogs and message boxes are answered
 * through static test hooks, which must be cleared again because they outlast the test that sets
 * them.
 */
#include "CNoticePopup.h"
#include "DeviceLists.h"
#include "DeviceLogic.h"
#include "FooterStrip.h"
#include "FullFolder.h"
#include "GeneralSetupPanel.h"
#include "HostSampler.h"
#include "HostWatch.h"
#include "JournalPanel.h"
#include "ReadOnlyFolder.h"
#include "Statistics.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include "WaitFor.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace KIVNS;

namespace {

// DeviceLogic keeps its settings in a file of this test's own.
class DeviceLogicFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before Init, so that DeviceLogic starts on this file and not on settings left by
        // another test.
        qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(m_dir.file("dl.ini")));
        ASSERT_EQ(DeviceLogic::Init(), 0);
    }
    void TearDown() override { DeviceLogic::UnInit(); }
    kivtest::TempDir m_dir;
};

} // namespace

// ---- HostSampler ---------------------------------------------------------

TEST(HostSampler, ParsesProcessorTimesAndRejectsBadText)
{
    // The total is the sum of the fields, 980. Busy is the total less the fourth and fifth fields,
    // idle and waiting for I/O: 980 - 800 - 20 = 160. The cpu0 line of a single processor must not
    // be mixed in.
    const auto t = HostSampler::parseCpuTimes("cpu  100 5 50 800 20 3 2 0 0 0\ncpu0 1 2 3 4\n");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->total, 980u);
    EXPECT_EQ(t->busy, 160u);
    // Old kernels give only four fields.
    const auto old = HostSampler::parseCpuTimes("cpu 10 0 10 80\n");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->total, 100u);
    // With no fifth field only idle time is taken off: 100 - 80 = 20.
    EXPECT_EQ(old->busy, 20u);
    // Refused in turn: empty text, a label without numbers, too few fields, a word among the
    // numbers, a negative value, a number too large for 64 bits, and text without a cpu line.
    for (const char* bad : {"", "cpu\n", "cpu 1 2 3\n", "cpu 1 2 x 4\n", "cpu -1 2 3 4\n",
                            "cpu 99999999999999999999999 1 1 1\n", "intr 5\n"})
        EXPECT_FALSE(HostSampler::parseCpuTimes(bad).has_value()) << bad;
}

TEST(HostSampler, ProcessorShareBetweenSamples)
{
    using T = HostSampler::CpuTimes;
    // The fields are busy, then total. Busy grew by 50 while the total grew by 100, which gives 50
    // percent.
    EXPECT_DOUBLE_EQ(HostSampler::cpuPercent(T{100, 1000}, T{150, 1100}), 50.0);
    // The result -1 stands for no answer: no time has passed, the busy counter ran backwards, or
    // there is no earlier sample. It cannot be mistaken for a real share.
    EXPECT_DOUBLE_EQ(HostSampler::cpuPercent(T{100, 1000}, T{100, 1000}), -1.0);
    EXPECT_DOUBLE_EQ(HostSampler::cpuPercent(T{100, 1000}, T{90, 1100}), -1.0);
    EXPECT_DOUBLE_EQ(HostSampler::cpuPercent(std::nullopt, T{90, 1100}), -1.0);
}

TEST(HostSampler, ParsesMemoryAndNetworkCounters)
{
    // MemFree is there to be passed over; the result has to come from MemAvailable.
    const auto m = HostSampler::parseMemory("MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    4000000 kB\n");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->totalKiB, 16000000u);
    EXPECT_EQ(m->availableKiB, 4000000u);
    // Refused because the available figure is missing, because it is larger than the total, and
    // because the total is not a number.
    EXPECT_FALSE(HostSampler::parseMemory("MemTotal: 10 kB\n").has_value());
    EXPECT_FALSE(HostSampler::parseMemory("MemTotal: 10 kB\nMemAvailable: 20 kB\n").has_value());
    EXPECT_FALSE(HostSampler::parseMemory("MemTotal: ten kB\nMemAvailable: 2 kB\n").has_value());

    // Two heading lines, two good interfaces, one line with too few fields and one with a word as
    // its counter. The broken lines are dropped without losing the good ones.
    const QByteArray netDev =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
        "    lo: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n"
        "  eth0: 5000 50 0 0 0 0 0 0 7000 70 0 0 0 0 0 0\n"
        "  cut: 1 2 3\n"
        "  bad: x 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n";
    const auto net = HostSampler::parseNetDev(netDev);
    ASSERT_EQ(net.size(), 2);
    EXPECT_EQ(net[0].name, QStringLiteral("lo"));
    EXPECT_EQ(net[1].name, QStringLiteral("eth0"));
    // Received bytes are the first number after the name and sent bytes the ninth.
    EXPECT_EQ(net[1].rxBytes, 5000u);
    EXPECT_EQ(net[1].txBytes, 7000u);
}

TEST(HostSampler, ReadsThisHost)
{
    // The figures differ from host to host, so only their presence is checked.
    const HostSampler::Sample s = HostSampler::sample();
    EXPECT_TRUE(s.cpu.has_value());
    EXPECT_TRUE(s.memory.has_value());
}

// ---- HostWatch -----------------------------------------------------------

TEST(HostWatch, ShowsLoadMemoryAndInterfaceRates)
{
    // Declared before the window, so the counter outlives the sample source that refers to it.
    int call = 0;
    HostWatch watch;
    // The source replaces the real host with counters that grow by a fixed step per call, so the
    // differences between two samples are known in advance.
    watch.setSampleSource([&call] {
        HostSampler::Sample s;
        ++call;
        s.cpu = HostSampler::CpuTimes{quint64(100 * call), quint64(400 * call)};
        s.memory = HostSampler::Memory{4096 * 1024, 1024 * 1024};
        s.net = {{QStringLiteral("eth0"), quint64(1000000) * call, 0}};
        // An interface that turns up in the second sample has no earlier counters, so no rate can
        // be worked out for it yet.
        if (call == 2)
            s.net.push_back({QStringLiteral("new0"), 5, 5});
        return s;
    });
    watch.sampleNow();
    // The first sample has nothing to be compared with, so the load is -1 and the rate column
    // shows a dash.
    EXPECT_DOUBLE_EQ(watch.cpuPercent(), -1.0);
    ASSERT_EQ(watch.interfaceRows().size(), 1);
    EXPECT_EQ(watch.interfaceRows()[0][1], QStringLiteral("-"));
    // Lets some time pass, since a rate is a byte difference divided by the time between the
    // samples.
    QTest::qWait(20);
    watch.sampleNow();
    // Between the two calls busy grows by 100 and the total by 400, hence 25 percent. Memory in
    // use is the total less the available part: 4096 - 1024 = 3072 MiB.
    EXPECT_DOUBLE_EQ(watch.cpuPercent(), 25.0);
    EXPECT_EQ(watch.memoryText(), QStringLiteral("3072 MiB of 4096 MiB in use"));
    const auto rows = watch.interfaceRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0][1].endsWith(QStringLiteral("/s")));
    EXPECT_EQ(rows[1][0], QStringLiteral("new0"));
    EXPECT_EQ(rows[1][1], QStringLiteral("-"));
}

TEST(HostWatch, RunsModallyAndClosesFromItsButton)
{
    HostWatch watch;
    // A timer of zero fires once exec has entered its event loop; emitted before that, the signal
    // would come before there was a dialog run to end.
    QTimer::singleShot(0, &watch, [&watch] { emit watch.onCloseButtonClicked(); });
    QTimer guard;
    guard.setSingleShot(true);
    // If the close button fails to end the dialog, this ends it after ten seconds with a result
    // that cannot pass the check, instead of letting the test run hang.
    QObject::connect(&guard, &QTimer::timeout, &watch, [&watch] { watch.done(-99); });
    guard.start(10000);
    EXPECT_EQ(watch.exec(), int(QDialog::Accepted));
}

// ---- JournalPanel --------------------------------------------------------

TEST(JournalPanel, GathersLinesFromManyThreadsAsPlainText)
{
    JournalPanel journal;
    std::vector<std::thread> writers;
    // Four writers use levels 0, 1, 2 and 0, so writer 1 alone produces warnings and writer 2
    // alone errors. The tags in the text must come out unchanged.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&journal, t] {
            for (int i = 0; i < 300; ++i)
                journal.appendLog(t % 3, QStringLiteral("<b>writer %1 line %2</b>").arg(t).arg(i));
        });
    for (std::thread& w : writers)
        w.join();
    // Lines appended on other threads reach the panel through the event loop of this one, so they
    // are complete only after this call.
    QApplication::processEvents();
    const QStringList lines = journal.lines();
    // 4 writers times 300 lines: none may be lost, and the panel's limit must lie at or above 1200
    // for this to hold.
    ASSERT_EQ(lines.size(), 1200);
    EXPECT_TRUE(lines.filter(QStringLiteral("[ERROR] <b>writer 2 line 299</b>")).size() == 1);
    EXPECT_EQ(lines.filter(QStringLiteral("[WARN]")).size(), 300);
    journal.clear();
    EXPECT_TRUE(journal.lines().isEmpty());
}

TEST(JournalPanel, KeepsTheNewestLinesOnly)
{
    JournalPanel journal;
    // The lines are numbered from 0, so with 250 too many the numbers 0 to 249 are dropped and 250
    // becomes the oldest one kept.
    const int total = JournalPanel::maxLines() + 250;
    for (int i = 0; i < total; ++i)
        journal.appendLog(JournalPanel::Info, QString::number(i));
    QApplication::processEvents();
    const QStringList lines = journal.lines();
    ASSERT_EQ(lines.size(), JournalPanel::maxLines());
    // The bracket and space belong to the match, so that a longer number with the same last digits
    // does not pass.
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("] ") + QString::number(total - 1)));
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("] ") + QString::number(250)));
}

using JournalPanelDevice = DeviceLogicFixture;

TEST_F(JournalPanelDevice, ShowsDeviceLogicLogLines)
{
    JournalPanel journal;
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), 0);
    DeviceLogic::CloseCamera(camera);
    const QString id = QString::fromStdString(camera);
    EXPECT_TRUE(waitFor([&] { return journal.lines().filter(id).size() >= 2; }, 5000));
    // The wait accepts two or more lines; this then requires exactly two at info level, one for
    // opening and one for closing.
    EXPECT_EQ(journal.lines().filter(QStringLiteral("[INFO]")).filter(id).size(), 2);
}

// The main window builds its log window before it starts DeviceLogic.
TEST(JournalPanelBeforeInit, ListensOnceDeviceLogicRuns)
{
    kivtest::TempDir dir;
    qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(dir.file("dl.ini")));
    // Built before Init on purpose: the panel must pick up the log without being told that
    // DeviceLogic has started.
    JournalPanel journal;
    ASSERT_EQ(DeviceLogic::Init(), 0);
    {
        // The inner block ends the life of the device list before UnInit is called below.
        DeviceLists lists;
        const std::string camera = lists.firstCamera();
        // Not an assertion that leaves the test, so that an empty camera list still gets as far as
        // UnInit.
        EXPECT_FALSE(camera.empty());
        // At once: the lines of DeviceLogic's first moment reach the panel.
        if (!camera.empty() && DeviceLogic::OpenCamera(camera) == 0) {
            DeviceLogic::CloseCamera(camera);
            const QString id = QString::fromStdString(camera);
            EXPECT_TRUE(waitFor([&] { return journal.lines().filter(id).size() >= 2; }, 5000));
            // Each line once, in order.
            const QStringList lines = journal.lines().filter(id);
            // Exactly two lines rules out a panel that registered twice and shows each line
            // double.
            ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Camera %1 opened").arg(id))) << lines[0].toStdString();
            EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Camera %1 closed").arg(id))) << lines[1].toStdString();
        }
    }
    DeviceLogic::UnInit();
}

// A restart of DeviceLogic forgets its listeners; the panels listen again.
TEST_F(JournalPanelDevice, ListensAgainAfterARestart)
{
    JournalPanel journal;
    FooterStrip footer;
    // Both panels stay alive across the restart, and nothing here tells them to connect again.
    DeviceLogic::UnInit();
    ASSERT_EQ(DeviceLogic::Init(), 0);
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    // The footer starts from zero cameras, so any other count shows that it hears from the
    // restarted DeviceLogic.
    EXPECT_TRUE(waitFor([&] { return !footer.deviceText().startsWith(QStringLiteral("Cameras: 0 ")); }, 5000));
    // At once after the restart: the log window never stopped listening.
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), 0);
    DeviceLogic::CloseCamera(camera);
    EXPECT_TRUE(waitFor([&] { return journal.lines().filter(QString::fromStdString(camera)).size() >= 2; }, 5000));
}

// ---- Statistics ----------------------------------------------------------

TEST(Statistics, RowsPerCamera)
{
    Statistics stats;
    stats.updateCamera(QStringLiteral("camA"), 100, 29.97, 2);
    stats.updateCamera(QStringLiteral("camB"), 5, 5.0, 0);
    EXPECT_EQ(stats.cameraIds(), (QStringList{QStringLiteral("camA"), QStringLiteral("camB")}));
    // The given rate of 29.97 is shown rounded to one decimal, as 30.0.
    EXPECT_EQ(stats.rowTexts(QStringLiteral("camA")),
              (QStringList{QStringLiteral("camA"), QStringLiteral("100"), QStringLiteral("30.0"), QStringLiteral("2")}));
    // A second update for the same camera changes its row in place; the number of rows stays at
    // two.
    stats.updateCamera(QStringLiteral("camA"), 160, 30.0, 3);
    EXPECT_EQ(stats.rowTexts(QStringLiteral("camA"))[1], QStringLiteral("160"));
    EXPECT_EQ(stats.cameraIds().size(), 2);
    stats.removeCamera(QStringLiteral("camA"));
    EXPECT_EQ(stats.cameraIds(), QStringList{QStringLiteral("camB")});
    // A camera without a row gives an empty list, so callers must check the size before they index
    // into it.
    EXPECT_TRUE(stats.rowTexts(QStringLiteral("camA")).isEmpty());
}

TEST(Statistics, WorksOutTheRateWhenNoneIsGiven)
{
    Statistics stats;
    // A negative rate asks the window to work it out from two frame counts and the time between
    // them. The first call sets the starting point.
    stats.updateCamera(QStringLiteral("cam"), 0, -1, 0);
    QTest::qWait(100);
    stats.updateCamera(QStringLiteral("cam"), 10, -1, 0);
    const double rate = stats.rowTexts(QStringLiteral("cam"))[2].toDouble();
    EXPECT_GT(rate, 0.0);
    // Ten frames in at least about 100 ms is at most about 100 per second; the extra one leaves
    // room for rounding.
    EXPECT_LE(rate, 101.0);
    // A counter that starts again gives no negative rate.
    stats.updateCamera(QStringLiteral("cam"), 3, -1, 0);
    EXPECT_GE(stats.rowTexts(QStringLiteral("cam"))[2].toDouble(), 0.0);
}

using StatisticsDevice = DeviceLogicFixture;

TEST_F(StatisticsDevice, RefreshDropsCamerasThatAreNotOpen)
{
    Statistics stats;
    stats.updateCamera(QStringLiteral("gone"), 1, 1, 0);
    // The row was put in by hand for a camera DeviceLogic does not have open, so a refresh against
    // the open cameras removes it.
    stats.refresh();
    EXPECT_TRUE(stats.cameraIds().isEmpty());
}

TEST_F(StatisticsDevice, CountsTheFramesOfAGrabbingCamera)
{
    Statistics stats;
    DeviceLists lists;
    const std::string camera = lists.firstCamera();
    ASSERT_FALSE(camera.empty());
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), 0);
    ASSERT_EQ(DeviceLogic::StartGrab(camera), 0);
    const QString id = QString::fromStdString(camera);
    // Shown, the window reads the counters twice a second by itself.
    stats.show();
    // The row is empty until the first reading, so its size is tested before the frame column is
    // read.
    EXPECT_TRUE(waitFor([&] {
        const QStringList row = stats.rowTexts(id);
        return row.size() == Statistics::ColumnCount && row[Statistics::FramesColumn].toULongLong() >= 3;
    }, 10000));
    DeviceLogic::StopGrab(camera);
    DeviceLogic::CloseCamera(camera);
    // Called directly so that the check need not wait for the next timed reading.
    stats.refresh();
    EXPECT_TRUE(stats.rowTexts(id).isEmpty());
}

TEST(Statistics, FollowsTheLanguage)
{
    Statistics stats;
    JournalPanel journal;
    QTranslator chinese;
    // The catalogue is looked for beside the test program, so it must have been built and placed
    // there.
    ASSERT_TRUE(chinese.load(QCoreApplication::applicationDirPath() + QStringLiteral("/KivViewerWidgets_zh.qm")));
    QCoreApplication::installTranslator(&chinese);
    // Widgets learn of a new language through an event, so their texts change only after the
    // events have been handled. The same holds when the translator is removed.
    QCoreApplication::processEvents();
    EXPECT_EQ(stats.text(), QString::fromUtf8("统计"));
    EXPECT_EQ(journal.findChild<QPushButton*>(QStringLiteral("btnJournalClear"))->text(), QString::fromUtf8("清空"));
    QCoreApplication::removeTranslator(&chinese);
    QCoreApplication::processEvents();
    EXPECT_EQ(stats.text(), QStringLiteral("Statistics"));
    EXPECT_EQ(journal.text(), QStringLiteral("Log"));
}

// ---- FooterStrip ---------------------------------------------------------

TEST(FooterStrip, MessagesAndCounts)
{
    FooterStrip footer;
    footer.showMessage(QStringLiteral("<i>Ready</i>"));
    // The message is kept as written and its tags are not taken for markup.
    EXPECT_EQ(footer.message(), QStringLiteral("<i>Ready</i>"));
    footer.showMessage(QStringLiteral("Saved"), 30);
    // A message with a time of 30 ms leaves an empty strip behind; the earlier one does not come
    // back.
    ASSERT_TRUE(waitFor([&] { return footer.message().isEmpty(); }, 5000));
    // Each count gets a different place in the text, and zero is avoided so that a count left out
    // would show.
    FooterStrip::DeviceCounts c;
    c.cameras = 5;
    c.openCameras = 2;
    c.grabbingCameras = 1;
    c.offlineCameras = 1;
    c.cards = 3;
    c.openCards = 1;
    footer.setDeviceCounts(c);
    EXPECT_EQ(footer.deviceText(),
              QStringLiteral("Cameras: 5 (open 2, grabbing 1, offline 1)    Frame grabbers: 3 (open 1)"));
}

using FooterStripDevice = DeviceLogicFixture;

TEST_F(FooterStripDevice, CountsTheListedDevices)
{
    FooterStrip footer;
    DeviceLogic::RefreshCameraList(7);
    // The footer is given no counts by hand here; it has to fetch or receive them from DeviceLogic
    // itself.
    ASSERT_TRUE(waitFor([&] { return !footer.deviceText().startsWith(QStringLiteral("Cameras: 0 ")); }, 10000));
}

// A camera that lost its connection counts as offline, not as open nor as
// grabbing, and as open again once it is connected again.
TEST_F(FooterStripDevice, ALostCameraCountsAsOffline)
{
    FooterStrip footer;
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0001"), 0);
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0002"), 0);
    ASSERT_EQ(DeviceLogic::StartGrab("Sim3D-0002"), 0);
    // Cuts the text down to the camera states. The four spaces separate cameras from frame
    // grabbers, and the part from the third word on leaves out the total: "Cameras: 5 (open 2,
    // ...)" becomes "(open 2, ...)". The checks then do not depend on how many cameras are listed.
    const auto counts = [&] { return footer.deviceText().section(QStringLiteral("    "), 0, 0).section(' ', 2); };
    EXPECT_TRUE(waitFor([&] { return counts() == QStringLiteral("(open 2, grabbing 1, offline 0)"); }, 10000))
        << counts().toStdString();
    // Setting this node to 0 drops the connection of the simulated camera. It moves from open and
    // grabbing to offline, so it is not counted twice.
    ASSERT_EQ(DeviceLogic::SetCameraNodeValue("Sim3D-0002", "SimConnected", "0"), 0);
    EXPECT_TRUE(waitFor([&] { return counts() == QStringLiteral("(open 1, grabbing 0, offline 1)"); }, 10000))
        << counts().toStdString();
    ASSERT_EQ(DeviceLogic::CloseCamera("Sim3D-0002"), 0);
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0002"), 0);
    // Opening the camera again does not resume the grab that was running when the connection was
    // lost, so grabbing stays at 0.
    EXPECT_TRUE(waitFor([&] { return counts() == QStringLiteral("(open 2, grabbing 0, offline 0)"); }, 10000))
        << counts().toStdString();
}

// ---- GeneralSetupPanel ---------------------------------------------------

using GeneralSetupPanelTest = DeviceLogicFixture;

TEST_F(GeneralSetupPanelTest, ConfirmStoresAndCancelDrops)
{
    const QString images = QString::fromStdString(m_dir.file("images"));
    ASSERT_TRUE(QDir().mkpath(images));
    {
        GeneralSetupPanel panel;
        panel.set2DCommonConfigEnable(true);
        panel.setCurrentTabIndex(1);
        // A page number outside the dialog is ignored, so page 1 stays selected.
        panel.setCurrentTabIndex(5);
        EXPECT_EQ(panel.currentTabIndex(), 1);
        EXPECT_TRUE(panel.is2DCommonConfigEnabled());
        // The hook runs in place of the modal loop when exec is called and its return value
        // becomes the result of exec. It works the dialog as an operator would.
        CSkinnedWindow::setTestHook([images](CSkinnedWindow& d) {
            GeneralSetupPanel::setFolderChooser([images](QWidget*, const QString&) { return images; });
            d.findChild<QPushButton*>(QStringLiteral("btnBrowseFolder"))->click();
            // An empty answer means that the folder choice was cancelled. It must not wipe out the
            // folder chosen just before, which the stored value below confirms.
            GeneralSetupPanel::setFolderChooser([](QWidget*, const QString&) { return QString(); });
            d.findChild<QPushButton*>(QStringLiteral("btnBrowseFolder"))->click();
            // The chooser is static, so the real one is put back before the dialog is confirmed.
            GeneralSetupPanel::setFolderChooser({});
            d.findChild<QComboBox*>(QStringLiteral("comboSaveFormat"))->setCurrentText(QStringLiteral("png"));
            d.findChild<QSpinBox*>(QStringLiteral("spinBufferCount"))->setValue(16);
            d.findChild<QCheckBox*>(QStringLiteral("checkSaveIntensity"))->setChecked(true);
            d.findChild<QPushButton*>(QStringLiteral("btnConfirm"))->click();
            return d.result();
        });
        EXPECT_EQ(panel.exec(), int(QDialog::Accepted));
        // Cleared at once; otherwise the next dialog run with exec would be answered by this hook
        // too.
        CSkinnedWindow::setTestHook({});
    }
    EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeySaveFolder)),
              images.toStdString());
    EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeyBufferCount)), "16");
    {
        // A new panel reads the stored values back, while the selected page and the 2D switch
        // belonged to the earlier dialog and start afresh.
        GeneralSetupPanel panel;
        EXPECT_FALSE(panel.is2DCommonConfigEnabled());
        EXPECT_EQ(panel.currentTabIndex(), 0);
        EXPECT_EQ(panel.findChild<QLineEdit*>(QStringLiteral("editSaveFolder"))->text(), images);
        EXPECT_EQ(panel.findChild<QComboBox*>(QStringLiteral("comboSaveFormat"))->currentText(), QStringLiteral("png"));
        EXPECT_EQ(panel.findChild<QSpinBox*>(QStringLiteral("spinBufferCount"))->value(), 16);
        EXPECT_TRUE(panel.findChild<QCheckBox*>(QStringLiteral("checkSaveIntensity"))->isChecked());
        CSkinnedWindow::setTestHook([](CSkinnedWindow& d) {
            d.findChild<QSpinBox*>(QStringLiteral("spinBufferCount"))->setValue(4);
            // Closing the window counts as cancelling: the 4 just entered must not replace the
            // stored 16.
            emit d.onCloseButtonClicked();
            return d.result();
        });
        EXPECT_EQ(panel.exec(), int(QDialog::Rejected));
        CSkinnedWindow::setTestHook({});
    }
    EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeyBufferCount)), "16");
}

// A folder that does not exist is refused with the error box; the dialog
// stays open on its Save page and stores nothing.
TEST_F(GeneralSetupPanelTest, AMissingImageFolderIsRefused)
{
    const QString missing = QString::fromStdString(m_dir.file("no/such/folder"));
    QStringList boxes;
    // Records the box as level, text and button in one string, so a single comparison covers all
    // three, and answers it at once so that the click below returns.
    CNoticePopup::setTestHook([&boxes](CNoticePopup& box) {
        boxes << QString::number(box.level()) + QLatin1Char('|') + box.text() + QLatin1Char('|') + box.buttonText(0);
        return 0;
    });
    GeneralSetupPanel panel;
    // Starts on another page so that the jump back to the Save page, where the bad folder has to
    // be corrected, can be seen.
    panel.setCurrentTabIndex(1);
    panel.findChild<QLineEdit*>(QStringLiteral("editSaveFolder"))->setText(missing);
    panel.findChild<QSpinBox*>(QStringLiteral("spinBufferCount"))->setValue(12);
    panel.findChild<QPushButton*>(QStringLiteral("btnConfirm"))->click();
    CNoticePopup::setTestHook({});
    EXPECT_EQ(boxes, QStringList{"3|The image folder \"" + missing + "\" does not exist. Choose an existing folder.|Confirm"});
    // The result is still 0, as no confirmation has finished the dialog.
    EXPECT_EQ(panel.result(), 0);
    EXPECT_EQ(panel.currentTabIndex(), 0);
    EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeySaveFolder)), "");
    // The buffer count is valid in itself but must not be stored alone: either all values are
    // taken or none.
    EXPECT_NE(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeyBufferCount)), "12");
}

// Settings that cannot be stored are none of them stored: a box says so and
// why, in the language of the program, and the dialog stays open with the
// operator's values; nothing looks like success. On a full disk the old file
// stays; on a read-only one where the settings' folder is still to be made
// (the program's first start there) the box says the disk is read-only, not
// that the folder is missing. Once the disk takes them, the same Confirm
// stores them (making the folder) and closes the dialog.
TEST_F(GeneralSetupPanelTest, SettingsThatCannotBeSavedKeepTheDialogOpenAndSayWhy)
{
    const QString images = QString::fromStdString(m_dir.file("images"));
    ASSERT_TRUE(QDir().mkpath(images));
    // The texts expected in one language. The sentence in cannot holds a %1 for the path of the
    // settings file.
    struct Language {
        const char* catalogue; // none for English
        QString first, cannot, full, readOnly, denied, title, button;
    };
    const Language languages[] = {
        {nullptr, QStringLiteral("Settings could not be saved!"), QStringLiteral("%1 cannot be written: "),
         QStringLiteral("No space left on device"), QStringLiteral("Read-only file system"),
         QStringLiteral("Permission denied"), QStringLiteral("Error"), QStringLiteral("Confirm")},
        {"KivViewerWidgets_zh.qm", QString::fromUtf8("设置保存失败！"), QString::fromUtf8("无法写入 %1："),
         QString::fromUtf8("磁盘空间不足"), QString::fromUtf8("只读文件系统"), QString::fromUtf8("权限不足"),
         QString::fromUtf8("错误"), QString::fromUtf8("确定")},
    };
    // Two languages times two kinds of disk give four passes, each with its own settings file and
    // its own start of DeviceLogic.
    for (const Language& language : languages) {
        for (const bool readOnly : {false, true}) {
            SCOPED_TRACE(std::string(language.catalogue ? language.catalogue : "English")
                         + (readOnly ? " on a read-only disk" : " on a full disk"));
            // The file on the full disk has a format and one other value but no image folder.
            // After the failed save exactly this content must still be there.
            const std::string old = "[Parameters]\n101=tif\n102=8\n";
            // Optional, so that each pass builds just the folder it needs and gives it up at the
            // end of the pass.
            std::optional<kivtest::FullFolder> full;
            std::optional<kivtest::ReadOnlyFolder> disk;
            if (readOnly) {
                disk.emplace();
                // An error of 0 means that writing was not refused, so there is nothing to test in
                // this pass and it is passed over with a note.
                if (disk->error() == 0) {
                    std::printf("not tried on a read-only disk: that needs a tmpfs, which this process may not mount\n");
                    continue;
                }
            } else {
                full.emplace(std::map<std::string, std::string>{{"dl.ini", old}});
            }
            // On the read-only disk the file lies in a folder that does not exist yet, so saving
            // would first have to make that folder.
            const std::string settings = readOnly ? disk->file("Morvane/dl.ini") : full->file("dl.ini");
            // Being refused can show as a read-only file system or as missing permission,
            // depending on how the folder could be set up. The expected reason follows the error
            // actually reported.
            const QString why = !readOnly ? language.full : disk->error() == EROFS ? language.readOnly : language.denied;
            // DeviceLogic has to be stopped and started again to move to the settings file of this
            // pass.
            DeviceLogic::UnInit();
            qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(settings));
            ASSERT_EQ(DeviceLogic::Init(), 0);
            QTranslator translator;
            if (language.catalogue) {
                ASSERT_TRUE(translator.load(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                            + QLatin1String(language.catalogue)));
                // Installed before the panel is built, so the panel and its message box are in
                // this language from the start.
                QCoreApplication::installTranslator(&translator);
            }
            QStringList boxes;
            CNoticePopup::setTestHook([&boxes](CNoticePopup& box) {
                boxes << box.title() + QLatin1Char('|') + box.text() + QLatin1Char('|') + box.buttonText(0);
                return 0;
            });
            {
                GeneralSetupPanel panel;
                // Shown rather than run with exec, so that control returns to the test after the
                // click and it can inspect a dialog that is still open.
                panel.show();
                panel.findChild<QLineEdit*>(QStringLiteral("editSaveFolder"))->setText(images);
                panel.findChild<QComboBox*>(QStringLiteral("comboSaveFormat"))->setCurrentText(QStringLiteral("csv"));
                panel.findChild<QSpinBox*>(QStringLiteral("spinBufferCount"))->setValue(12);
                panel.findChild<QPushButton*>(QStringLiteral("btnConfirm"))->click();

                ASSERT_EQ(boxes.size(), 1);
                const QString file = QString::fromStdString(settings);
                // The start and the end of the box are checked separately: title, headline and
                // file name come first, the reason and the button last. What may stand between
                // them is left open.
                const QString start = language.title + QLatin1Char('|') + language.first + QLatin1Char('\n')
                    + language.cannot.arg(file);
                EXPECT_TRUE(boxes[0].startsWith(start)) << boxes[0].toStdString();
                EXPECT_TRUE(boxes[0].endsWith(why + QLatin1Char('|') + language.button)) << boxes[0].toStdString();
                // Open, with the operator's values, and nothing stored.
                EXPECT_TRUE(panel.isVisible());
                EXPECT_NE(panel.result(), int(QDialog::Accepted));
                EXPECT_EQ(panel.findChild<QLineEdit*>(QStringLiteral("editSaveFolder"))->text(), images);
                EXPECT_EQ(panel.findChild<QComboBox*>(QStringLiteral("comboSaveFormat"))->currentText(),
                          QStringLiteral("csv"));
                EXPECT_EQ(panel.findChild<QSpinBox*>(QStringLiteral("spinBufferCount"))->value(), 12);
                // The values in memory must go back as well. The full disk still gives the old
                // tif, while the read-only one never had a file and gives an empty value.
                EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeySaveFormat)),
                          readOnly ? "" : "tif");
                EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeySaveFolder)), "");
                if (readOnly) {
                    // A failed attempt must not leave a half-made settings folder behind.
                    EXPECT_FALSE(kivtest::fileExists(disk->file("Morvane")));
                } else {
                    // Compared byte for byte, so a file cut short or rewritten in another order
                    // would be noticed.
                    EXPECT_TRUE(kivtest::readFileBytes(settings) == old);
                }

                // Confirmed again once the disk takes them: stored, and closed.
                if (readOnly)
                    disk->makeWritable();
                else
                    full->makeRoom();
                // The same dialog is confirmed again without entering anything anew, so the values
                // must have survived the failure. The count of boxes staying at one shows that no
                // second complaint came up.
                panel.findChild<QPushButton*>(QStringLiteral("btnConfirm"))->click();
                EXPECT_EQ(boxes.size(), 1);
                EXPECT_FALSE(panel.isVisible());
                EXPECT_EQ(panel.result(), int(QDialog::Accepted));
            }
            // The hook refers to the list of boxes of this pass and must be gone before that list
            // is.
            CNoticePopup::setTestHook({});
            if (language.catalogue)
                QCoreApplication::removeTranslator(&translator);
            EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeySaveFormat)), "csv");
            EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeyBufferCount)), "12");
            EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeySaveFolder)),
                      images.toStdString());
            // The checks above could be met from memory. A restart forces the values to be read
            // from the file, which shows that they really reached the disk.
            DeviceLogic::UnInit();
            ASSERT_EQ(DeviceLogic::Init(), 0);
            EXPECT_EQ(DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(GeneralSetupPanel::KeySaveFormat)), "csv");
            // Stopped before the disk of this pass is given up, since the settings file lies on
            // it.
            DeviceLogic::UnInit();
        }
    }
    // Back to the fixture's own file and running again, because TearDown expects a DeviceLogic
    // that it can stop.
    qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(m_dir.file("dl.ini")));
    ASSERT_EQ(DeviceLogic::Init(), 0);
}
