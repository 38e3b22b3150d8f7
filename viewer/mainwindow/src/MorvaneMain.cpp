#include "MorvaneMain.h"

#include "AboutWidget.h"
#include "AttributeXmlFile.h"
#include "CameraWnd.h"
#include "CHintToast.h"
#include "CNoticePopup.h"
#include "CommandTool.h"
#include "CToolWidget.h"
#include "CustomStyle.h"
#include "GrabberConfigFile.h"
#include "DeviceFinderPanel.h"
#include "DocumentOpener.h"
#include "DriverInstallDialog.h"
#include "FirmwareUpgradeDialog.h"
#include "FirmwareUpgradeWidget.h"
#include "FooterStrip.h"
#include "GeneralSetupPanel.h"
#include "GenApi.h"
#include "HostWatch.h"
#include "InOutNodeMapThread.h"
#include "JournalPanel.h"
#include "KivFastLoggerPrivate.h"
#include "KivSaveFile.h"
#include "MorvaneVersion.h"
#include "NodeRecord.h"
#include "PropertyGridPane.h"
#include "SaveFileChooser.h"
#include "Statistics.h"
#include "Ui_MorvaneMain.h"
#include "WndBackgroundWidget.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

namespace {

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

std::string local8(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

QWidget* fixedSpacer(int width)
{
    auto* spacer = new QWidget;
    spacer->setFixedWidth(width);
    return spacer;
}

struct LayoutIcons {
    LAYOUT_TYPE layout;
    QAction* CommandTool::*action;
    const char* name;
};

const LayoutIcons kLayouts[] = {
    {DeviceLogic::LAYOUT_1, &CommandTool::m_singleLayoutAction, "single"},
    {DeviceLogic::LAYOUT_2, &CommandTool::m_twoLayoutAction, "two"},
    {DeviceLogic::LAYOUT_4, &CommandTool::m_fourLayoutAction, "four"},
    {DeviceLogic::LAYOUT_9, &CommandTool::m_nineLayoutAction, "nine"},
    {DeviceLogic::LAYOUT_16, &CommandTool::m_sixteenLayoutAction, "sixteen"},
};

const char* const kMaxStyle =
    "QPushButton#btnMax{image: url(:/Resources/icons/title/%1/normal.png);}"
    "QPushButton#btnMax:hover{image: url(:/Resources/icons/title/%1/hover.png);}"
    "QPushButton#btnMax:pressed{image: url(:/Resources/icons/title/%1/click.png);}";

} // namespace

MorvaneMain::MorvaneMain(DeviceLogicApi& deviceLogic, QWidget* parent)
    : QMainWindow(parent)
    , m_api(deviceLogic)
    , m_deviceListUpdate(std::make_unique<DeviceListUpdate>())
    , m_focusUpdate(std::make_unique<FocusUpdate>())
{
    m_journal = new KIVNS::JournalPanel(this);
    m_documentOpener = new DocumentOpener(this);
    m_documentOpener->handleFileUrls();
    connect(m_documentOpener, &DocumentOpener::failed, this, &MorvaneMain::showDocumentNotShown);
    m_statistics = new KIVNS::Statistics(this);
    ui = std::make_unique<Ui_MorvaneMain>();
    ui->setupUi(this);
    m_api.Init();

    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint);
    // Hover moves drive the resize cursors of the border.
    setAttribute(Qt::WA_Hover);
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
    setImageLayout(m_api.GetImgLayout());
    if (m_api.GetLang() == "Chinese")
        CommandTool::instance()->m_languageTool->setLanguage(CLanguageToolWidget::Chinese);
    // The log window says once that kiv.log cannot be written, when that
    // begins (or at once, when it began before), in the window's language:
    // the hook is set once that is the stored one.
    KIVNS::KivFastLoggerPrivate::SetWriteFailureHook([journal = m_journal](int error) {
        const std::string path = KIVNS::KivFastLoggerPrivate::LogFilePath();
        const QString file = QDir::toNativeSeparators(QString::fromStdString(path));
        journal->appendLog(KIVNS::JournalPanel::Error,
                           tr("%1 cannot be written: %2").arg(file, KIVNS::KivSaveFile::errorText(error)));
    });

    m_api.RegisterDeviceListUpdateListener(m_deviceListUpdate.get());
    m_api.RegisterFocusUpdateListener(m_focusUpdate.get());
    QTimer::singleShot(1000, this, [this] { m_api.RefreshCameraList(7); });
}

MorvaneMain::~MorvaneMain()
{
    // No call of the hook runs once it is taken away.
    KIVNS::KivFastLoggerPrivate::SetWriteFailureHook({});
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
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    for (const auto& extra : m_extraTranslators)
        QCoreApplication::removeTranslator(extra.get());
    CommandTool::release();
    ui.reset();
}

