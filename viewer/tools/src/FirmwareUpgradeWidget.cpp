/*
 * Runs a camera firmware upgrade from a dialog while the GUI stays responsive. A chosen file is
 * checked first, then Confirm starts a worker thread that calls DeviceLogic::FirmwareUpgrade, and
 * a 100 ms timer copies the progress the worker writes into the bar. The worker ends by emitting
 * updateFinish, whose slot joins it and shows the outcome. m_progress, m_upgrading and
 * m_stopUpgrade are used from both threads. The camera id has to be set before a file is chosen,
 * because without one selectFile accepts no file.
 */
#include "FirmwareUpgradeWidget.h"

#include "CHintToast.h"
#include "CNoticePopup.h"
#include "DeviceLogic.h"
#include "DeviceLogicBridge.h"
#include "ToolFormRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>

#include <string>

using KIVNS::CHintToast;
using KIVNS::CNoticePopup;

// Plain pointers, null until setupUi has run. The widgets created here get the dialog as parent,
// so Qt deletes them with it and nothing else may do so.
struct FirmwareUpgradeWidget::Form {
    QLabel* label = nullptr;
    QComboBox* comboBox = nullptr;
    QLabel* label_4 = nullptr;
    QComboBox* comboBoxPlatform = nullptr;
    QLabel* label_2 = nullptr;
    QTextEdit* textEdit = nullptr;
    QPushButton* btnSelect = nullptr;
    QLabel* label_3 = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* lbCameraState = nullptr;
    QPushButton* btnConfirm = nullptr;
    QPushButton* btnCancel = nullptr;

    void setupUi(QWidget* w)
    {
        // A name given by the caller beforehand is kept.
        if (w->objectName().isEmpty())
            w->setObjectName(QStringLiteral("FirmwareUpgradeWidgetClass"));
        w->resize(648, 459);
        QGridLayout* grid = ToolFormRows::formGrid(w);
        auto* column = new QVBoxLayout();
        column->setSpacing(15);

        column->addLayout(ToolFormRows::comboRow(w, "label", label, "comboBox", comboBox));
        column->addLayout(ToolFormRows::comboRow(w, "label_4", label_4, "comboBoxPlatform", comboBoxPlatform));

        auto* fileRow = new QHBoxLayout();
        fileRow->setSpacing(6);
        auto* fileLeft = new QVBoxLayout();
        label_2 = ToolFormRows::fixedLabel(w, "label_2");
        fileLeft->addWidget(label_2);
        fileLeft->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        auto* fileRight = new QVBoxLayout();
        textEdit = new QTextEdit(w);
        textEdit->setObjectName(QStringLiteral("textEdit"));
        // The text also stores the chosen path: btnConfirm_clicked reads it back, so typing here
        // would get past the checks of selectFile.
        textEdit->setReadOnly(true);
        textEdit->setMinimumHeight(80);
        btnSelect = new QPushButton(w);
        btnSelect->setObjectName(QStringLiteral("btnSelect"));
        btnSelect->setFixedHeight(30);
        fileRight->addWidget(textEdit);
        fileRight->addWidget(btnSelect);
        fileRow->addLayout(fileLeft);
        fileRow->addLayout(fileRight);
        column->addLayout(fileRow);

        label_3 = new QLabel(w);
        label_3->setObjectName(QStringLiteral("label_3"));
        label_3->setWordWrap(true);
        column->addWidget(label_3);
        progressBar = new QProgressBar(w);
        progressBar->setObjectName(QStringLiteral("progressBar"));
        // The range matches m_progress, which is shown as a percentage.
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        column->addWidget(progressBar);

        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(12);
        // Why Confirm is disabled, beside it; hidden while it is not.
        lbCameraState = new QLabel(w);
        lbCameraState->setObjectName(QStringLiteral("lbCameraState"));
        lbCameraState->setWordWrap(true);
        // The text contains the camera id, which as plain text is shown literally even if it holds
        // markup characters.
        lbCameraState->setTextFormat(Qt::PlainText);
        lbCameraState->hide();
        buttons->addWidget(lbCameraState, 1);
        // Holds the two buttons at the right edge while the hidden label takes no room.
        buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        btnConfirm = new QPushButton(w);
        btnConfirm->setObjectName(QStringLiteral("btnConfirm"));
        btnConfirm->setFixedSize(76, 30);
        btnCancel = new QPushButton(w);
        btnCancel->setObjectName(QStringLiteral("btnCancel"));
        btnCancel->setFixedSize(76, 30);
        buttons->addWidget(btnConfirm);
        buttons->addWidget(btnCancel);
        column->addLayout(buttons);
        grid->addLayout(column, 0, 0);

        w->setStyleSheet(QStringLiteral(
            "*{font-family: Arial;font-size: 14px;color: #0F1627;}"
            "QTextEdit:hover, QTextEdit:focus{border: 1px solid rgba(75,210,149,1);}"
            "QPushButton{background: rgba(55,56,58,0.20);border-radius: 4px;}"
            "QPushButton:hover{border: 1px solid rgba(75,210,149,1);}"
            "QPushButton:disabled{color: grey;}"
            "QComboBox{background: white;border: 1px solid rgba(55,56,58,0.6);border-radius: 2px;}"
            "QComboBox::down-arrow{image: url(:/Resources/icon/combobox/downAndLine.png);width: 16px;"
            "height: 26px;}"
            "QComboBox:hover{border: 1px solid rgba(75, 210, 149, 0.6);}"
            "QComboBox QAbstractItemView{selection-background-color: rgba(75,210,149,30%);}"
            "QComboBox:disabled{color: grey;}"));
        // Has to come last: it writes to the labels, the buttons and the platform list, which
        // exist only from here on.
        retranslateUi(w);
    }

