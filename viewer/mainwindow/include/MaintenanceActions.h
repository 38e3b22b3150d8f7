#pragma once

#include <QString>
#include <QUrl>

class MorvaneMain;

// The maintenance commands of the main window: the network card tool, a
// camera's firmware upgrade, the driver manager, the about box, and the box
// for a document the desktop did not show.
class MaintenanceActions {
public:
    explicit MaintenanceActions(MorvaneMain& window);

    // Starts the network card tool for the card, unless it runs already.
    void showNetworkCardPropertySetting(const QString& cardId);
    void showFirmwareUpgrade();
    // The box says why, by the opener's exit status (DocumentOpener::Status),
    // and where the file is.
    void showDocumentNotShown(const QUrl& url, int status);
    void showAboutBox();
    void showDriverManager();

private:
    MorvaneMain& m_window;
};
