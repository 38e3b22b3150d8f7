/*
 * Runs the window's export, import and save commands and compares what they leave behind: the
 * file's bytes, the message boxes, the hints and the journal. Most tests emit a signal of the
 * device panel on simulated devices, with `answer` as the path the file chooser gives back. The
 * lists of dialogs, waits and boxes keep growing, so a test clears them before it counts again.
 * The line format of the grabber configuration is also tested directly, and two tests put the
 * window on a fake device layer to control names and refusals and to see the calls made.
 */
#include "CHintToast.h"
#include "CLanguageToolWidget.h"
#include "CNoticePopup.h"
#include "CommandTool.h"
#include "CToolWidget.h"
#include "DeviceFinderPanel.h"
#include "DeviceLogic.h"
#include "FakeDeviceLogic.h"
#include "FakeNodeMap.h"
#include "GenApi.h"
#include "GrabberConfigFile.h"
#include "MorvaneMain.h"

#include "TestSupport.h"
#include "WindowCommandsFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using KIVNS::CHintToast;
using KIVNS::CNoticePopup;

namespace {

// Commands of the window run on the simulated devices.
class FileCommands : public kivtest::WindowCommandsFixture {
protected:
    // Dereferences the window, so it must not be used once a test has reset it.
    KIVNS::DeviceFinderPanel& panel() const { return *window->deviceFinder(); }
    static std::string nodeText(const char* card, const char* name)
    {
        GenApi::INodeMap* map = DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CARD, card, DeviceLogic::NODEMAP_CARD);
        GenApi::CValuePtr node = map ? map->GetNode(name) : nullptr;
        return node ? node->ToString() : std::string("<none>");
    }
};

// The writable features of the simulated CameraLink grabber as it opens.
const std::map<std::string, std::string> kGrabberDefaults = {
    {"ClConfiguration", "Full"},  {"ClPixelClock", "85"},       {"ClBaudRate", "Baud115200"},
    {"ClProtocol", "Sim3D-CLProtocol"}, {"Width", "2048"},       {"Height", "1000"},
    {"OffsetX", "0"},             {"PixelFormat", "Coord3D_C16"}, {"TapGeometry", "Geometry_1X_1Y"},
    {"LineScan", "False"},        {"TriggerMode", "Off"},       {"FrameTimeout", "-1"},
    {"ExposureOutput", "0.5"},    {"BufferCount", "8"},         {"MemoryLimit", "4294967301"},
    {"EnableDMA", "True"},        {"DebugLevel", "0"},
};

} // namespace

TEST_F(FileCommands, GrabberConfigExportThenImportRestoresEveryValue)
{
    // The grabber has to be open first, as its node map is what gets exported.
    ASSERT_EQ(DeviceLogic::OpenCard("SimCL-0"), DeviceLogic::DL_OK);
    // An existing file is replaced whole.
    kivtest::writeFileBytes(dir.file("grabber.cam"), std::string(5000, 'x'));
    // The import further down reads `answer` too, so both directions use this one file.
    answer = path("grabber.cam");
    emit panel().Card_ExportConfigFile("SimCL-0");

    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].caption, "save path");
    EXPECT_EQ(dialogs[0].proposed, "CLConfig");
    EXPECT_EQ(dialogs[0].filter, "cam(*.cam)");
    EXPECT_EQ(waits, QStringList{"Exporting grabber config file..."});
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
    // A hint is listed as its text, a bar and the file's path; the import's hint below has nothing
    // after the bar.
    EXPECT_EQ(doneHints(), QStringList{"Config file exported successfully!|" + answer});
    EXPECT_TRUE(journalHas("Config file of SimCL-0 exported to " + shown(answer)));

    // One line per readable-writable feature, in the order of the node map.
    std::string expected = "; ZUR CameraLink Config File, Version 1.0\n";
    GenApi::NodeList_t nodes;
    // The expected text is built by walking the node map, since the std::map of defaults would
    // give the names in alphabetical order instead.
    DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CARD, "SimCL-0", DeviceLogic::NODEMAP_CARD)->GetNodes(nodes);
    size_t listed = 0;
    for (GenApi::INode* node : nodes) {
        auto it = kGrabberDefaults.find(node->GetName());
        // A node outside the table adds nothing to the expected text, so the comparison fails if
        // the export writes one.
        if (it == kGrabberDefaults.end())
            continue;
        expected += it->first + " = " + it->second + ";\n";
        ++listed;
    }
    // Without this count a feature missing from the node map would drop out of both the expected
    // text and the file, and the comparison would still pass.
    EXPECT_EQ(listed, kGrabberDefaults.size());
    // The whole file is compared, so a leftover tail of the 5000 old bytes, far more than the new
    // text, would show here.
    EXPECT_EQ(kivtest::readFileBytes(dir.file("grabber.cam")), expected);

    // Change everything, then bring the file back.
    const std::map<std::string, std::string> changed = {
        {"ClConfiguration", "Medium"}, {"ClPixelClock", "40.25"}, {"ClProtocol", "Other"},  {"Width", "640"},
        {"FrameTimeout", "5"},         {"ExposureOutput", "3"},   {"MemoryLimit", "7"},     {"LineScan", "True"},
        {"EnableDMA", "False"},        {"PixelFormat", "Mono8"},  {"BufferCount", "100"},
    };
    // Each change has to be accepted, or the import would have nothing to restore for that feature
    // and the checks below would prove less.
    for (const auto& [name, value] : changed)
        ASSERT_EQ(DeviceLogic::SetCardNodeValue("SimCL-0", name, value), DeviceLogic::DL_OK) << name;
    // Cleared so that the counts below belong to the import alone.
    dialogs.clear();
    waits.clear();
    emit panel().Card_ImportConfigFile("SimCL-0");

    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].caption, "import path");
    EXPECT_EQ(dialogs[0].proposed, QDir::currentPath());
    EXPECT_EQ(dialogs[0].filter, "cam(*.cam)");
    EXPECT_EQ(waits, QStringList{"Importing grabber config file..."});
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
    // Looks for the hint among others, because the export's hint may still be on screen.
    EXPECT_TRUE(doneHints().contains("Config file imported successfully!|"));
    EXPECT_TRUE(journalHas("Config file " + shown(answer) + " imported into SimCL-0"));
    for (const auto& [name, value] : kGrabberDefaults) {
        const std::string now = nodeText("SimCL-0", name.c_str());
        // The file spells booleans True and False while the node's text is 1 or 0, so "True" in
        // the table is expected as "1".
        if (name == "LineScan" || name == "EnableDMA") {
            EXPECT_EQ(now, value == "True" ? "1" : "0") << name;
        } else if (name != "ClConfiguration" && name != "ClBaudRate" && name != "PixelFormat" &&
                   name != "TapGeometry" && name != "TriggerMode") {
            // MemoryLimit is 4294967301, which is 2^32 + 5: squeezed through 32 bits it would come
            // back as 5 and fail here.
            EXPECT_EQ(now, value) << name;
        }
    }
    GenApi::INodeMap* map = DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CARD, "SimCL-0", DeviceLogic::NODEMAP_CARD);
    // The names left out of the text comparison include two that were changed above,
    // ClConfiguration and PixelFormat; these are read back through the symbolic name of their
    // current entry.
    EXPECT_EQ(GenApi::CEnumerationPtr(map->GetNode("ClConfiguration"))->GetCurrentEntry()->GetSymbolic(), "Full");
    EXPECT_EQ(GenApi::CEnumerationPtr(map->GetNode("PixelFormat"))->GetCurrentEntry()->GetSymbolic(), "Coord3D_C16");

    // The done hints go away on their own.
    QElapsedTimer clock;
    clock.start();
    // The hints can go only while events are processed. The limit of 5000 ms turns a hint that
    // stays into a failure instead of an endless loop.
    while (!doneHints().isEmpty() && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(doneHints().isEmpty());
}

