#include "DocumentOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

DocumentOpener::DocumentOpener(QObject* parent) : QObject(parent) {}

DocumentOpener::~DocumentOpener()
{
    if (m_handlesFiles)
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // An opener still waiting for the viewer it started ends here; the
    // viewer, its child, stays open.
    for (QProcess* process : findChildren<QProcess*>()) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

void DocumentOpener::handleFileUrls()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    m_handlesFiles = true;
}

void DocumentOpener::openUrl(const QUrl& url)
{
    // Looked up in the search path as the desktop itself would; the
    // document goes as one argument, never through a shell.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        emit failed(url, NoProgram);
        return;
    }
    auto* process = new QProcess(this);
    // What the opener and the viewer it starts say goes where Morvane's
    // output goes, so neither waits on a full pipe.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, &QProcess::errorOccurred, this, [this, process, url](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        emit failed(url, NoProgram);
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, process, url](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                if (status != QProcess::NormalExit)
                    emit failed(url, Crashed);
                else if (code != 0)
                    emit failed(url, code);
            });
    process->start(program, {url.isLocalFile() ? url.toLocalFile() : url.toString()}, QIODevice::ReadOnly);
}
