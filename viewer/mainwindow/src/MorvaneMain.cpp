/*
 * Runs the main window: it turns menu, tool bar, device panel and view-cell actions into device
 * calls and follows the devices' state. The constructor starts the device layer, builds the
 * panels, connects their signals and then registers two listeners. Connecting, closing and
 * grabbing go through runWorkerSteps, which works on a second thread while a hint keeps the event
 * loop alive. Listener reports arrive as signals in onDeviceListUpdate and onFoucusChanged; the
 * latter stores the focused device that menu commands act on. Closing first lets a running
 * transfer end, then closes grabbers and cameras.
 */
#include "MorvaneMain.h"

#include "CameraWnd.h"
#include "CHintToast.h"
#include "CNoticePopup.h"
#include "CommandTool.h"
#include "CToolWidget.h"
#include "DeviceFileCommands.h"
#include "DeviceFinderPanel.h"
#include "DocumentOpener.h"
#include "FooterStrip.h"
#include "GeneralSetupPanel.h"
#include "GenApi.h"
#include "HostWatch.h"
#include "InOutNodeMapThread.h"
#include "JournalPanel.h"
#include "KivFastLoggerPrivate.h"
#include "KivSaveFile.h"
#include "MaintenanceActions.h"
#include "PropertyGridPane.h"
#include "Statistics.h"
#include "ToolMenus.h"
#include "Ui_MorvaneMain.h"
#include "WindowFrame.h"
#include "WndBackgroundWidget.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

namespace {

// Ids go to m_api in UTF-8, the encoding the two listeners decode as well, so an id makes the
// round trip unchanged.
std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The result depends on the system's locale, unlike that of utf8. connectCLCamera uses it for the
// protocol and baud rate, while the camera id stays UTF-8.
std::string local8(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// Returned without a parent: QToolBar::addWidget takes it over, so a caller that does not add it
// must own it.
QWidget* fixedSpacer(int width)
{
    auto* spacer = new QWidget;
    spacer->setFixedWidth(width);
    return spacer;
}

// One row ties a layout to its action and to the stem of its icon names. The action is a pointer
// to member because the table is filled without a CommandTool at hand: t->*(l.action) picks the
// field from the instance in use.
struct LayoutIcons {
    LAYOUT_TYPE layout;
    QAction* CommandTool::*action;
    const char* name;
};

// A layout missing here gets no click handler, no icon change and a null from layoutAction, so a
// new layout needs a row. The name must match the icon files: "four" leads to four_normal.png and
// four_selected.png.
const LayoutIcons kLayouts[] = {
    {DeviceLogic::LAYOUT_1, &CommandTool::m_singleLayoutAction, "single"},
    {DeviceLogic::LAYOUT_2, &CommandTool::m_twoLayoutAction, "two"},
    {DeviceLogic::LAYOUT_4, &CommandTool::m_fourLayoutAction, "four"},
    {DeviceLogic::LAYOUT_9, &CommandTool::m_nineLayoutAction, "nine"},
    {DeviceLogic::LAYOUT_16, &CommandTool::m_sixteenLayoutAction, "sixteen"},
};

// %1 is the icon folder. QString::arg replaces every place marker of the same number, so one
// arg("max") fills all three rules.
const char* const kMaxStyle =
    "QPushButton#btnMax{image: url(:/Resources/icons/title/%1/normal.png);}"
    "QPushButton#btnMax:hover{image: url(:/Resources/icons/title/%1/hover.png);}"
    "QPushButton#btnMax:pressed{image: url(:/Resources/icons/title/%1/click.png);}";

} // namespace

// The order matters. setupUi comes before WindowFrame, which takes wdgTitle, and Init comes before
// initToolBar, which already asks m_api for device data. The journal, the statistics window and
// the panels must exist before initConnections uses them.
MorvaneMain::MorvaneMain(DeviceLogicApi& deviceLogic, QWidget* parent)
    : QMainWindow(parent)
    , m_api(deviceLogic)
    , m_deviceListUpdate(std::make_unique<DeviceListUpdate>())
    , m_focusUpdate(std::make_unique<FocusUpdate>())
    , m_fileCommands(std::make_unique<DeviceFileCommands>(*this))
    , m_maintenance(std::make_unique<MaintenanceActions>(*this))
{
    m_journal = new KIVNS::JournalPanel(this);
    m_documentOpener = new DocumentOpener(this);
    m_documentOpener->handleFileUrls();
    connect(m_documentOpener, &DocumentOpener::failed, this, &MorvaneMain::showDocumentNotShown);
    m_statistics = new KIVNS::Statistics(this);
    ui = std::make_unique<Ui_MorvaneMain>();
    ui->setupUi(this);
    m_frame = std::make_unique<WindowFrame>(*this, *ui->wdgTitle);
    m_api.Init();

    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint);
    // Hover moves drive the resize cursors of the border.
    setAttribute(Qt::WA_Hover);
    // Title bar and window both report their events to eventFilter, which needs the title for the
    // double click and passes the events of both to m_frame.
    ui->wdgTitle->installEventFilter(this);
    installEventFilter(this);
    for (QPushButton* button : {ui->btnMin, ui->btnMax, ui->btnClose})
        connect(button, &QPushButton::clicked, this, &MorvaneMain::onTitleClicked);

    initTitle();
    initToolBar();
    initWorkArea();
    initFooterStrip();
    initConnections();

    m_journal->show();
    m_journal->hide();
    m_statistics->show();
    m_statistics->hide();

    setBackgroundRadius(true, 5);
    // Sets the layout that is already stored, so that its action shows the selected icon from the
    // start.
    setImageLayout(m_api.GetImgLayout());
    // Done after initConnections, so that a currentLanguageChanged signal raised by this call
    // reaches onLanguageChanged.
    if (m_api.GetLang() == "Chinese")
        CommandTool::instance()->m_languageTool->setLanguage(CLanguageToolWidget::Chinese);
    // The log window says once that kiv.log cannot be written, when that
    // begins (or at once, when it began before), in the window's language:
    // the hook is set once that is the stored one.
    KIVNS::KivFastLoggerPrivate::SetWriteFailureHook([journal = m_journal](int error) {
        // The hook holds the bare panel pointer, so it must be gone before the panel is. The
        // destructor clears it first, while the child widgets still exist.
        const std::string path = KIVNS::KivFastLoggerPrivate::LogFilePath();
        const QString file = QDir::toNativeSeparators(QString::fromStdString(path));
        journal->appendLog(KIVNS::JournalPanel::Error,
                           tr("%1 cannot be written: %2").arg(file, KIVNS::KivSaveFile::errorText(error)));
    });