    // Also runs on every language change, so it must leave the user's choices as they are.
    void retranslateUi(QWidget* w)
    {
        w->setWindowTitle(QCoreApplication::translate("FirmwareUpgradeWidgetClass", "FirmwareUpgradeWidget"));
        label->setText(QCoreApplication::translate("FirmwareUpgradeWidgetClass", "Device:"));
        label_4->setText(QCoreApplication::translate("FirmwareUpgradeWidgetClass", "Platform:"));
        // Clearing the list loses the selection, so it is remembered. On the first call the list
        // is empty, the index is -1, and entry 0 is chosen.
        const int platform = comboBoxPlatform->currentIndex();
        // Refilling changes the index on its own. With entry 1 chosen, clear gives -1 and the
        // insertion selects 0; unblocked, the slot set up in the constructor would store that 0 as
        // the user's platform.
        const QSignalBlocker block(comboBoxPlatform);
        comboBoxPlatform->clear();
        comboBoxPlatform->insertItems(0, {QCoreApplication::translate("FirmwareUpgradeWidgetClass", "ZUR-QMR"),
                                          QCoreApplication::translate("FirmwareUpgradeWidgetClass",
                                                                      "ZUR-QMR2-MultiBoot")});
        comboBoxPlatform->setCurrentIndex(platform < 0 ? 0 : platform);
        label_2->setText(QCoreApplication::translate("FirmwareUpgradeWidgetClass", "Update file (*.bin)"));
        btnSelect->setText(QCoreApplication::translate("FirmwareUpgradeWidgetClass", "Select"));
        label_3->setText(
            QCoreApplication::translate("FirmwareUpgradeWidgetClass", "Please keep the camera connection, disconnect "
                                                                      "camera and restart it after upgrade completion."));
        btnConfirm->setText(QCoreApplication::translate("FirmwareUpgradeWidgetClass", "Confirm"));
        btnCancel->setText(QCoreApplication::translate("FirmwareUpgradeWidgetClass", "Cancel"));
    }
};

