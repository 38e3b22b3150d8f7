// Every file the window writes, on a full disk: over a good file and to a new
// name, the save fails, says so in a box and in an error line of the log
// window and of the library log, shows no success hint, keeps the old file
// byte for byte and leaves nothing beside it. Once there is room again the
// same command writes the file. The settings the window keeps (layout,
// language) fail alike, and the old file stays: the log window says so once,
// not at every change. A log file that cannot be written is said once too,
// and on a read-only disk says so.
#include "CLanguageToolWidget.h"
#include "CommandTool.h"
#include "DeviceFinderPanel.h"
#include "DeviceLogic.h"
#include "FullFolder.h"
#include "KivFastLoggerPrivate.h"
#include "KivSaveFile.h"
#include "ReadOnlyFolder.h"

#include "TestSupport.h"
#include "WindowCommandsFixture.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <utility>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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
    // Waits until the log window has as many error lines, and a little
    // longer for any more.
    QStringList journalErrorsOnceThere(int count)
    {
        QElapsedTimer clock;
        clock.start();
        while (journalErrors().size() < count && clock.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return journalErrors();
    }
    // A line DeviceLogic reports after everything asked of it so far: once
    // the log window shows it, it shows every line reported before.
    void reportsUpToNow()
    {
        const std::string camera = "Sim3D-0002";
        if (DeviceLogic::GetCameraInfo(camera, DeviceLogic::CAM_INFO_OPENED) != "1") {
            ASSERT_EQ(DeviceLogic::OpenCamera(camera), DeviceLogic::DL_OK);
        }
        const std::string path = "/no/such/firmware-" + std::to_string(++m_sentinels);
        EXPECT_NE(DeviceLogic::FirmwareUpgrade(camera, path, static_cast<int*>(nullptr), static_cast<bool*>(nullptr)),
                  DeviceLogic::DL_OK);
        QElapsedTimer clock;
        clock.start();
        while (!journalHas(QString::fromStdString(path)) && clock.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(journalHas(QString::fromStdString(path)));
    }
    // The error lines but the sentinels', in either language; checked to
    // name the settings file.
    QStringList settingsErrors(const kivtest::FullFolder& full) const
    {
        QStringList errors;
        for (const QString& line : journalErrors()) {
            if (line.contains(QStringLiteral("/no/such/firmware-")))
                continue;
            EXPECT_TRUE(line.contains(QString::fromStdString(full.file("DeviceLogic.ini")))) << line.toStdString();
            errors << line;
        }
        return errors;
    }

private:
    int m_sentinels = 0;
};

} // namespace

// A settings folder that cannot be written is said once in the log window,
// when a write first fails (here the window's start stores the layout), and
// not at every setting after it; the old file stays. With room again the
// same change is kept; a full disk after that is said once again.
TEST_P(FullDiskSettings, SaysSoOnceAndKeepsTheOldFile)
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

    const QStringList atStart = journalErrorsOnceThere(1);
    ASSERT_EQ(atStart.size(), 1) << atStart.join('\n').toStdString();
    const QString text = QCoreApplication::translate("DeviceSettings", "Settings could not be saved: %1")
                             .arg(QCoreApplication::translate("DeviceSettings", "%1 cannot be written: %2")
                                      .arg(QString::fromStdString(full.file("DeviceLogic.ini")), QString()));
    EXPECT_TRUE(atStart[0].contains(QStringLiteral("[ERROR] ") + text)) << atStart[0].toStdString();

    kind.change();
    kind.again();
    reportsUpToNow();
    EXPECT_EQ(settingsErrors(full), atStart);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(',').toStdString();
    EXPECT_TRUE(kivtest::readFileBytes(full.file("DeviceLogic.ini")) == old);
    EXPECT_EQ(full.names(), before);
    EXPECT_TRUE(kind.isOld());

    // Once there is room, the same change is kept and says nothing.
    full.makeRoom();
    kind.again();
    reportsUpToNow();
    EXPECT_EQ(settingsErrors(full), atStart);
    EXPECT_TRUE(kind.isNew());
    EXPECT_NE(kivtest::readFileBytes(full.file("DeviceLogic.ini")), old);

    // Full again: said again, once.
    full.fillAgain();
    const std::string kept = kivtest::readFileBytes(full.file("DeviceLogic.ini"));
    kind.again();
    kind.again();
    reportsUpToNow();
    EXPECT_EQ(settingsErrors(full).size(), 2) << settingsErrors(full).join('\n').toStdString();
    EXPECT_TRUE(kivtest::readFileBytes(full.file("DeviceLogic.ini")) == kept);
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(EverySettingTheWindowKeeps, FullDiskSettings, ::testing::Values(&kSettings[0], &kSettings[1]),
                         [](const ::testing::TestParamInfo<const SettingKind*>& info) { return info.param->name; });

namespace {

// While it lives, this process writes no byte into any file, as a full disk
// takes none: a file size limit of 0, whose signal is ignored. The log file
// is shared with the other tests running beside this one, so its disk
// cannot be filled for this process alone.
class NoFileGrows {
public:
    NoFileGrows()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, m_old.rlim_max};
        m_set = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~NoFileGrows()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    NoFileGrows(const NoFileGrows&) = delete;
    NoFileGrows& operator=(const NoFileGrows&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = SIG_DFL;
    bool m_set = false;
};

} // namespace