    // Registered once the slots are connected: with no receiver to set the acknowledgement, a
    // report would hold its thread until the poll limit in DeviceListUpdate.
    m_api.RegisterDeviceListUpdateListener(m_deviceListUpdate.get());
    m_api.RegisterFocusUpdateListener(m_focusUpdate.get());
    // The window is the timer's context object, so the refresh is dropped if the window is
    // destroyed within that second.
    QTimer::singleShot(1000, this, [this] { m_api.RefreshCameraList(7); });
}

// The listeners are unregistered before they are deleted, since m_api was given their bare
// addresses, and UnInit follows the last other call to m_api. The panels made with new are
// children of the window and are deleted later, by the base class destructor.
MorvaneMain::~MorvaneMain()
{
    // No call of the hook runs once it is taken away.
    KIVNS::KivFastLoggerPrivate::SetWriteFailureHook({});
    // Ends a network card tool that is still open and waits up to 30 seconds for it, so that the
    // process has normally ended before its QProcess member is destroyed.
    if (m_nicProcess.state() != QProcess::NotRunning) {
        m_nicProcess.kill();
        m_nicProcess.waitForFinished(30000);
    }
    // Unregistering waits for a running report, which would otherwise wait
    // up to five seconds for an acknowledgement that no longer comes.
    m_deviceListUpdate->stopWaiting();
    m_api.UnRegisterFocusUpdateListener(m_focusUpdate.get());
    m_api.UnRegisterDeviceListUpdateListener(m_deviceListUpdate.get());
    m_deviceListUpdate.reset();
    m_focusUpdate.reset();
    m_api.UnInit();
    m_catalogues.remove();
    CommandTool::release();
    ui.reset();
}

void MorvaneMain::initTitle()
{
    ui->lbAppIcon->setPixmap(QPixmap(QStringLiteral(":/Resources/icons/ZUR3DLogo.ico")));
    ui->lbAppName->setText(QStringLiteral(" Morvane"));
    setWindowTitle(QStringLiteral("Morvane"));
}

// Places the shared widgets of CommandTool in the order of the addWidget calls. The closing call
// to onFoucusChanged gives the device actions their state for no focused device, so m_api must be
// initialised by now.
void MorvaneMain::initToolBar()
{
    CommandTool* tools = CommandTool::instance();
    m_toolBar = new QToolBar(this);
    m_toolBar->setFocusPolicy(Qt::StrongFocus);
    m_toolBar->addWidget(fixedSpacer(6));
    m_toolBar->addWidget(tools->m_menuTool);
    m_toolBar->addSeparator();
    m_toolBar->addWidget(tools->m_importAttributeTool);
    m_toolBar->addWidget(tools->m_exportAttributeTool);
    m_toolBar->addSeparator();
    m_toolBar->addWidget(tools->m_layoutTool);
    m_toolBar->addWidget(tools->m_fullScreenTool);
    m_toolBar->addWidget(fixedSpacer(4));
    m_toolBar->addWidget(tools->m_logTool);
    m_toolBar->addWidget(fixedSpacer(4));
    m_toolBar->addWidget(tools->m_statisticsTool);
    m_toolBar->addSeparator();
    m_toolBar->addWidget(tools->m_saveSettingTool);
    m_toolBar->addSeparator();
    m_toolBar->addWidget(tools->m_monitorTool);
    m_toolBar->addSeparator();
    m_toolBar->addWidget(tools->m_helpTool);
    // This empty widget takes the spare width, which pushes the language tool to the far end of
    // the bar.
    auto* stretch = new QWidget;
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_toolBar->addWidget(stretch);
    m_toolBar->addWidget(tools->m_languageTool);
    ui->wdgToolHLayout->addWidget(m_toolBar);
    onFoucusChanged(DeviceLogic::FOCUS_NONE, QString());
}

// Puts the device finder, the camera view and the property grid side by side. Stretch factors and
// collapsible flags address them by index, so they are set after the three addWidget calls: 0 is
// the finder, 1 the view, 2 the grid.
void MorvaneMain::initWorkArea()
{
    auto* box = new QHBoxLayout(ui->wdgWorks);
    m_splitter = new QSplitter(Qt::Horizontal, ui->wdgWorks);
    m_splitter->setMinimumWidth(200);
    m_splitter->setMinimumHeight(400);

    m_deviceFinder = new KIVNS::DeviceFinderPanel(this);
    m_cameraWnd = new CameraWnd(this);
    m_propertyGrid = new KIVNS::PropertyGridPane(this);
    m_deviceFinder->setMinimumWidth(300);
    m_propertyGrid->setMinimumWidth(350);
    m_propertyGrid->setDefaultParameterWndMode(1);
    // The query asks m_api each time it is called and keeps no copy, so it follows a change made
    // through setImageLayout.
    m_cameraWnd->backgroundWidget()->setLayoutQuery([this] { return static_cast<int>(m_api.GetImgLayout()); });

    m_splitter->addWidget(m_deviceFinder);
    m_splitter->addWidget(m_cameraWnd);
    m_splitter->addWidget(m_propertyGrid);
    m_splitter->setOpaqueResize(true);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 3);
    m_splitter->setStretchFactor(2, 2);
    for (int i = 0; i < 3; ++i)
        m_splitter->setCollapsible(i, false);

    box->addWidget(m_splitter);
    box->setContentsMargins(0, 0, 0, 0);
    setBackgroundRadius(true, 5);
    setMinimumHeight(750);
}

void MorvaneMain::initFooterStrip()
{
    ui->wdgFooterStrip->setStyleSheet(QString());
    m_footer = new KIVNS::FooterStrip(ui->wdgFooterStrip);
    auto* box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_footer);
    ui->wdgFooterStrip->setLayout(box);
}