FirmwareUpgradeWidget::FirmwareUpgradeWidget(QWidget* parent)
    : QWidget(parent), m_form(std::make_unique<Form>())
{
    m_form->setupUi(this);
    connect(m_form->btnSelect, &QPushButton::clicked, this, &FirmwareUpgradeWidget::btnSelect_clicked);
    connect(m_form->btnConfirm, &QPushButton::clicked, this, &FirmwareUpgradeWidget::btnConfirm_clicked);
    connect(m_form->btnCancel, &QPushButton::clicked, this, &FirmwareUpgradeWidget::btnCancel_clicked);
    connect(&m_timer, &QTimer::timeout, this, &FirmwareUpgradeWidget::onTimeOut);
    // The signal is emitted on the worker thread while this object lives on the GUI thread, so Qt
    // queues the call and the slot may use widgets.
    connect(this, &FirmwareUpgradeWidget::updateFinish, this, &FirmwareUpgradeWidget::onUpdateFinish);
    m_timer.setInterval(100);

    bool ok = false;
    // Only text that names an existing entry is taken: "1" selects the second one, while empty
    // text, "abc" or "7" leave the first one selected. This runs before the list is connected
    // below, so loading the setting does not write it again.
    const int stored = QString::fromStdString(DeviceLogic::GetParamterInfo(DeviceLogic::PARAM_FIRMWARE_PLATFORM))
                           .toInt(&ok, 10);
    if (ok && stored >= 0 && stored < m_form->comboBoxPlatform->count())
        m_form->comboBoxPlatform->setCurrentIndex(stored);
    // The upgrade checks the file against the stored platform: one that
    // cannot be stored is not chosen, and the list shows the stored one.
    connect(m_form->comboBoxPlatform, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        std::string why;
        if (index < 0 ||
            DeviceLogic::SetParamterInfo(DeviceLogic::PARAM_FIRMWARE_PLATFORM, std::to_string(index), &why) ==
                DeviceLogic::DL_OK)
            return;
        {
            // Without the blocker, putting the old entry back would run this slot again and try
            // another save.
            const QSignalBlocker block(m_form->comboBoxPlatform);
            // Any stored text other than "1" shows the first entry.
            m_form->comboBoxPlatform->setCurrentIndex(
                DeviceLogic::GetParamterInfo(DeviceLogic::PARAM_FIRMWARE_PLATFORM) == "1" ? 1 : 0);
        }
        QString text = tr("Settings could not be saved!");
        if (!why.empty())
            text += QLatin1Char('\n') + QString::fromUtf8(why.data(), int(why.size()));
        showError(text);
    });
    // No file has been chosen yet.
    m_form->btnConfirm->setEnabled(false);
    // A camera that loses its connection, or gets it back by a new one,
    // comes as a device-list report.
    m_bridge = std::make_unique<KIVNS::DeviceLogicBridge>();
    // The callback touches no widget itself. It queues updateConfirm to this object's thread,
    // whichever thread delivers the report, and Qt drops the queued call if the dialog is gone by
    // then.
    m_bridge->onDeviceList = [this](int, const std::vector<std::string>&, const std::vector<std::string>&) {
        QMetaObject::invokeMethod(this, [this] { updateConfirm(); }, Qt::QueuedConnection);
    };
    m_bridge->connect();
}

FirmwareUpgradeWidget::~FirmwareUpgradeWidget()
{
    // The bridge goes first, while the object its callback refers to is still whole.
    m_bridge.reset();
    // FirmwareUpgrade was given the address of this flag, so setting it is how a running upgrade
    // is asked to end.
    if (m_upgrading)
        m_stopUpgrade = true;
    // The worker uses members of this object, and destroying a std::thread that is still joinable
    // terminates the program. The destructor therefore blocks until FirmwareUpgrade has returned.
    joinWorker();
}

