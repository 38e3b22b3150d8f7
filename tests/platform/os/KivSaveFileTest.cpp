// Files and settings files saved from Qt on a full disk keep the old file
// and say why, as do those whose folder cannot be made; settings written are
// read back at once, whatever the clock.
#include "FullFolder.h"
#include "KivSaveFile.h"
#include "ReadOnlyFolder.h"
#include "TestSupport.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>

#include <cerrno>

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

// A save whose folder is missing and cannot be made says why it cannot be
// (a read-only disk, a file where a folder would be), not that the folder is
// missing, and leaves nothing behind; a plain file whose folder could be
// made is told its folder is missing, while a settings file's folder is
// made, as QSettings would. Once the disk takes them, the same saves are
// written.
TEST(KivSaveFile, AFolderThatCannotBeMadeSaysWhy)
{
    kivtest::ReadOnlyFolder readOnly({"there"});
    if (readOnly.error() == 0)
        GTEST_SKIP() << "a read-only folder needs a tmpfs, which this process may not mount";
    const std::string refused = readOnly.error() == EROFS ? "Read-only file system" : "Permission denied";
    kivtest::TempDir dir;
    kivtest::writeFileBytes(dir.file("plain"), "p");
    const struct {
        const char* name;
        std::string path;
        bool settings;
        std::string why; // empty: written
        // The first folder of the path that was missing, which a failed
        // save leaves missing.
        std::string missing;
    } cases[] = {
        {"FileInAMissingFolderOnAReadOnlyDisk", readOnly.file("new/deeper/f.bin"), false, refused, readOnly.file("new")},
        {"SettingsInAMissingFolderOnAReadOnlyDisk", readOnly.file("new/deeper/s.ini"), true, refused,
         readOnly.file("new")},
        {"FileInAFolderOnAReadOnlyDisk", readOnly.file("there/f.bin"), false, refused, ""},
        {"SettingsInAFolderOnAReadOnlyDisk", readOnly.file("there/s.ini"), true,
         "its lock file cannot be made: " + refused, ""},
        {"FileInAMissingFolderUnderAFile", dir.file("plain/sub/f.bin"), false, "Not a directory", ""},
        {"SettingsInAMissingFolderUnderAFile", dir.file("plain/sub/s.ini"), true, "Not a directory", ""},
        {"FileInAMissingFolderThatCouldBeMade", dir.file("missing/f.bin"), false, "No such file or directory",
         dir.file("missing")},
        {"SettingsInAMissingFolderThatCanBeMade", dir.file("made/deeper/s.ini"), true, "", ""},
        {"FileInAFolder", dir.file("f.bin"), false, "", ""},
    };
    auto save = [](const std::string& path, bool settings) {
        return (settings ? KIVNS::KivSaveFile::writeSettings(qPath(path), changeSome)
                         : KIVNS::KivSaveFile::write(qPath(path), QByteArray("bytes")))
            .toStdString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save(c.path, c.settings), c.why);
        EXPECT_EQ(kivtest::fileExists(c.path), c.why.empty());
        if (!c.missing.empty()) {
            EXPECT_FALSE(kivtest::fileExists(c.missing));
        }
    }
    EXPECT_EQ(kivtest::readFileBytes(dir.file("f.bin")), "bytes");
    EXPECT_EQ(KIVNS::KivSaveFile::readSettings(qPath(dir.file("made/deeper/s.ini"))).value("New/key").toInt(), 42);

    // The disk takes them again: the same saves are written, but for a plain
    // file whose folder is still missing.
    readOnly.makeWritable();
    EXPECT_EQ(save(readOnly.file("new/deeper/f.bin"), false), "No such file or directory");
    EXPECT_EQ(save(readOnly.file("new/deeper/s.ini"), true), "");
    EXPECT_EQ(save(readOnly.file("there/f.bin"), false), "");
    EXPECT_EQ(save(readOnly.file("there/s.ini"), true), "");
    EXPECT_EQ(kivtest::readFileBytes(readOnly.file("there/f.bin")), "bytes");
    EXPECT_EQ(KIVNS::KivSaveFile::readSettings(qPath(readOnly.file("new/deeper/s.ini"))).value("New/key").toInt(), 42);
}
