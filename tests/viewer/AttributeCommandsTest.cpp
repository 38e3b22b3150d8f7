#include "AboutWidget.h"
#include "CameraWnd.h"
#include "CLanguageToolWidget.h"
#include "CommandTool.h"
#include "CSkinnedWindow.h"
#include "CToolWidget.h"
#include "DeviceFinderPanel.h"
#include "DeviceLogic.h"
#include "GenApi.h"
#include "InOutNodeMapThread.h"
#include "KivFastLoggerPrivate.h"
#include "KivViewerImageWnd.h"
#include "PropertyGridPane.h"

#include "TestSupport.h"
#include "WindowCommandsFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Attribute commands on simulated cameras; skinned dialogs are recorded too.
class AttributeCommands : public kivtest::WindowCommandsFixture {
protected:
    void SetUp() override
    {
        KIVNS::CSkinnedWindow::setTestHook([this](KIVNS::CSkinnedWindow& dialog) {
            skinned << QString::fromLatin1(dialog.metaObject()->className());
            return 0;
        });
        WindowCommandsFixture::SetUp();
        // Boxes are seen as the operator sees them: text, list and size.
        KIVNS::CNoticePopup::setTestHook([this](KIVNS::CNoticePopup& box) {
            QApplication::processEvents();
            const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
            boxes << box.text();
            shownBoxes.push_back({box.text(), box.detailText(), box.sizeHint(), screen->availableGeometry()});
            return 0;
        });
    }
    void TearDown() override
    {
        WindowCommandsFixture::TearDown();
        KIVNS::CSkinnedWindow::setTestHook(nullptr);
    }

    static std::string text(const char* camera, const char* name)
    {
        GenApi::INodeMap* map = DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, camera, DeviceLogic::NODEMAP_DEVICE);
        GenApi::CValuePtr node = map ? map->GetNode(name) : nullptr;
        return node ? node->ToString() : std::string("<none>");
    }
    static void set(const char* camera, const char* name, const std::string& value)
    {
        ASSERT_EQ(DeviceLogic::SetCameraNodeValue(camera, name, value), DeviceLogic::DL_OK) << name;
    }

    QStringList skinned;
    struct Shown {
        QString text;
        QString details;
        QSize size;
        QRect screen;
    };
    std::vector<Shown> shownBoxes;
};

// Where each setting (a read-write record) of an exported attribute file
// starts.
std::vector<size_t> settingRecords(const std::string& file)
{
    std::vector<size_t> settings;
    for (size_t at = file.find("<node "); at != std::string::npos; at = file.find("<node ", at + 1))
        if (file.substr(at, file.find('>', at) - at).find("accessMode=\"4\"") != std::string::npos)
            settings.push_back(at);
    return settings;
}

} // namespace

namespace {

// Takes what the process writes to its standard error, from its own file
// descriptor on, into a file while it lives.
class StandardErrorTaken {
public:
    explicit StandardErrorTaken(const std::string& path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_saved >= 0 && file >= 0)
            m_taken = ::dup2(file, STDERR_FILENO) == STDERR_FILENO;
        if (file >= 0)
            ::close(file);
    }
    ~StandardErrorTaken()
    {
        std::fflush(stderr);
        if (m_taken)
            ::dup2(m_saved, STDERR_FILENO);
        if (m_saved >= 0)
            ::close(m_saved);
    }
    StandardErrorTaken(const StandardErrorTaken&) = delete;
    StandardErrorTaken& operator=(const StandardErrorTaken&) = delete;

    bool taken() const { return m_taken; }

private:
    int m_saved = -1;
    bool m_taken = false;
};

// A click on a tool button as the mouse gives it: a press, then a release.
void click(CToolWidget& button)
{
    const QPoint at = button.rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &release);
}

// The text lines of kiv.log from byte `start` on as the log window lays them
// out: "HH:MM:SS.mmm [LEVEL] text" from "YYYY-MM-DD HH:MM:SS.mmm [thread]
// LEVEL module: text".
QStringList logTextLines(const std::string& file, std::size_t start)
{
    const std::string bytes = kivtest::readFileBytes(file);
    std::istringstream log(bytes.substr(std::min(start, bytes.size())));
    QStringList lines;
    for (std::string line; std::getline(log, line);) {
        const size_t level = line.find("] ");
        const size_t space = level == std::string::npos ? level : line.find(' ', level + 2);
        const size_t text = space == std::string::npos ? space : line.find(": ", space);
        if (text == std::string::npos || level < 24)
            continue;
        const std::string name = line.substr(level + 2, space - level - 2);
        if (name != "INFO" && name != "WARN" && name != "ERROR")
            continue;
        lines << QString::fromStdString(line.substr(11, 12) + " [" + name + "] " + line.substr(text + 2));
    }
    return lines;
}

} // namespace

