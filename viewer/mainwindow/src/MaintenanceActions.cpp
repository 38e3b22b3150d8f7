#include "MaintenanceActions.h"

#include "AboutWidget.h"
#include "DocumentOpener.h"
#include "DriverInstallDialog.h"
#include "FirmwareUpgradeDialog.h"
#include "FirmwareUpgradeWidget.h"
#include "MorvaneMain.h"
#include "MorvaneVersion.h"
#include "PropertyGridPane.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The texts are the window's: they are translated as its own.

MaintenanceActions::MaintenanceActions(MorvaneMain& window)
    : m_window(window)
{
}

void MaintenanceActions::showNetworkCardPropertySetting(const QString& cardId)
{
    if (m_window.m_nicProcess.state() != QProcess::NotRunning)
        return;
    const QString language = m_window.m_api.GetLang() == "English" ? QStringLiteral("0") : QStringLiteral("1");
    // Started by its full path, never looked up in the search path.
    const QString folder =
        m_window.m_toolFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_window.m_toolFolder;
    const QString program = folder + QStringLiteral("/ZurSetNICCfg");
    // The tool's output is not read here; it goes where Morvane's goes, so
    // the tool never waits on a full pipe.
    m_window.m_nicProcess.setProcessChannelMode(QProcess::ForwardedChannels);
    m_window.m_nicProcess.start(program, {QStringLiteral("-l"), language, QStringLiteral("-n"), cardId},
                                QIODevice::ReadWrite);
    if (!m_window.m_nicProcess.waitForStarted(5000))
        m_window.showErrorBox(MorvaneMain::tr("Error"), MorvaneMain::tr("The network card tool could not be started!"));
}

void MaintenanceActions::showFirmwareUpgrade()
{
    FirmwareUpgradeDialog dialog(&m_window);
    dialog.setCameraId(m_window.m_focusId);
    // The camera reports its new firmware version as soon as the upgrade ends.
    QObject::connect(dialog.widget(), &FirmwareUpgradeWidget::updateFinish, m_window.m_propertyGrid,
            &KIVNS::PropertyGridPane::refreshValues);
    dialog.exec();
}

void MaintenanceActions::showDocumentNotShown(const QUrl& url, int status)
{
    // The operator learns where the file is and can open it by other means.
    const QString place = QDir::toNativeSeparators(url.isLocalFile() ? url.toLocalFile() : url.toString());
    const bool document = QFileInfo(place).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    QString what;
    switch (status) {
    case DocumentOpener::NoProgram:
        what = document ? MorvaneMain::tr("No program to show PDF files was found. The document is here:")
                        : MorvaneMain::tr("No program to show this file was found. The file is here:");
        break;
    case DocumentOpener::FileNotFound:
        what = MorvaneMain::tr("The desktop did not find the file. It should be here:");
        break;
    case DocumentOpener::ActionFailed:
        what = MorvaneMain::tr("The program for this file could not show it. The file is here:");
        break;
    case DocumentOpener::SyntaxError:
        what = MorvaneMain::tr("The desktop's opener did not accept its command line. The file is here:");
        break;
    case DocumentOpener::Crashed:
        what = MorvaneMain::tr("The desktop's opener ended abnormally. The file is here:");
        break;
    default:
        what = MorvaneMain::tr("The desktop's opener failed with exit status %1. The file is here:").arg(status);
        break;
    }
    m_window.showErrorBox(document ? MorvaneMain::tr("Help Document") : MorvaneMain::tr("View"),
                          what + QLatin1Char('\n') + place);
}

void MaintenanceActions::showAboutBox()
{
    // The box deletes itself when it closes.
    auto* about = new AboutWidget(&m_window);
    about->setVersion(QStringLiteral("V") + QLatin1String(kMorvaneVersion));
    about->exec();
}

void MaintenanceActions::showDriverManager()
{
    DriverInstallDialog dialog(&m_window);
    dialog.exec();
}
