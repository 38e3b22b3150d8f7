/*
 * Runs the probe as a child process, lets it die in the way its argument names, and then reads
 * what the crash handler left in the ErrorLog folder. The crash needs a process of its own, since
 * a fatal signal would end the test program too. run() tells how the child ended, while reports()
 * and onlyReport() read the dump files. takePendingReport() is called in the test process, which
 * thereby plays the next start of the program.
 */
#include "CCrashHandler.h"

#include "FullFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. run() hands it to the child, which so gets the
// environment of the test.
extern char** environ;

namespace {

// The defaults mean neither a signal nor an exit. run() returns them when the child cannot be
// started or waited for, so checks for a signal or for exit code 0 fail then.
struct Death {
    bool signalled = false;
    int signal = 0;
    // Stays -1 unless the child exited by itself; a real exit status lies between 0 and 255.
    int exitCode = -1;
};

// Runs a copy of the probe from a folder of the test's own, so that its
// "ErrorLog" is the test's alone; the working directory stays elsewhere.
class CrashHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe = QString::fromStdString(dir.file("probe"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KIV_CRASH_PROBE), probe));
        // The copy has to be executable, or posix_spawn() in run() would fail.
        QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Only the path is set. The folder is not created here, because some tests check that it
        // does not come into being.
        errorLog = QString::fromStdString(dir.path()) + QStringLiteral("/ErrorLog");
    }

    Death run(const char* how)
    {
        // Keeps the path alive while argv points into it.
        const std::string program = probe.toStdString();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(how), nullptr};
        pid_t pid = 0;
        Death death;
        // posix_spawn() returns an error number instead of setting errno, so any value but 0 is a
        // failure.
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            return death;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return death;
        // WTERMSIG and WEXITSTATUS have a meaning only after their own check. For "segv" this
        // gives signalled true, signal 11 and exitCode -1; for "none" it gives false, 0 and 0.
        death.signalled = WIFSIGNALED(status);
        death.signal = death.signalled ? WTERMSIG(status) : 0;
        death.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return death;
    }

    QStringList reports() const
    {
        // A missing folder gives an empty list, so this may be called before any crash. The
        // .pending marker does not match the filter.
        return QDir(errorLog).entryList({QStringLiteral("*.dmp")}, QDir::Files);
    }

    // Returns an empty string unless there is exactly one report and it can be read, so the
    // content checks of the callers fail in those cases.
    QString onlyReport() const
    {
        const QStringList found = reports();
        if (found.size() != 1)
            return QString();
        QFile file(errorLog + QLatin1Char('/') + found.front());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    kivtest::TempDir dir;
    QString probe;
    QString errorLog;
};

struct FatalCase {
    const char* how;
    int signal;
    const char* signalLine;
    // Further text the report must hold, or null for none.
    const char* extra;
};

// "segv" writes to address 0x10, and its text runs straight on to the process line, so no sender
// line may stand between. "abort" and "fpe" send the signal from within the program, so a sender
// is expected there. For "overflow" the address depends on where the stack ends, so none is asked
// for.
const FatalCase kFatal[] = {
    {"segv", SIGSEGV, "signal: 11 (SIGSEGV)", "address: 0x10\nprocess: "},
    {"abort", SIGABRT, "signal: 6 (SIGABRT)", "address: 0x0\nsender: "},
    {"fpe", SIGFPE, "signal: 8 (SIGFPE)", "address: 0x0\nsender: "},
    {"terminate", SIGABRT, "signal: 6 (SIGABRT)", "reason: std::terminate\nexception: probe gave up\n"},
    {"overflow", SIGSEGV, "signal: 11 (SIGSEGV)", nullptr},
};

} // namespace

TEST_F(CrashHandler, FatalSignalsLeaveAReportAndEndTheProcessWithTheSignal)
{
    for (const FatalCase& c : kFatal) {
        SCOPED_TRACE(c.how);
        // The rows share one fixture, so the report of the row before has to go for the count
        // below to be one.
        QDir(errorLog).removeRecursively();
        const Death death = run(c.how);
        EXPECT_TRUE(death.signalled);
        EXPECT_EQ(death.signal, c.signal);

        const QStringList found = reports();
        ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char(',')).toStdString();
        // The parts of the time after the year may have a single digit, as they are not padded
        // with zeros; the last number is the process.
        const QRegularExpression name(
            QStringLiteral("^Morvane-v3\\.2\\.0\\.0_x64-\\d{4} \\d{1,2} \\d{1,2}-\\d{1,2}-\\d{1,2}-\\d{1,2}-\\d{1,3}-\\d+\\.dmp$"));
        EXPECT_TRUE(name.match(found.front()).hasMatch()) << found.front().toStdString();

        const QString report = onlyReport();
        EXPECT_TRUE(report.startsWith(QStringLiteral("Morvane crash report\nversion: 3.2.0.0\n")));
        EXPECT_TRUE(report.contains(QLatin1String(c.signalLine))) << report.toStdString();
        if (c.extra) {
            EXPECT_TRUE(report.contains(QLatin1String(c.extra))) << report.toStdString();
        }
        EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("\nprocess: \\d+\nthread: \\d+\n"))));
        EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("\ntime: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\n"))));
        // The frames of the backtrace follow its heading.
        const int frames = report.mid(report.indexOf(QStringLiteral("backtrace:\n"))).count(QLatin1Char('\n'));
        // The line break of the heading is counted too, so three means the heading and at least
        // two lines below it.
        EXPECT_GE(frames, 3) << report.toStdString();
    }
}

