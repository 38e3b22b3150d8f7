/*
 * Draws one row per driver type and lets the user install or remove the driver and switch the
 * matching camera search on or off. An install click checks that the driver file exists, marks the
 * row as busy and queues the slow work on m_pool. The task records its outcome in m_flags, and the
 * pool's dealOneTaskFinish signal then leads to updateUI, which redraws the rows from those flags.
 * The switches take a shorter path: they change a bit of the DeviceLogic layer mask at once,
 * without the pool. Cameras and cards that are open at construction lock their rows.
 */
#include "DriverInstallWidget.h"

#include "CNoticePopup.h"
#include "DeviceLogic.h"
#include "ProcessToolRunner.h"
#include "SwitchButton.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <string>

using KIVNS::CNoticePopup;

namespace {

// Rule order matters: a pressed button is usually hovered too, and of two equally specific rules
// the later one wins, so pressed has to follow hover.
const char kInstalledButton[] =
    "QPushButton{border: none;color: black;background: rgba(55, 56, 58, 0.20);border-radius: 4px;}"
    "QPushButton:hover{background-color: rgb(235, 114, 69);color: white;}"
    "QPushButton:pressed{background-color: rgb(230, 19, 22);color: white;}"
    "QPushButton:disabled{background-color: rgb(210, 210, 210);color: rgb(168, 168, 168);}";
const char kUninstalledButton[] =
    "QPushButton{border: 1px solid rgba(75,210,149,1);color: black;background: rgba(55, 56, 58, 0.20);"
    "border-radius: 4px;}QPushButton:hover{background-color: rgb(111, 219, 170);color: white;}"
    "QPushButton:pressed{background-color: rgb(75, 211, 149);color: white;}"
    "QPushButton:disabled{background-color: rgb(210, 210, 210);color: rgb(168, 168, 168);}";
// The two busy styles carry no disabled rule, so their red or green stays visible while the button
// is disabled. The idle styles above turn grey in that state.
const char kUninstallingButton[] = "QPushButton{background-color: rgb(230, 19, 22);color: white;}";
const char kInstallingButton[] = "QPushButton{background-color: rgb(75, 211, 149);color: white;}";
const char kInstalledIcon[] = "QPushButton{border: none;image: url(:/Resources/icons/status/right.png);}";
const char kUninstalledIcon[] = "QPushButton{border: none;image: url(:/Resources/icons/status/error.png);}";

// Transport-layer bits: what each switch writes and what it is shown from.
constexpr uint64_t kGigeBit = 0x1;
constexpr uint64_t kUsbBit = 0x2;
// CameraLink is the one type with two bits: a click changes 0x8000, while the switch is first
// drawn from 0x4. The other types use the same bit for both.
constexpr uint64_t kCLWriteBit = 0x8000;
constexpr uint64_t kCLReadBit = 0x4;
constexpr uint64_t kCxpBit = 0x8;

} // namespace

// Plain pointers into the widget tree. Qt's parent ownership deletes the widgets, so copying or
// dropping a Row frees nothing.
struct DriverInstallWidget::Row {
    SwitchButton* enable = nullptr;
    QLabel* name = nullptr;
    QPushButton* statusIcon = nullptr;
    QLabel* status = nullptr;
    QPushButton* install = nullptr;
};

struct DriverInstallWidget::Form {
    Row gige;
    Row usb;
    Row cl;
    Row cxp;
    QLabel* label_9 = nullptr;

