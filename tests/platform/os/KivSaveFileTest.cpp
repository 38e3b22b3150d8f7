// Files and settings files saved from Qt on a full disk keep the old file
// and say why; settings written are read back at once, whatever the clock.
#include "FullFolder.h"
#include "KivSaveFile.h"
#include "TestSupport.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString qPath(const std::string& path)
{
    return QString::fromStdString(path);
}

// A settings file as QSettings writes one, a few kilobytes long.
std::string goodSettings()
{
    kivtest::TempDir dir;
    {
        QSettings settings(qPath(dir.file("s.ini")), QSettings::IniFormat);
        for (int i = 0; i < 100; ++i)
            settings.setValue(QStringLiteral("Group%1/key%2").arg(i % 7).arg(i), QStringLiteral("value %1").arg(i));
        settings.setValue(QStringLiteral("List/ids"), QStringList{"a", "b, c", "\xE4\xB8\x83"});
    }
    return kivtest::readFileBytes(dir.file("s.ini"));
}

void changeSome(QSettings& settings)
{
    settings.setValue(QStringLiteral("Group1/key1"), QStringLiteral("changed"));
    settings.setValue(QStringLiteral("New/key"), 42);
    settings.remove(QStringLiteral("Group2"));
}

struct Row {
    const char* name;
    bool settings;
    bool overGoodFile;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class FullDisk : public ::testing::TestWithParam<Row> {};

} // namespace

TEST_P(FullDisk, AFailedSaveKeepsTheOldFileAndSaysWhy)
{
    const Row& row = GetParam();
    const std::string old = row.settings ? goodSettings() : std::string(6432, 'k');
    std::map<std::string, std::string> files{{"neighbour", "n"}};
    if (row.overGoodFile)
        files["target"] = old;
    kivtest::FullFolder full(files);
    const std::set<std::string> before = full.names();
    const QString target = qPath(full.file("target"));
    const QByteArray bytes(6432, 'n');

    const QString why = row.settings ? KIVNS::KivSaveFile::writeSettings(target, changeSome)
                                     : KIVNS::KivSaveFile::write(target, bytes);
    EXPECT_FALSE(why.isEmpty());
    // A full tmpfs takes not even the settings' lock file.
    if (!row.settings || !full.mounted()) {
        EXPECT_EQ(why, "No space left on device");
    }
    if (row.overGoodFile)
        EXPECT_TRUE(kivtest::readFileBytes(full.file("target")) == old);
    else
        EXPECT_FALSE(kivtest::fileExists(full.file("target")));
    EXPECT_EQ(full.names(), before);

    full.makeRoom();
    QVariantMap after;
    ASSERT_EQ(row.settings ? KIVNS::KivSaveFile::writeSettings(target, changeSome, &after)
                           : KIVNS::KivSaveFile::write(target, bytes),
              QString());
    if (!row.settings) {
        EXPECT_TRUE(kivtest::readFileBytes(full.file("target")) == bytes.toStdString());
        return;
    }
    const QVariantMap read = KIVNS::KivSaveFile::readSettings(target);
    EXPECT_EQ(read, after);
    EXPECT_EQ(read.value("Group1/key1").toString(), "changed");
    EXPECT_EQ(read.value("New/key").toInt(), 42);
    EXPECT_FALSE(read.contains("Group2/key2"));
    if (row.overGoodFile) {
        EXPECT_EQ(read.value("Group3/key3").toString(), "value 3");
        EXPECT_EQ(read.value("List/ids").toStringList(), (QStringList{"a", "b, c", "\xE4\xB8\x83"}));
    }
}

INSTANTIATE_TEST_SUITE_P(BytesAndSettings, FullDisk,
                         ::testing::Values(Row{"FileOverAGoodFile", false, true}, Row{"FileToANewName", false, false},
                                           Row{"SettingsOverAGoodFile", true, true},
                                           Row{"SettingsToANewName", true, false}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// QSettings writes the text on a copy in the temporary folder: when that
// has room for its lock file and part of the text, what it leaves there (a
// cut file, which it calls written) is never taken.
TEST(KivSaveFile, SettingsCutShortOnTheWayAreNotTaken)
{
    kivtest::FullFolder fullTemp({});
    if (!fullTemp.mounted())
        GTEST_SKIP() << "needs a full tmpfs, which only root may mount";
    fullTemp.leaveRoom(8192);
    kivtest::TempDir dir;
    const char* saved = std::getenv("TMPDIR");
    const std::string oldTemp = saved ? saved : "";
    setenv("TMPDIR", fullTemp.path().c_str(), 1);
    const QString why = KIVNS::KivSaveFile::writeSettings(qPath(dir.file("new.ini")), [](QSettings& settings) {
        // Below the 16 KiB Qt buffers, so that only the last flush fails.
        for (int i = 0; i < 100; ++i)
            settings.setValue(QStringLiteral("Many/key%1").arg(i), QString(100, QChar('v')));
    });
    if (saved)
        setenv("TMPDIR", oldTemp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(why, "the settings could not be written in full");
    EXPECT_FALSE(kivtest::fileExists(dir.file("new.ini")));
    EXPECT_EQ(fullTemp.names(), std::set<std::string>{"filler"});
}

// A value written and read back at once, at one size and with the file's
// time set back to one instant after each write, as writes within one clock
// tick leave it: each read sees the last write.
TEST(KivSaveFile, SettingsAreReadAsLastWritten)
{
    kivtest::TempDir dir;
    const QString path = qPath(dir.file("s.ini"));
    const timespec instant[2] = {{1700000000, 0}, {1700000000, 0}};
    for (int i = 0; i < 20; ++i) {
        const QString value = QString(QChar('a' + i % 2));
        ASSERT_EQ(KIVNS::KivSaveFile::writeSettings(path, [&](QSettings& s) { s.setValue("G/k", value); }), QString());
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("s.ini").c_str(), instant, 0), 0);
        ASSERT_EQ(KIVNS::KivSaveFile::readSettings(path).value("G/k").toString(), value) << i;
    }
    EXPECT_EQ(kivtest::readFileBytes(dir.file("s.ini")), "[G]\nk=b\n");
}
