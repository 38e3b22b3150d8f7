// The stand-in driver tools' state on a full disk: a change that cannot be
// written leaves the settings file as it was, and the tool fails and says so.
#include "DriverStandinState.h"
#include "FullFolder.h"
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The file as an earlier run of the tools and the device library left it.
std::string goodSettings()
{
    kivtest::TempDir dir;
    {
        QSettings settings(QString::fromStdString(dir.file("s.ini")), QSettings::IniFormat);
        settings.setValue("View/Lang", "Chinese");
        settings.setValue("DriverTools/U3VDevices", QStringList{"USB\\VID_2B6A&PID_0101\\6&1F2E3D4C&0&1"});
        for (int i = 0; i < 60; ++i)
            settings.setValue(QStringLiteral("Parameters/%1").arg(i), QString(60, QChar('p')));
    }
    return kivtest::readFileBytes(dir.file("s.ini"));
}

} // namespace

TEST(DriverStandinState, AChangeThatCannotBeWrittenKeepsTheFileAndIsReported)
{
    const std::string old = goodSettings();
    kivtest::FullFolder full({{"DeviceLogic.ini", old}});
    const std::string file = full.file("DeviceLogic.ini");
    setenv("KIV_DEVICELOGIC_SETTINGS", file.c_str(), 1);
    const std::set<std::string> before = full.names();
    {
        DriverStandinState state;
        state.setServiceInstalled("ZurGEVFilter", true);
        state.setU3VDevices({});
        EXPECT_FALSE(state.writeFailure().isEmpty());
        EXPECT_FALSE(state.isServiceInstalled("ZurGEVFilter"));
        EXPECT_EQ(state.u3vDevices().size(), 1);
    }
    EXPECT_TRUE(kivtest::readFileBytes(file) == old);
    EXPECT_EQ(full.names(), before);

    // The tool itself, as the driver manager starts it: the Windows code of
    // a full disk, and why on its error output. Only a disk that is really
    // full is full for another process.
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIV_DEVICELOGIC_SETTINGS", QString::fromStdString(file));
    tool.setProcessEnvironment(env);
    if (full.mounted()) {
        tool.start(KIV_GEV_INSTALLER, {"/Install", "/hide"});
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), 112);
        EXPECT_TRUE(tool.readAllStandardError().startsWith("the driver state cannot be written: "));
        EXPECT_TRUE(kivtest::readFileBytes(file) == old);
        EXPECT_EQ(full.names(), before);
    }

    full.makeRoom();
    tool.start(KIV_GEV_INSTALLER, {"/Install", "/hide"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    DriverStandinState state;
    EXPECT_TRUE(state.isServiceInstalled("ZurGEVFilter"));
    EXPECT_EQ(state.u3vDevices().size(), 1);
    EXPECT_TRUE(state.writeFailure().isEmpty());
    unsetenv("KIV_DEVICELOGIC_SETTINGS");
}