void MorvaneMain::initTitle()
{
    ui->lbAppIcon->setPixmap(QPixmap(QStringLiteral(":/Resources/icons/ZUR3DLogo.ico")));
    ui->lbAppName->setText(QStringLiteral(" Morvane"));
    setWindowTitle(QStringLiteral("Morvane"));
}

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
    auto* stretch = new QWidget;
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_toolBar->addWidget(stretch);
    m_toolBar->addWidget(tools->m_languageTool);
    ui->wdgToolHLayout->addWidget(m_toolBar);
    onFoucusChanged(DeviceLogic::FOCUS_NONE, QString());
}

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
        const LAYOUT_TYPE layout = l.layout;
        connect(t->*(l.action), &QAction::triggered, this, [this, layout] { setImageLayout(layout); });
    }
    connect(t->m_aboutAction, &QAction::triggered, this, [this] { showAboutBox(); });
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
        KIVNS::HostWatch monitor(this);
        monitor.exec();
    });
    connect(t->m_nicPropertySettingsAction, &QAction::triggered, this,
            [this] { showNetworkCardPropertySetting(QString()); });
    connect(t->m_driverManagerAction, &QAction::triggered, this, [this] { showDriverManager(); });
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
            [this](const QString& id) { importAttributes(deviceKind(id), id); });
    connect(m_deviceFinder, &DeviceFinderPanel::Cam_ExportAttribute, this,
            [this](const QString& id) { exportAttributes(deviceKind(id), id); });
    connect(m_deviceFinder, &DeviceFinderPanel::Card_NetworkCardPropertySetting, this,
            &MorvaneMain::showNetworkCardPropertySetting);
    connect(m_cameraWnd->backgroundWidget(), &WndBackgroundWidget::fullScreenChanged, this,
            &MorvaneMain::setFullScreen);
    connect(m_propertyGrid, &PropertyGridPane::nodeWritten, this, &MorvaneMain::journalNodeWrite);
    m_propertyGrid->setWriteCheck([this](const QString& id) { return unusableCameraReason(id); });

    // Reports and view-cell buttons may come from other threads: every type
    // they carry is known to the meta-type system before they are connected.
    qRegisterMetaType<ListAck>("ListAck");
    qRegisterMetaType<DeviceLogic::FOCUS_TYPE>("FOCUS_TYPE");
    qRegisterMetaType<DeviceLogic::FOCUS_TYPE>("DeviceLogic::FOCUS_TYPE");
    qRegisterMetaType<KIVNS::KivViewerImageWnd::ButtonType>("KIVNS::KivViewerImageWnd::ButtonType");
    qRegisterMetaType<KIVNS::KivViewerImageWnd::ButtonType>("KivViewerImageWnd::ButtonType");
    connect(m_cameraWnd->imageWnd(), &KIVNS::KivViewerImageWnd::wndButtonclick, this,
            &MorvaneMain::onImageWndButtonClicked);
    connect(t->m_languageTool, &CLanguageToolWidget::currentLanguageChanged, this, &MorvaneMain::onLanguageChanged);
    connect(m_deviceListUpdate.get(), &DeviceListUpdate::valueUpdate, this, &MorvaneMain::onDeviceListUpdate);
    connect(m_focusUpdate.get(), &FocusUpdate::focusChanged, this, &MorvaneMain::onFoucusChanged);
}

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
    if (rounded)
        setStyleSheet(QStringLiteral("QWidget#wdgBackground{background-color: rgba(240,240,240,100%);border-radius: %1px}")
                          .arg(radius));
    else
        setStyleSheet(QStringLiteral("QWidget#wdgBackground{background-color: rgba(240,240,240,100%);border-radius: 0px}"));
}

void MorvaneMain::onTitleClicked()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    QWidget* top = window();
    if (!button || !top->isTopLevel())
        return;
    if (button == ui->btnMin) {
        top->showMinimized();
    } else if (button == ui->btnClose) {
        if (m_closeRequest)
            m_closeRequest();
        else
            top->close();
    } else if (button == ui->btnMax) {
        if (top->isMaximized()) {
            top->showNormal();
            ui->btnMax->setStyleSheet(QString::fromLatin1(kMaxStyle).arg(QStringLiteral("max")));
        } else {
            top->showMaximized();
            ui->btnMax->setStyleSheet(QString::fromLatin1(kMaxStyle).arg(QStringLiteral("restore")));
        }
    }
}

bool MorvaneMain::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (watched == ui->wdgTitle)
            ui->btnMax->click();
        break;
    case QEvent::MouseMove: {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
        if (m_moving && !isMaximized())
            move(m_pressWindowPos + (global - m_pressGlobalPos));
        else if (m_resizeRegion > 1 && m_leftPressed)
            resizeFromBorder(global.x() - m_pressGlobalPos.x(), global.y() - m_pressGlobalPos.y());
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_leftPressed && mouse->button() == Qt::LeftButton) {
            m_leftPressed = true;
            m_pressGlobalPos = mouse->globalPos();
            m_pressWindowPos = pos();
            m_pressGeometry = frameGeometry();
            if (watched == ui->wdgTitle && m_resizeRegion == 1)
                m_moving = true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_moving = false;
        m_leftPressed = false;
        break;
    case QEvent::Leave:
        if (!m_leftPressed)
            unsetCursor();
        break;
    case QEvent::HoverMove:
        if (!m_leftPressed) {
            const int region = hitTestBorder(static_cast<QHoverEvent*>(event)->pos());
            if (region != 0)
                m_resizeRegion = region;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

int MorvaneMain::hitTestBorder(const QPoint& pos)
{
    if (isMaximized())
        return 0;
    const int b = m_borderWidth;
    const int x = pos.x(), y = pos.y(), w = width(), h = height();
    struct Rule {
        bool hit;
        Qt::CursorShape cursor;
        int region;
    };
    const Rule rules[] = {
        {x <= b && y <= b, Qt::SizeFDiagCursor, 3},
        {x <= b && y < h - b, Qt::SizeHorCursor, 2},
        {x <= b, Qt::SizeBDiagCursor, 9},
        {x >= w - b && y <= b, Qt::SizeBDiagCursor, 5},
        {x >= w - b && y < h - b, Qt::SizeHorCursor, 6},
        {x >= w - b, Qt::SizeFDiagCursor, 7},
        {y <= b, Qt::SizeVerCursor, 4},
        {y >= h - b, Qt::SizeVerCursor, 8},
    };
    for (const Rule& r : rules) {
        if (r.hit) {
            setCursor(r.cursor);
            return r.region;
        }
    }
    if (m_leftPressed)
        return 0;
    unsetCursor();
    return 1;
}

void MorvaneMain::resizeFromBorder(int dx, int dy)
{
    const int x = m_pressGeometry.x(), y = m_pressGeometry.y();
    const int w = m_pressGeometry.width(), h = m_pressGeometry.height();
    QRect next;
    switch (m_resizeRegion) {
    case 2: next = QRect(x + dx, y, w - dx, h); break;
    case 3: next = QRect(x + dx, y + dy, w - dx, h - dy); break;
    case 4: next = QRect(x, y + dy, w, h - dy); break;
    case 5: next = QRect(x, y + dy, w + dx, h - dy); break;
    case 6: next = QRect(x, y, w + dx, h); break;
    case 7: next = QRect(x, y, w + dx, h + dy); break;
    case 8: next = QRect(x, y, w, h + dy); break;
    case 9: next = QRect(x + dx, y, w - dx, h + dy); break;
    default: return;
    }
    if (next.width() < 1 || next.height() < 1)
        return;
    setGeometry(next);
}

void MorvaneMain::mouseDoubleClickEvent(QMouseEvent*)
{
}

void MorvaneMain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F11)
        setFullScreen(true);
    QMainWindow::keyPressEvent(event);
}