// The log window shows the lines of kiv.log as the file has them: an
// import's lines, DeviceLogic's and the window's own, stand in the file's
// order with the file's times.
TEST_F(AttributeCommands, TheLogWindowShowsKivLogsLinesInItsOrderWithItsTimes)
{
    using KIVNS::KivFastLoggerPrivate;
    const char* camera = "Sim3D-0003";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    answer = path("cam.camcfg");
    CommandTool::instance()->m_exportAttributeAction->trigger();
    ASSERT_TRUE(QFileInfo(answer).size() > 0);
    KivFastLoggerPrivate::Flush();
    const std::string file = KivFastLoggerPrivate::LogFilePath();
    // Other tests share the file: only what is written from here on counts.
    const std::size_t start = kivtest::readFileBytes(file).size();
    QApplication::processEvents();
    window->journal()->clear();
    CommandTool::instance()->m_importAttributeAction->trigger();
    DeviceLogic::CloseCamera(camera);
    KivFastLoggerPrivate::Flush();
    QApplication::processEvents();
    const QStringList onScreen = window->journal()->lines();
    const QStringList logged = logTextLines(file, start);
    const QString ended = QStringLiteral("Camera %1 attribute import ended").arg(camera);
    const QString imported = QStringLiteral("Attributes of %1 imported from %2").arg(camera, shown(answer));
    int endedAt = -1, importedAt = -1;
    for (int i = 0; i < onScreen.size(); ++i) {
        endedAt = onScreen[i].endsWith(ended) ? i : endedAt;
        importedAt = onScreen[i].contains(imported) ? i : importedAt;
    }
    ASSERT_GE(endedAt, 0) << onScreen.join('\n').toStdString();
    ASSERT_GE(importedAt, 0) << onScreen.join('\n').toStdString();
    EXPECT_LT(endedAt, importedAt) << onScreen.join('\n').toStdString();
    // Each line the window shows stands in the file with its time, in the
    // window's order (lines of other processes may stand between).
    int at = 0;
    for (const QString& line : onScreen) {
        while (at < logged.size() && logged[at] != line)
            ++at;
        ASSERT_LT(at, logged.size()) << "not in kiv.log in this order: " << line.toStdString() << "\nwindow:\n"
                                     << onScreen.join('\n').toStdString() << "\nkiv.log:\n"
                                     << logged.join('\n').toStdString();
        ++at;
    }
}