TEST_F(FileCommands, ANameTypedWithoutSuffixIsSavedWithTheFiltersOne)
{
    ASSERT_EQ(DeviceLogic::OpenCard("SimCL-0"), DeviceLogic::DL_OK);
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0002"), DeviceLogic::DL_OK);
    focus("Sim3D-0002");
    // The real save dialog, answered as an operator who types a bare name.
    window->setFileChooser(nullptr);
    struct Case {
        const char* typed;
        std::function<void()> command;
        const char* saved;
    };
    // A suffix is added only to a name that has none, and it comes from the command's own filter:
    // "attributes" becomes attributes.camcfg, while "kept.suffix" stays as typed although its
    // command saves .cam files.
    const Case cases[] = {
        {"grabber", [this] { emit panel().Card_ExportConfigFile("SimCL-0"); }, "grabber.cam"},
        {"device", [this] { emit panel().Cam_SaveGenICamXML("Sim3D-0002"); }, "device.xml"},
        {"attributes", [this] { emit panel().Cam_ExportAttribute("Sim3D-0002"); }, "attributes.camcfg"},
        {"kept.suffix", [this] { emit panel().Card_ExportConfigFile("SimCL-0"); }, "kept.suffix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The command does not return while its modal dialog is open, so the answer has to come
        // from inside the dialog's event loop. The timer ticks there every 10 ms until it finds
        // the dialog.
        QTimer answering;
        answering.setInterval(10);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            // Until the dialog is up, one of these two lookups gives null; that tick does nothing
            // and the next one tries again.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (name) {
                // Typed into the name field, as selectFile leaves a field
                // that has the focus alone.
                dialog->setDirectory(QString::fromStdString(dir.path()));
                name->setText(QString::fromLatin1(c.typed));
                // QFileDialog makes accept protected while QDialog has it public. The call is
                // virtual, so the cast still runs the file dialog's own version with its handling
                // of the name.
                static_cast<QDialog*>(dialog)->accept();
            }
        });
        answering.start();
        c.command();
        answering.stop();
        // A missing file has size 0 here, so this covers both that the file exists and that it is
        // not empty.
        EXPECT_TRUE(QFileInfo(path(c.saved)).size() > 0);
        // The bare name must not exist beside the suffixed one. The second half exempts
        // "kept.suffix", where the typed name is the saved one.
        EXPECT_FALSE(QFileInfo::exists(path(c.typed)) && QString(c.typed) != c.saved);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
    }
}

TEST_F(FileCommands, StringsWithSeparatorsAndBlanksComeBackUnchanged)
{
    ASSERT_EQ(DeviceLogic::OpenCard("SimCL-0"), DeviceLogic::DL_OK);
    // Holds what could break a line of the file: the semicolon that ends a setting, a tab, quotes,
    // a backslash and a trailing blank that trimming would remove.
    const std::string tricky = "a; b\t\"c\" \\ d ";
    ASSERT_EQ(DeviceLogic::SetCardNodeValue("SimCL-0", "ClProtocol", tricky), DeviceLogic::DL_OK);
    answer = path("tricky.cam");
    emit panel().Card_ExportConfigFile("SimCL-0");
    // In the file the value stands in quotes and the tab, the inner quotes and the backslash are
    // each written as a backslash and one more character, so the setting stays on one line.
    EXPECT_NE(kivtest::readFileBytes(dir.file("tricky.cam")).find("ClProtocol = \"a; b\\t\\\"c\\\" \\\\ d \";\n"),
              std::string::npos);
    // Overwritten first, so that the old text can only come back through the import.
    ASSERT_EQ(DeviceLogic::SetCardNodeValue("SimCL-0", "ClProtocol", "plain"), DeviceLogic::DL_OK);
    emit panel().Card_ImportConfigFile("SimCL-0");
    EXPECT_EQ(nodeText("SimCL-0", "ClProtocol"), tricky);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
}

