#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// The program's environment of tests: offscreen, its device settings, its
// configuration and its log in folders of the test's own.
QProcessEnvironment programEnvironment(const kivtest::TempDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KIV_DEVICELOGIC_SETTINGS"), QString::fromStdString(home.file("DeviceLogic.ini")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.path()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home.file("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(home.file("cache")));
    // A program that ends normally is checked for leaks: Qt's offscreen
    // platform keeps its screen to the end, as in the widget tests.
    const QString leaks = QString::fromStdString(home.file("lsan.supp"));
    QString suppressions = QStringLiteral("leak:libqoffscreen.so\nleak:QPlatformScreen::QPlatformScreen\n"
                                          "leak:QPlatformCursor::QPlatformCursor\nleak:QScreen::QScreen\n"
                                          "leak:QWindowSystemInterface::handleScreenAdded\n"
                                          "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
                                          "leak:QObject::QObject\n");
    QString lsanOptions = env.value(QStringLiteral("LSAN_OPTIONS"));
    const QRegularExpressionMatch shared = QRegularExpression(QStringLiteral("suppressions=([^:]+)")).match(lsanOptions);
    if (shared.hasMatch()) {
        suppressions += QString::fromStdString(kivtest::readFileBytes(shared.captured(1).toStdString()));
        lsanOptions.remove(shared.capturedStart(), shared.capturedLength());
    }
    kivtest::writeFileBytes(leaks.toStdString(), suppressions.toStdString());
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + leaks + QLatin1Char(':') + lsanOptions);
#if defined(__SANITIZE_THREAD__)
    // The program has none of the test programs' notes on Qt's event queue,
    // so the checker takes every queued call from a device thread for a
    // race; the widget tests check the same code with those notes.
    env.insert(QStringLiteral("TSAN_OPTIONS"), env.value(QStringLiteral("TSAN_OPTIONS")) + QStringLiteral(":halt_on_error=0:report_bugs=0"));
#endif
    return env;
}

bool waitUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QByteArray procFile(qint64 pid, const QString& name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The signals the process has a handler for, from its "SigCgt" line.
unsigned long long caughtSignals(qint64 pid)
{
    for (const QByteArray& line : procFile(pid, QStringLiteral("status")).split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    return 0;
}

bool catches(qint64 pid, int sig)
{
    return (caughtSignals(pid) >> (sig - 1)) & 1ULL;
}

// Every thread of the process is stopped.
bool allThreadsStopped(qint64 pid)
{
    const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return false;
    for (const QString& thread : threads) {
        const QByteArray stat = procFile(pid, QStringLiteral("task/%1/stat").arg(thread));
        // The state follows the name in parentheses.
        const int end = stat.lastIndexOf(')');
        if (end < 0 || stat.mid(end + 2, 1) != "T")
            return false;
    }
    return true;
}

// Starts its program with the close signals at their default, whatever the
// test runner ignores (a background job ignores SIGINT).
class DefaultSignalsProcess : public QProcess {
protected:
    void setupChildProcess() override
    {
        for (const int sig : {SIGTERM, SIGINT, SIGHUP})
            std::signal(sig, SIG_DFL);
    }
};

// Morvane on the simulated devices, started to be asked to close.
class ProgramClose : public ::testing::Test {
protected:
    void start()
    {
        startLinesBefore = startLines();
        program.setProcessEnvironment(programEnvironment(home));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Morvane"), QStringList());
        ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
        pid = program.processId();
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    // The program logs that it started once its window stands and it takes
    // the close signals: its own word, where a handler in its signal mask
    // may be anyone's (an OpenCL driver's, say).
    bool started()
    {
        return waitUntil([&] { return startLines() > startLinesBefore; }, 120000);
    }

    int startLines() const { return log().count(QStringLiteral(" INFO Morvane: Morvane started\n")); }

    QString log() const
    {
        QFile file(QString::fromStdString(home.file("cache/kiv/kiv.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    kivtest::TempDir home;
    DefaultSignalsProcess program;
    qint64 pid = 0;
    // The program's start lines in the log before it was started.
    int startLinesBefore = 0;
};

} // namespace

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

// Logout (SIGTERM), Ctrl-C (SIGINT) and a closed terminal (SIGHUP) end the
// program as its window's close does: the request is logged and the
// program ends normally with 0.
TEST_F(ProgramClose, ACloseSignalEndsTheProgramAsTheWindowsCloseDoes)
{
    const std::pair<int, const char*> rows[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [sig, name] : rows) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(started()) << "the program did not say it started";
        EXPECT_TRUE(catches(pid, SIGTERM) && catches(pid, SIGINT) && catches(pid, SIGHUP))
            << "the program has no handler for the close signals";
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), sig), 0);
        ASSERT_TRUE(program.waitForFinished(120000)) << "the program did not end";
        const QByteArray output = program.readAll();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by signal " << program.exitCode();
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains("AddressSanitizer")) << output.toStdString();
        EXPECT_FALSE(output.contains("runtime error")) << output.toStdString();
        const QString line = QStringLiteral(" INFO Morvane: Morvane was asked to close by %1: stopping the grabs and "
                                            "closing the devices\n")
                                 .arg(QLatin1String(name));
        const QString written = log();
        EXPECT_TRUE(written.contains(line)) << "kiv.log holds:\n" << written.toStdString();
    }
}

// A second signal while the close runs ends the process at once, by that
// signal. The program is held stopped while both are sent, so that neither
// is handled before the other arrives.
TEST_F(ProgramClose, ASecondSignalDuringTheCloseEndsTheProgramAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(started()) << "the program did not say it started";
    const pid_t target = static_cast<pid_t>(pid);
    ASSERT_EQ(::kill(target, SIGSTOP), 0);
    ASSERT_TRUE(waitUntil([&] { return allThreadsStopped(pid); }, 30000));
    ASSERT_EQ(::kill(target, SIGTERM), 0);
    ASSERT_EQ(::kill(target, SIGINT), 0);
    ASSERT_EQ(::kill(target, SIGCONT), 0);
    ASSERT_TRUE(program.waitForFinished(120000)) << "the program did not end";
    // Whichever of the two is taken second ends the process.
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(program.exitCode() == SIGTERM || program.exitCode() == SIGINT) << "exit code " << program.exitCode();
}