// Needs the tools, panels and listeners built before it. Menu and tool bar commands act on the
// focused device, whereas the finder's signals bring the id of the device they mean. The lambdas
// have the window as context object, so Qt disconnects them when it is destroyed.
void MorvaneMain::initConnections()
{
    CommandTool* t = CommandTool::instance();
    using KIVNS::DeviceFinderPanel;
    using KIVNS::PropertyGridPane;

    connect(t->m_exportGenICamXmlAction, &QAction::triggered, this, [this] { saveGeniCamXML(m_focusId); });
    connect(t->m_menuTool, &CToolWidget::clicked, this, [this, t] { popupToolMenu(t->m_menuTool, 0); });
    connect(t->m_layoutTool, &CToolWidget::clicked, this, [this, t] { popupToolMenu(t->m_layoutTool, 1); });
    connect(t->m_helpTool, &CToolWidget::clicked, this, [this, t] { popupToolMenu(t->m_helpTool, 2); });
    for (const LayoutIcons& l : kLayouts) {
        // Copied so that each lambda carries the layout of its own row.
        const LAYOUT_TYPE layout = l.layout;
        connect(t->*(l.action), &QAction::triggered, this, [this, layout] { setImageLayout(layout); });
    }
    connect(t->m_aboutAction, &QAction::triggered, this, [this] { m_maintenance->showAboutBox(); });
    connect(t->m_fullScreenTool, &CToolWidget::clicked, this, [this] { setFullScreen(true); });
    connect(t->m_logTool, &CToolWidget::clicked, m_journal, &QWidget::show);
    connect(t->m_ipConfigAction, &QAction::triggered, this,
            [this] { m_deviceFinder->showCameraIpConfigDlg(m_focusId); });
    connect(t->m_logAction, &QAction::triggered, m_journal, &QWidget::show);
    connect(t->m_statisticsTool, &CToolWidget::clicked, m_statistics, &QWidget::show);
    connect(t->m_statisticsAction, &QAction::triggered, m_statistics, &QWidget::show);
    connect(t->m_deviceListAction, &QAction::triggered, this,
            [this, t] { m_deviceFinder->setCamWigVisiable(toggleActionStatus(t->m_deviceListAction)); });
    connect(t->m_deviceDetailAction, &QAction::triggered, this,
            [this, t] { m_deviceFinder->setDetilWigVisiable(toggleActionStatus(t->m_deviceDetailAction)); });
    connect(t->m_paramSettingAction, &QAction::triggered, this,
            [this, t] { m_propertyGrid->setPanelWidgetVisiable(toggleActionStatus(t->m_paramSettingAction)); });
    connect(t->m_allAttributeAction, &QAction::triggered, this,
            [this, t] { m_propertyGrid->setAllDetailWidgetVisiable(toggleActionStatus(t->m_allAttributeAction)); });
    connect(m_journal, &KIVNS::CSkinnedWindow::onCloseButtonClicked, m_journal, &QWidget::hide);
    connect(m_statistics, &KIVNS::CSkinnedWindow::onCloseButtonClicked, m_statistics, &QWidget::hide);
    connect(t->m_saveSettingTool, &CToolWidget::clicked, this, [this] { showGeneralSetup(false, 0); });
    connect(t->m_saveSettingAction, &QAction::triggered, this, [this] { showGeneralSetup(false, 0); });
    connect(t->m_videoAction, &QAction::triggered, this, [this] { showGeneralSetup(false, 1); });
    connect(t->m_cacheOptionAction, &QAction::triggered, this, [this] { showGeneralSetup(false, 1); });
    connect(t->m_monitorTool, &CToolWidget::clicked, this, [this] {
        // The dialog lives on the stack: exec returns when it closes, so each click starts with a
        // new one.
        KIVNS::HostWatch monitor(this);
        monitor.exec();
    });
    connect(t->m_nicPropertySettingsAction, &QAction::triggered, this,
            [this] { showNetworkCardPropertySetting(QString()); });
    connect(t->m_driverManagerAction, &QAction::triggered, this, [this] { m_maintenance->showDriverManager(); });
    // The documents share one slot, which tells them apart by the sender's filePath property.
    for (QAction* document : t->m_helpDocumentActions)
        connect(document, &QAction::triggered, this, &MorvaneMain::onOpenHelpDocumentFile);
    connect(t->m_firmwareUpgradeAction, &QAction::triggered, this, &MorvaneMain::onFirmwareUpgradeActionClicked);
    connect(t->m_exportAttributeAction, &QAction::triggered, this, &MorvaneMain::exportElement);
    connect(t->m_exportAttributeTool, &CToolWidget::clicked, this, &MorvaneMain::exportElement);
    connect(t->m_importAttributeAction, &QAction::triggered, this, &MorvaneMain::importElement);
    connect(t->m_importAttributeTool, &CToolWidget::clicked, this, &MorvaneMain::importElement);

    connect(m_deviceFinder, &DeviceFinderPanel::Card_Connect, this, &MorvaneMain::connectCard);
    connect(m_deviceFinder, &DeviceFinderPanel::Card_Disconnect, this, &MorvaneMain::disconnectCard);
    connect(m_deviceFinder, &DeviceFinderPanel::Card_ExportConfigFile, this, &MorvaneMain::exportCardConfigFile);
    connect(m_deviceFinder, &DeviceFinderPanel::Card_ImportConfigFile, this, &MorvaneMain::importCardConfigFile);
    connect(m_deviceFinder, &DeviceFinderPanel::CLCam_Connect, this, &MorvaneMain::connectCLCamera);
    connect(m_deviceFinder, &DeviceFinderPanel::CLCam_Disconnect, this, &MorvaneMain::disconnectCLCamera);
    connect(m_deviceFinder, &DeviceFinderPanel::Cam_Connect, this, &MorvaneMain::connectCamera);
    connect(m_deviceFinder, &DeviceFinderPanel::Cam_Disconnect, this, &MorvaneMain::disconnectCamera);
    connect(m_deviceFinder, &DeviceFinderPanel::Cam_StartGrab, this, &MorvaneMain::startGrab);
    connect(m_deviceFinder, &DeviceFinderPanel::Cam_StopGrab, this, &MorvaneMain::stopGrab);
    connect(m_deviceFinder, &DeviceFinderPanel::Cam_SaveGenICamXML, this, &MorvaneMain::saveGeniCamXML);
    // The panel names its device: the command acts on that one.
    connect(m_deviceFinder, &DeviceFinderPanel::Cam_ImportAttribute, this,
            [this](const QString& id) { m_fileCommands->importAttributes(m_fileCommands->deviceKind(id), id); });
    connect(m_deviceFinder, &DeviceFinderPanel::Cam_ExportAttribute, this,
            [this](const QString& id) { m_fileCommands->exportAttributes(m_fileCommands->deviceKind(id), id); });
    connect(m_deviceFinder, &DeviceFinderPanel::Card_NetworkCardPropertySetting, this,
            &MorvaneMain::showNetworkCardPropertySetting);
    connect(m_cameraWnd->backgroundWidget(), &WndBackgroundWidget::fullScreenChanged, this,
            &MorvaneMain::setFullScreen);
    connect(m_propertyGrid, &PropertyGridPane::nodeWritten, this, &MorvaneMain::journalNodeWrite);
    m_propertyGrid->setWriteCheck([this](const QString& id) { return unusableCameraCause(id); });

    // Reports and view-cell buttons may come from other threads: every type
    // they carry is known to the meta-type system before they are connected.
    qRegisterMetaType<ListAck>("ListAck");
    // A queued connection finds its argument types by the name written in the signal's signature.
    // Both spellings are registered because under an unknown name the queued signal could not be
    // delivered.
    qRegisterMetaType<DeviceLogic::FOCUS_TYPE>("FOCUS_TYPE");
    qRegisterMetaType<DeviceLogic::FOCUS_TYPE>("DeviceLogic::FOCUS_TYPE");
    qRegisterMetaType<KIVNS::KivViewerImageWnd::ButtonType>("KIVNS::KivViewerImageWnd::ButtonType");
    qRegisterMetaType<KIVNS::KivViewerImageWnd::ButtonType>("KivViewerImageWnd::ButtonType");
    connect(m_cameraWnd->imageWnd(), &KIVNS::KivViewerImageWnd::wndButtonclick, this,
            &MorvaneMain::onImageWndButtonClicked);
    connect(t->m_languageTool, &CLanguageToolWidget::currentLanguageChanged, this, &MorvaneMain::onLanguageChanged);
    // The path is chosen at each emit. From another thread the report is queued to this window's
    // event loop while the sender waits for the flag; from the window's own thread the slot runs
    // inside the emit, so the flag is set before the wait begins. A blocked event loop therefore
    // delays the reporting thread.
    connect(m_deviceListUpdate.get(), &DeviceListUpdate::valueUpdate, this, &MorvaneMain::onDeviceListUpdate);
    connect(m_focusUpdate.get(), &FocusUpdate::focusChanged, this, &MorvaneMain::onFoucusChanged);
}