void MorvaneMain::paintEvent(QPaintEvent* event)
{
    if (isMaximized()) {
        setContentsMargins(0, 0, 0, 0);
        QMainWindow::paintEvent(event);
        return;
    }
    const int b = 5;
    setContentsMargins(b, b, b, b);
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QColor color(45, 45, 45);
        for (int i = 0; i < b; ++i) {
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            path.addRoundedRect(b - i, b - i, width() - 2 * (b - i), height() - 2 * (b - i), 5.0, 5.0);
            color.setAlpha(static_cast<int>(100 - 50 * std::sqrt(static_cast<double>(i))));
            painter.setPen(color);
            painter.drawPath(path);
        }
    }
    QMainWindow::paintEvent(event);
}

void MorvaneMain::setFullScreen(bool on)
{
    WndBackgroundWidget* background = m_cameraWnd->backgroundWidget();
    if (on) {
        QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
        if (background->parentWidget())
            background->setParent(nullptr);
        // Without a window manager the full-screen state is only a hint:
        // the widget takes the screen's area itself.
        if (screen)
            background->setGeometry(screen->geometry());
        background->showFullScreen();
        background->activateWindow();
        background->setFocus();
        hide();
    } else {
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
    return nullptr;
}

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
    CommandTool* t = CommandTool::instance();
    auto* top = new QMenu(this);
    // The style lives as long as the menus that use it.
    auto* style = new CustomStyle;
    style->setParent(top);
    style->setIconSize(24);
    QList<QMenu*> built{top};

    const auto subMenu = [this, &built](const char* name, const QList<QAction*>& entries, QAction* owner) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QString::fromLatin1(name));
        menu->addActions(entries);
        owner->setMenu(menu);
        built << menu;
    };
    const auto documentMenu = [&] { subMenu("document", t->m_helpDocumentActions, t->m_helpDocumentAction); };

    if (kind == 0) {
        top->setObjectName(QStringLiteral("menu"));
        top->setStyle(style);
        top->addActions({t->m_fileAction, t->m_viewAction, t->m_settingAction, t->m_toolsAction, t->m_helpAction});
        subMenu("file", {t->m_importAttributeAction, t->m_exportAttributeAction, t->m_exportGenICamXmlAction},
                t->m_fileAction);
        for (QAction* view : {t->m_deviceListAction, t->m_deviceDetailAction, t->m_paramSettingAction,
                              t->m_allAttributeAction})
            view->setCheckable(true);
        subMenu("view",
                {t->m_deviceListAction, t->m_deviceDetailAction, t->m_paramSettingAction, t->m_allAttributeAction},
                t->m_viewAction);
        subMenu("setting", {t->m_nicPropertySettingsAction, t->m_saveSettingAction}, t->m_settingAction);
        subMenu("tool", {t->m_ipConfigAction, t->m_logAction, t->m_statisticsAction, t->m_firmwareUpgradeAction},
                t->m_toolsAction);
        subMenu("about", {t->m_aboutAction, t->m_helpDocumentAction}, t->m_helpAction);
        documentMenu();
    } else if (kind == 1) {
        top->setObjectName(QStringLiteral("layout"));
        top->setStyle(style);
        top->addActions({t->m_singleLayoutAction, t->m_twoLayoutAction, t->m_fourLayoutAction});
        if (QAction* current = layoutAction(m_api.GetImgLayout())) {
            current->setChecked(true);
            top->setActiveAction(current);
        }
    } else if (kind == 2) {
        top->setObjectName(QStringLiteral("about"));
        top->addActions({t->m_aboutAction, t->m_helpDocumentAction});
        documentMenu();
    }

    for (QMenu* menu : findChildren<QMenu*>()) {
        menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        menu->setAttribute(Qt::WA_TranslucentBackground);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setOffset(0, 0);
        shadow->setColor(QColor(QStringLiteral("#444444")));
        shadow->setBlurRadius(5);
        menu->setGraphicsEffect(shadow);
    }

    int x = pos().x() + ui->wdgTool->pos().x() + button->pos().x();
    int y = pos().y() + ui->wdgTool->pos().y() + ui->wdgTool->height();
    if (isMaximized()) {
        x -= 5;
        y -= 5;
    }
    top->exec(QPoint(x, y));
    for (QMenu* menu : built)
        menu->deleteLater();
}

void MorvaneMain::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        CommandTool::instance()->retranslate();
        return;
    }
    QMainWindow::changeEvent(event);
}

void MorvaneMain::onLanguageChanged(CLanguageToolWidget::Language lang)
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator = std::make_unique<QTranslator>();
    // Both catalogues come from the program's folder, never from the
    // working directory.
    const QString folder = QCoreApplication::applicationDirPath();
    for (const auto& extra : m_extraTranslators)
        QCoreApplication::removeTranslator(extra.get());
    m_extraTranslators.clear();
    if (lang == CLanguageToolWidget::Chinese) {
        // Qt's own texts (file dialogs, standard buttons) come from Qt's
        // catalogue where Qt keeps its translations.
        const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        for (const QString& file : {folder + QStringLiteral("/KivViewerWidgets_zh.qm"),
                                    folder + QStringLiteral("/MorvaneTools_zh.qm"),
                                    qtFolder + QStringLiteral("/qtbase_zh_CN.qm")}) {
            auto extra = std::make_unique<QTranslator>();
            if (extra->load(file)) {
                QCoreApplication::installTranslator(extra.get());
                m_extraTranslators.push_back(std::move(extra));
            }
        }
        if (m_translator->load(folder + QStringLiteral("/Morvane_zh.qm")))
            QCoreApplication::installTranslator(m_translator.get());
    } else {
        if (m_translator->load(folder + QStringLiteral("/Morvane_en.qm")))
            QCoreApplication::installTranslator(m_translator.get());
    }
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
    if (source != 1)
        return;

    // The focused camera went away or came back: an import into it ends early.
    if (m_nodeMapThread && !m_focusId.isEmpty()) {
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

    onFoucusChanged(static_cast<FOCUS_TYPE>(m_focusType), m_focusId);
}