    // Builds one row and appends it to the column. The prefix forms the object names: "Gige" gives
    // btnGigeEnable, btnGigeStatus, lbGigeStatus and btnGigeInstall. The style sheet in setupUi
    // selects the install buttons by these names, so a changed prefix needs the same change there.
    static Row makeRow(QWidget* w, QVBoxLayout* column, const char* layoutName, const char* prefix,
                       const char* nameLabel, int spacerWidth)
    {
        Row row;
        auto* line = new QHBoxLayout();
        line->setObjectName(QLatin1String(layoutName));
        row.enable = new SwitchButton(w);
        row.enable->setObjectName(QStringLiteral("btn%1Enable").arg(QLatin1String(prefix)));
        row.enable->setFixedSize(44, 20);
        row.name = new QLabel(w);
        row.name->setObjectName(QLatin1String(nameLabel));
        row.name->setMinimumWidth(100);
        row.statusIcon = new QPushButton(w);
        row.statusIcon->setObjectName(QStringLiteral("btn%1Status").arg(QLatin1String(prefix)));
        row.statusIcon->setFixedSize(20, 20);
        row.status = new QLabel(w);
        row.status->setObjectName(QStringLiteral("lb%1Status").arg(QLatin1String(prefix)));
        row.status->setFixedWidth(70);
        row.install = new QPushButton(w);
        row.install->setObjectName(QStringLiteral("btn%1Install").arg(QLatin1String(prefix)));
        row.install->setFixedSize(76, 30);
        line->addWidget(row.enable);
        line->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
        line->addWidget(row.name);
        // This spacer may expand while the other two are fixed, so spare width goes between the
        // name and the status, and the right-hand columns line up across the rows.
        line->addItem(new QSpacerItem(spacerWidth, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        line->addWidget(row.statusIcon);
        line->addWidget(row.status);
        line->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
        line->addWidget(row.install);
        column->addLayout(line);
        return row;
    }

    static void addLine(QWidget* w, QVBoxLayout* column, const char* name)
    {
        auto* line = new QFrame(w);
        line->setObjectName(QLatin1String(name));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        column->addWidget(line);
    }

    void setupUi(QWidget* w)
    {
        if (w->objectName().isEmpty())
            w->setObjectName(QStringLiteral("DriverInstallWidget"));
        w->resize(454, 326);
        auto* grid = new QGridLayout(w);
        grid->setObjectName(QStringLiteral("gridLayout"));
        grid->setSpacing(6);
        int bottom = 0;
        // Reads only the bottom margin, which keeps the default; the other three are replaced by
        // fixed values.
        grid->getContentsMargins(nullptr, nullptr, nullptr, &bottom);
        grid->setContentsMargins(20, 10, 20, bottom);
        auto* column = new QVBoxLayout();
        column->setObjectName(QStringLiteral("verticalLayout"));
        column->setSpacing(12);
        gige = makeRow(w, column, "horizontalLayout", "Gige", "lbGigeDriver", 21);
        addLine(w, column, "line");
        usb = makeRow(w, column, "horizontalLayout_2", "USB", "lbUSBDriver", 21);
        addLine(w, column, "line_2");
        cl = makeRow(w, column, "horizontalLayout_3", "CL", "lbCLDriver", 20);
        addLine(w, column, "line_3");
        cxp = makeRow(w, column, "horizontalLayout_4", "CoaxPress", "lbCoaxPressDriver", 21);
        label_9 = new QLabel(w);
        label_9->setObjectName(QStringLiteral("label_9"));
        label_9->setWordWrap(true);
        column->addWidget(label_9);
        grid->addLayout(column, 0, 0);
        // Base look for the whole form. A style sheet set directly on a button wins over this one
        // where both set a property, so refreshRow and the click handlers can recolour a button
        // while the 4px radius stays in force for styles that name none.
        w->setStyleSheet(QStringLiteral(
            "#btnGigeInstall, #btnUSBInstall, #btnCLInstall, #btnCoaxPressInstall{"
            "background: rgba(55,56,58,0.20);border-radius: 4px;}"
            "#btnGigeInstall:hover, #btnUSBInstall:hover, #btnCLInstall:hover, #btnCoaxPressInstall:hover{"
            "border: 1px solid rgba(75,210,149,1);}"
            "#line, #line_2, #line_3{border: 2px dotted rgb(223,223,223);}"
            "#label_9{color: grey;}"));
        retranslateUi(w);
    }

    // Form has no tr() of its own, so the context is spelled out and has to match the widget's
    // class name. Every row is reset to the uninstalled texts, whatever its real state, so
    // updateUI has to run afterwards.
    void retranslateUi(QWidget* w)
    {
        w->setWindowTitle(QCoreApplication::translate("DriverInstallWidget", "Form"));
        gige.name->setText(QCoreApplication::translate("DriverInstallWidget", "GigE Driver"));
        usb.name->setText(QCoreApplication::translate("DriverInstallWidget", "USB Driver"));
        cl.name->setText(QCoreApplication::translate("DriverInstallWidget", "CameraLink Driver"));
        cxp.name->setText(QCoreApplication::translate("DriverInstallWidget", "CoaxPress Driver"));
        for (Row* row : {&gige, &usb, &cl, &cxp}) {
            row->status->setText(QCoreApplication::translate("DriverInstallWidget", "Uninstalled"));
            row->install->setText(QCoreApplication::translate("DriverInstallWidget", "Install"));
        }
        label_9->setText(QCoreApplication::translate(
            "DriverInstallWidget", "Info: Select the corresponding type of camera search is enabled."));
    }
};

DriverInstallWidget::DriverInstallWidget(QWidget* parent)
    : DriverInstallWidget(std::make_shared<ProcessToolRunner>(), QCoreApplication::applicationDirPath(), parent)
{
}

// m_tasks is given m_flags to write to, and updateUI reads the results from there. The runner is
// passed in, so another implementation can stand in for real processes.
DriverInstallWidget::DriverInstallWidget(std::shared_ptr<DriverToolRunner> runner, const QString& programDir,
                                         QWidget* parent)
    : QWidget(parent),
      m_form(std::make_unique<Form>()),
      m_tasks(std::move(runner), programDir, m_flags),
      m_pool(2)
{
    m_form->setupUi(this);
    // USB detection has to run an external tool and is therefore queued, while the two checks
    // below are made directly. If it finishes before the signal is connected, the updateUI call at
    // the end still picks up its flag.
    m_pool.enqueue([this] { m_tasks.usbDetect(); });
    m_flags.gigeInstalled = m_tasks.isGigeDriverInstalled();
    m_flags.clInstalled = m_tasks.isCLDriverInstalled();

    // Connected by hand: object names such as btnGigeInstall do not match the slot names, so Qt's
    // connection by name would not find them.
    connect(m_form->gige.install, &QPushButton::clicked, this, &DriverInstallWidget::on_GigeInstall_clicked);
    connect(m_form->usb.install, &QPushButton::clicked, this, &DriverInstallWidget::on_U3VInstall_clicked);
    connect(m_form->cl.install, &QPushButton::clicked, this, &DriverInstallWidget::on_CLInstall_clicked);
    connect(m_form->cxp.install, &QPushButton::clicked, this, &DriverInstallWidget::on_CXPInstall_clicked);
    for (const Row* row : {&m_form->gige, &m_form->usb, &m_form->cl, &m_form->cxp})
        connect(row->enable, &QPushButton::clicked, this, &DriverInstallWidget::on_SwitchButton_clicked);
    connect(&m_pool, &ThreadPool::dealOneTaskFinish, this, &DriverInstallWidget::updateUI);

    // Taken once, at construction: a camera opened or closed later does not change these marks. A
    // row in use has its install button and its switch disabled, so a driver is not removed
    // beneath an open camera.
    for (const std::string& id : DeviceLogic::GetOpenedCameraIds()) {
        const std::string tl = DeviceLogic::GetCameraInfo(id, DeviceLogic::CAM_INFO_TL_TYPE);
        if (tl == "0" || tl == "1" || tl == "2")
            gigeInUse = true;
        else if (tl == "3")
            usbInUse = true;
    }
    if (!DeviceLogic::GetOpenedCardIds().empty())
        clInUse = true;

    const uint64_t layers = DeviceLogic::GetTLTypeList();
    // A non-zero result means on. A mask of 0x5, for example, shows GigE and CameraLink as on, USB
    // and CoaXPress as off.
    m_form->gige.enable->setSwitchOn(layers & kGigeBit);
    m_form->usb.enable->setSwitchOn(layers & kUsbBit);
    m_form->cl.enable->setSwitchOn(layers & kCLReadBit);
    m_form->cxp.enable->setSwitchOn(layers & kCxpBit);
    updateUI();
}

DriverInstallWidget::~DriverInstallWidget()
{
    // Dropped before the other members are destroyed, so that an updateUI call during teardown
    // meets the null check and returns.
    m_form.reset();
}

// Sets text, colours and icon from the installed state, and the enabled state from the use mark.
// This also ends the busy look that a click handler gave the row. The row has to be the one inside
// m_form and not a copy, because the CoaXPress case is recognised by its address.
void DriverInstallWidget::refreshRow(const Row& row, bool installed, bool inUse)
{
    if (installed) {
        row.install->setText(tr("UnInstall"));
        row.install->setStyleSheet(QLatin1String(kInstalledButton));
        row.status->setText(tr("Installed"));
        row.status->setStyleSheet(QStringLiteral("color: green;"));
        row.statusIcon->setStyleSheet(QLatin1String(kInstalledIcon));
    } else {
        row.install->setText(tr("Install"));
        row.install->setStyleSheet(QLatin1String(kUninstalledButton));
        row.status->setText(tr("UnInstalled"));
        row.status->setStyleSheet(QStringLiteral("color: red;"));
        row.statusIcon->setStyleSheet(QLatin1String(kUninstalledIcon));
    }
    row.install->setEnabled(!inUse);
    // The CoaXPress row is always marked in use; its switch stays free so
    // that its search can still be turned on and off.
    if (&row != &m_form->cxp)
        row.enable->setEnabled(!inUse);
}

void DriverInstallWidget::updateUI()
{
    if (!m_form)
        return;
    refreshRow(m_form->usb, m_flags.usbInstalled, usbInUse);
    refreshRow(m_form->gige, m_flags.gigeInstalled, gigeInUse);
    refreshRow(m_form->cl, m_flags.clInstalled, clInUse);
    refreshRow(m_form->cxp, cxpInstalled, cxpInUse);
}

// Returns true when the file exists. Otherwise it shows a popup, waits until the user closes it,
// and returns false so that the caller stops. An empty path counts as missing. The popup names the
// folder and not the file: "GEV" gives the program directory followed by /Drivers/GEV.
bool DriverInstallWidget::checkDriverFile(const QString& file, const char* folder)
{
    if (!file.isEmpty() && QFile::exists(file))
        return true;
    CNoticePopup box(tr("Info"),
                     QStringLiteral("%1\n\n%2/Drivers/%3")
                         .arg(tr("Can`t find the driver file."), m_tasks.programDir(), QLatin1String(folder)),
                     0, this);
    box.setButtonHidden(1, true);
    box.setButtonText(0, tr("OK"));
    box.exec();
    return false;
}

// The Windows check is made once and handed to the task, so the installer that was checked is also
// the one that runs. The gigeInstalled flag decides between install and uninstall. The button is
// disabled before the task is queued, so a second click cannot queue the same work again.
void DriverInstallWidget::on_GigeInstall_clicked()
{
    const bool windows10 = m_tasks.isWindows10();
    if (!checkDriverFile(m_tasks.gigeInstaller(windows10), "GEV"))
        return;
    m_form->gige.install->setEnabled(false);
    // Done here, before the task is queued. The result is not used: a failed copy is logged and
    // the installer still runs.
    m_tasks.copyToCurrentDir(m_tasks.pnpUtil(), QStringLiteral("pnputiltool.exe"));
    if (m_flags.gigeInstalled) {
        m_form->gige.install->setText(tr("Uninstalling..."));
        m_form->gige.install->setStyleSheet(QLatin1String(kUninstallingButton));
        m_pool.enqueue([this, windows10] { m_tasks.gigeUninstall(windows10); });
    } else {
        m_form->gige.install->setText(tr("Installing..."));
        m_form->gige.install->setStyleSheet(QLatin1String(kInstallingButton));
        m_pool.enqueue([this, windows10] { m_tasks.gigeInstall(windows10); });
    }
}

// The presence of devcon.exe stands for the whole U3V folder. The install task also receives the
// pool, because it queues a fresh detection when it is done.
void DriverInstallWidget::on_U3VInstall_clicked()
{
    if (!checkDriverFile(m_tasks.devcon(), "U3V"))
        return;
    m_form->usb.install->setEnabled(false);
    if (m_flags.usbInstalled) {
        m_form->usb.install->setText(tr("UnInstalling..."));
        m_form->usb.install->setStyleSheet(QLatin1String(kUninstallingButton));
        m_pool.enqueue([this] { m_tasks.usbRemove(); });
    } else {
        m_form->usb.install->setText(tr("Installing..."));
        m_form->usb.install->setStyleSheet(QLatin1String(kInstallingButton));
        m_pool.enqueue([this] { m_tasks.usbInstall(m_pool); });
    }
}

// Both tasks end by reading the registry again, so the row redrawn afterwards shows what the
// registry holds and not how the script ended.
void DriverInstallWidget::on_CLInstall_clicked()
{
    if (!checkDriverFile(m_tasks.clInstallScript(), "CLDMA"))
        return;
    if (m_flags.clInstalled) {
        m_form->cl.install->setText(tr("UnInstalling..."));
        m_form->cl.install->setStyleSheet(QLatin1String(kUninstallingButton));
        m_pool.enqueue([this] { m_tasks.clUninstall(); });
    } else {
        m_form->cl.install->setText(tr("Installing..."));
        m_form->cl.install->setStyleSheet(QLatin1String(kInstallingButton));
        m_pool.enqueue([this] { m_tasks.clInstall(); });
    }
}

// The empty path always fails the check, so a click here only shows the popup with the CXP folder;
// no task is queued.
void DriverInstallWidget::on_CXPInstall_clicked()
{
    checkDriverFile(QString(), "CXP");
}

// Shared by the four switches, so sender() tells which one was clicked; without a sender nothing
// happens. The current mask is read first so that the other types keep their bits. With 0x3
// stored, turning USB off gives 0x3 & ~0x2 = 0x1, and turning CameraLink on gives 0x3 | 0x8000 =
// 0x8003.
void DriverInstallWidget::on_SwitchButton_clicked()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    const bool on = static_cast<SwitchButton*>(button)->isSwitchOn();
    uint64_t layers = DeviceLogic::GetTLTypeList();
    // CoaXPress is the fallback: the tests below replace the bit for the other three switches.
    uint64_t bit = kCxpBit;
    if (button == m_form->gige.enable)
        bit = kGigeBit;
    else if (button == m_form->usb.enable)
        bit = kUsbBit;
    else if (button == m_form->cl.enable)
        bit = kCLWriteBit;
    layers = on ? (layers | bit) : (layers & ~bit);
    std::string why;
    if (DeviceLogic::SetTLTypeList(layers, &why) == DeviceLogic::DL_OK)
        return;
    // The search goes on as stored, and so the switch shows it.
    static_cast<SwitchButton*>(button)->setSwitchOn(!on);
    QString text = tr("Settings could not be saved!");
    if (!why.empty())
        text += QLatin1Char('\n') + QString::fromUtf8(why.data(), int(why.size()));
    CNoticePopup box(tr("Error"), text, 3, this);
    box.setButtonHidden(1, true);
    box.setButtonText(0, tr("OK"));
    box.exec();
}

void DriverInstallWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && m_form) {
        // Order matters: this writes the uninstalled texts into every row, and updateUI then puts
        // the real states back.
        m_form->retranslateUi(this);
        updateUI();
    }
    QWidget::changeEvent(event);
}