TEST_F(FileCommands, GrabberConfigFailuresAreReportedAndLeaveFilesAlone)
{
    // The grabber is not open: no node map, the old file stays.
    kivtest::writeFileBytes(dir.file("old.cam"), "old");
    answer = path("old.cam");
    // The refusal has to come before the file is opened for writing, or the old content would be
    // lost.
    emit panel().Card_ExportConfigFile("SimCL-0");
    EXPECT_EQ(kivtest::readFileBytes(dir.file("old.cam")), "old");
    const QString closed = "SimCL-0 is not connected: connect it first.";
    EXPECT_EQ(boxes, QStringList{"Config file export failed!\n" + closed});
    EXPECT_TRUE(journalHas(closed));
    EXPECT_TRUE(doneHints().isEmpty());

    // A folder that does not exist: the box and the log name the file and why.
    ASSERT_EQ(DeviceLogic::OpenCard("SimCL-0"), DeviceLogic::DL_OK);
    boxes.clear();
    answer = path("missing/x.cam");
    emit panel().Card_ExportConfigFile("SimCL-0");
    ASSERT_EQ(boxes.size(), 1);
    const QString cannot = shown(answer) + " cannot be written: ";
    EXPECT_TRUE(boxes[0].startsWith("Config file export failed!\n" + cannot)) << boxes[0].toStdString();
    // The reason's wording is left open; the box only has to be longer than the prefix, so that
    // some reason follows it.
    EXPECT_GT(boxes[0].size(), QString("Config file export failed!\n" + cannot).size());
    EXPECT_TRUE(journalHas("SimCL-0: " + cannot));
    EXPECT_FALSE(QFileInfo::exists(answer));

    // Unreadable, garbage, then partly refused imports: each names the file,
    // in the box and in an error line of the log.
    boxes.clear();
    // `answer` still names the file in the missing folder, so this import fails at reading.
    emit panel().Card_ImportConfigFile("SimCL-0");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Config file import failed!\n" + answer + ": ")) << boxes[0].toStdString();
    // section('\n', 1) drops the headline of the box and keeps the rest, which the log has to
    // repeat after the device's name.
    EXPECT_TRUE(journalHas("[ERROR] SimCL-0: " + boxes[0].section('\n', 1)));
    boxes.clear();
    // The length of 18 is given because the bytes contain zeros, at the first of which a plain C
    // string would end: 4 + 3 + 3 + 8. The literal is split after \x7f because the E that follows
    // would be read as another hex digit.
    kivtest::writeFileBytes(dir.file("garbage.cam"), std::string("\x7f" "ELF\x02\x01\x01\0\0\0garbage\n", 18));
    answer = path("garbage.cam");
    emit panel().Card_ImportConfigFile("SimCL-0");
    const QString holdsNone = answer + " holds no \"name = value;\" setting of a frame grabber.";
    EXPECT_EQ(boxes, QStringList{"Config file import failed!\n" + holdsNone});
    EXPECT_TRUE(journalHas("[ERROR] SimCL-0: " + holdsNone));
    EXPECT_TRUE(doneHints().isEmpty());

    // A cancelled dialog does nothing at all.
    boxes.clear();
    waits.clear();
    // An empty path from the chooser stands for a cancelled dialog.
    answer.clear();
    emit panel().Card_ExportConfigFile("SimCL-0");
    emit panel().Card_ImportConfigFile("SimCL-0");
    // Not even the wait message may appear, so the path is checked before any work is announced.
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_TRUE(boxes.isEmpty());
}