void MorvaneMain::onFoucusChanged(FOCUS_TYPE type, QString id)
{
    CommandTool* t = CommandTool::instance();
    const std::string key = utf8(id);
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
        if (open == "1" && m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_GRABBING) == "0" &&
            m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_ONLINE) != "0" &&
            m_api.GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, key, DeviceLogic::NODEMAP_DEVICE))
            attributes = true;
        bool ipConfig = false;
        const std::string transport = m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_TL_TYPE);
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
    m_focusId = id;
    m_focusType = static_cast<int>(type);
}

// ---------------------------------------------------------------- commands

int MorvaneMain::runBlocking(const QString& hintText, std::function<int()> call)
{
    int result = -1;
    // A call that throws counts as failed, as on every other worker.
    const bool finished = runWorker(hintText, [&result, &call] {
        QElapsedTimer clock;
        clock.start();
        result = call();
        const qint64 spent = clock.elapsed();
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
    m_journal->appendLog(level, text);
    // The file outlives the window's lines.
    using KIVNS::KivFastLoggerPrivate;
    KivFastLoggerPrivate::LogText(level == KIVNS::JournalPanel::Error     ? KivFastLoggerPrivate::TextError
                                  : level == KIVNS::JournalPanel::Warning ? KivFastLoggerPrivate::TextWarning
                                                                          : KivFastLoggerPrivate::TextInfo,
                                  "Morvane", utf8(text));
}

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
        journal(KIVNS::JournalPanel::Info, tr("%1: %2 executed").arg(device, node));
    } else {
        journal(KIVNS::JournalPanel::Info, tr("%1: %2 set to %3").arg(device, node, keptValue(node, text)));
    }
}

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

void MorvaneMain::showErrorBox(const QString& title, const QString& text, const QString& details)
{
    KIVNS::CNoticePopup box(title, text, 3, this);
    box.setDetailText(details);
    box.setButtonHidden(1, true);
    box.setButtonText(0, tr("Confirm"));
    box.exec();
}

void MorvaneMain::connectCamera(const QString& cameraId)
{
    const std::string id = utf8(cameraId);
    if (runBlocking(tr("Connecting Camera..."), [this, id] { return m_api.OpenCamera(id); }) != 0)
        return;
    m_api.SetFocus(DeviceLogic::FOCUS_CAMERA, utf8(cameraId));
    checkFilterDriver(cameraId);
}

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
        GenApi::CBooleanPtr node = map->GetNode("EnableFilterDriver");
        driverOff = node.IsValid() && !node->GetValue(true, false);
    } catch (const GenICam::GenericException&) {
        // An unreadable node says nothing about the driver; the camera stays usable.
        return;
    }
    if (driverOff)
        showErrorBox(tr("Info"), tr("Diver not install"));
}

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

QString MorvaneMain::unusableCameraReason(const QString& cameraId) const
{
    const std::string id = utf8(cameraId);
    if (m_api.GetCameraInfo(id, DeviceLogic::CAM_INFO_OPENED) == "0")
        return tr("%1 is not connected: connect it first.").arg(cameraId);
    if (m_api.GetCameraInfo(id, DeviceLogic::CAM_INFO_ONLINE) == "0")
        return tr("%1 lost its connection: disconnect it and connect it again.").arg(cameraId);
    return QString();
}

bool MorvaneMain::refuseUnusableCamera(const QString& cameraId, const QString& failure)
{
    const QString reason = unusableCameraReason(cameraId);
    if (reason.isEmpty())
        return false;
    refuse(failure, reason);
    return true;
}

void MorvaneMain::refuse(const QString& failure, const QString& reason, const QString& deviceId)
{
    journal(KIVNS::JournalPanel::Error, deviceId.isEmpty() ? reason : tr("%1: %2").arg(deviceId, reason));
    showErrorBox(tr("Error"), failure + QLatin1Char('\n') + reason);
}

QStringList MorvaneMain::journalRefusals(const QString& device, const std::vector<std::pair<QString, QString>>& refusals)
{
    QStringList reasons;
    for (const auto& [name, why] : refusals) {
        const QString reason = name.isEmpty() ? why : tr("%1: %2").arg(name, why);
        reasons << reason;
        journal(KIVNS::JournalPanel::Warning, tr("%1 refused %2").arg(device, reason));
    }
    return reasons;
}

void MorvaneMain::startGrab(const QString& cameraId)
{
    // Refused before the camera's cell is cleared for frames that cannot come.
    if (refuseUnusableCamera(cameraId, tr("Operator failed!")))
        return;
    m_cameraWnd->imageWnd()->initRangeImageDisplay(cameraId);
    const std::string id = utf8(cameraId);
    runBlocking(tr("Start Grabbing..."), [this, id] { return m_api.StartGrab(id); });
}

void MorvaneMain::stopGrab(const QString& cameraId)
{
    const std::string id = utf8(cameraId);
    runBlocking(tr("Stop Grabbing..."), [this, id] { return m_api.StopGrab(id); });
}

void MorvaneMain::onImageWndButtonClicked(int, QString camId, KIVNS::KivViewerImageWnd::ButtonType buttonType)
{
    if (static_cast<int>(buttonType) == 1)
        startGrab(camId);
    else if (static_cast<int>(buttonType) == 2)
        stopGrab(camId);
}

void MorvaneMain::stopForClose()
{
    m_closing = true;
    if (m_nodeMapThread)
        m_nodeMapThread->requestStop();
}