// The state lives in the action's dynamic "Status" property, and an action without one counts as
// off. The return value is the new state, which callers pass on as the panel's visibility: from
// true the icon turns to normal.png and the panel is told false.
bool MorvaneMain::toggleActionStatus(QAction* action)
{
    if (action->property("Status").toBool()) {
        action->setIcon(QIcon(QStringLiteral(":/Resources/icons/tools/checkBox/normal.png")));
        action->setProperty("Status", false);
        return false;
    }
    action->setIcon(QIcon(QStringLiteral(":/Resources/icons/tools/checkBox/select.png")));
    action->setProperty("Status", true);
    return true;
}

void MorvaneMain::showGeneralSetup(bool enable2D, int tab)
{
    KIVNS::GeneralSetupPanel panel(this);
    panel.set2DCommonConfigEnable(enable2D);
    panel.setCurrentTabIndex(tab);
    panel.exec();
}

// ---------------------------------------------------------------- frame

void MorvaneMain::setBackgroundRadius(bool rounded, int radius)
{
    // The radius counts for the rounded form alone; otherwise the corners get 0px whatever was
    // passed. setStyleSheet replaces the window's whole sheet, so a rule set on the window
    // elsewhere would be lost with this call.
    if (rounded)
        setStyleSheet(QStringLiteral("QWidget#wdgBackground{background-color: rgba(240,240,240,100%);border-radius: %1px}")
                          .arg(radius));
    else
        setStyleSheet(QStringLiteral("QWidget#wdgBackground{background-color: rgba(240,240,240,100%);border-radius: 0px}"));
}

// One slot serves the three title buttons and finds out by sender() which was clicked. Called
// directly, without a signal, it has no sender and does nothing.
void MorvaneMain::onTitleClicked()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    QWidget* top = window();
    if (!button || !top->isTopLevel())
        return;
    if (button == ui->btnMin) {
        top->showMinimized();
    } else if (button == ui->btnClose) {
        // A callback in m_closeRequest takes the place of close(), so whether the window closes is
        // then up to that callback.
        if (m_closeRequest)
            m_closeRequest();
        else
            top->close();
    } else if (button == ui->btnMax) {
        // The icon shows what the next click will do: after showNormal it comes from the "max"
        // folder, after showMaximized from "restore".
        if (top->isMaximized()) {
            top->showNormal();
            ui->btnMax->setStyleSheet(QString::fromLatin1(kMaxStyle).arg(QStringLiteral("max")));
        } else {
            top->showMaximized();
            ui->btnMax->setStyleSheet(QString::fromLatin1(kMaxStyle).arg(QStringLiteral("restore")));
        }
    }
}

// A double click on the title goes through btnMax, so size and icon change together in
// onTitleClicked. The result of m_frame's filter is not used: whether an event is swallowed is
// decided by the base class.
bool MorvaneMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched == ui->wdgTitle)
        ui->btnMax->click();
    m_frame->filter(watched, event);
    return QMainWindow::eventFilter(watched, event);
}

int MorvaneMain::resizeRegion() const
{
    return m_frame->resizeRegion();
}

int MorvaneMain::hitTestBorder(const QPoint& pos)
{
    return m_frame->hitTestBorder(pos);
}

void MorvaneMain::resizeFromBorder(int dx, int dy)
{
    m_frame->resizeFromBorder(dx, dy);
}

// Left empty on purpose of the override: the QWidget default would treat the second click as
// another mouse press. The title's double click is handled in eventFilter.
void MorvaneMain::mouseDoubleClickEvent(QMouseEvent*)
{
}

// F11 only enters full screen. The way back is the fullScreenChanged signal of the background
// widget, since this window is hidden by then.
void MorvaneMain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F11)
        setFullScreen(true);
    QMainWindow::keyPressEvent(event);
}

void MorvaneMain::paintEvent(QPaintEvent* event)
{
    m_frame->paintShadow();
    QMainWindow::paintEvent(event);
}

void MorvaneMain::setFullScreen(bool on)
{
    WndBackgroundWidget* background = m_cameraWnd->backgroundWidget();
    if (on) {
        // A window without a native handle yet has no screen of its own, so the primary screen
        // serves instead.
        QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
        if (background->parentWidget())
            background->setParent(nullptr);
        // Without a window manager the full-screen state is only a hint:
        // the widget takes the screen's area itself.
        if (screen)
            background->setGeometry(screen->geometry());
        // By now the widget has no parent: full screen works only for a top-level window, and
        // setParent(nullptr) has hidden the widget, so it must be shown anew. It takes the
        // keyboard focus because the main window hides next.
        background->showFullScreen();
        background->activateWindow();
        background->setFocus();
        hide();
    } else {
        // The image view goes back into its place before the window shows, so the window does not
        // appear with a gap.
        m_cameraWnd->restoreBackground();
        show();
    }
}

// ---------------------------------------------------------------- layouts

QAction* MorvaneMain::layoutAction(LAYOUT_TYPE layout) const
{
    for (const LayoutIcons& l : kLayouts)
        if (l.layout == layout)
            return CommandTool::instance()->*(l.action);
    // A layout without a row has no action. popupToolMenu then passes null on, just as it does for
    // the menus that are not the layout menu.
    return nullptr;
}

