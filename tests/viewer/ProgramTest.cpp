#include "TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// The program itself, as scripts/run starts it: it comes up on the simulated
// devices (its pictures, catalogues and skin beside it, in Chinese from the
// stored language) and keeps running until it is ended.
TEST(Program, StartsAndRuns)
{
    kivtest::TempDir settings;
    kivtest::writeFileBytes(settings.file("DeviceLogic.ini"), "[View]\nLang=Chinese\nImgLayout=9\n");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KIV_DEVICELOGIC_SETTINGS"), QString::fromStdString(settings.file("DeviceLogic.ini")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#if defined(__SANITIZE_THREAD__)
    // The program has none of the test programs' notes on Qt's event queue,
    // so the checker takes every queued call from a device thread for a
    // race; the widget tests check the same code with those notes.
    env.insert(QStringLiteral("TSAN_OPTIONS"), env.value(QStringLiteral("TSAN_OPTIONS")) + QStringLiteral(":halt_on_error=0:report_bugs=0"));
#endif
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Morvane"), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    // Long enough for the first device list (asked for after one second).
    EXPECT_FALSE(program.waitForFinished(4000)) << program.readAll().toStdString();
    program.kill();
    program.waitForFinished(10000);
    const QByteArray output = program.readAll();
    EXPECT_FALSE(output.contains("AddressSanitizer")) << output.toStdString();
    EXPECT_FALSE(output.contains("runtime error")) << output.toStdString();
}