void MorvaneMain::beginTransfer()
{
    m_transferRunning = true;
}

void MorvaneMain::closeAfterTransfer()
{
    m_transferRunning = false;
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
    for (const std::string& id : m_api.GetOpenedCardIds())
        steps.push_back({tr("Disconnecting Card..."), [this, id, &failed] { failed |= m_api.CloseCard(id) != 0; }});
    steps.push_back({tr("Disconnecting Camera..."), [this, &failed] {
                         for (const std::string& id : m_api.GetOpenedCameraIds())
                             failed |= m_api.CloseCamera(id) != 0;
                     }});
    if (!runWorkerSteps(steps) || failed)
        showErrorBox(tr("Error"), tr("Operator failed!"));
    m_closing = false;
    QMainWindow::closeEvent(event);
}

// ------------------------------------------- file and maintenance commands

QString MorvaneMain::chooseFile(bool save, const QString& caption, const QString& proposed, const QString& filter)
{
    if (m_fileChooser)
        return m_fileChooser(save, caption, proposed, filter);
    if (!save)
        return QFileDialog::getOpenFileName(this, caption, proposed, filter);
    return SaveFileChooser::choose(this, caption, proposed, filter);
}

bool MorvaneMain::runWorker(const QString& hintText, const std::function<void()>& work)
{
    return runWorkerSteps({{hintText, work}});
}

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
    std::thread worker([&steps, &finished, hint] {
        QString shown = steps.front().first;
        for (const auto& [text, work] : steps) {
            if (text != shown) {
                shown = text;
                QMetaObject::invokeMethod(hint, [hint, text = text] { hint->setText(text); }, Qt::QueuedConnection);
            }
            try {
                work();
            } catch (const std::exception&) {
                // The command reports itself as failed.
                finished = false;
            }
        }
        hint->closeTip();
    });
    hint->exec();
    // closeTip is the worker's last step: the join returns at once.
    worker.join();
    delete hint;
    m_propertyGrid->setDeviceCommandRunning(false);
    return finished;
}

void MorvaneMain::showDoneHint(const QString& text, const QString& linkTarget)
{
    auto* hint = new KIVNS::CHintToast(this);
    hint->setPixmap(QStringLiteral(":/Resources/icons/status/right.png"));
    if (!linkTarget.isEmpty())
        hint->setLinkInfo(tr("View"), linkTarget);
    hint->setText(text);
    hint->show();
    QPointer<KIVNS::CHintToast> guard(hint);
    QTimer::singleShot(1500, this, [guard] {
        if (!guard)
            return;
        guard->closeTip();
        guard->deleteLater();
    });
}

FOCUS_TYPE MorvaneMain::deviceKind(const QString& id) const
{
    if (id == m_focusId && m_focusType != DeviceLogic::FOCUS_NONE)
        return static_cast<FOCUS_TYPE>(m_focusType);
    const std::string key = utf8(id);
    if (!m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_MODEL).empty())
        return DeviceLogic::FOCUS_CAMERA;
    if (!m_api.GetCardInfo(key, DeviceLogic::CARD_INFO_MODEL).empty())
        return DeviceLogic::FOCUS_CARD;
    return static_cast<FOCUS_TYPE>(m_focusType);
}

QString MorvaneMain::proposedFileName(FOCUS_TYPE type, const QString& id) const
{
    const std::string key = utf8(id);
    const std::string model = type == DeviceLogic::FOCUS_CAMERA
                                  ? m_api.GetCameraInfo(key, DeviceLogic::CAM_INFO_MODEL)
                                  : m_api.GetCardInfo(key, DeviceLogic::CARD_INFO_MODEL);
    // A device names itself: no folder, wildcard or control character of it
    // reaches the dialog.
    QString name;
    for (const QChar c : QString::fromStdString(model))
        if (c.isPrint() && !QStringLiteral("/\\:*?\"<>|").contains(c))
            name += c;
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.trimmed().isEmpty() ? QStringLiteral("device") : name.trimmed();
}

void MorvaneMain::saveGeniCamXML(QString camId)
{
    const FOCUS_TYPE type = deviceKind(camId);
    const DeviceLogic::AttrLayoutXML* description = m_api.GetAttrLayoutXML(type, utf8(camId));
    if (!description)
        return;
    // Copied before the dialog: the device may close while it is up.
    const std::string content = description->GetContent();
    QString suffix;
    for (const QChar c : QString::fromStdString(description->GetSuffix()))
        if (c.isLetterOrNumber() && c.unicode() < 128)
            suffix += c;
    if (suffix.isEmpty())
        suffix = QStringLiteral("xml");

    const QString path = chooseFile(true, tr("Save GeniCam config file"),
                                    proposedFileName(type, camId) + QLatin1Char('.') + suffix,
                                    QStringLiteral("*.") + suffix);
    if (path.isEmpty())
        return;
    if (const QString failed = KIVNS::KivSaveFile::write(path, QByteArray::fromStdString(content)); !failed.isEmpty()) {
        showNotWritten(camId, tr("Save XML failed!"), path, failed);
        return;
    }
    journal(KIVNS::JournalPanel::Info,
            tr("GenICam XML of %1 saved to %2").arg(camId, QDir::toNativeSeparators(path)));
    showDoneHint(tr("Save XML successfully!"), path);
}

void MorvaneMain::showNotWritten(const QString& deviceId, const QString& failure, const QString& path,
                                 const QString& why)
{
    refuse(failure, tr("%1 cannot be written: %2").arg(QDir::toNativeSeparators(path), why), deviceId);
}

void MorvaneMain::exportElement()
{
    exportAttributes(static_cast<FOCUS_TYPE>(m_focusType), m_focusId);
}

void MorvaneMain::importElement()
{
    importAttributes(static_cast<FOCUS_TYPE>(m_focusType), m_focusId);
}