// A grabber configuration import reports as an attribute import does: how
// many of the file's settings were applied, each refusal with the grabber's
// reason, in the box and in the log, which ends with the count.
TEST_F(FileCommands, AGrabberImportCountsItsSettingsAndSaysWhyEachWasRefused)
{
    ASSERT_EQ(DeviceLogic::OpenCard("SimCL-0"), DeviceLogic::DL_OK);
    QStringList details;
    // This hook also keeps the detail text, where the refusals are listed. It has to go on filling
    // `boxes`, which the checks below count.
    CNoticePopup::setTestHook([&](CNoticePopup& box) {
        boxes << box.text();
        details << box.detailText();
        return 0;
    });
    struct Case {
        const char* name;
        std::string file;
        QStringList text;      // %1: the file
        QStringList refusals;  // what the details list, in file order
        QString lastLog;       // %1: the file
    };
    const Case cases[] = {
        {"partly refused, a line skipped",
         "; header\r\nWidth = 640;\r\nStatFramesReceived = 5;\r\nNoSuchNode = 1;\r\nHeight = 480;\r\nnonsense\r\n",
         {"Config file import incomplete!", "2 of 4 settings applied", "%1: line 6 is not a setting and was skipped.",
          "2 refused:"},
         {"StatFramesReceived: Node 'StatFramesReceived' is not writable",
          "NoSuchNode: no such feature"},
         "Config file %1 not wholly imported into SimCL-0: 2 of 4 settings applied"},
        {"all refused", "Width = 99999999;\nNoSuchNode = 1;\n",
         {"Config file import failed!", "0 of 2 settings applied", "2 refused:"},
         {"Width: Value = 99999999 must be between Min = ", "NoSuchNode: no such feature"},
         "Config file %1 not wholly imported into SimCL-0: 0 of 2 settings applied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kivtest::writeFileBytes(dir.file("partly.cam"), c.file);
        answer = path("partly.cam");
        boxes.clear();
        details.clear();
        // Emptied for each case, so that the last line and the search for a success line see this
        // import only.
        window->journal()->clear();
        emit panel().Card_ImportConfigFile("SimCL-0");
        ASSERT_EQ(boxes.size(), 1);
        const QString text = c.text.join('\n');
        // QString::arg warns when the text has no place marker, so the path is filled in only
        // where %1 occurs.
        EXPECT_EQ(boxes[0], text.contains("%1") ? text.arg(answer) : text) << boxes[0].toStdString();
        const QStringList listed = details[0].split('\n');
        // Has to hold before the loop, which uses the index of a listed line for the expected
        // refusals as well.
        ASSERT_EQ(listed.size(), c.refusals.size()) << details[0].toStdString();
        for (int i = 0; i < listed.size(); ++i) {
            // Only the beginning is compared, which leaves the limits in the range message open.
            EXPECT_TRUE(listed[i].startsWith(c.refusals[i])) << listed[i].toStdString();
            EXPECT_TRUE(journalHas("SimCL-0 refused " + listed[i]));
        }
        EXPECT_TRUE(doneHints().isEmpty());
        // The import's lines end with the count, never with a claim of
        // success. The grabber's own warnings come from its report thread and
        // may land on either side of them.
        const QStringList lines = window->journal()->lines();
        // A journal line is a word without blanks, a level in brackets and the text. The negative
        // lookahead drops texts that begin with "Card SimCL-0 ", the grabber's own, and keeps
        // those such as "SimCL-0 refused Width".
        const QStringList ours = lines.filter(QRegularExpression("^\\S+ \\[\\w+\\] (?!Card SimCL-0 )"));
        ASSERT_FALSE(ours.isEmpty()) << lines.join('\n').toStdString();
        EXPECT_TRUE(ours.last().contains(c.lastLog.arg(shown(answer)))) << lines.join('\n').toStdString();
        // The anchor at the end tells the two outcomes apart: a success line stops after the
        // grabber's name, while "not wholly imported into SimCL-0: 2 of 4 settings applied" goes
        // on and does not match.
        EXPECT_TRUE(lines.filter(QRegularExpression("^.*Config file .* imported into SimCL-0$")).isEmpty())
            << lines.join('\n').toStdString();
    }
    // Both values come from the first case. They stay although other settings of that file were
    // refused, and the refused Width of the second case does not disturb them.
    EXPECT_EQ(nodeText("SimCL-0", "Width"), "640");
    EXPECT_EQ(nodeText("SimCL-0", "Height"), "480");
}

// Import and Export Attribute of a frame grabber move the attributes of the
// camera behind it: greyed, and refused with the reason, until that camera
// is connected; then the log names the camera whose features were written.
TEST_F(FileCommands, AttributeCommandsOfAGrabberActOnTheCameraBehindIt)
{
    CommandTool& t = *CommandTool::instance();
    // Held as QObject pointers and read through the "enabled" property, so that one loop covers
    // the actions and the tools alike.
    QObject* const commands[] = {t.m_exportAttributeAction, t.m_exportAttributeTool, t.m_importAttributeAction,
                                 t.m_importAttributeTool};
    // Processes events until the four commands agree with the wanted state or 10 seconds have
    // passed. The state is read once more at the end, so a timeout gives false unless they changed
    // at the last moment.
    const auto commandsEnabled = [&](bool enabled) {
        QElapsedTimer clock;
        clock.start();
        const auto all = [&] {
            for (QObject* command : commands)
                if (command->property("enabled").toBool() != enabled)
                    return false;
            return true;
        };
        while (!all() && clock.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return all();
    };
    // Moves the focus in the device layer and waits until the window has followed. ASSERT returns
    // from the lambda only: a failure here is recorded, but the test itself goes on.
    const auto focusCard = [this](const char* card) {
        ASSERT_EQ(DeviceLogic::SetFocus(DeviceLogic::FOCUS_CARD, card), DeviceLogic::DL_OK);
        QElapsedTimer clock;
        clock.start();
        while (window->focusId() != card && clock.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(window->focusId(), card);
    };
    ASSERT_EQ(DeviceLogic::OpenCard("SimCL-0"), DeviceLogic::DL_OK);
    ASSERT_EQ(DeviceLogic::OpenCard("SimCXP-0"), DeviceLogic::DL_OK);
    struct Case {
        const char* card;
        QString reason;
    };
    // The two grabbers differ in their reason: SimCL-0 has a known camera that is not open, while
    // SimCXP-0 has none to name.
    const Case cases[] = {{"SimCL-0", "SimCL3D-0001 is not connected: connect it first."},
                          {"SimCXP-0", "No camera is connected to SimCXP-0."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        focusCard(c.card);
        EXPECT_TRUE(commandsEnabled(false));
        // Reached all the same, they say why.
        boxes.clear();
        dialogs.clear();
        window->journal()->clear();
        answer = path("grabber.camcfg");
        // Triggering a disabled action does nothing, so the slots are called by name to reach
        // their own check. On the window's thread the call runs at once, so the boxes can be
        // compared right after.
        QMetaObject::invokeMethod(window.get(), "exportElement");
        QMetaObject::invokeMethod(window.get(), "importElement");
        EXPECT_EQ(boxes, (QStringList{"Attribute export failed!\n" + c.reason, "Attribute import failed!\n" + c.reason}));
        // The refusal comes before the file dialog, so nobody picks a file for a command that
        // cannot run.
        EXPECT_TRUE(dialogs.empty());
        EXPECT_TRUE(journalHas(c.reason));
    }

    ASSERT_EQ(DeviceLogic::OpenCLCamera("SimCL3D-0001", "", ""), DeviceLogic::DL_OK);
    focusCard("SimCXP-0");
    // SimCXP-0 had the focus last, so this is a real change of focus, made after the camera was
    // opened.
    focusCard("SimCL-0");
    ASSERT_TRUE(commandsEnabled(true));
    boxes.clear();
    window->journal()->clear();
    t.m_exportAttributeAction->trigger();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
    // `answer` is still the path set in the loop, where both commands were refused before they
    // used it.
    EXPECT_TRUE(journalHas("Attributes of SimCL3D-0001 exported to " + shown(answer)));
    EXPECT_FALSE(journalHas("Attributes of SimCL-0"));
    ASSERT_EQ(DeviceLogic::CloseCLCamera("SimCL3D-0001"), DeviceLogic::DL_OK);
}

// Checks single lines without a file or a device. The return value tells a setting from any other
// text, such as the header, a blank line or a broken one.
TEST(GrabberConfigLine, ParsesNameAndValue)
{
    struct Case {
        const char* line;
        bool ok;
        const char* name;
        const char* value;
    };
    // The name ends at the first equals sign, so "A = B = C;" has the value "B = C"; a semicolon
    // before it means no setting. An unquoted value ends at the first semicolon, is trimmed and
    // may be empty, and what follows is ignored. In quotes a semicolon belongs to the value and
    // escapes are resolved; after the closing quote only blanks may come before the semicolon. A
    // missing semicolon, an open quote and an unknown escape such as \q are refused. An empty name
    // is accepted here.
    const Case cases[] = {
        {"Width = 640 ; tail", true, "Width", "640"},
        {"\tWidth\t=\t640;", true, "Width", "640"},
        {"Width = 640", false, "", ""},
        {"A = B = C;", true, "A", "B = C"},
        {"Width = ;", true, "Width", ""},
        {"= 5;", true, "", "5"},
        {"; ZUR CameraLink Config File, Version 1.0", false, "", ""},
        {"", false, "", ""},
        {"A;B = C;", false, "", ""},
        {"Name No Equals;", false, "", ""},
        {"MemoryLimit = 4294967301;", true, "MemoryLimit", "4294967301"},
        {"Label = \"a; b\\\"c\\\\\\n\"  ; x", true, "Label", "a; b\"c\\\n"},
        {"Label = \"unterminated;", false, "", ""},
        {"Label = \"a\" junk;", false, "", ""},
        {"Label = \"a\\q\";", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The question marks show whether the parser really assigns: for "Width = ;" the value has
        // to change from "?" to empty.
        std::string name = "?";
        std::string value = "?";
        EXPECT_EQ(GrabberConfigFile::parseLine(c.line, name, value), c.ok);
        // What the two strings hold after a refused line is not laid down, so they are compared
        // only on success.
        if (c.ok) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(value, c.value);
        }
    }
}

// Ties quoteIfNeeded to parseLine: whatever the first one writes, the second has to read back as
// the same text.
TEST(GrabberConfigLine, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(GrabberConfigFile::quoteIfNeeded("Sim3D-CLProtocol"), "Sim3D-CLProtocol");
    // Empty text needs no quotes, as a line like "S = ;" already parses to an empty value.
    EXPECT_EQ(GrabberConfigFile::quoteIfNeeded(""), "");
    EXPECT_EQ(GrabberConfigFile::quoteIfNeeded("a b"), "\"a b\"");
    EXPECT_EQ(GrabberConfigFile::quoteIfNeeded("x\r\ny"), "\"x\\r\\ny\"");
    // Each text would be damaged or cut if written bare, for example " lead" would lose its blank
    // to trimming and "a;b" would end at the semicolon.
    for (const std::string text : {"a b", "a;b", "\"", "\\", "tab\there", "line\nbreak", " lead", "trail "}) {
        std::string name;
        std::string value;
        ASSERT_TRUE(GrabberConfigFile::parseLine("S = " + GrabberConfigFile::quoteIfNeeded(text) + ";", name, value));
        EXPECT_EQ(value, text);
    }
}

// A readable-writable feature whose value cannot be read.
class UnreadableBoolean : public FakeBooleanNode {
public:
    UnreadableBoolean() : FakeBooleanNode("Broken", true) {}
    // The inherited access mode still says readable and writable, so the node passes a filter on
    // access and fails only when its value is read. ToString is not overridden and would still
    // give "1".
    bool GetValue(bool, bool) const override { throw GenICam::AccessException("unreadable", __FILE__, __LINE__); }
};

TEST(GrabberConfigWrite, AnUnreadableFeatureIsLeftOut)
{
    kivtest::TempDir dir;
    FakeNodeMap map(std::make_unique<UnreadableBoolean>());
    const QString path = QString::fromStdString(dir.file("x.cam"));
    const GrabberConfigFile::WriteResult result = GrabberConfigFile::write(map, path);
    // A feature that cannot be read does not fail the write: it is counted in `skipped`, while
    // `lines` counts settings and leaves out the header.
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.lines, 0);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(kivtest::readFileBytes(dir.file("x.cam")), "; ZUR CameraLink Config File, Version 1.0\n");

    FakeNodeMap readable(std::make_unique<FakeBooleanNode>("Flag", false));
    // Written to the same path, so the exact comparison also shows that the earlier content is
    // replaced. The node's false appears as "False", not as the "0" of its ToString.
    ASSERT_TRUE(GrabberConfigFile::write(readable, path).written);
    EXPECT_EQ(kivtest::readFileBytes(dir.file("x.cam")), "; ZUR CameraLink Config File, Version 1.0\nFlag = False;\n");
}

TEST_F(FileCommands, GenICamDescriptionIsSavedByteForByte)
{
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0002"), DeviceLogic::DL_OK);
    ASSERT_EQ(DeviceLogic::OpenCard("SimCL-0"), DeviceLogic::DL_OK);
    struct Case {
        const char* id;
        FOCUS_TYPE type;
        const char* proposed;
    };
    // The same command serves a camera and a grabber by id alone; only the lookup of the expected
    // description needs the device type.
    for (const Case& c : {Case{"Sim3D-0002", DeviceLogic::FOCUS_CAMERA, "Sim3D-R1.xml"},
                          Case{"SimCL-0", DeviceLogic::FOCUS_CARD, "SimCLGrabber.xml"}}) {
        SCOPED_TRACE(c.id);
        const DeviceLogic::AttrLayoutXML* description = DeviceLogic::GetAttrLayoutXML(c.type, c.id);
        ASSERT_NE(description, nullptr);
        // A long old file lies at the path first, so any part of it that outlived the save would
        // break the byte comparison.
        kivtest::writeFileBytes(dir.file("device.xml"), std::string(100000, 'z'));
        answer = path("device.xml");
        dialogs.clear();
        emit panel().Cam_SaveGenICamXML(c.id);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].caption, "Save GeniCam config file");
        EXPECT_EQ(dialogs[0].proposed, c.proposed);
        EXPECT_EQ(dialogs[0].filter, "*.xml");
        EXPECT_EQ(kivtest::readFileBytes(dir.file("device.xml")), description->GetContent());
        // Searched for among the hints, since the one of the previous round may still be showing.
        EXPECT_TRUE(doneHints().contains("Save XML successfully!|" + answer));
        EXPECT_TRUE(journalHas(QStringLiteral("GenICam XML of %1 saved to %2").arg(c.id, shown(answer))));
    }
    for (CHintToast* hint : window->findChildren<CHintToast*>())
        EXPECT_EQ(hint->linkText(), "View");
    EXPECT_TRUE(boxes.isEmpty());

    // A file that cannot be written is reported, not praised.
    answer = path("missing/device.xml");
    // The old device.xml is out of play here: the path leads into a folder that does not exist, so
    // the file cannot be created.
    emit panel().Cam_SaveGenICamXML("Sim3D-0002");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Save XML failed!\n" + answer + " cannot be written: ")) << boxes[0].toStdString();
    EXPECT_TRUE(journalHas("Sim3D-0002: " + shown(answer) + " cannot be written: "));
    // A device without a description (closed) and a cancelled dialog do nothing.
    dialogs.clear();
    boxes.clear();
    emit panel().Cam_SaveGenICamXML("Sim3D-0001");
    EXPECT_TRUE(dialogs.empty());
    answer.clear();
    emit panel().Cam_SaveGenICamXML("Sim3D-0002");
    // The one dialog is that of the open camera, cancelled by the empty answer; the closed device
    // did not get as far as asking for a path.
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(boxes.isEmpty());
}

// The window ends while its device panel, on the library's report thread,
// is inside a call that reads an open camera (its address node): a thread
// here holds the camera's node lock until the window's end has let the
// library go. The panel's hold on the library must not be the last one, or
// the library would end on its own report thread.
TEST_F(FileCommands, TheWindowEndsWhileItsPanelReadsAnOpenCamera)
{
    const char* camera = "SimGigE3D-0004";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    // Fetched before the thread starts, so the thread needs no lookup of its own before it takes
    // the lock.
    GenApi::INodeMap* map = DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, camera, DeviceLogic::NODEMAP_DEVICE);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->GetNode("GevCurrentIPAddress"), nullptr);
    // The reports of the opening are done first: the panel shows it, and the
    // window answers the rest.
    const auto shownOpen = [this, camera] {
        for (const auto& device : panel().devices())
            if (device.id == camera)
                return device.open;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    // Runs for at least 300 ms even if the panel shows the camera as open at once, so that later
    // reports are handled too, and for at most 10 seconds if it does not.
    while ((!shownOpen() || clock.elapsed() < 300) && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(shownOpen());

    // Atomic because the holder thread sets it while this thread polls it.
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        std::lock_guard<GenApi::CLock> nodes(map->GetLock());
        // Set only after the lock is taken; whoever sees true knows that the nodes are held.
        holding = true;
        // Any call answers this once the library is let go of.
        while (DeviceLogic::GetGrabStatistics(camera, nullptr) != DeviceLogic::DL_ERR_NOT_INITIALIZED)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The refresh must not start before the lock is held, or the panel could finish reading and
    // the window would end without the overlap this test is about.
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The panel reads every device again; time for it to reach the camera.
    EXPECT_EQ(DeviceLogic::RefreshCameraList(7), DeviceLogic::DL_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The window is destroyed while the lock is still held, so this returns only if ending it does
    // not depend on that read being finished first. A deadlock would show as a test that hangs.
    window.reset();
    // The thread ends once the library reports itself as not initialized. It has to be joined
    // here, because it uses locals by reference and destroying a joinable std::thread terminates
    // the program.
    holder.join();
}

TEST_F(FileCommands, ExportXmlActionFollowsTheFocusedCamera)
{
    CommandTool& t = *CommandTool::instance();
    // Gives the result back as a bool, so that the ASSERT around the call stops the test itself
    // and not just the lambda.
    const auto waitForFocus = [this](const QString& id) {
        QElapsedTimer clock;
        clock.start();
        while (window->focusId() != id && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return window->focusId() == id;
    };
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0003"), DeviceLogic::DL_OK);
    DeviceLogic::SetFocus(DeviceLogic::FOCUS_CAMERA, "Sim3D-0001");
    ASSERT_TRUE(waitForFocus("Sim3D-0001"));
    // Sim3D-0001 was not opened here, so it has the focus but no description to save.
    EXPECT_FALSE(t.m_exportGenICamXmlAction->isEnabled());
    DeviceLogic::SetFocus(DeviceLogic::FOCUS_CAMERA, "Sim3D-0003");
    ASSERT_TRUE(waitForFocus("Sim3D-0003"));
    EXPECT_TRUE(t.m_exportGenICamXmlAction->isEnabled());
    EXPECT_TRUE(t.m_exportAttributeAction->isEnabled());
    EXPECT_TRUE(t.m_importAttributeAction->isEnabled());

    answer = path("focused.xml");
    t.m_exportGenICamXmlAction->trigger();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].proposed, "Sim3D-R2.xml");
    // The action takes no device id: the content has to be that of the focused camera, Sim3D-0003.
    EXPECT_EQ(kivtest::readFileBytes(dir.file("focused.xml")),
              DeviceLogic::GetAttrLayoutXML(DeviceLogic::FOCUS_CAMERA, "Sim3D-0003")->GetContent());

    // Grabbing takes the attribute commands away and stopping gives them
    // back, with no other focus change in between.
    const auto waitForEnabled = [](QAction* action, bool enabled) {
        QElapsedTimer clock;
        clock.start();
        while (action->isEnabled() != enabled && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return action->isEnabled() == enabled;
    };
    window->startGrab("Sim3D-0003");
    EXPECT_TRUE(waitForEnabled(t.m_exportAttributeAction, false));
    // Only the first action is waited for; the others are checked at once and so have to change in
    // the same update.
    EXPECT_FALSE(t.m_importAttributeAction->isEnabled());
    EXPECT_FALSE(t.m_importAttributeTool->isEnabled());
    // Saving the description stays possible while grabbing, unlike moving attributes.
    EXPECT_TRUE(t.m_exportGenICamXmlAction->isEnabled());
    window->stopGrab("Sim3D-0003");
    EXPECT_TRUE(waitForEnabled(t.m_exportAttributeAction, true));
    EXPECT_TRUE(t.m_importAttributeAction->isEnabled());
    EXPECT_TRUE(t.m_importAttributeTool->isEnabled());

    // Closing the focused camera takes the description away too.
    window->disconnectCamera("Sim3D-0003");
    EXPECT_TRUE(waitForEnabled(t.m_exportGenICamXmlAction, false));
    EXPECT_FALSE(t.m_exportAttributeAction->isEnabled());
}

// The proposed name and the filter are built from texts the device supplies, so this test gives
// the device texts with path parts and wildcards.
TEST(FileNames, DeviceNamesCannotLeadTheDialogElsewhere)
{
    kivtest::TempDir dir;
    setenv("KIV_DEVICELOGIC_SETTINGS", dir.file("DeviceLogic.ini").c_str(), 1);
    CNoticePopup::setTestHook([](CNoticePopup&) { return 0; });
    // Declared before the window and so destroyed after it, as the window works on this object.
    FakeDeviceLogic fake;
    const DeviceLogic::AttrLayoutXML description("<x/>", "../x*ml");
    // The fake keeps only a pointer, so the description has to stay alive as long as the window
    // may ask for it.
    fake.layoutXml = &description;
    fake.cameraInfo[{"cam", DeviceLogic::CAM_INFO_MODEL}] = "../../etc/pass\nwd*?";
    MorvaneMain window(fake);
    QStringList seen;
    // Records what the dialog would have been offered and answers with an empty path, as a
    // cancelled dialog does, so nothing is written.
    window.setFileChooser([&seen](bool, const QString&, const QString& proposed, const QString& filter) {
        seen << proposed << filter;
        return QString();
    });
    emit window.deviceFinder()->Cam_SaveGenICamXML("cam");
    // The model loses its dots, slashes, line break and wildcards, which turns
    // "../../etc/pass\nwd*?" into etcpasswd. The suffix and the filter hold a plain xml, although
    // the description says "../x*ml".
    EXPECT_EQ(seen, (QStringList{"etcpasswd.xml", "*.xml"}));
    // The hook is static and would outlast this test, so it is taken out again.
    CNoticePopup::setTestHook(nullptr);
}

// The grabber import sets each setting line through the device layer, once
// and in file order, and reports each refusal with the layer's reason; a
// refusal the layer gives no words for is told by its status.
TEST(GrabberImport, SetsEachLineThroughTheDeviceLayerInFileOrder)
{
    kivtest::TempDir dir;
    setenv("KIV_DEVICELOGIC_SETTINGS", dir.file("DeviceLogic.ini").c_str(), 1);
    QStringList boxes;
    QStringList details;
    CNoticePopup::setTestHook([&](CNoticePopup& box) {
        boxes << box.text();
        details << box.detailText();
        return 0;
    });
    FakeDeviceLogic fake;
    fake.cardInfo[{"card", DeviceLogic::CARD_INFO_OPENED}] = "1";
    // Refusals are keyed by feature name: Height comes with a reason, Gain with a status and no
    // words. Names not listed are accepted.
    fake.cardRefusals["Height"] = {DeviceLogic::DL_ERR_NODE, "Value = 0 must be between 1 and 4096"};
    fake.cardRefusals["Gain"] = {DeviceLogic::DL_ERR_DEVICE, ""};
    const QString file = QString::fromStdString(dir.file("grabber.cam"));
    kivtest::writeFileBytes(file.toStdString(), "; ZUR CameraLink Config File, Version 1.0\nWidth = 640;\r\n"
                                                "Height = 0;\n\nnonsense\nGain = 2;\nWidth = 320;\n"
                                                "Label = \"a; b\";\n");
    {
        // The window ends with this block, before the hook is removed, so a box shown while it
        // closes still reaches the hook.
        MorvaneMain window(fake);
        window.setFileChooser([&file](bool, const QString&, const QString&, const QString&) { return file; });
        // Forgets the calls made while the window was built, so the list below starts with the
        // import.
        fake.clearCalls();
        emit window.deviceFinder()->Card_ImportConfigFile("card");

        std::vector<std::string> sets;
        for (const std::string& call : fake.calls())
            if (call.rfind("SetCardNodeValue(", 0) == 0)
                sets.push_back(call);
        // The second Width is set as well and not merged with the first, the refusals of Height
        // and Gain do not stop the lines after them, and Label arrives without its quotes.
        EXPECT_EQ(sets, (std::vector<std::string>{"SetCardNodeValue(card,Width,640)", "SetCardNodeValue(card,Height,0)",
                                                  "SetCardNodeValue(card,Gain,2)", "SetCardNodeValue(card,Width,320)",
                                                  "SetCardNodeValue(card,Label,a; b)"}));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0], "Config file import incomplete!\n3 of 5 settings applied\n" + file +
                                ": line 5 is not a setting and was skipped.\n2 refused:");
        // Gain has no reason from the device layer, so the text falls back to the number of its
        // status, 10007.
        const QStringList refusals{"Height: Value = 0 must be between 1 and 4096", "Gain: refused with status 10007"};
        EXPECT_EQ(details[0], refusals.join('\n'));
        // Lets pending events run before the journal is read.
        QApplication::processEvents();
        const QStringList lines = window.journal()->lines();
        for (const QString& refusal : refusals)
            EXPECT_FALSE(lines.filter("[WARN] card refused " + refusal).isEmpty()) << lines.join('\n').toStdString();
        ASSERT_FALSE(lines.isEmpty());
        // The count has to be the last line, after the refusals, so that the log ends with the
        // outcome.
        EXPECT_TRUE(lines.last().endsWith("Config file " + file + " not wholly imported into card: 3 of 5 settings applied"))
            << lines.join('\n').toStdString();
    }
    CNoticePopup::setTestHook(nullptr);
}