// LAYOUT_4 with selected true loads ":/Resources/icons/tools/layout/four_selected.png". A layout
// missing from the table changes nothing.
void MorvaneMain::setLayoutActionIcon(LAYOUT_TYPE layout, bool selected)
{
    for (const LayoutIcons& l : kLayouts) {
        if (l.layout != layout)
            continue;
        const QString path = QStringLiteral(":/Resources/icons/tools/layout/%1_%2.png")
                                 .arg(QLatin1String(l.name), selected ? QStringLiteral("selected") : QStringLiteral("normal"));
        (CommandTool::instance()->*(l.action))->setIcon(QIcon(path));
    }
}

void MorvaneMain::setImageLayout(LAYOUT_TYPE layout)
{
    // The old mark is removed before SetImgLayout, while GetImgLayout still names the old layout.
    // Asking again afterwards marks what was really stored: if a change from four to nine is not
    // taken, four is marked once more.
    setLayoutActionIcon(m_api.GetImgLayout(), false);
    // A layout that cannot be stored is not taken: the view keeps the stored
    // one, and so does the mark. DeviceLogic's log line, in the log window,
    // says once that the settings cannot be saved, not at every change.
    m_api.SetImgLayout(layout);
    setLayoutActionIcon(m_api.GetImgLayout(), true);
}

// ---------------------------------------------------------------- menus

void MorvaneMain::popupToolMenu(CToolWidget* button, int kind)
{
    if (!button)
        return;
    // Adds up the offsets of window, tool area and button to place the menu below the tool area.
    // With the window at (100, 50), the area at (5, 40) with height 30 and the button at x 60, the
    // menu opens at (165, 120), or at (160, 115) when maximized.
    int x = pos().x() + ui->wdgTool->pos().x() + button->pos().x();
    int y = pos().y() + ui->wdgTool->pos().y() + ui->wdgTool->height();
    if (isMaximized()) {
        x -= 5;
        y -= 5;
    }
    // Only the layout menu asks for the stored layout.
    ToolMenus::exec(*this, kind, kind == 1 ? layoutAction(m_api.GetImgLayout()) : nullptr, QPoint(x, y));
}

// Exchanging translators makes Qt send this event. The tool texts come from CommandTool and are
// renewed there; the base class does not see the event.
void MorvaneMain::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        CommandTool::instance()->retranslate();
        return;
    }
    QMainWindow::changeEvent(event);
}

// The catalogues are exchanged before the language is stored. The text given to SetLang must stay
// exactly "Chinese" or "English": the constructor compares the stored value with "Chinese".
void MorvaneMain::onLanguageChanged(CLanguageToolWidget::Language lang)
{
    m_catalogues.install(lang == CLanguageToolWidget::Chinese);
    // The window speaks the new language for this session even when it
    // cannot be kept for the next one; that the settings cannot be saved is
    // DeviceLogic's log line, once.
    m_api.SetLang(lang == CLanguageToolWidget::Chinese ? "Chinese" : "English");
}

// ---------------------------------------------------------------- listeners

void MorvaneMain::onDeviceListUpdate(int source, QStringList, QStringList camList, ListAck finishPointer)
{
    // The reporting thread goes on before any device call is made here.
    if (finishPointer)
        finishPointer->store(true);
    // Other sources end here, but after the acknowledgement: a return before it would keep the
    // reporting thread waiting until its poll limit.
    if (source != 1)
        return;

    // The focused camera went away or came back: an import into it ends early.
    if (m_nodeMapThread && !m_focusId.isEmpty()) {
        // An open camera that is offline differs in the two answers, and so does a closed one that
        // is online again; both stop the import. Two equal answers let it go on.
        const std::string focused = utf8(m_focusId);
        const bool opened = m_api.GetCameraInfo(focused, DeviceLogic::CAM_INFO_OPENED) == "1";
        const bool online = m_api.GetCameraInfo(focused, DeviceLogic::CAM_INFO_ONLINE) == "1";
        if (opened != online)
            m_nodeMapThread->requestStop();
    }

    for (const QString& camera : camList) {
        const std::string id = utf8(camera);
        const bool opened = m_api.GetCameraInfo(id, DeviceLogic::CAM_INFO_OPENED) == "1";
        const bool online = m_api.GetCameraInfo(id, DeviceLogic::CAM_INFO_ONLINE) == "1";
        if (!opened || online)
            continue;
        // A reference into the map, so the assignment below stores the new box under this camera.
        // The box deletes itself on closing, which empties the QPointer: repeated reports show one
        // box at a time, and a later loss can show another.
        QPointer<KIVNS::CNoticePopup>& open = m_disconnectBoxes[camera];
        if (open)
            continue;
        auto* box = new KIVNS::CNoticePopup(tr("Error"),
                                            QStringLiteral("%1\n%2").arg(camera, tr("The camera is disconnected!")), 3,
                                            this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setButtonHidden(1, true);
        box->setButtonText(0, tr("Confirm"));
        box->show();
        open = box;
    }

    // The focus is the same, but the devices' state may have changed, so the enabled state of the
    // actions is worked out again.
    onFoucusChanged(static_cast<FOCUS_TYPE>(m_focusType), m_focusId);
}

// Derives the enabled state of the device actions from the focused device and stores that device
// for later commands. It is also called with the unchanged focus after a device report, so it must
// be repeatable. The id comes by value, as the caller may pass m_focusId itself.
void MorvaneMain::onFoucusChanged(FOCUS_TYPE type, QString id)
{
    CommandTool* t = CommandTool::instance();
    const std::string key = utf8(id);
    // Stays "0" for a card, so the menu's GenICam XML export is disabled while a card has the
    // focus.
    std::string open = "0";
    bool attributes = false;
    if (type == DeviceLogic::FOCUS_CARD) {
        const std::string cardType = m_api.GetCardInfo(key, DeviceLogic::CARD_INFO_TYPE);
        const std::string cardOpen = m_api.GetCardInfo(key, DeviceLogic::CARD_INFO_OPENED);
        const std::string camera = m_api.GetCardInfo(key, DeviceLogic::CARD_INFO_CAMERA_ID);
        // A grabber's attributes are those of the camera behind it: there
        // are none to move until that camera is connected.
        attributes = cardType == "4" && cardOpen == "1" && !camera.empty() &&
                     m_api.GetCameraInfo(camera, DeviceLogic::CAM_INFO_OPENED) == "1" &&
                     m_api.GetCameraInfo(camera, DeviceLogic::CAM_INFO_GRABBING) == "0" &&
                     m_api.GetCameraInfo(camera, DeviceLogic::CAM_INFO_ONLINE) != "0" &&
                     m_api.GetAttrNodeMap(DeviceLogic::FOCUS_CARD, key, DeviceLogic::NODEMAP_DEVICE);
        // A grabber takes no firmware through this program.
        t->m_firmwareUpgradeAction->setEnabled(false);
    } else {
        open = m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_OPENED);
        // Attributes can be moved when the camera is open, not grabbing, not known to be offline
        // and has a device node map. Online is tested against "0", so an answer that is neither
        // "0" nor "1" does not block them.
        if (open == "1" && m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_GRABBING) == "0" &&
            m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_ONLINE) != "0" &&
            m_api.GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, key, DeviceLogic::NODEMAP_DEVICE))
            attributes = true;
        bool ipConfig = false;
        const std::string transport = m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_TL_TYPE);
        // Address setup is offered for these three transport values and only while the camera is
        // closed: transport "1" with open "0" enables it, and with open "1" it is disabled.
        if (transport == "0" || transport == "1" || transport == "2")
            ipConfig = open == "0";
        // Every open, idle camera takes firmware, whatever its transport;
        // the state follows the focused device alone.
        t->m_firmwareUpgradeAction->setEnabled(attributes);
        t->m_ipConfigAction->setEnabled(ipConfig);
    }
    t->m_exportAttributeTool->setEnabled(attributes);
    t->m_exportAttributeAction->setEnabled(attributes);
    t->m_exportXmlTool->setEnabled(attributes);
    t->m_importAttributeTool->setEnabled(attributes);
    t->m_importAttributeAction->setEnabled(attributes);
    t->m_exportGenICamXmlAction->setEnabled(open == "1");
    // Stored for the menu and tool bar commands, which carry no id of their own.
    m_focusId = id;
    m_focusType = static_cast<int>(type);
}

