/*
 * Shows the driver manager in a skinned window: the constructor builds a DriverInstallWidget
 * around the given tool runner, and centerWidget places it in the content area. The shorter
 * constructor supplies a ProcessToolRunner. The title is set again on a language change.
 */
#include "DriverInstallDialog.h"

#include "DriverInstallWidget.h"
#include "ProcessToolRunner.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>

DriverInstallDialog::DriverInstallDialog(QWidget* parent)
    : DriverInstallDialog(std::make_shared<ProcessToolRunner>(), parent)
{
}

DriverInstallDialog::DriverInstallDialog(std::shared_ptr<DriverToolRunner> runner, QWidget* parent)
    : CSkinnedWindow(parent)
{
    // Has to exist before centerWidget runs, which adds m_widget to the layout without a check.
    m_widget = new DriverInstallWidget(std::move(runner), QCoreApplication::applicationDirPath(), this);
    setButtonTypes(CloseButton);
    setText(tr("Driver Manager"));
    setIconHidden(true);
    connect(this, &CSkinnedWindow::onCloseButtonClicked, this, &QWidget::close);
    resize(500, 340);
    setAdjustDialogSizeEnable(false);
}

DriverInstallDialog::~DriverInstallDialog() = default;

void DriverInstallDialog::centerWidget(QWidget* area)
{
    area->layout()->addWidget(m_widget);
    area->layout()->setContentsMargins(0, 0, 0, 0);
    area->setAttribute(Qt::WA_StyledBackground);
    // The selector names the area by its object name, so the background does not spread to child
    // widgets.
    area->setStyleSheet(QStringLiteral("#%1{background: #F0F0F0;border-radius: 5px;}").arg(area->objectName()));
}

void DriverInstallDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        setText(tr("Driver Manager"));
    CSkinnedWindow::changeEvent(event);
}
