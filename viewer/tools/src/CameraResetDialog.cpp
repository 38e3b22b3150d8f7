/*
 * Frames the camera reset form in a skinned window, closes on either of the form's buttons and
 * passes its confirmation on as a signal of its own.
 */
#include "CameraResetDialog.h"

#include "CameraResetWidget.h"

#include <QEvent>
#include <QLayout>

CameraResetDialog::CameraResetDialog(QWidget* parent) : CSkinnedWindow(parent)
{
    m_widget = new CameraResetWidget(this);
    setButtonTypes(CloseButton);
    setText(tr("Camera Reset"));
    setIconHidden(true);
    connect(this, &CSkinnedWindow::onCloseButtonClicked, this, &QWidget::close);
    // The form emits confirmResetCamera before buttonClicked, so the request is passed on before
    // the window closes.
    connect(m_widget, &CameraResetWidget::buttonClicked, this, &QWidget::close);
    connect(m_widget, &CameraResetWidget::confirmResetCamera, this, &CameraResetDialog::confirmResetCamera);
    resize(500, 250);
    setAdjustDialogSizeEnable(false);
}

CameraResetDialog::~CameraResetDialog() = default;

void CameraResetDialog::centerWidget(QWidget* area)
{
    // The area must already have a layout; adding the widget there makes the area its parent.
    area->layout()->addWidget(m_widget);
    area->layout()->setContentsMargins(0, 0, 0, 0);
    area->setAttribute(Qt::WA_StyledBackground);
    area->setStyleSheet(QStringLiteral("#%1{background: #F0F0F0;border-radius: 5px;}").arg(area->objectName()));
}

void CameraResetDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        setText(tr("Camera Reset"));
    CSkinnedWindow::changeEvent(event);
}
