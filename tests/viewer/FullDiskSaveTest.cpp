// Every file the window writes, on a full disk: over a good file and to a new
// name, the save fails, says so in a box and in an error line of the log
// window and of the library log, shows no success hint, keeps the old file
// byte for byte and leaves nothing beside it. Once there is room again the
// same command writes the file. The settings the window keeps (layout,
// language) fail alike: an error line, and the old file stays.
#include "CLanguageToolWidget.h"
#include "CommandTool.h"
#include "DeviceFinderPanel.h"
#include "DeviceLogic.h"
#include "FullFolder.h"
#include "KivFastLoggerPrivate.h"

#include "TestSupport.h"
#include "WindowCommandsFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <utility>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct FileKind {
    const char* name;
    // What the window writes, and for which device.
    const char* device;
    const char* suffix;
    // The box's first line when it cannot.
    const char* failure;
    // Opens the device.
    std::function<int()> open;
    // Asks the window for the file.
    std::function<void(KIVNS::DeviceFinderPanel&)> save;
};

const FileKind kKinds[] = {
    {"AttributeFile", "Sim3D-0003", "camcfg", "Attribute export failed!",
     [] { return DeviceLogic::OpenCamera("Sim3D-0003"); },
     [](KIVNS::DeviceFinderPanel& panel) { emit panel.Cam_ExportAttribute("Sim3D-0003"); }},
    {"GrabberConfigFile", "SimCL-0", "cam", "Config file export failed!",
     [] { return DeviceLogic::OpenCard("SimCL-0"); },
     [](KIVNS::DeviceFinderPanel& panel) { emit panel.Card_ExportConfigFile("SimCL-0"); }},
    {"GenICamXml", "Sim3D-0002", "xml", "Save XML failed!",
     [] { return DeviceLogic::OpenCamera("Sim3D-0002"); },
     [](KIVNS::DeviceFinderPanel& panel) { emit panel.Cam_SaveGenICamXML("Sim3D-0002"); }},
};

struct Row {
    const FileKind* kind;
    // Over a good file of the same kind, or to a name not yet taken.
    bool overGoodFile;
};

std::string rowName(const Row& row)
{
    return std::string(row.kind->name) + (row.overGoodFile ? "OverAGoodFile" : "ToANewName");
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << rowName(row);
}

std::vector<Row> rows()
{
    std::vector<Row> all;
    for (const FileKind& kind : kKinds)
        for (const bool over : {true, false})
            all.push_back({&kind, over});
    return all;
}

class FullDiskLog : public kivtest::WindowCommandsFixture {
protected:
    void SetUp() override
    {
        WindowCommandsFixture::SetUp();
        KIVNS::KivFastLoggerPrivate::SetCaptureHook([this](const KIVNS::KivLogRecord& record) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (record.module == "Morvane")
                m_logged.push_back(record.tag + " " + record.function);
        });
    }
    void TearDown() override
    {
        KIVNS::KivFastLoggerPrivate::SetCaptureHook({});
        WindowCommandsFixture::TearDown();
    }
    bool logged(const std::string& line)
    {
        const std::vector<std::string> errors = loggedErrors();
        return std::find(errors.begin(), errors.end(), line) != errors.end();
    }
    // The error lines of the library log.
    std::vector<std::string> loggedErrors()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> errors;
        std::copy_if(m_logged.begin(), m_logged.end(), std::back_inserter(errors),
                     [](const std::string& line) { return line.rfind("ERROR ", 0) == 0; });
        return errors;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_logged;
};

class FullDiskSave : public FullDiskLog, public ::testing::WithParamInterface<Row> {};

// A good file as an earlier save left it: a few kilobytes, below any
// buffer's size, so that only the last flush meets the full disk.
std::string goodFile()
{
    std::string text = "<?xml version=\"1.0\"?>\n<kept>\n";
    for (int i = 0; text.size() < 6400; ++i)
        text += "  <line n=\"" + std::to_string(i) + "\">an earlier save</line>\n";
    return text + "</kept>\n";
}

} // namespace

TEST_P(FullDiskSave, FailsSaysSoAndKeepsTheOldFile)
{
    const FileKind& kind = *GetParam().kind;
    const std::string name = std::string(GetParam().overGoodFile ? "good." : "new.") + kind.suffix;
    const std::string old = goodFile();
    std::map<std::string, std::string> files{{"other.txt", "a neighbour"}};
    if (GetParam().overGoodFile)
        files[name] = old;
    kivtest::FullFolder full(files);
    SCOPED_TRACE(full.mounted() ? "on a full tmpfs" : "on a folder whose writes fail");
    ASSERT_EQ(kind.open(), DeviceLogic::DL_OK);
    const std::set<std::string> before = full.names();

    answer = QString::fromStdString(full.file(name));
    kind.save(*window->deviceFinder());

    ASSERT_EQ(dialogs.size(), 1u);
    if (GetParam().overGoodFile)
        EXPECT_TRUE(kivtest::readFileBytes(full.file(name)) == old);
    else
        EXPECT_FALSE(kivtest::fileExists(full.file(name)));
    EXPECT_EQ(full.names(), before);
    const QString reason = shown(answer) + " cannot be written: No space left on device";
    EXPECT_EQ(boxes.join('|').toStdString(), (kind.failure + QStringLiteral("\n") + reason).toStdString());
    const QString line = QStringLiteral("%1: %2").arg(kind.device, reason);
    EXPECT_TRUE(journalHas("[ERROR] " + line));
    EXPECT_TRUE(logged("ERROR " + line.toStdString()));
    EXPECT_TRUE(doneHints().isEmpty()) << doneHints().join(',').toStdString();

    // The same command, once the disk has room, writes the file.
    full.makeRoom();
    boxes.clear();
    kind.save(*window->deviceFinder());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
    EXPECT_EQ(doneHints().size(), 1) << doneHints().join(',').toStdString();
    EXPECT_GT(QFileInfo(answer).size(), 0);
    EXPECT_NE(kivtest::readFileBytes(full.file(name)), old);
}