// ---------------------------------------------------------------- commands

int MorvaneMain::runBlocking(const QString& hintText, std::function<int()> call)
{
    // The call runs on the worker thread, so it must not touch widgets. The lambda may hold result
    // and call by reference because runWorker joins the thread before it returns. Zero is success;
    // any other value brings up the error box and goes back to the caller.
    int result = -1;
    // A call that throws counts as failed, as on every other worker.
    const bool finished = runWorker(hintText, [&result, &call] {
        QElapsedTimer clock;
        clock.start();
        result = call();
        const qint64 spent = clock.elapsed();
        // Keeps the hint visible for at least 200 ms: a call that took 50 ms is followed by a
        // sleep of 150 ms, a longer one by none.
        if (spent < 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(200 - spent));
    });
    if (!finished)
        result = -1;
    if (result != 0)
        showErrorBox(tr("Error"), tr("Operator failed!"));
    return result;
}

void MorvaneMain::journal(int level, const QString& text)
{
    // Into kiv.log, which the log window shows as the file has it, among
    // DeviceLogic's lines.
    using KIVNS::KivFastLoggerPrivate;
    // A level other than Error or Warning is logged as information.
    KivFastLoggerPrivate::LogShownText(level == KIVNS::JournalPanel::Error     ? KivFastLoggerPrivate::TextError
                                       : level == KIVNS::JournalPanel::Warning ? KivFastLoggerPrivate::TextWarning
                                                                               : KivFastLoggerPrivate::TextInfo,
                                       "Morvane", utf8(text));
}

// Logs the outcome of a write made in the property grid. An error is a warning while the camera
// can still take commands; if it is closed or offline, it is logged as an error and shown in a
// box, except during closing, where a box would hold up the shutdown.
void MorvaneMain::journalNodeWrite(const QString& node, const QString& text, const QString& error)
{
    const QString device = m_propertyGrid->deviceId();
    if (!error.isEmpty()) {
        // A camera that takes no command refuses the panel's as it refuses
        // every other: with a box.
        const bool unusable = !unusableCameraReason(device).isEmpty();
        journal(unusable ? KIVNS::JournalPanel::Error : KIVNS::JournalPanel::Warning, tr("%1: %2").arg(device, error));
        if (unusable && !m_closing)
            showErrorBox(tr("Error"), error);
    } else if (text.isNull()) {
        // A null text, as opposed to an empty one, marks an executed command without a value.
        // Writing an empty string is still logged as "set to".
        journal(KIVNS::JournalPanel::Info, tr("%1: %2 executed").arg(device, node));
    } else {
        journal(KIVNS::JournalPanel::Info, tr("%1: %2 set to %3").arg(device, node, keptValue(node, text)));
    }
}

// Reads the node back through the grid's map. With no map, a node without a value interface or a
// failing read, the written text is returned, so the log line always has a value: if 101 is
// written and the camera keeps 100, the log says 100.
QString MorvaneMain::keptValue(const QString& node, const QString& written) const
{
    // A camera may round or clip what it takes: the log says what it keeps.
    GenApi::INodeMap* map = m_propertyGrid->nodeMap();
    if (!map)
        return written;
    try {
        GenApi::CValuePtr value = map->GetNode(utf8(node));
        if (value.IsValid())
            return QString::fromStdString(value->ToString());
    } catch (const GenICam::GenericException&) {
        // Unreadable now: what was written is all there is to say.
    }
    return written;
}

// exec blocks until the box is closed but keeps handling events, so slots can run while a caller
// waits here. Button 1 is hidden, which leaves button 0 as the one to confirm with.
void MorvaneMain::showErrorBox(const QString& title, const QString& text, const QString& details)
{
    KIVNS::CNoticePopup box(title, text, 3, this);
    box.setDetailText(details);
    box.setButtonHidden(1, true);
    box.setButtonText(0, tr("Confirm"));
    box.exec();
}

// Focus moves to the camera only after OpenCamera returned 0, and the driver check follows because
// it reads node maps of the opened camera. After a failure the focus stays where it was.
void MorvaneMain::connectCamera(const QString& cameraId)
{
    const std::string id = utf8(cameraId);
    if (runBlocking(tr("Connecting Camera..."), [this, id] { return m_api.OpenCamera(id); }) != 0)
        return;
    m_api.SetFocus(DeviceLogic::FOCUS_CAMERA, utf8(cameraId));
    checkFilterDriver(cameraId);
}

// Shows a note if the camera hangs on a card of type 1 whose transport node map says the filter
// driver is off. A card type that is no number, a missing map or a missing node ends the check
// without a message, and the camera stays connected in each case.
void MorvaneMain::checkFilterDriver(const QString& cameraId)
{
    const std::string id = utf8(cameraId);
    const std::string card = m_api.GetCameraInfo(id, DeviceLogic::CAM_INFO_CARD_ID);
    bool isNumber = false;
    const int cardType = QString::fromStdString(m_api.GetCardInfo(card, DeviceLogic::CARD_INFO_TYPE)).toInt(&isNumber);
    if (!isNumber || cardType != 1)
        return;
    GenApi::INodeMap* map = m_api.GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, id, DeviceLogic::NODEMAP_TRANSPORT);
    if (!map)
        return;
    bool driverOff = false;
    try {
        // A missing node leaves driverOff false. GetValue(true, false) verifies the access but may
        // answer from the cache.
        GenApi::CBooleanPtr node = map->GetNode("EnableFilterDriver");
        driverOff = node.IsValid() && !node->GetValue(true, false);
    } catch (const GenICam::GenericException&) {
        // An unreadable node says nothing about the driver; the camera stays usable.
        return;
    }
    if (driverOff)
        showErrorBox(tr("Info"), tr("Diver not install"));
}