// An empty result means that nothing speaks against an upgrade. Only the offline state gives a
// reason here; other obstacles, such as a grabbing camera, show up as the result code of the
// upgrade and are worded by failureText.
QString FirmwareUpgradeWidget::cameraUnusableReason() const
{
    const std::string state = DeviceLogic::GetCameraInfo(m_cameraId.toUtf8().toStdString(), DeviceLogic::CAM_INFO_STATE);
    if (state == std::to_string(DeviceLogic::CAMERA_STATE_OFFLINE))
        return tr("%1 lost its connection: cancel this dialog, then disconnect the camera in the device panel "
                  "and connect it again.")
            .arg(m_cameraId);
    return QString();
}

// The only place that enables Confirm. It needs a usable file, no running upgrade and a camera
// that is not offline, so it has to be called whenever one of these may have changed.
void FirmwareUpgradeWidget::updateConfirm()
{
    const QString reason = cameraUnusableReason();
    m_form->lbCameraState->setText(reason);
    m_form->lbCameraState->setVisible(!reason.isEmpty());
    m_form->btnConfirm->setEnabled(m_fileUsable && !m_upgrading && reason.isEmpty());
}

// Does nothing if no worker was started or it has been joined already, so it may be called
// repeatedly. It blocks while the worker is still running.
void FirmwareUpgradeWidget::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

// The upgrade goes to m_cameraId, not to the entry selected in the list.
void FirmwareUpgradeWidget::setCameraId(const QString& id)
{
    m_cameraId = id;
    m_form->comboBox->addItem(id);
    updateConfirm();
}

void FirmwareUpgradeWidget::btnSelect_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Please Select the file that you want to upgrade"),
                                                      QStringLiteral("."), QStringLiteral("Bin Files(*.bin)"));
    // A cancelled file dialog returns an empty path, and the earlier choice stays valid.
    if (!path.isEmpty())
        selectFile(path);
}

void FirmwareUpgradeWidget::selectFile(const QString& path)
{
    const QFileInfo info(path);
    // append adds a paragraph, so the old path has to go first. The new path is shown before it is
    // checked, which leaves a rejected file visible behind the error box.
    m_form->textEdit->clear();
    m_form->textEdit->append(info.absoluteFilePath());
    const bool usable = info.isFile() && info.size() > 0 && info.size() <= kMaxFileSize && !m_cameraId.isEmpty();
    // A rejected file also replaces a good one chosen earlier, so Confirm stays off until a usable
    // file is selected.
    m_fileUsable = usable;
    if (!usable) {
        m_form->btnConfirm->setEnabled(false);
        showError(tr("The upgrade file must exist, must not be empty and may hold at most 64 MiB; "
                     "a camera must be chosen."));
        return;
    }
    // Confirm locks the platform list, and choosing a usable file unlocks it. During an upgrade it
    // stays locked, because a change is stored at once and the file is checked against the stored
    // platform.
    if (!m_upgrading)
        m_form->comboBoxPlatform->setEnabled(true);
    updateConfirm();
}

void FirmwareUpgradeWidget::btnConfirm_clicked()
{
    if (m_upgrading)
        return;
    // A worker that has cleared m_upgrading may still be joinable if its updateFinish has not been
    // handled yet. Assigning a new thread over a joinable one would terminate the program.
    joinWorker();
    // Taken here, on the GUI thread: the worker never reads a widget.
    const std::string path = QFile::encodeName(m_form->textEdit->toPlainText()).toStdString();
    const std::string id = m_cameraId.toUtf8().toStdString();
    // These are set before the thread starts; set afterwards, they could overwrite what a fast
    // worker has already written.
    m_upgrading = true;
    m_progress = 0;
    m_stopUpgrade = false;
    m_worker = std::thread([this, path, id] {
        const int result = DeviceLogic::FirmwareUpgrade(id, path, &m_progress, &m_stopUpgrade);
        if (result == DeviceLogic::DL_OK)
            m_progress = 100;
        // Cleared before the signal, so that updateConfirm, called from the slot, sees no running
        // upgrade and can enable Confirm again.
        m_upgrading = false;
        emit updateFinish(result);
    });
    m_timer.start();
    m_form->btnConfirm->setEnabled(false);
    m_form->comboBoxPlatform->setEnabled(false);
}