TEST_F(FileCommands, TextsFollowTheLanguage)
{
    ASSERT_EQ(DeviceLogic::OpenCard("SimCL-0"), DeviceLogic::DL_OK);
    // Switched before the export, since the wait message and the hint are expected in Chinese from
    // the first command on.
    CommandTool::instance()->m_languageTool->setLanguage(CLanguageToolWidget::Chinese);
    answer = path("zh.cam");
    emit panel().Card_ExportConfigFile("SimCL-0");
    EXPECT_EQ(waits, QStringList{QStringLiteral("正在导出采集卡配置文件...")});
    EXPECT_EQ(doneHints(), QStringList{QStringLiteral("配置文件导出成功！|") + answer});
    answer = path("missing/zh.cam");
    emit panel().Card_ExportConfigFile("SimCL-0");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("配置文件导出失败！\n"))) << boxes[0].toStdString();
    // What the save, import and opener boxes say, from the program's, the
    // tools' and Qt's own catalogues.
    const char* const texts[][3] = {
        {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "%1 已存在。\n您想要替换它吗？"},
        {"MorvaneMain", "%1 of %2 settings applied", "%2 项设置中已应用 %1 项"},
        {"MorvaneMain", "%1 not tried: %2", "%1 项未尝试：%2"},
        {"MorvaneMain", "the import was stopped", "导入已被停止"},
        {"MorvaneMain", "The user set was not saved: %1", "用户集未保存：%1"},
        {"MorvaneMain", "%1 refused:", "%1 项被拒绝："},
        {"MorvaneMain", "No camera is connected to %1.", "%1 未连接任何相机。"},
        {"MorvaneMain", "refused with status %1", "被拒绝，状态码 %1"},
        {"MorvaneMain", "Config file import incomplete!", "配置文件导入不完整！"},
        {"MorvaneMain", "Config file %1 not wholly imported into %2: %3 of %4 settings applied",
         "配置文件 %1 未能完整导入 %2：%4 项设置中已应用 %3 项"},
        {"MorvaneMain", "Config file of %1 exported to %2", "%1 的配置文件已导出到 %2"},
        {"MorvaneMain", "The desktop did not find the file. It should be here:", "桌面未找到该文件。它应位于："},
        {"MorvaneMain", "The program for this file could not show it. The file is here:",
         "用于此文件的程序未能显示它。文件位于："},
        {"MorvaneMain", "The desktop's opener did not accept its command line. The file is here:",
         "桌面的打开程序不接受其命令行。文件位于："},
        {"MorvaneMain", "The desktop's opener ended abnormally. The file is here:", "桌面的打开程序异常结束。文件位于："},
        {"MorvaneMain", "The desktop's opener failed with exit status %1. The file is here:",
         "桌面的打开程序失败，退出状态为 %1。文件位于："},
        {"InOutNodeMapThread", "its type is not imported", "其类型不在导入之列"},
        {"InOutNodeMapThread", "the camera keeps its own value", "相机保留其自身的值"},
        {"InOutNodeMapThread", "the import was stopped", "导入已被停止"},
    };
    for (const auto& text : texts)
        EXPECT_EQ(QCoreApplication::translate(text[0], text[1]), QString::fromUtf8(text[2])) << text[1];
    // The tool belongs to a shared instance, and the other tests compare English texts, so the
    // language is put back.
    CommandTool::instance()->m_languageTool->setLanguage(CLanguageToolWidget::English);
}