// Unlike connecting, this sets the focus even if closing failed, so the actions are worked out
// again from the camera's actual state.
void MorvaneMain::disconnectCamera(const QString& cameraId)
{
    const std::string id = utf8(cameraId);
    runBlocking(tr("Disconnecting Camera..."), [this, id] { return m_api.CloseCamera(id); });
    m_api.SetFocus(DeviceLogic::FOCUS_CAMERA, utf8(cameraId));
}

void MorvaneMain::connectCard(const QString& cardId)
{
    const std::string id = utf8(cardId);
    if (runBlocking(tr("Connecting Card..."), [this, id] { return m_api.OpenCard(id); }) == 0)
        m_api.SetFocus(DeviceLogic::FOCUS_CARD, utf8(cardId));
}

void MorvaneMain::disconnectCard(const QString& cardId)
{
    const std::string id = utf8(cardId);
    runBlocking(tr("Disconnecting Card..."), [this, id] { return m_api.CloseCard(id); });
    m_api.SetFocus(DeviceLogic::FOCUS_CARD, utf8(cardId));
}

// The texts are converted before the worker starts and copied into the lambda, so the worker
// shares no strings with the window.
void MorvaneMain::connectCLCamera(const QString& cameraId, const QString& protocol, const QString& baudRate)
{
    const std::string id = utf8(cameraId);
    const std::string second = local8(protocol);
    const std::string third = local8(baudRate);
    if (runBlocking(tr("Connecting Camera..."),
                    [this, id, second, third] { return m_api.OpenCLCamera(id, second, third); }) == 0)
        m_api.SetFocus(DeviceLogic::FOCUS_CAMERA, utf8(cameraId));
}

void MorvaneMain::disconnectCLCamera(const QString& cameraId)
{
    const std::string id = utf8(cameraId);
    runBlocking(tr("Disconnecting Camera..."), [this, id] { return m_api.CloseCLCamera(id); });
    m_api.SetFocus(DeviceLogic::FOCUS_CAMERA, utf8(cameraId));
}

// An empty string means the camera takes commands. Callers that need the text at once use this;
// the property grid receives the function from unusableCameraCause instead.
QString MorvaneMain::unusableCameraReason(const QString& cameraId) const
{
    const std::function<QString()> cause = unusableCameraCause(cameraId);
    return cause ? cause() : QString();
}

// Returns an empty function for a usable camera, otherwise one that builds the message when
// called, in the language then installed. It owns a copy of the id and so may outlive this call.
// Closed is tested before offline, so a closed camera is told to connect and not to reconnect; an
// answer other than "0" counts as usable.
std::function<QString()> MorvaneMain::unusableCameraCause(const QString& cameraId) const
{
    const std::string id = utf8(cameraId);
    if (m_api.GetCameraInfo(id, DeviceLogic::CAM_INFO_OPENED) == "0")
        return [cameraId] { return tr("%1 is not connected: connect it first.").arg(cameraId); };
    if (m_api.GetCameraInfo(id, DeviceLogic::CAM_INFO_ONLINE) == "0")
        return [cameraId] { return tr("%1 lost its connection: disconnect it and connect it again.").arg(cameraId); };
    return {};
}

// True means the refusal was already logged and shown, so the caller just has to return.
bool MorvaneMain::refuseUnusableCamera(const QString& cameraId, const QString& failure)
{
    const QString reason = unusableCameraReason(cameraId);
    if (reason.isEmpty())
        return false;
    refuse(failure, reason);
    return true;
}

// The log gets the reason, with the device id in front if one is given; the box shows what failed
// and below it why. The log line comes first, since the box blocks until it is confirmed.
void MorvaneMain::refuse(const QString& failure, const QString& reason, const QString& deviceId)
{
    journal(KIVNS::JournalPanel::Error, deviceId.isEmpty() ? reason : tr("%1: %2").arg(deviceId, reason));
    showErrorBox(tr("Error"), failure + QLatin1Char('\n') + reason);
}

void MorvaneMain::startGrab(const QString& cameraId)
{
    // Refused before the camera's cell is cleared for frames that cannot come.
    if (refuseUnusableCamera(cameraId, tr("Operator failed!")))
        return;
    // The view is prepared before StartGrab, so the first frames find the cell ready.
    m_cameraWnd->imageWnd()->initRangeImageDisplay(cameraId);
    const std::string id = utf8(cameraId);
    runBlocking(tr("Start Grabbing..."), [this, id] { return m_api.StartGrab(id); });
}

void MorvaneMain::stopGrab(const QString& cameraId)
{
    const std::string id = utf8(cameraId);
    runBlocking(tr("Stop Grabbing..."), [this, id] { return m_api.StopGrab(id); });
}

// Button type 1 starts and 2 stops the grab; other buttons do nothing here. Both go through the
// same methods as the finder's commands, so the same checks apply.
void MorvaneMain::onImageWndButtonClicked(int, QString camId, KIVNS::KivViewerImageWnd::ButtonType buttonType)
{
    if (static_cast<int>(buttonType) == 1)
        startGrab(camId);
    else if (static_cast<int>(buttonType) == 2)
        stopGrab(camId);
}

// Setting m_closing keeps further refused writes from opening boxes. requestStop only asks: the
// transfer still has to end and be reported before the window can go.
void MorvaneMain::stopForClose()
{
    m_closing = true;
    if (m_nodeMapThread)
        m_nodeMapThread->requestStop();
}

// From here until closeAfterTransfer, closeEvent puts off closing, so each call must be paired
// with one of closeAfterTransfer, also when the transfer fails.
void MorvaneMain::beginTransfer()
{
    m_transferRunning = true;
}

void MorvaneMain::closeAfterTransfer()
{
    m_transferRunning = false;
    // The request is cleared before close() runs, so it is used once. m_transferRunning is already
    // false, which lets closeEvent take its normal path this time.
    if (std::exchange(m_closeAfterTransfer, false))
        close();
}