// kiv.log that cannot be written is said in the log window once, however
// many of its lines are lost; once it can be written again, the log tells how
// many were lost before the lines that follow.
TEST_F(FullDiskLog, ALogThatCannotBeWrittenIsSaidOnceInTheLogWindow)
{
    using KIVNS::KivFastLoggerPrivate;
    KivFastLoggerPrivate::Flush();
    const std::string file = KivFastLoggerPrivate::LogFilePath();
    // Other tests share the file: only what is written from here on counts.
    const std::size_t start = kivtest::readFileBytes(file).size();
    const unsigned long long droppedBefore = KivFastLoggerPrivate::DroppedRecords();
    const std::string token = "Unwritten" + std::to_string(::getpid()) + "-";
    const QString said = QCoreApplication::translate("MorvaneMain", "%1 cannot be written: %2")
                             .arg(QString::fromStdString(file), KIVNS::KivSaveFile::errorText(EFBIG));
    auto saidLines = [&] {
        QApplication::processEvents();
        return window->journal()->lines().filter(said);
    };
    ASSERT_TRUE(saidLines().isEmpty());
    {
        NoFileGrows full;
        ASSERT_TRUE(full.set());
        for (int batch = 0; batch < 5; ++batch) {
            for (int i = 0; i < 3; ++i)
                KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextInfo, "Journal",
                                              token + std::to_string(batch * 3 + i));
            KivFastLoggerPrivate::Flush();
        }
        QElapsedTimer clock;
        clock.start();
        while (saidLines().isEmpty() && clock.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const QStringList lines = saidLines();
    ASSERT_EQ(lines.size(), 1) << window->journal()->lines().join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[ERROR] ") + said)) << lines[0].toStdString();

    // Room again: the gap is marked, and the lines after it are written.
    KivFastLoggerPrivate::Flush();
    const unsigned long long lost = KivFastLoggerPrivate::DroppedRecords() - droppedBefore;
    EXPECT_GE(lost, 15u);
    KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextInfo, "Journal", token + "after");
    KivFastLoggerPrivate::Flush();
    const std::string marker = "] ERROR KivFastLogger: " + std::to_string(lost) + " records lost, logged ";
    std::vector<std::string> found;
    const std::string bytes = kivtest::readFileBytes(file);
    std::istringstream log(bytes.substr(std::min(start, bytes.size())));
    for (std::string line; std::getline(log, line);)
        if (line.find(token) != std::string::npos || line.find(marker) != std::string::npos)
            found.push_back(line);
    ASSERT_EQ(found.size(), 2u) << ::testing::PrintToString(found);
    EXPECT_NE(found[0].find(marker), std::string::npos) << found[0];
    EXPECT_NE(found[0].find(": the file could not be written (File too large)"), std::string::npos) << found[0];
    EXPECT_NE(found[1].find("] INFO Journal: " + token + "after"), std::string::npos) << found[1];
    EXPECT_EQ(saidLines().size(), 1);
}

// kiv.log in a cache folder on a read-only disk, where its folder cannot be
// made, is said in the log window to be read-only, not missing, in the
// window's language. The log's folder is fixed at the start of a process:
// the test runs itself again with its cache on a read-only disk.
TEST_F(FullDiskLog, ALogOnAReadOnlyDiskSaysSoInTheWindowsLanguage)
{
    using KIVNS::KivFastLoggerPrivate;
    if (kivtest::ReadOnlyFolder::role().empty()) {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        ASSERT_TRUE(cache && *cache);
        const int result = kivtest::ReadOnlyFolder::runTestOver(
            cache, "FullDiskLog.ALogOnAReadOnlyDiskSaysSoInTheWindowsLanguage", "window");
        if (result == kivtest::ReadOnlyFolder::kForbidden)
            GTEST_SKIP() << "needs a mount namespace with a read-only tmpfs, which this machine does not allow";
        EXPECT_EQ(result, 0);
        return;
    }
    const QString file = QString::fromStdString(KivFastLoggerPrivate::LogFilePath());
    const struct {
        const char* language;
        QString said;
    } languages[] = {
        {"English", file + " cannot be written: Read-only file system"},
        {"Chinese", QString::fromUtf8("无法写入 ") + file + QString::fromUtf8("：只读文件系统")},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        window.reset();
        kivtest::writeFileBytes(dir.file("DeviceLogic.ini"), std::string("[View]\nLang=") + language.language + "\n");
        // The log cannot be written when the window opens.
        KivFastLoggerPrivate::LogText(KivFastLoggerPrivate::TextInfo, "Journal", "a line for a read-only disk");
        KivFastLoggerPrivate::Flush();
        window = std::make_unique<MorvaneMain>(api);
        QApplication::processEvents();
        const QStringList said = window->journal()->lines().filter(file);
        ASSERT_EQ(said.size(), 1) << window->journal()->lines().join('\n').toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral("[ERROR] ") + language.said)) << said[0].toStdString();
    }
}
