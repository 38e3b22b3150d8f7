// Every file the window writes, on a full disk: over a good file and to a new
// name, the save fails, says so in a box and in an error line of the log
// window and of the library log, shows no success hint, keeps the old file
// byte for byte and leaves nothing beside it. Once there is room again the
// same command writes the file.
#include "DeviceFinderPanel.h"
#include "DeviceLogic.h"
#include "FullFolder.h"
#include "KivFastLoggerPrivate.h"

#include "TestSupport.h"
#include "WindowCommandsFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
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

class FullDiskSave : public kivtest::WindowCommandsFixture, public ::testing::WithParamInterface<Row> {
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
        std::lock_guard<std::mutex> guard(m_lock);
        for (const std::string& l : m_logged)
            if (l == line)
                return true;
        return false;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_logged;
};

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
