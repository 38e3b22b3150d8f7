#pragma once

#include "CLanguageToolWidget.h"
#include "DeviceListUpdate.h"
#include "DeviceLogicApi.h"
#include "FocusUpdate.h"
#include "KivViewerImageWnd.h"
#include "LanguageCatalogues.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CameraWnd;
class CToolWidget;
class DocumentOpener;
class DeviceFileCommands;
class MaintenanceActions;
class InOutNodeMapThread;
class QAction;
class QSplitter;
class QToolBar;
class Ui_MorvaneMain;
class WindowFrame;
namespace KIVNS {
class CNoticePopup;
class DeviceFinderPanel;
class FooterStrip;
class JournalPanel;
class PropertyGridPane;
class Statistics;
}

// The one top-level window of Morvane: a frameless frame around the command
// tool bar, the device panel, the view area and the parameter panel.
class MorvaneMain : public QMainWindow {
    Q_OBJECT

public:
    explicit MorvaneMain(DeviceLogicApi& deviceLogic, QWidget* parent = nullptr);
    ~MorvaneMain() override;

    // Window frame.
    void setBackgroundRadius(bool rounded, int radius);
    int hitTestBorder(const QPoint& pos);
    void resizeFromBorder(int dx, int dy);
    void setFullScreen(bool on);

    // View layouts.
    void setImageLayout(LAYOUT_TYPE layout);
    QAction* layoutAction(LAYOUT_TYPE layout) const;
    void setLayoutActionIcon(LAYOUT_TYPE layout, bool selected);

    bool toggleActionStatus(QAction* action);
    void showGeneralSetup(bool enable2D, int tab);
    // Builds and shows the menu of a tool button; returns when it closed.
    void popupToolMenu(CToolWidget* button, int kind);

    // Device commands.
    void connectCamera(const QString& cameraId);
    void disconnectCamera(const QString& cameraId);
    void connectCard(const QString& cardId);
    void disconnectCard(const QString& cardId);
    void connectCLCamera(const QString& cameraId, const QString& protocol, const QString& baudRate);
    void disconnectCLCamera(const QString& cameraId);
    void startGrab(const QString& cameraId);
    void stopGrab(const QString& cameraId);
    // Runs a blocking device call on a worker behind a modal hint that stays
    // up at least 200 ms; a non-zero result shows "Operator failed!".
    int runBlocking(const QString& hintText, std::function<int()> call);
    // The program is about to close: a running attribute import stops
    // before its next setting, and reports to the log alone.
    void stopForClose();

    // File dialogs of the file commands: save or open, caption, proposed name
    // or starting folder, filter; an empty answer cancels. Without one the
    // standard dialogs are shown.
    using FileChooser = std::function<QString(bool save, const QString& caption, const QString& proposed,
                                              const QString& filter)>;
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    // Hands a document to the desktop; false when nothing opened it. The
    // desktop's services unless set, which report a failure later, when the
    // desktop's opener has ended.
    using UrlOpener = std::function<bool(const QUrl& url)>;
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }
    // What the title bar's close button does: the window's own close unless
    // set.
    using CloseRequest = std::function<void()>;
    void setCloseRequest(CloseRequest request) { m_closeRequest = std::move(request); }
    // Folder of the programs shipped with Morvane (the network-card tool);
    // the program's own folder unless set.
    void setToolFolder(const QString& folder) { m_toolFolder = folder; }
    // The document to open for a help entry: only a PDF file that lies in
    // the help folder itself; an empty URL for anything else.
    static QUrl helpDocumentUrl(const QString& path, const QString& helpFolder);

    // Parts of the window, for the code and the tests that drive it.
    Ui_MorvaneMain* form() const { return ui.get(); }
    QToolBar* toolBar() const { return m_toolBar; }
    QSplitter* splitter() const { return m_splitter; }
    KIVNS::DeviceFinderPanel* deviceFinder() const { return m_deviceFinder; }
    CameraWnd* cameraWnd() const { return m_cameraWnd; }
    KIVNS::PropertyGridPane* propertyGrid() const { return m_propertyGrid; }
    KIVNS::JournalPanel* journal() const { return m_journal; }
    KIVNS::Statistics* statistics() const { return m_statistics; }
    KIVNS::FooterStrip* footer() const { return m_footer; }
    DeviceListUpdate* deviceListUpdate() const { return m_deviceListUpdate.get(); }
    FocusUpdate* focusUpdate() const { return m_focusUpdate.get(); }
    QString focusId() const { return m_focusId; }
    int focusType() const { return m_focusType; }
    int resizeRegion() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onTitleClicked();
    void onImageWndButtonClicked(int winId, QString camId, KIVNS::KivViewerImageWnd::ButtonType buttonType);
    void onLanguageChanged(CLanguageToolWidget::Language lang);
    void onFoucusChanged(FOCUS_TYPE type, QString id);
    void onDeviceListUpdate(int source, QStringList cardList, QStringList camList, ListAck finishPointer);
    void saveGeniCamXML(QString camId);
    void exportElement();
    void importElement();
    void exportCardConfigFile(QString cardID);
    void importCardConfigFile(QString cardID);
    void showNetworkCardPropertySetting(QString cardId);
    void onFirmwareUpgradeActionClicked();
    void onOpenHelpDocumentFile();
    // A document that the desktop did not show: the box says why, by the
    // opener's exit status (DocumentOpener::Status), and where it is.
    void showDocumentNotShown(const QUrl& url, int status);

