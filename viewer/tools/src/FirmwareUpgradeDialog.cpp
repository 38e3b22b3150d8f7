/*
 * Hosts the firmware upgrade widget in a skinned window and guards the way out. The title bar's
 * close button and the widget's cancel button both lead to closeDialog, which closes at once when
 * idle. During an upgrade it asks first, then requests a stop and waits for a limited time.
 */
#include "FirmwareUpgradeDialog.h"

#include "CNoticePopup.h"
#include "FirmwareUpgradeWidget.h"

#include <QEvent>
#include <QLayout>
#include <QShowEvent>

using KIVNS::CNoticePopup;

namespace {

// How long closing waits for a device that was asked to end its upgrade.
constexpr int kStopWaitMs = 10000;

} // namespace

FirmwareUpgradeDialog::FirmwareUpgradeDialog(QWidget* parent) : CSkinnedWindow(parent)
{
    m_widget = new FirmwareUpgradeWidget(this);
    setButtonTypes(CloseButton);
    setText(QObject::tr("Firmware Upgrade"));
    setIconHidden(true);
    connect(this, &CSkinnedWindow::onCloseButtonClicked, this, &FirmwareUpgradeDialog::closeDialog);
    connect(m_widget, &FirmwareUpgradeWidget::CancelButtonClicked, this, &FirmwareUpgradeDialog::closeDialog);
}

FirmwareUpgradeDialog::~FirmwareUpgradeDialog() = default;

void FirmwareUpgradeDialog::setCameraId(const QString& id)
{
    m_widget->setCameraId(id);
}

void FirmwareUpgradeDialog::showEvent(QShowEvent* event)
{
    CSkinnedWindow::showEvent(event);
    // Follows the base call so that the shift starts from the position it leaves: (400, 300)
    // becomes (300, 250).
    move(pos() - QPoint(100, 50));
}

void FirmwareUpgradeDialog::centerWidget(QWidget* area)
{
    area->layout()->addWidget(m_widget);
    area->layout()->setContentsMargins(0, 0, 0, 0);
    area->setAttribute(Qt::WA_StyledBackground);
    area->setStyleSheet(QStringLiteral("#%1{background: #F0F0F0;border-radius: 5px;}").arg(area->objectName()));
}

void FirmwareUpgradeDialog::closeDialog()
{
    if (!m_widget->isUpgrading()) {
        close();
        return;
    }
    CNoticePopup box(tr("Info"), tr("Would you like to end this upgrade session?"), 0, this);
    box.setButtonText(0, tr("Confirm"));
    box.setButtonText(1, tr("Cancel"));
    // Stays false unless Button0 is pressed, so dismissing the popup in another way lets the
    // upgrade go on.
    bool end = false;
    connect(&box, &CNoticePopup::buttonPress, this, [&end](CNoticePopup::ButtonType button) {
        end = button == CNoticePopup::Button0;
    });
    box.exec();
    if (!end)
        return;
    // The request has to come before the wait, which would otherwise sit out its 10 seconds on a
    // worker nobody told to end. After a timeout the user is informed and the dialog closes all
    // the same.
    m_widget->requestStop();
    if (!m_widget->waitForWorker(kStopWaitMs)) {
        CNoticePopup late(tr("Info"),
                          tr("The camera has not ended the upgrade yet; it will end in the background."), 0, this);
        late.setButtonText(0, tr("I know"));
        late.setButtonHidden(1, true);
        late.exec();
    }
    close();
}

void FirmwareUpgradeDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        setText(QObject::tr("Firmware Upgrade"));
    CSkinnedWindow::changeEvent(event);
}