void MorvaneMain::replaceNodeMapThread()
{
    if (m_nodeMapThread) {
        // The run has no event loop to leave: ask it to stop and give it a
        // while; a run that is still busy then deletes itself when it ends.
        InOutNodeMapThread* previous = m_nodeMapThread;
        previous->requestStop();
        if (previous->wait(5000)) {
            delete previous;
        } else {
            previous->setParent(nullptr);
            connect(previous, &QThread::finished, previous, &QObject::deleteLater);
        }
    }
    m_nodeMapThread = new InOutNodeMapThread(this);
    // A close asked for before the transfer began: an import applies nothing.
    if (m_closing)
        m_nodeMapThread->requestStop();
}

QString MorvaneMain::attributeDevice(FOCUS_TYPE type, const QString& id) const
{
    if (type != DeviceLogic::FOCUS_CARD)
        return id;
    return QString::fromStdString(m_api.GetCardInfo(utf8(id), DeviceLogic::CARD_INFO_CAMERA_ID));
}

GenApi::INodeMap* MorvaneMain::attributeMap(FOCUS_TYPE type, const QString& id, const QString& failure)
{
    const QString device = attributeDevice(type, id);
    if (type == DeviceLogic::FOCUS_CARD && device.isEmpty()) {
        refuse(failure, tr("No camera is connected to %1.").arg(id));
        return nullptr;
    }
    if ((type == DeviceLogic::FOCUS_CAMERA || type == DeviceLogic::FOCUS_CARD) && refuseUnusableCamera(device, failure))
        return nullptr;
    return m_api.GetAttrNodeMap(type, utf8(id), DeviceLogic::NODEMAP_DEVICE);
}

void MorvaneMain::exportAttributes(FOCUS_TYPE type, const QString& id)
{
    GenApi::INodeMap* map = attributeMap(type, id, tr("Attribute export failed!"));
    if (!map)
        return;
    beginTransfer();
    const auto closeAfter = qScopeGuard([this] { closeAfterTransfer(); });
    // The file holds the features of this device, whichever was commanded.
    const QString device = attributeDevice(type, id);
    const QString path =
        chooseFile(true, tr("save path"), proposedFileName(type, id), QStringLiteral("CAMCFG(*.camcfg)"));
    if (path.isEmpty())
        return;
    // The walk starts at the root category, so the file holds every feature.
    GenApi::INode* root = map->GetNode("Root");
    if (!root) {
        GenApi::NodeList_t nodes;
        map->GetNodes(nodes);
        if (nodes.empty())
            return;
        root = nodes.front();
    }

    auto* hint = new KIVNS::CHintToast(this);
    hint->setRotatePixEnable(true);
    hint->setText(tr("Exporting attribute..."));
    replaceNodeMapThread();
    bool written = false;
    QString why;
    QString lost;
    connect(m_nodeMapThread, &InOutNodeMapThread::onEnd, hint, [hint, &written](bool ret, bool) {
        written = ret;
        hint->closeTip();
    });
    connect(m_nodeMapThread, &InOutNodeMapThread::msgInfo, hint,
            [&why, &lost](const QString&, const QString& msg, int kind, int) {
                if (kind == 8)
                    lost = msg;
                else if (!msg.isEmpty())
                    why = msg;
            });
    // A camera that stops answering ends the export without a file: what it
    // gave before is not all of its attributes.
    m_nodeMapThread->setConnectionCheck([this, device] { return unusableCameraReason(device); });
    m_nodeMapThread->setExportParam(root, path, device);
    // The export holds the camera's nodes, as an import does.
    m_propertyGrid->setDeviceCommandRunning(true);
    m_nodeMapThread->start(QThread::InheritPriority);
    hint->exec();
    m_nodeMapThread->wait();
    delete hint;
    m_propertyGrid->setDeviceCommandRunning(false);
    if (!lost.isEmpty()) {
        refuse(tr("Attribute export failed!"), lost);
        return;
    }
    if (!written) {
        showNotWritten(device, tr("Attribute export failed!"), path, why);
        return;
    }
    journal(KIVNS::JournalPanel::Info,
            tr("Attributes of %1 exported to %2").arg(device, QDir::toNativeSeparators(path)));
    showDoneHint(tr("Attribute exported successfully!"), path);
}

namespace {

bool holdsRecord(const NodeRecord& record, const QString& name)
{
    for (const NodeRecord* child : record.childList())
        if (child && (child->name() == name || holdsRecord(*child, name)))
            return true;
    return false;
}

} // namespace