// The tool buttons' export and import, clicked, write nothing to the
// standard error: what they have to tell goes to the log.
TEST_F(AttributeCommands, ExportAndImportByTheToolButtonsWriteNothingToStandardError)
{
    const char* camera = "Sim3D-0003";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    CommandTool& t = *CommandTool::instance();
    answer = path("cam.camcfg");
    const std::string written = dir.file("stderr.txt");
    {
        StandardErrorTaken taken(written);
        ASSERT_TRUE(taken.taken());
        click(*t.m_exportAttributeTool);
        ASSERT_TRUE(QFileInfo(answer).size() > 0);
        click(*t.m_importAttributeTool);
    }
    EXPECT_EQ(waits, (QStringList{"Exporting attribute...", "Importing attribute..."}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
    EXPECT_TRUE(journalHas(QStringLiteral("Attributes of %1 imported from %2").arg(camera, shown(answer))));
    EXPECT_EQ(kivtest::readFileBytes(written), "");
    DeviceLogic::CloseCamera(camera);
}

TEST_F(AttributeCommands, ExportThenImportRestoresTheFocusedCamera)
{
    const char* camera = "Sim3D-0003";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    CommandTool& t = *CommandTool::instance();
    set(camera, "DeviceUserID", "left");
    set(camera, "Width", "1024");
    set(camera, "OffsetX", "16");

    answer = path("cam.camcfg");
    t.m_exportAttributeAction->trigger();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].caption, "save path");
    EXPECT_EQ(dialogs[0].proposed, "Sim3D-R2");
    EXPECT_EQ(dialogs[0].filter, "CAMCFG(*.camcfg)");
    EXPECT_EQ(waits, QStringList{"Exporting attribute..."});
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
    EXPECT_TRUE(doneHints().contains("Attribute exported successfully!|" + answer));
    EXPECT_TRUE(journalHas(QStringLiteral("Attributes of %1 exported to %2").arg(camera, shown(answer))));
    ASSERT_TRUE(QFileInfo(answer).size() > 0);

    set(camera, "DeviceUserID", "right");
    set(camera, "OffsetX", "32");
    set(camera, "Width", "512");
    dialogs.clear();
    waits.clear();
    emit t.m_importAttributeTool->clicked();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].caption, "select file");
    EXPECT_EQ(dialogs[0].proposed, QDir::currentPath());
    EXPECT_EQ(dialogs[0].filter, "CAMCFG(*.camcfg)");
    EXPECT_EQ(waits, QStringList{"Importing attribute..."});
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
    EXPECT_TRUE(doneHints().contains("Attribute imported successfully!|"));
    EXPECT_EQ(text(camera, "DeviceUserID"), "left");
    EXPECT_EQ(text(camera, "Width"), "1024");
    // The file sets the offset: it is the file's value, not 0.
    EXPECT_EQ(text(camera, "OffsetX"), "16");

    // What the operator does in the parameter panel is logged, refusals too.
    KIVNS::PropertyGridPane& pane = *window->propertyGrid();
    QElapsedTimer clock;
    clock.start();
    while (!pane.nodeMap() && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // The log says what the camera kept, and a refusal's numbers as written.
    struct Write {
        const char* node;
        const char* typed;
        bool taken;
        const char* logged;
    };
    const Write writes[] = {
        {"DeviceUserID", "middle", true, "DeviceUserID set to middle"},
        {"ExposureTime", "1234.5678901", true, "ExposureTime set to 1234"},
        {"Width", "99999999", false, "Width was not set to \"99999999\""},
        {"ExposureTime", "999999", false,
         "ExposureTime was not set to \"999999\": Value = 999999 must be between Min = 10 and Max = 100000"},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.logged);
        window->journal()->clear();
        EXPECT_EQ(pane.setNodeValue(QString::fromLatin1(w.node), QString::fromLatin1(w.typed)), w.taken);
        EXPECT_TRUE(journalHas(QStringLiteral("%1: %2").arg(camera, QString::fromLatin1(w.logged))))
            << window->journal()->lines().join('\n').toStdString();
    }
    EXPECT_EQ(text(camera, "ExposureTime"), "1234");
    EXPECT_TRUE(pane.executeCommand(QStringLiteral("DeviceReset")));
    EXPECT_TRUE(journalHas(QStringLiteral("%1: DeviceReset executed").arg(camera)));
}