private:
    // The file and maintenance commands report through the window; the file
    // commands hold its devices open while they transfer attributes.
    friend class DeviceFileCommands;
    friend class MaintenanceActions;

    void initTitle();
    void initToolBar();
    void initWorkArea();
    void initFooterStrip();
    void initConnections();
    // details: a list below the text, scrolled when long.
    void showErrorBox(const QString& title, const QString& text, const QString& details = QString());
    // A line of kiv.log and so of the log window (JournalPanel::Level).
    void journal(int level, const QString& text);
    // What the operator wrote through the parameter panel, taken or refused.
    void journalNodeWrite(const QString& node, const QString& text, const QString& error);
    // The value a feature of the parameter panel's device holds, read back;
    // `written` when it cannot be read.
    QString keptValue(const QString& node, const QString& written) const;
    void checkFilterDriver(const QString& cameraId);
    // A camera that DeviceLogic reports closed or without its connection
    // cannot run a command: shows the failure with the reason, logs the
    // reason and returns true.
    bool refuseUnusableCamera(const QString& cameraId, const QString& failure);
    // A command refused: the reason in the log, after the device when one is
    // named, and a box under the failure.
    void refuse(const QString& failure, const QString& reason, const QString& deviceId = QString());
    // Why the camera cannot run a command; empty when it can, or when the id
    // is not a camera's.
    QString unusableCameraReason(const QString& cameraId) const;
    // The same, said in the language of the moment it is read (null when
    // the camera can run a command): a refusal shown follows the language.
    std::function<QString()> unusableCameraCause(const QString& cameraId) const;
    // Runs work on a worker behind a modal hint; false when it threw.
    bool runWorker(const QString& hintText, const std::function<void()>& work);
    // Runs the steps one after the other on one worker under one hint that
    // shows the text of the running step; false when a step threw.
    bool runWorkerSteps(const std::vector<std::pair<QString, std::function<void()>>>& steps);
    // From now until closeAfterTransfer the devices stay open: a close that
    // comes meanwhile waits for the transfer's end.
    void beginTransfer();
    // Runs the close that came while an attribute transfer ran, once the
    // transfer has been reported.
    void closeAfterTransfer();

    DeviceLogicApi& m_api;
    std::unique_ptr<WindowFrame> m_frame;
    std::unique_ptr<DeviceListUpdate> m_deviceListUpdate;
    std::unique_ptr<FocusUpdate> m_focusUpdate;
    QToolBar* m_toolBar = nullptr;
    QSplitter* m_splitter = nullptr;
    KIVNS::DeviceFinderPanel* m_deviceFinder = nullptr;
    CameraWnd* m_cameraWnd = nullptr;
    KIVNS::PropertyGridPane* m_propertyGrid = nullptr;
    KIVNS::JournalPanel* m_journal = nullptr;
    KIVNS::Statistics* m_statistics = nullptr;
    QString m_focusId;
    int m_focusType = 0;
    KIVNS::FooterStrip* m_footer = nullptr;
    QProcess m_nicProcess;
    // A child of the window; replaced by every attribute export and import.
    QPointer<InOutNodeMapThread> m_nodeMapThread;
    // The program closes: an attribute import that ends, or a value still
    // being typed that its camera refuses, reports to the log alone.
    bool m_closing = false;
    // An attribute export or import runs, from its file's choice to its
    // report: the devices it uses stay open.
    bool m_transferRunning = false;
    // The window's close came while an attribute transfer ran.
    bool m_closeAfterTransfer = false;
    QString m_toolFolder;
    FileChooser m_fileChooser;
    UrlOpener m_urlOpener;
    CloseRequest m_closeRequest;
    // Opens Help's documents and the files of the "View" links.
    DocumentOpener* m_documentOpener = nullptr;
    LanguageCatalogues m_catalogues;
    // One open "disconnected" box per camera at most.
    QHash<QString, QPointer<KIVNS::CNoticePopup>> m_disconnectBoxes;
    std::unique_ptr<DeviceFileCommands> m_fileCommands;
    std::unique_ptr<MaintenanceActions> m_maintenance;
    std::unique_ptr<Ui_MorvaneMain> ui;
};