void MorvaneMain::importAttributes(FOCUS_TYPE type, const QString& id)
{
    GenApi::INodeMap* map = attributeMap(type, id, tr("Attribute import failed!"));
    if (!map)
        return;
    beginTransfer();
    const auto closeAfter = qScopeGuard([this] { closeAfterTransfer(); });
    const QString path =
        chooseFile(false, tr("select file"), QDir::currentPath(), QStringLiteral("CAMCFG(*.camcfg)"));
    if (path.isEmpty())
        return;
    const QString camera = attributeDevice(type, id);
    NodeRecord root;
    const QString problem = AttributeXmlFile().readFile(&root, path, camera);
    if (root.childCount() == 0) {
        refuse(tr("Valid nodes not exist."), tr("%1: %2").arg(QDir::toNativeSeparators(path), problem), camera);
        return;
    }

    auto* hint = new KIVNS::CHintToast(this);
    hint->setRotatePixEnable(true);
    hint->setText(tr("Importing attribute..."));
    replaceNodeMapThread();
    bool imported = false;
    int applied = 0;
    // Feature and reason of every record the camera did not take.
    std::vector<std::pair<QString, QString>> refused;
    // Why records were not tried, with how many for each reason.
    std::vector<std::pair<QString, int>> notTried;
    QString endedEarly;
    QString lost;
    QString userSetNotSaved;
    connect(m_nodeMapThread, &InOutNodeMapThread::onEnd, hint, [hint, &imported](bool ret, bool) {
        imported = ret;
        hint->closeTip();
    });
    connect(m_nodeMapThread, &InOutNodeMapThread::msgInfo, hint,
            [&](const QString& name, const QString& why, int type, int ret) {
                if (type == 9) {
                    ++applied;
                } else if (type == 8) {
                    lost = why;
                } else if (type == 1) {
                    const auto same = std::find_if(notTried.begin(), notTried.end(),
                                                   [&why](const auto& group) { return group.first == why; });
                    if (same == notTried.end())
                        notTried.emplace_back(why, 1);
                    else
                        ++same->second;
                } else if (type == 0 && name.isEmpty()) {
                    endedEarly = why;
                } else if (type == 0 && ret == 300 && name == QLatin1String("UserSetSave")) {
                    userSetNotSaved = why;
                } else if (type == 0 || type == 2) {
                    refused.emplace_back(name, why);
                }
            });
    // A camera that loses its connection stops the import at once: every
    // setting after that would only say that it does not answer.
    m_nodeMapThread->setConnectionCheck([this, camera] { return unusableCameraReason(camera); });
    // Offsets go to 0 first so that the file's sizes fit; an offset the file
    // does not set keeps its value. A closing program writes nothing.
    for (const char* offset : {"OffsetX", "OffsetY"})
        if (!m_closing && holdsRecord(root, QLatin1String(offset)))
            m_api.SetCameraNodeValue(utf8(camera), offset, "0");
    m_nodeMapThread->setImportParam(&root, map);
    // The import holds the camera's nodes: the parameter panel reads them
    // after it, so that this window keeps answering the device reports
    // meanwhile (one of them tells a lost connection).
    m_propertyGrid->setDeviceCommandRunning(true);
    m_nodeMapThread->start(QThread::InheritPriority);
    hint->exec();
    // The records are the thread's until its run has returned.
    m_nodeMapThread->wait();
    delete hint;
    m_propertyGrid->setDeviceCommandRunning(false);
    m_api.NotifyImportUpdate(utf8(camera));
    const QString file = QDir::toNativeSeparators(path);
    if (imported) {
        journal(KIVNS::JournalPanel::Info,
                tr("Attributes of %1 imported from %2: %3 settings applied").arg(camera, file).arg(applied));
        showDoneHint(tr("Attribute imported successfully!"), QString());
        return;
    }
    // A stop that the device list asked for: the camera may be lost too.
    if (lost.isEmpty())
        lost = unusableCameraReason(camera);
    // What the camera took stays in it: the operator learns what that is,
    // what it refused, what was never tried and why, here and in the log.
    const int total = settingCount(root);
    int reported = applied + static_cast<int>(refused.size());
    for (const auto& group : notTried)
        reported += group.second;
    const QString stopped = tr("the import was stopped");
    if (total > reported)
        notTried.emplace_back(endedEarly.isEmpty() ? stopped : endedEarly, total - reported);
    const QStringList reasons = journalRefusals(camera, refused);
    if (!lost.isEmpty())
        journal(KIVNS::JournalPanel::Error, lost);
    journal(KIVNS::JournalPanel::Warning,
            tr("Attributes of %1 not wholly imported from %2: %3 of %4 settings applied")
                .arg(camera, file)
                .arg(applied)
                .arg(total));
    // The summary comes first and whole; the refusals, however many, are
    // listed below it in a scrolled field.
    QStringList lines{applied > 0 ? tr("Attribute import incomplete!") : tr("Attribute import failed!")};
    if (!lost.isEmpty())
        lines << lost;
    lines << tr("%1 of %2 settings applied").arg(applied).arg(total);
    QStringList untouched;
    for (const auto& [why, count] : notTried)
        untouched << tr("%1 not tried: %2").arg(count).arg(why);
    if (!userSetNotSaved.isEmpty())
        untouched << tr("The user set was not saved: %1").arg(userSetNotSaved);
    for (const QString& line : untouched)
        journal(KIVNS::JournalPanel::Warning, tr("%1: %2").arg(camera, line));
    // Nobody is left to read a box when the program closes: the log says it.
    if (m_closing)
        return;
    lines << untouched;
    if (!reasons.isEmpty())
        lines << tr("%1 refused:").arg(reasons.size());
    showErrorBox(tr("Error"), lines.join(QLatin1Char('\n')), reasons.join(QLatin1Char('\n')));
}

void MorvaneMain::exportCardConfigFile(QString cardID)
{
    const QString path = chooseFile(true, tr("save path"), QStringLiteral("CLConfig"), QStringLiteral("cam(*.cam)"));
    if (path.isEmpty())
        return;
    const std::string id = utf8(cardID);
    bool hasMap = false;
    GrabberConfigFile::WriteResult written;
    const bool finished = runWorker(tr("Exporting grabber config file..."), [&] {
        GenApi::INodeMap* map = m_api.GetAttrNodeMap(DeviceLogic::FOCUS_CARD, id, DeviceLogic::NODEMAP_CARD);
        hasMap = map != nullptr;
        if (map)
            written = GrabberConfigFile::write(*map, path);
    });
    if (finished && !hasMap) {
        refuse(tr("Config file export failed!"), tr("%1 is not connected: connect it first.").arg(cardID));
        return;
    }
    if (!finished || !written.written) {
        showNotWritten(cardID, tr("Config file export failed!"), path,
                       finished ? written.error : tr("the device did not answer"));
        return;
    }
    journal(KIVNS::JournalPanel::Info,
            tr("Config file of %1 exported to %2").arg(cardID, QDir::toNativeSeparators(path)));
    showDoneHint(tr("Config file exported successfully!"), path);
}