void MorvaneMain::closeEvent(QCloseEvent* event)
{
    if (m_transferRunning) {
        // The devices never close under an attribute transfer, whether its
        // thread has yet to start, runs or has ended unreported: it ends
        // first (an import before its next setting) and is reported, then
        // the window closes.
        stopForClose();
        // Remembers the request; closeAfterTransfer calls close() again once the transfer has been
        // reported.
        m_closeAfterTransfer = true;
        event->ignore();
        return;
    }
    m_closing = true;
    // A value still being typed is written when its camera takes it, before
    // the devices close.
    m_propertyGrid->finishEditing();
    if (m_journal)
        m_journal->close();
    if (m_statistics)
        m_statistics->close();
    // Grabbers first, then the cameras still open, one after the other on one
    // worker under one hint: a hint of its own per device would hold each
    // close for its least showing time.
    bool failed = false;
    std::vector<std::pair<QString, std::function<void()>>> steps;
    // Each step keeps its own copy of the card id, since the list is gone when the worker runs.
    // failed is held by reference, which works because runWorkerSteps joins the worker before it
    // returns.
    for (const std::string& id : m_api.GetOpenedCardIds())
        steps.push_back({tr("Disconnecting Card..."), [this, id, &failed] { failed |= m_api.CloseCard(id) != 0; }});
    steps.push_back({tr("Disconnecting Camera..."), [this, &failed] {
                         // The list is fetched when this step runs, not when it is built, so it
                         // holds the cameras still open after the grabbers were closed.
                         for (const std::string& id : m_api.GetOpenedCameraIds())
                             failed |= m_api.CloseCamera(id) != 0;
                     }});
    // runWorkerSteps stands on the left so that it has finished before failed is read. A failure
    // is shown, but the window closes all the same.
    if (!runWorkerSteps(steps) || failed)
        showErrorBox(tr("Error"), tr("Operator failed!"));
    m_closing = false;
    QMainWindow::closeEvent(event);
}

// ------------------------------------------- file and maintenance commands

bool MorvaneMain::runWorker(const QString& hintText, const std::function<void()>& work)
{
    return runWorkerSteps({{hintText, work}});
}

// Runs the steps in order on one worker thread and returns once it has ended; false means at least
// one threw. An empty list returns true without a hint. It must be called on the window's thread,
// as it creates and runs widgets.
bool MorvaneMain::runWorkerSteps(const std::vector<std::pair<QString, std::function<void()>>>& steps)
{
    if (steps.empty())
        return true;
    auto* hint = new KIVNS::CHintToast(this);
    hint->setRotatePixEnable(true);
    hint->setText(steps.front().first);
    bool finished = true;
    // The worker may close a device whose map the property grid shows.
    m_propertyGrid->setDeviceCommandRunning(true);
    // steps and finished are shared by reference without a lock: the vector is not changed, and
    // finished is read here only after the join.
    std::thread worker([&steps, &finished, hint] {
        QString shown = steps.front().first;
        for (const auto& [text, work] : steps) {
            // The new text is queued to the hint's thread, since a worker must not change a
            // widget. Equal neighbours cause no update: two cards followed by the cameras change
            // the text once.
            if (text != shown) {
                shown = text;
                QMetaObject::invokeMethod(hint, [hint, text = text] { hint->setText(text); }, Qt::QueuedConnection);
            }
            try {
                // The catch stands inside the loop, so a step that throws does not keep the later
                // ones from running, and the hint is still closed.
                work();
            } catch (const std::exception&) {
                // The command reports itself as failed.
                finished = false;
            }
        }
        hint->closeTip();
    });
    // Runs an event loop until the worker closes the hint. Queued device reports and text changes
    // are handled meanwhile; a bare join here would freeze the window and leave a report
    // unacknowledged until its limit.
    hint->exec();
    // closeTip is the worker's last step: the join returns at once.
    worker.join();
    delete hint;
    m_propertyGrid->setDeviceCommandRunning(false);
    return finished;
}

void MorvaneMain::saveGeniCamXML(QString camId)
{
    m_fileCommands->saveGeniCamXML(camId);
}

// Menu and tool bar name no device, so the focus stored by onFoucusChanged decides. The finder's
// own command bypasses this and passes its id with the kind found by deviceKind.
void MorvaneMain::exportElement()
{
    m_fileCommands->exportAttributes(static_cast<FOCUS_TYPE>(m_focusType), m_focusId);
}

void MorvaneMain::importElement()
{
    m_fileCommands->importAttributes(static_cast<FOCUS_TYPE>(m_focusType), m_focusId);
}

void MorvaneMain::exportCardConfigFile(QString cardID)
{
    m_fileCommands->exportCardConfigFile(cardID);
}

void MorvaneMain::importCardConfigFile(QString cardID)
{
    m_fileCommands->importCardConfigFile(cardID);
}

void MorvaneMain::showNetworkCardPropertySetting(QString cardId)
{
    m_maintenance->showNetworkCardPropertySetting(cardId);
}

void MorvaneMain::onFirmwareUpgradeActionClicked()
{
    m_maintenance->showFirmwareUpgrade();
}

// Returns a URL only for an existing PDF file that lies directly in the help folder, otherwise an
// empty one. The suffix is compared in lower case, so MANUAL.PDF is accepted.
QUrl MorvaneMain::helpDocumentUrl(const QString& path, const QString& helpFolder)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile() || file.suffix().toLower() != QLatin1String("pdf"))
        return {};
    // Canonical paths have links and ".." resolved, so the real places are compared. With the
    // folder /app/help, the path /app/help/../x.pdf resolves to /app/x.pdf, whose folder is /app,
    // and is turned down; so is a file in a subfolder. A path that does not exist comes out empty
    // and is turned down as well.
    const QString folder = QDir(helpFolder).canonicalPath();
    const QString target = file.canonicalFilePath();
    if (folder.isEmpty() || target.isEmpty() || QFileInfo(target).absolutePath() != folder)
        return {};
    return QUrl::fromLocalFile(target);
}

void MorvaneMain::onOpenHelpDocumentFile()
{
    // The chosen document is known only from the action that sent the signal, so a direct call
    // does nothing.
    QObject* from = sender();
    if (!from)
        return;
    const QUrl url = helpDocumentUrl(from->property("filePath").toString(),
                                     QCoreApplication::applicationDirPath() + QStringLiteral("/help/"));
    if (url.isEmpty())
        return;
    // The desktop's answer is known only when its opener has ended: a
    // failure then comes from the document opener.
    const bool opened = m_urlOpener ? m_urlOpener(url) : QDesktopServices::openUrl(url);
    if (!opened)
        showDocumentNotShown(url, DocumentOpener::NoProgram);
}

void MorvaneMain::showDocumentNotShown(const QUrl& url, int status)
{
    m_maintenance->showDocumentNotShown(url, status);
}