// Only passes the click on. A running upgrade is not stopped here; the destructor sets the stop
// flag.
void FirmwareUpgradeWidget::btnCancel_clicked()
{
    emit CancelButtonClicked();
}

void FirmwareUpgradeWidget::onTimeOut()
{
    m_form->progressBar->setValue(m_progress);
}

void FirmwareUpgradeWidget::onUpdateFinish(int result)
{
    m_timer.stop();
    // Emitting the signal is the last thing the worker does, so this join hardly waits.
    joinWorker();
    // The last step reached is shown, 100 % after a success.
    m_form->progressBar->setValue(m_progress);
    // Enabled again unless the camera cannot take another upgrade.
    updateConfirm();
    // An upgrade that was asked to stop ends without a message, whatever its result.
    if (m_stopUpgrade)
        return;
    if (result != 0) {
        showError(failureText(result));
        return;
    }
    CHintToast hint(this);
    hint.setText(tr("Upgrade success, please restart the camera."));
    hint.setPixmap(QStringLiteral(":/Resources/icons/status/right.png"));
    // The hint lives on the stack and exec blocks until it closes, so the captured reference stays
    // valid. With the hint as context, the timer call is dropped if the hint is destroyed sooner.
    QTimer::singleShot(1500, &hint, [&hint] { hint.closeTip(); });
    hint.exec();
}

QString FirmwareUpgradeWidget::failureText(int result) const
{
    const QString file = QDir::toNativeSeparators(m_form->textEdit->toPlainText());
    switch (result) {
    case DeviceLogic::DL_ERR_BUSY:
        return tr("The camera is grabbing images. Stop grabbing first, then upgrade again.");
    case DeviceLogic::DL_ERR_NOT_OPEN:
        return tr("The camera is not connected. Connect it first, then upgrade again.");
    case DeviceLogic::DL_ERR_OFFLINE:
        return tr("%1 lost its connection during the upgrade: cancel this dialog, disconnect the camera in the "
                  "device panel and connect it again, then upgrade again.")
            .arg(m_cameraId);
    case DeviceLogic::DL_ERR_FILE_FORMAT:
        // Both texts go in with one arg call, so a path that itself contains "%2" is not taken for
        // a placeholder.
        return tr("%1 is not a firmware image for the platform %2.").arg(file, m_form->comboBoxPlatform->currentText());
    case DeviceLogic::DL_ERR_FILE:
        return tr("%1 cannot be read.").arg(file);
    default:
        return tr("The camera refused the upgrade (code %1). Restart the camera and try again.").arg(result);
    }
}

void FirmwareUpgradeWidget::showError(const QString& text)
{
    // The level and button of every error box of the program; over the
    // dialog that asked.
    CNoticePopup box(tr("Error"), text, 3, window());
    box.setButtonText(0, tr("Confirm"));
    box.setButtonHidden(1, true);
    box.exec();
}

// Returns true once the worker has finished and false if timeoutMs passed first. True only means
// that m_upgrading was cleared: the queued updateFinish may not have been handled yet, and the
// thread may still need joining.
bool FirmwareUpgradeWidget::waitForWorker(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    // Runs every 5 ms, so the timeout can be exceeded by about one interval.
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!m_upgrading || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start(5);
    // Timers and queued calls are still served while waiting, but mouse and keyboard input is held
    // back, so no click can reach the dialog in between.
    if (m_upgrading)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return !m_upgrading;
}

void FirmwareUpgradeWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        m_form->retranslateUi(this);
    QWidget::changeEvent(event);
}