// What the camera takes of a file stays in it; the box and the log say how
// much that was and what was refused, and why. However many were refused,
// the summary is seen whole and the list scrolls below it.
TEST_F(AttributeCommands, APartlyRefusedImportSaysWhatWasAppliedAndRefused)
{
    const char* camera = "Sim3D-0003";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    set(camera, "Width", "1024");
    set(camera, "ExposureTime", "1000");
    answer = path("cam.camcfg");
    CommandTool::instance()->m_exportAttributeAction->trigger();
    const std::string exported = kivtest::readFileBytes(answer.toStdString());
    struct Case {
        const char* name;
        int unknown;   // features this camera does not have, beside the three refusals
    };
    for (const Case c : {Case{"three refused", 0}, Case{"forty refused", 37}}) {
        SCOPED_TRACE(c.name);
        std::string file = exported;
        const auto edit = [&file](const std::string& name, const std::string& value) {
            const std::string key = "name=\"" + name + "\"";
            const size_t at = file.find(key);
            ASSERT_NE(at, std::string::npos) << name;
            const size_t start = file.find('>', at) + 1;
            file.replace(start, file.find("</node>", start) - start, value);
        };
        edit("Width", "99999");
        edit("ExposureTime", "1500");
        edit("PixelFormat", "NoSuchFormat");
        // Features this camera does not have, beside one it has.
        std::string unknown;
        for (int i = 0; i <= c.unknown; ++i)
            unknown += "<node name=\"NoSuchFeature" + (i ? std::to_string(i) : std::string()) +
                       "\" type=\"integer\" accessMode=\"4\" streamAble=\"true\">5</node>";
        file.insert(file.find("<node name=\"Width\""), unknown);
        kivtest::writeFileBytes(answer.toStdString(), file);
        set(camera, "Width", "1024");
        set(camera, "ExposureTime", "1000");

        shownBoxes.clear();
        window->journal()->clear();
        CommandTool::instance()->m_importAttributeAction->trigger();
        EXPECT_EQ(text(camera, "ExposureTime"), "1500");
        EXPECT_EQ(text(camera, "Width"), "1024");
        EXPECT_FALSE(doneHints().join(',').contains("Attribute imported successfully!"));
        ASSERT_EQ(shownBoxes.size(), 1u);
        const Shown& box = shownBoxes[0];
        const int refusals = 3 + c.unknown;
        // The summary: every line short and whole, the count of refusals last.
        const QStringList lines = box.text.split('\n');
        ASSERT_EQ(lines.size(), 3) << box.text.toStdString();
        EXPECT_EQ(lines[0], "Attribute import incomplete!");
        const QRegularExpressionMatch counts =
            QRegularExpression(QStringLiteral("^(\\d+) of (\\d+) settings applied$")).match(lines[1]);
        ASSERT_TRUE(counts.hasMatch()) << lines[1].toStdString();
        const int applied = counts.captured(1).toInt();
        EXPECT_GT(applied, 1);
        EXPECT_EQ(counts.captured(2).toInt(), applied + refusals);
        EXPECT_EQ(lines[2], QStringLiteral("%1 refused:").arg(refusals));
        // The refusals, every one with its reason, below it.
        const QStringList reasons = box.details.split('\n');
        EXPECT_EQ(reasons.size(), refusals) << box.details.toStdString();
        const QStringList expected[] = {
            {"NoSuchFeature: not a writable feature of this camera"},
            {"Width: Value = 99999 must be between Min = "},
            {"PixelFormat: \"NoSuchFormat\" is not one of its values"},
        };
        for (const QStringList& reason : expected) {
            SCOPED_TRACE(reason[0].toStdString());
            EXPECT_EQ(reasons.filter(reason[0]).size(), 1) << box.details.toStdString();
            EXPECT_TRUE(journalHas(QStringLiteral("%1 refused %2").arg(camera, reason[0])));
        }
        EXPECT_EQ(reasons.filter(QStringLiteral(": not a writable feature of this camera")).size(), 1 + c.unknown);
        // The box fits the screen, however long the list.
        EXPECT_LE(box.size.height(), box.screen.height()) << box.size.height();
        EXPECT_LE(box.size.height(), 480);
        EXPECT_TRUE(journalHas(QStringLiteral("Attributes of %1 not wholly imported from %2: %3 of %4 settings applied")
                                   .arg(camera, shown(answer))
                                   .arg(applied)
                                   .arg(applied + refusals)));
    }
    // The device's own line of the import, which comes later, claims no
    // success beside it.
    const QString ended = QStringLiteral("Camera %1 attribute import ended").arg(camera);
    QElapsedTimer clock;
    clock.start();
    while (!journalHas(ended) && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(journalHas(ended));
    EXPECT_TRUE(window->journal()->lines().filter(QStringLiteral("attributes imported")).isEmpty())
        << window->journal()->lines().join('\n').toStdString();
}

// A value the parameter panel was refused stays explained until an import
// sets that feature, whatever value it gives it: then the panel's detail
// and field both show the import's outcome. An import that leaves the
// feature alone keeps the refusal.
TEST_F(AttributeCommands, AnImportThatSetsARefusedFeatureEndsItsRefusal)
{
    const char* camera = "Sim3D-0003";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    set(camera, "Width", "1024");
    answer = path("cam.camcfg");
    CommandTool::instance()->m_exportAttributeAction->trigger();
    const std::string exported = kivtest::readFileBytes(answer.toStdString());
    std::string withoutWidth = exported;
    const size_t width = withoutWidth.find("<node name=\"Width\"");
    ASSERT_NE(width, std::string::npos);
    withoutWidth.erase(width, withoutWidth.find("</node>", width) + 7 - width);
    ASSERT_EQ(withoutWidth.find("name=\"Width\""), std::string::npos);

    KIVNS::PropertyGridPane& pane = *window->propertyGrid();
    QElapsedTimer clock;
    clock.start();
    while (!pane.itemOf(QStringLiteral("Width")) && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_NE(pane.itemOf(QStringLiteral("Width")), nullptr);
    struct Case {
        const char* name;
        const std::string& file;
        const char* widthBefore;
        bool ends;
    };
    const Case cases[] = {
        {"sets the feature", exported, "512", true},
        {"sets the feature to the value it holds", exported, "1024", true},
        {"leaves the feature alone", withoutWidth, "512", false},
    };
    const QString ended = QStringLiteral("Camera %1 attribute import ended").arg(camera);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(camera, "Width", c.widthBefore);
        pane.refreshValues();
        ASSERT_FALSE(pane.setNodeValue(QStringLiteral("Width"), QStringLiteral("5000")));
        QApplication::processEvents();
        const QString refusal = pane.lastError();
        // The guide's example of a device's own words.
        ASSERT_EQ(refusal, QStringLiteral("Width was not set to \"5000\": Value = 5000 must be between Min = 16 and "
                                          "Max = 2048 : Width"));
        ASSERT_TRUE(pane.detailText().startsWith(refusal));
        ASSERT_EQ(pane.valueText(QStringLiteral("Width")), QLatin1String(c.widthBefore));

        kivtest::writeFileBytes(answer.toStdString(), c.file);
        window->journal()->clear();
        CommandTool::instance()->m_importAttributeAction->trigger();
        EXPECT_TRUE(journalHas(QStringLiteral("Attributes of %1 imported from %2").arg(camera, shown(answer))))
            << window->journal()->lines().join('\n').toStdString();
        // As the import ends, and again once the camera's report of it came.
        for (const char* when : {"import ended", "report came"}) {
            SCOPED_TRACE(when);
            EXPECT_EQ(pane.valueText(QStringLiteral("Width")), c.ends ? QStringLiteral("1024") : c.widthBefore);
            EXPECT_EQ(pane.lastError(), c.ends ? QString() : refusal);
            EXPECT_EQ(pane.detailText().startsWith(refusal), !c.ends) << pane.detailText().toStdString();
            clock.restart();
            while (!journalHas(ended) && clock.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            ASSERT_TRUE(journalHas(ended));
        }
    }
    ASSERT_EQ(DeviceLogic::CloseCamera(camera), DeviceLogic::DL_OK);
}

// A camera that loses its connection during an import stops the import
// there: the box says so in the operator's words, counts what was applied
// and what was never tried, and is seen whole.
TEST_F(AttributeCommands, AnImportStopsWhereTheCameraIsLost)
{
    const char* camera = "Sim3D-0001";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    set(camera, "UserSetSelector", "UserSet1");
    answer = path("cam.camcfg");
    CommandTool::instance()->m_exportAttributeAction->trigger();
    std::string file = kivtest::readFileBytes(answer.toStdString());
    // The simulator's cable is cut by the file's third setting.
    const size_t own = file.find("<node name=\"SimConnected\"");
    ASSERT_NE(own, std::string::npos);
    const size_t ownValue = file.find('>', own) + 1;
    const std::string cut = file.substr(own, ownValue - own) + "0</node>";
    file.erase(own, file.find("</node>", own) + 7 - own);
    const std::vector<size_t> settings = settingRecords(file);
    ASSERT_GT(settings.size(), 20u);
    file.insert(settings[2], cut);
    kivtest::writeFileBytes(answer.toStdString(), file);
    const int total = static_cast<int>(settings.size()) + 1;

    shownBoxes.clear();
    window->journal()->clear();
    CommandTool::instance()->m_importAttributeAction->trigger();

    EXPECT_FALSE(doneHints().join(',').contains("Attribute imported successfully!"));
    const QString lost = QStringLiteral("%1 lost its connection: disconnect it and connect it again.").arg(camera);
    const QString stopped = QStringLiteral("%1 not tried: the import was stopped").arg(total - 3);
    const QString userSet = QStringLiteral("The user set was not saved: the import was stopped");
    ASSERT_EQ(shownBoxes.size(), 1u);
    const Shown& box = shownBoxes[0];
    EXPECT_EQ(box.text, (QStringList{"Attribute import incomplete!", lost,
                                     QStringLiteral("3 of %1 settings applied").arg(total), stopped, userSet})
                            .join('\n'))
        << box.text.toStdString();
    EXPECT_TRUE(box.details.isEmpty()) << box.details.toStdString();
    EXPECT_LE(box.size.height(), box.screen.height());
    EXPECT_TRUE(journalHas(lost));
    EXPECT_TRUE(journalHas(QStringLiteral("%1: %2").arg(camera, stopped)));
    EXPECT_TRUE(journalHas(QStringLiteral("%1: %2").arg(camera, userSet)));
    EXPECT_TRUE(journalHas(QStringLiteral("Attributes of %1 not wholly imported from %2: 3 of %3 settings applied")
                               .arg(camera, shown(answer))
                               .arg(total)));
    EXPECT_FALSE(journalHas(QStringLiteral("does not answer"))) << window->journal()->lines().join('\n').toStdString();
    ASSERT_EQ(DeviceLogic::CloseCamera(camera), DeviceLogic::DL_OK);
}

// The box counts the settings of the file: what was applied, refused, and
// never tried and why; a user set that was not saved is said on its own.
TEST_F(AttributeCommands, AnImportSaysWhatWasNotTriedAndWhetherTheUserSetWasSaved)
{
    const char* camera = "Sim3D-0003";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    set(camera, "UserSetSelector", "UserSet1");
    answer = path("cam.camcfg");
    CommandTool::instance()->m_exportAttributeAction->trigger();
    const std::string exported = kivtest::readFileBytes(answer.toStdString());
    // Read-write records of types that hold no value.
    const std::string unknown =
        "<node name=\"Mystery\" type=\"category\" accessMode=\"4\" streamAble=\"true\">1</node>"
        "<node name=\"Riddle\" type=\"port\" accessMode=\"4\" streamAble=\"true\">2</node>";
    std::string edited = exported;
    edited.insert(edited.find("<node name=\"Width\""), unknown);
    struct Case {
        const char* name;
        const std::string& file;
        bool stop;          // the import is asked to stop as it starts
        bool storeFails;    // the camera cannot keep its user set
        QStringList tail;   // the box's lines after the counts
    };
    const Case cases[] = {
        {"stopped", exported, true, false,
         {"%3 not tried: the import was stopped", "The user set was not saved: the import was stopped"}},
        {"types not imported, user set not stored", edited, false, true,
         {"2 not tried: its type is not imported",
          "The user set was not saved: The user set UserSet1 could not be stored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kivtest::writeFileBytes(answer.toStdString(), c.file);
        const int total = static_cast<int>(settingRecords(c.file).size());
        ASSERT_GT(total, 10);
        const std::string settings = dir.file("DeviceLogic.ini");
        if (c.storeFails) {
            std::remove(settings.c_str());
            ASSERT_TRUE(QDir().mkdir(QString::fromStdString(settings)));
        }
        KIVNS::CHintToast::setTestHook([this, &c](KIVNS::CHintToast& hint) {
            waits << hint.text();
            if (c.stop)
                if (auto* thread = window->findChild<InOutNodeMapThread*>())
                    thread->requestStop();
        });
        boxes.clear();
        window->journal()->clear();
        CommandTool::instance()->m_importAttributeAction->trigger();
        KIVNS::CHintToast::setTestHook([this](KIVNS::CHintToast& hint) { waits << hint.text(); });
        if (c.storeFails)
            QDir().rmdir(QString::fromStdString(settings));

        EXPECT_FALSE(doneHints().join(',').contains("Attribute imported successfully!"));
        ASSERT_EQ(boxes.size(), 1);
        const QStringList lines = boxes[0].split('\n');
        ASSERT_EQ(lines.size(), 2 + c.tail.size()) << boxes[0].toStdString();
        const QRegularExpressionMatch counts =
            QRegularExpression(QStringLiteral("^(\\d+) of (\\d+) settings applied$")).match(lines[1]);
        ASSERT_TRUE(counts.hasMatch()) << lines[1].toStdString();
        const int applied = counts.captured(1).toInt();
        EXPECT_EQ(counts.captured(2).toInt(), total);
        EXPECT_EQ(lines[0], applied > 0 ? "Attribute import incomplete!" : "Attribute import failed!");
        // Where a stop asked for as the import starts finds it is the
        // machine's to say: the import counts what it applied before it
        // (the box and the log alike) and tried none of the rest, however
        // many that is; it stopped before its end.
        if (c.stop)
            EXPECT_LT(applied, total);
        else
            EXPECT_EQ(applied, total - 2);
        for (int i = 0; i < c.tail.size(); ++i) {
            const QString line = c.tail[i].contains("%3") ? c.tail[i].arg(total - applied) : c.tail[i];
            EXPECT_EQ(lines[2 + i], line);
            EXPECT_TRUE(journalHas(QStringLiteral("%1: %2").arg(camera, line)));
        }
        EXPECT_TRUE(journalHas(QStringLiteral("Attributes of %1 not wholly imported from %2: %3 of %4 settings applied")
                                   .arg(camera, shown(answer))
                                   .arg(applied)
                                   .arg(total)));
    }
}

TEST_F(AttributeCommands, APanelRequestActsOnTheDeviceItNames)
{
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0001"), DeviceLogic::DL_OK);
    ASSERT_EQ(DeviceLogic::OpenCamera("Sim3D-0003"), DeviceLogic::DL_OK);
    focus("Sim3D-0001");
    set("Sim3D-0003", "DeviceUserID", "named");
    set("Sim3D-0001", "DeviceUserID", "focused");

    answer = path("named.camcfg");
    emit window->deviceFinder()->Cam_ExportAttribute("Sim3D-0003");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].proposed, "Sim3D-R2");

    set("Sim3D-0003", "DeviceUserID", "changed");
    emit window->deviceFinder()->Cam_ImportAttribute("Sim3D-0003");
    EXPECT_EQ(text("Sim3D-0003", "DeviceUserID"), "named");
    EXPECT_EQ(text("Sim3D-0001", "DeviceUserID"), "focused");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
}

TEST_F(AttributeCommands, AFileWithoutNodesChangesNothing)
{
    const char* camera = "Sim3D-0003";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    set(camera, "OffsetX", "16");
    set(camera, "OffsetY", "8");
    // The box and an error line of the log name the file and say what is
    // wrong with it.
    const std::pair<const char*, const char*> cases[] = {
        {"not xml at all", "not an XML document (XML_ERROR_PARSING_TEXT at line 1)"},
        {"<?xml version=\"1.0\"?><config><export_elements/></config>", "the file holds no attribute records"},
        {"", "the file is empty"},
        {"<?xml version=\"1.0\"?><Morvane><export_elements><node name=\"Root\"><node name=\"Width\" ",
         "not an XML document (XML_ERROR_"},
    };
    for (const auto& [content, why] : cases) {
        SCOPED_TRACE(content);
        kivtest::writeFileBytes(dir.file("empty.camcfg"), content);
        answer = path("empty.camcfg");
        boxes.clear();
        waits.clear();
        CommandTool::instance()->m_importAttributeAction->trigger();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith("Valid nodes not exist.\n" + answer + ": " + why)) << boxes[0].toStdString();
        EXPECT_TRUE(journalHas(QStringLiteral("[ERROR] %1: %2").arg(camera, boxes[0].section('\n', 1))));
        EXPECT_TRUE(waits.isEmpty());
        EXPECT_EQ(text(camera, "OffsetX"), "16");
        EXPECT_EQ(text(camera, "OffsetY"), "8");
    }
}

TEST_F(AttributeCommands, FailuresAreReportedAndCancelsDoNothing)
{
    const char* camera = "Sim3D-0003";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    // The box names the file and the reason, as the XML save's does.
    kivtest::writeFileBytes(dir.file("plain"), "a file");
    for (const char* place : {"missing/cam.camcfg", "plain/cam.camcfg"}) {
        SCOPED_TRACE(place);
        boxes.clear();
        answer = path(place);
        CommandTool::instance()->m_exportAttributeAction->trigger();
        emit window->deviceFinder()->Cam_SaveGenICamXML(camera);
        ASSERT_EQ(boxes.size(), 2);
        const QStringList exported = boxes[0].split('\n');
        ASSERT_EQ(exported.size(), 2) << boxes[0].toStdString();
        EXPECT_EQ(exported[0], "Attribute export failed!");
        const QString cannot = shown(answer) + " cannot be written: ";
        EXPECT_TRUE(exported[1].startsWith(cannot)) << exported[1].toStdString();
        EXPECT_GT(exported[1].size(), cannot.size());
        EXPECT_EQ(boxes[1], "Save XML failed!\n" + exported[1]);
        EXPECT_TRUE(journalHas(QStringLiteral("%1: %2").arg(camera, exported[1])));
        EXPECT_FALSE(doneHints().join(',').contains("Attribute exported successfully!"));
    }

    boxes.clear();
    waits.clear();
    answer.clear();
    CommandTool::instance()->m_exportAttributeAction->trigger();
    CommandTool::instance()->m_importAttributeAction->trigger();
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_TRUE(boxes.isEmpty());

    // A device without an attribute map (not open): no dialog at all.
    dialogs.clear();
    emit window->deviceFinder()->Cam_ExportAttribute("Sim3D-0002");
    emit window->deviceFinder()->Cam_ImportAttribute("Sim3D-0002");
    EXPECT_TRUE(dialogs.empty());
}

// A camera that lost its connection: its attribute commands are disabled,
// and reached from its cell, the device panel or the parameter panel they
// fail and say why; it never starts grabbing, nothing is exported as if it
// had worked, and it keeps its values.
TEST_F(AttributeCommands, ACameraThatLostItsConnectionRefusesItsCommands)
{
    const char* camera = "Sim3D-0003";
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    focus(camera);
    window->startGrab(camera);
    window->stopGrab(camera);
    KIVNS::KivViewerImageWnd* cells = window->cameraWnd()->imageWnd();
    const int cell = cells->cellOf(camera);
    ASSERT_GE(cell, 0);
    CommandTool& t = *CommandTool::instance();
    // The stop's report may come late on a loaded machine.
    QElapsedTimer clock;
    clock.start();
    while (!t.m_exportAttributeAction->isEnabled() && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(t.m_exportAttributeAction->isEnabled());
    set(camera, "Gain", "1");
    const std::string gain = text(camera, "Gain");

    set(camera, "SimConnected", "0");
    clock.restart();
    while ((t.m_exportAttributeAction->isEnabled() || cells->buttonEnabled(cell, KIVNS::KivViewerImageWnd::StartButton))
           && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    for (QObject* command : std::initializer_list<QObject*>{t.m_exportAttributeAction, t.m_exportAttributeTool,
                                                            t.m_importAttributeAction, t.m_importAttributeTool})
        EXPECT_FALSE(command->property("enabled").toBool()) << command->objectName().toStdString();
    EXPECT_FALSE(cells->buttonEnabled(cell, KIVNS::KivViewerImageWnd::StartButton));

    const QString reason = QStringLiteral("%1 lost its connection: disconnect it and connect it again.").arg(camera);
    boxes.clear();
    dialogs.clear();
    answer = path("lost.camcfg");
    emit cells->wndButtonclick(cell, camera, KIVNS::KivViewerImageWnd::StartButton);
    emit window->deviceFinder()->Cam_ExportAttribute(camera);
    emit window->deviceFinder()->Cam_ImportAttribute(camera);
    EXPECT_EQ(boxes, (QStringList{"Operator failed!\n" + reason, "Attribute export failed!\n" + reason,
                                  "Attribute import failed!\n" + reason}));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(DeviceLogic::GetCameraInfo(camera, DeviceLogic::CAM_INFO_GRABBING), "0");
    EXPECT_FALSE(QFileInfo::exists(answer));
    EXPECT_FALSE(doneHints().join(',').contains("successfully"));
    EXPECT_TRUE(journalHas(reason));

    // The parameter panel's edits and commands are refused the same way,
    // untried, and the camera keeps its value.
    KIVNS::PropertyGridPane& pane = *window->propertyGrid();
    ASSERT_EQ(pane.deviceId(), QString::fromLatin1(camera));
    boxes.clear();
    window->journal()->clear();
    EXPECT_FALSE(pane.setNodeValue(QStringLiteral("Gain"), QStringLiteral("3")));
    EXPECT_FALSE(pane.executeCommand(QStringLiteral("TriggerSoftware")));
    const QString refusals[] = {QStringLiteral("Gain was not set to \"3\": ") + reason,
                                QStringLiteral("TriggerSoftware was not executed: ") + reason};
    EXPECT_EQ(boxes, (QStringList{refusals[0], refusals[1]}));
    for (const QString& refusal : refusals)
        EXPECT_TRUE(journalHas(QStringLiteral("%1: %2").arg(camera, refusal)))
            << window->journal()->lines().join('\n').toStdString();
    EXPECT_FALSE(journalHas(QStringLiteral("set to 3")));
    EXPECT_FALSE(journalHas(QStringLiteral("TriggerSoftware executed")));
    // The refusal shown is said again in the language switched to, the
    // window's reason with it, and back.
    CommandTool::instance()->m_languageTool->setLanguage(CLanguageToolWidget::Chinese);
    QApplication::processEvents();
    const QString chinese = QString::fromUtf8("TriggerSoftware 未能执行：%1 已断开连接：请断开后重新连接。").arg(camera);
    EXPECT_EQ(pane.lastError(), chinese);
    EXPECT_TRUE(pane.detailText().startsWith(chinese)) << pane.detailText().toStdString();
    CommandTool::instance()->m_languageTool->setLanguage(CLanguageToolWidget::English);
    QApplication::processEvents();
    EXPECT_EQ(pane.lastError(), refusals[1]);
    EXPECT_TRUE(pane.detailText().startsWith(refusals[1])) << pane.detailText().toStdString();
    ASSERT_EQ(DeviceLogic::CloseCamera(camera), DeviceLogic::DL_OK);
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
    EXPECT_EQ(text(camera, "Gain"), gain);
}

TEST_F(AttributeCommands, AboutFirmwareAndDriverDialogs)
{
    QString version;
    QTimer::singleShot(0, window.get(), [&] {
        if (auto* about = window->findChild<AboutWidget*>()) {
            if (auto* label = about->findChild<QLabel*>(QStringLiteral("lbVersion")))
                version = label->text();
            about->close();
        }
    });
    CommandTool::instance()->m_aboutAction->trigger();
    EXPECT_TRUE(version.startsWith(QStringLiteral("V3.2.0.0"))) << version.toStdString();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<AboutWidget*>(), nullptr);

    CommandTool::instance()->m_firmwareUpgradeAction->trigger();
    CommandTool::instance()->m_driverManagerAction->trigger();
    EXPECT_EQ(skinned, (QStringList{"FirmwareUpgradeDialog", "DriverInstallDialog"}));
}
