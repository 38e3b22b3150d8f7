/*
 * Runs a driver tool as a child process and reports its exit code and output in a Run, and answers
 * service and registry questions through InterfaceProbe and DriverStandinState.
 */
#include "ProcessToolRunner.h"

#include "DriverStandinState.h"
#include "InterfaceProbe.h"

#include <QFileInfo>
#include <QProcess>

DriverToolRunner::Run ProcessToolRunner::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    Run result;
    // Only a named file is started: never a search through PATH or a shell.
    if (!QFileInfo(program).isAbsolute())
        return result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    // The limit applies to the start and to the finish separately, so a run can take about twice
    // timeoutMs, plus up to 5000 ms after a kill.
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    // A tool that reads its input gets end-of-file here instead of waiting until the timeout.
    process.closeWriteChannel();
    if (process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit) {
        result.finished = true;
        result.exitCode = process.exitCode();
    } else if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.output = process.readAllStandardOutput();
    result.error = process.readAllStandardError();
    return result;
}

bool ProcessToolRunner::isServiceInstalled(const QString& service)
{
    return KivDriverTool::InterfaceProbe(service.toStdString()).IsInstalled();
}

bool ProcessToolRunner::hasRegistryValue(const QString& key, const QString& name)
{
    return DriverStandinState().hasRegistryValue(key, name);
}

std::pair<int, int> ProcessToolRunner::windowsVersion()
{
    return DriverStandinState().windowsVersion();
}