void MorvaneMain::importCardConfigFile(QString cardID)
{
    const QString path =
        chooseFile(false, tr("import path"), QDir::currentPath(), QStringLiteral("cam(*.cam)"));
    if (path.isEmpty())
        return;
    const std::string id = utf8(cardID);
    GrabberConfigFile::ReadResult read;
    bool opened = false;
    const bool finished = runWorker(tr("Importing grabber config file..."), [&] {
        opened = m_api.GetCardInfo(id, DeviceLogic::CARD_INFO_OPENED) == "1";
        if (!opened)
            return;
        read = GrabberConfigFile::read(path, [this, &id](const std::string& name, const std::string& value) {
            std::string reason;
            const int status = m_api.SetCardNodeValue(id, name, value, &reason);
            if (status == DeviceLogic::DL_OK)
                return QString();
            // The device layer says why; its status stands for a refusal it
            // gives no words for.
            return reason.empty() ? tr("refused with status %1").arg(status) : QString::fromUtf8(reason.c_str());
        });
    });
    const QString file = QDir::toNativeSeparators(path);
    if (finished && !opened) {
        refuse(tr("Config file import failed!"), tr("%1 is not connected: connect it first.").arg(cardID));
        return;
    }
    if (!finished || !read.read) {
        refuse(tr("Config file import failed!"),
               tr("%1: %2").arg(file, finished ? read.error : tr("the device did not answer")), cardID);
        return;
    }
    const int refused = static_cast<int>(read.refusals.size());
    if (read.applied == 0 && refused == 0) {
        refuse(tr("Config file import failed!"),
               tr("%1 holds no \"name = value;\" setting of a frame grabber.").arg(file), cardID);
        return;
    }
    const int total = read.applied + refused;
    if (refused == 0 && read.malformed == 0) {
        journal(KIVNS::JournalPanel::Info, tr("Config file %1 imported into %2").arg(file, cardID));
        showDoneHint(tr("Config file imported successfully!"), QString());
        return;
    }
    // As an attribute import: what the grabber took stays in it; the box and
    // the log say how much that was, what it refused and why.
    const QStringList reasons = journalRefusals(cardID, read.refusals);
    QStringList lines{read.applied > 0 ? tr("Config file import incomplete!") : tr("Config file import failed!"),
                      tr("%1 of %2 settings applied").arg(read.applied).arg(total)};
    QString skipped;
    if (read.malformed == 1)
        skipped = tr("%1: line %2 is not a setting and was skipped.").arg(file).arg(read.firstMalformedLine);
    else if (read.malformed > 1)
        skipped = tr("%1: %2 lines are not settings and were skipped (the first is line %3).")
                      .arg(file)
                      .arg(read.malformed)
                      .arg(read.firstMalformedLine);
    if (!skipped.isEmpty()) {
        lines << skipped;
        journal(KIVNS::JournalPanel::Warning, skipped);
    }
    if (!reasons.isEmpty())
        lines << tr("%1 refused:").arg(reasons.size());
    journal(KIVNS::JournalPanel::Warning, tr("Config file %1 not wholly imported into %2: %3 of %4 settings applied")
                                              .arg(file, cardID)
                                              .arg(read.applied)
                                              .arg(total));
    showErrorBox(tr("Error"), lines.join(QLatin1Char('\n')), reasons.join(QLatin1Char('\n')));
}

void MorvaneMain::showNetworkCardPropertySetting(QString cardId)
{
    if (m_nicProcess.state() != QProcess::NotRunning)
        return;
    const QString language = m_api.GetLang() == "English" ? QStringLiteral("0") : QStringLiteral("1");
    // Started by its full path, never looked up in the search path.
    const QString folder = m_toolFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_toolFolder;
    const QString program = folder + QStringLiteral("/ZurSetNICCfg");
    // The tool's output is not read here; it goes where Morvane's goes, so
    // the tool never waits on a full pipe.
    m_nicProcess.setProcessChannelMode(QProcess::ForwardedChannels);
    m_nicProcess.start(program, {QStringLiteral("-l"), language, QStringLiteral("-n"), cardId}, QIODevice::ReadWrite);
    if (!m_nicProcess.waitForStarted(5000))
        showErrorBox(tr("Error"), tr("The network card tool could not be started!"));
}

void MorvaneMain::onFirmwareUpgradeActionClicked()
{
    FirmwareUpgradeDialog dialog(this);
    dialog.setCameraId(m_focusId);
    // The camera reports its new firmware version as soon as the upgrade ends.
    connect(dialog.widget(), &FirmwareUpgradeWidget::updateFinish, m_propertyGrid,
            &KIVNS::PropertyGridPane::refreshValues);
    dialog.exec();
}

QUrl MorvaneMain::helpDocumentUrl(const QString& path, const QString& helpFolder)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile() || file.suffix().toLower() != QLatin1String("pdf"))
        return {};
    const QString folder = QDir(helpFolder).canonicalPath();
    const QString target = file.canonicalFilePath();
    if (folder.isEmpty() || target.isEmpty() || QFileInfo(target).absolutePath() != folder)
        return {};
    return QUrl::fromLocalFile(target);
}

void MorvaneMain::onOpenHelpDocumentFile()
{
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
    // The operator learns where the file is and can open it by other means.
    const QString place = QDir::toNativeSeparators(url.isLocalFile() ? url.toLocalFile() : url.toString());
    const bool document = QFileInfo(place).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    QString what;
    switch (status) {
    case DocumentOpener::NoProgram:
        what = document ? tr("No program to show PDF files was found. The document is here:")
                        : tr("No program to show this file was found. The file is here:");
        break;
    case DocumentOpener::FileNotFound:
        what = tr("The desktop did not find the file. It should be here:");
        break;
    case DocumentOpener::ActionFailed:
        what = tr("The program for this file could not show it. The file is here:");
        break;
    case DocumentOpener::SyntaxError:
        what = tr("The desktop's opener did not accept its command line. The file is here:");
        break;
    case DocumentOpener::Crashed:
        what = tr("The desktop's opener ended abnormally. The file is here:");
        break;
    default:
        what = tr("The desktop's opener failed with exit status %1. The file is here:").arg(status);
        break;
    }
    showErrorBox(document ? tr("Help Document") : tr("View"), what + QLatin1Char('\n') + place);
}

void MorvaneMain::showAboutBox()
{
    // The box deletes itself when it closes.
    auto* about = new AboutWidget(this);
    about->setVersion(QStringLiteral("V") + QLatin1String(kMorvaneVersion));
    about->exec();
}
void MorvaneMain::showDriverManager()
{
    DriverInstallDialog dialog(this);
    dialog.exec();
}