INSTANTIATE_TEST_SUITE_P(EveryFileTheWindowWrites, FullDiskSave, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return rowName(info.param); });

namespace {

struct SettingKind {
    const char* name;
    // The stored setting before and after the change, as the window shows
    // it; and the command that changes it.
    std::function<bool()> isOld;
    std::function<bool()> isNew;
    std::function<void()> change;
    // The same change once more, from where the first one left the window.
    std::function<void()> again;
};

// The layout whose action alone carries the selected mark.
bool marked(const QString& layout)
{
    const CommandTool* t = CommandTool::instance();
    const std::pair<const char*, QAction*> actions[] = {{"single", t->m_singleLayoutAction},
                                                        {"two", t->m_twoLayoutAction},
                                                        {"four", t->m_fourLayoutAction},
                                                        {"nine", t->m_nineLayoutAction},
                                                        {"sixteen", t->m_sixteenLayoutAction}};
    for (const auto& [name, action] : actions) {
        const QIcon selected(QStringLiteral(":/Resources/icons/tools/layout/%1_selected.png").arg(QLatin1String(name)));
        const bool isSelected = action->icon().pixmap(24, 24).toImage() == selected.pixmap(24, 24).toImage();
        if (isSelected != (layout == QLatin1String(name)))
            return false;
    }
    return true;
}

void chooseNine()
{
    CommandTool::instance()->m_nineLayoutAction->trigger();
}

void switchTo(CLanguageToolWidget::Language language)
{
    CommandTool::instance()->m_languageTool->setLanguage(language);
}

const SettingKind kSettings[] = {
    {"ChoosingALayout", [] { return DeviceLogic::GetImgLayout() == DeviceLogic::LAYOUT_4 && marked("four"); },
     [] { return DeviceLogic::GetImgLayout() == DeviceLogic::LAYOUT_9 && marked("nine"); }, chooseNine, chooseNine},
    {"SwitchingTheLanguage", [] { return DeviceLogic::GetLang() == "English"; },
     [] { return DeviceLogic::GetLang() == "Chinese"; },
     [] { switchTo(CLanguageToolWidget::Chinese); },
     [] {
         switchTo(CLanguageToolWidget::English);
         switchTo(CLanguageToolWidget::Chinese);
     }},
};

void PrintTo(const SettingKind* kind, std::ostream* out)
{
    *out << kind->name;
}

class FullDiskSettings : public FullDiskLog, public ::testing::WithParamInterface<const SettingKind*> {
protected:
    // The error lines of the log window.
    QStringList journalErrors() const
    {
        QApplication::processEvents();
        return window->journal()->lines().filter(QStringLiteral("[ERROR] "));
    }
};

} // namespace

TEST_P(FullDiskSettings, SaysSoAndKeepsTheOldFile)
{
    const SettingKind& kind = *GetParam();
    const std::string old = "[View]\nImgLayout=4\nLang=English\n\n[Parameters]\n0=1\n";
    kivtest::FullFolder full({{"DeviceLogic.ini", old}});
    SCOPED_TRACE(full.mounted() ? "on a full tmpfs" : "on a folder whose writes fail");
    // The window, on a settings file in the full folder.
    window.reset();
    setenv("KIV_DEVICELOGIC_SETTINGS", full.file("DeviceLogic.ini").c_str(), 1);
    window = std::make_unique<MorvaneMain>(api);
    ASSERT_TRUE(kind.isOld());
    const std::set<std::string> before = full.names();

    // Counted before and after: the window's start may have met the full
    // disk already.
    const int shownBefore = journalErrors().size();
    const size_t loggedBefore = loggedErrors().size();
    kind.change();

    // In the language the window speaks by now.
    const QString text = QCoreApplication::translate("MorvaneMain", "Settings could not be saved!");
    const QStringList shown = journalErrors();
    ASSERT_EQ(shown.size(), shownBefore + 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.last().endsWith(QStringLiteral("[ERROR] ") + text)) << shown.last().toStdString();
    const std::vector<std::string> logged = loggedErrors();
    ASSERT_EQ(logged.size(), loggedBefore + 1);
    EXPECT_EQ(logged.back(), "ERROR " + text.toStdString());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
    EXPECT_TRUE(kivtest::readFileBytes(full.file("DeviceLogic.ini")) == old);
    EXPECT_EQ(full.names(), before);
    EXPECT_TRUE(kind.isOld());

    // Once there is room, the same change is kept and says nothing.
    full.makeRoom();
    kind.again();
    EXPECT_EQ(journalErrors(), shown);
    EXPECT_EQ(loggedErrors(), logged);
    EXPECT_TRUE(kind.isNew());
    EXPECT_NE(kivtest::readFileBytes(full.file("DeviceLogic.ini")), old);
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(EverySettingTheWindowKeeps, FullDiskSettings, ::testing::Values(&kSettings[0], &kSettings[1]),
                         [](const ::testing::TestParamInfo<const SettingKind*>& info) { return info.param->name; });