TEST_F(CrashHandler, AFaultOnAnotherThreadNamesThatThread)
{
    const Death death = run("thread");
    EXPECT_TRUE(death.signalled);
    EXPECT_EQ(death.signal, SIGSEGV);
    const QString report = onlyReport();
    const QRegularExpressionMatch ids =
        QRegularExpression(QStringLiteral("\nprocess: (\\d+)\nthread: (\\d+)\n")).match(report);
    ASSERT_TRUE(ids.hasMatch()) << report.toStdString();
    // On Linux the main thread has the same id as its process, so differing ids show that the
    // report names the second thread.
    EXPECT_NE(ids.captured(1), ids.captured(2));
}

TEST_F(CrashHandler, InterruptAndTerminateKeepTheirDefaultMeaning)
{
    for (const auto& [how, sig] : {std::pair<const char*, int>{"term", SIGTERM}, {"int", SIGINT}}) {
        SCOPED_TRACE(how);
        const Death death = run(how);
        EXPECT_TRUE(death.signalled);
        EXPECT_EQ(death.signal, sig);
        // Not even an empty folder may be left, which also keeps the second pass independent of
        // the first.
        EXPECT_FALSE(QFileInfo::exists(errorLog));
    }
    // A run that ends normally leaves nothing either.
    const Death normal = run("none");
    EXPECT_FALSE(normal.signalled);
    EXPECT_EQ(normal.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(errorLog));
}

TEST_F(CrashHandler, TheNextStartLearnsOfTheReportOnce)
{
    EXPECT_TRUE(CCrashHandler::takePendingReport(errorLog).isEmpty());
    run("segv");
    const QString pending = CCrashHandler::takePendingReport(errorLog);
    ASSERT_EQ(QFileInfo(pending).fileName(), reports().value(0));
    // Taking the notice uses it up, but the report itself stays, as the count of two below shows.
    EXPECT_TRUE(CCrashHandler::takePendingReport(errorLog).isEmpty());

    // A second crash adds a second report; the first stays.
    run("abort");
    EXPECT_EQ(reports().size(), 2);
    EXPECT_FALSE(CCrashHandler::takePendingReport(errorLog).isEmpty());
}

TEST_F(CrashHandler, AMarkerThatNamesNoReportInTheFolderIsIgnored)
{
    ASSERT_TRUE(QDir().mkpath(errorLog));
    // The markers tried are a path leading out of the folder, a name without a file, a file with
    // the wrong suffix, and an empty marker.
    for (const char* text : {"../outside.dmp\n", "missing.dmp\n", "notes.txt\n", ""}) {
        SCOPED_TRACE(text);
        kivtest::writeFileBytes((errorLog + QStringLiteral("/.pending")).toStdString(), text);
        // The file has to exist, so that "notes.txt" is refused for its suffix and not for being
        // absent.
        kivtest::writeFileBytes((errorLog + QStringLiteral("/notes.txt")).toStdString(), "x");
        EXPECT_TRUE(CCrashHandler::takePendingReport(errorLog).isEmpty());
        // A refused marker is removed as well, so each pass writes it afresh.
        EXPECT_FALSE(QFileInfo::exists(errorLog + QStringLiteral("/.pending")));
    }
}

// A crash on a full disk leaves the notice of an earlier one whole, and
// nothing half written beside it.
TEST_F(CrashHandler, OnAFullDiskTheEarlierNoticeStays)
{
    const std::string earlier = "Morvane-earlier.dmp";
    kivtest::FullFolder full({{".pending", earlier + "\n"}, {earlier, "report"}}, "ErrorLog");
    if (!full.mounted())
        GTEST_SKIP() << "needs a full tmpfs, which only root may mount";
    // Replaces the paths from SetUp(): the probe goes beside the full folder, which thereby
    // becomes its ErrorLog.
    probe = QString::fromStdString(full.parent() + "/probe");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KIV_CRASH_PROBE), probe));
    QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    errorLog = QString::fromStdString(full.path());

    const Death death = run("segv");
    EXPECT_TRUE(death.signalled);
    EXPECT_EQ(kivtest::readFileBytes(full.file(".pending")), earlier + "\n");
    EXPECT_FALSE(kivtest::fileExists(full.file(".pending.new")));
    // The earlier notice must still work, not merely have kept its bytes.
    EXPECT_EQ(QFileInfo(CCrashHandler::takePendingReport(errorLog)).fileName().toStdString(), earlier);
}

TEST(CrashHandlerName, DumpNameCarriesYearTimeAndProcess)
{
    const QString name = CCrashHandler::dumpFileName();
    const QRegularExpression pattern(QStringLiteral(
        "^Morvane-v3\\.2\\.0\\.0_x64-(\\d{4}) \\d{1,2} \\d{1,2}-\\d{1,2}-\\d{1,2}-\\d{1,2}-\\d{1,3}-(\\d+)\\.dmp$"));
    const QRegularExpressionMatch match = pattern.match(name);
    ASSERT_TRUE(match.hasMatch()) << name.toStdString();
    // The name was made in this process, so it has to carry the test's own process id.
    EXPECT_EQ(match.captured(2).toLongLong(), static_cast<long long>(getpid()));
}
