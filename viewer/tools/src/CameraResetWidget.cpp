/*
 * Lets the user pick an opened camera and, if wanted, a backup folder, and reports the choice by
 * signal; the reset itself is left to whoever receives it. The constructor fills the camera list
 * and wires the controls, and the switch enables or disables the folder row. Confirming emits the
 * request and then the signal that a button was pressed, while cancelling emits only the latter.
 */
#include "CameraResetWidget.h"

#include "DeviceLogic.h"
#include "ToolFormRows.h"
#include "ToggleSwitch.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

// Gathers the child widgets for the handlers. They are owned by the widget passed to setupUi, not
// by this struct.
struct CameraResetWidget::Form {
    QLabel* label = nullptr;
    QComboBox* comboBox = nullptr;
    QLabel* label_2 = nullptr;
    ToggleSwitch* btnEnable = nullptr;
    QLabel* label_3 = nullptr;
    QLineEdit* lineEdit = nullptr;
    QPushButton* btnSelect = nullptr;
    QPushButton* btnConfirm = nullptr;
    QPushButton* btnCancel = nullptr;

    void setupUi(QWidget* w)
    {
        if (w->objectName().isEmpty())
            w->setObjectName(QStringLiteral("CameraResetWidgetClass"));
        w->resize(422, 190);
        QGridLayout* grid = ToolFormRows::formGrid(w);
        // label and comboBox are still null here; comboRow creates both and sets the two pointers,
        // which retranslateUi and the constructor rely on.
        grid->addLayout(ToolFormRows::comboRow(w, "label", label, "comboBox", comboBox), 0, 0);

        auto* backupRow = new QHBoxLayout();
        backupRow->setSpacing(6);
        label_2 = ToolFormRows::fixedLabel(w, "label_2");
        btnEnable = new ToggleSwitch(w);
        btnEnable->setObjectName(QStringLiteral("btnEnable"));
        btnEnable->setFixedSize(60, 30);
        backupRow->addWidget(label_2);
        backupRow->addWidget(btnEnable);
        backupRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        grid->addLayout(backupRow, 1, 0);

        auto* pathRow = new QHBoxLayout();
        pathRow->setSpacing(6);
        label_3 = ToolFormRows::fixedLabel(w, "label_3");
        auto* inner = new QHBoxLayout();
        inner->setSpacing(6);
        lineEdit = new QLineEdit(w);
        lineEdit->setObjectName(QStringLiteral("lineEdit"));
        lineEdit->setMinimumHeight(30);
        btnSelect = new QPushButton(w);
        btnSelect->setObjectName(QStringLiteral("btnSelect"));
        btnSelect->setFixedWidth(76);
        btnSelect->setMinimumHeight(30);
        inner->addWidget(lineEdit);
        inner->addWidget(btnSelect);
        pathRow->addWidget(label_3);
        pathRow->addLayout(inner);
        grid->addLayout(pathRow, 2, 0);

        grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 3, 0);

        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(20);
        // The expanding spacer in front keeps both buttons at the right edge.
        buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        btnConfirm = new QPushButton(w);
        btnConfirm->setObjectName(QStringLiteral("btnConfirm"));
        btnCancel = new QPushButton(w);
        btnCancel->setObjectName(QStringLiteral("btnCancel"));
        for (QPushButton* b : {btnConfirm, btnCancel}) {
            b->setFixedWidth(76);
            b->setMinimumHeight(30);
            buttons->addWidget(b);
        }
        grid->addLayout(buttons, 4, 0);

        w->setStyleSheet(QStringLiteral(
            "*{font-family: Arial;font-size: 14px;color: #0F1627;}"
            "QLineEdit:hover, QLineEdit:focus{border: 1px solid rgb(75,210,149);}"
            "QLineEdit:disabled{color: rgb(160,160,160);}"
            "QPushButton{background: rgba(55,56,58,0.20);border-radius: 4px;}"
            "QPushButton:hover{border: 1px solid rgba(75,210,149,1);}"
            "QPushButton:disabled{color: rgb(160, 160, 160);}"
            "QComboBox{background: white;border: 1px solid rgba(55,56,58,0.6);border-radius: 2px;}"
            "QComboBox::down-arrow{image: url(:/Resources/icon/combobox/downAndLine.png);}"
            "QComboBox:hover{border: 1px solid rgba(75, 210, 149, 0.6);}"
            "QComboBox QAbstractItemView{selection-background-color: rgba(75,210,149,30%);}"
            "QComboBox:disabled{color: grey;}"));
        // Must follow the creation of every label and button, since it writes to them unchecked.
        retranslateUi(w);
    }

    // The lookup context has to match the one in the translation files, or the English text is
    // shown. The camera list and the folder are not touched, so the user's input survives a
    // language change.
    void retranslateUi(QWidget* w)
    {
        w->setWindowTitle(QCoreApplication::translate("CameraResetWidgetClass", "CameraResetWidget"));
        label->setText(QCoreApplication::translate("CameraResetWidgetClass", "Camera Select"));
        label_2->setText(QCoreApplication::translate("CameraResetWidgetClass", "Backup Parameters"));
        label_3->setText(QCoreApplication::translate("CameraResetWidgetClass", "Backup Path"));
        btnSelect->setText(QCoreApplication::translate("CameraResetWidgetClass", "Select"));
        btnConfirm->setText(QCoreApplication::translate("CameraResetWidgetClass", "Confirm"));
        btnCancel->setText(QCoreApplication::translate("CameraResetWidgetClass", "Cancel"));
    }
};

CameraResetWidget::CameraResetWidget(QWidget* parent) : QWidget(parent), m_form(std::make_unique<Form>())
{
    m_form->setupUi(this);
    // The list is taken once, so a camera opened while the form is showing does not appear in it.
    const std::vector<std::string> ids = DeviceLogic::GetOpenedCameraIds();
    for (const std::string& id : ids)
        m_form->comboBox->addItem(QString::fromStdString(id));
    // Read-only, so the path is either the program's folder set below or one chosen in the folder
    // dialog, never typed text.
    m_form->lineEdit->setReadOnly(true);
    m_form->lineEdit->setText(QCoreApplication::applicationDirPath());
    // Without a camera the combo box is empty, and confirming would send a request with an empty
    // id.
    if (ids.empty())
        m_form->btnConfirm->setEnabled(false);
    connect(m_form->btnSelect, &QPushButton::clicked, this, &CameraResetWidget::on_selectButton_clicked);
    connect(m_form->btnConfirm, &QPushButton::clicked, this, &CameraResetWidget::on_confirmButton_clicked);
    connect(m_form->btnCancel, &QPushButton::clicked, this, &CameraResetWidget::on_cancelButton_clicked);
    connect(m_form->btnEnable, &ToggleSwitch::checkedChanged, this, &CameraResetWidget::on_swithcButton_clicked);
    // The switch signals only changes, so the folder row is matched to its initial state by hand.
    on_swithcButton_clicked();
}

// Defined here because Form is complete only in this file.
CameraResetWidget::~CameraResetWidget() = default;

// Asks the switch for its state instead of taking an argument, which lets the constructor call it
// directly too. The path stays in the field while disabled and is there again when the switch is
// turned back on.
void CameraResetWidget::on_swithcButton_clicked()
{
    const bool on = m_form->btnEnable->isChecked();
    m_form->lineEdit->setEnabled(on);
    m_form->btnSelect->setEnabled(on);
}

void CameraResetWidget::on_selectButton_clicked()
{
    // The dialog opens at the process's current directory, not at the folder shown in the field.
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Select dir"), QDir::currentPath(), QFileDialog::ShowDirsOnly);
    selectFolder(folder);
}

// A cancelled folder dialog returns an empty string, and the earlier choice then stays.
void CameraResetWidget::selectFolder(const QString& folder)
{
    if (!folder.isEmpty())
        m_form->lineEdit->setText(folder);
}

void CameraResetWidget::on_confirmButton_clicked()
{
    // The switch decides, not the field: with "D:/backup" shown, the path sent is "D:/backup" when
    // it is on and empty when it is off. An empty path thus tells the receiver that no backup was
    // asked for.
    const QString path = m_form->btnEnable->isChecked() ? m_form->lineEdit->text() : QString();
    // Goes out before buttonClicked, on which the surrounding dialog closes.
    emit confirmResetCamera(m_form->comboBox->currentText(), path);
    emit buttonClicked();
}

// Emits no request, so the dialog closes and nothing else happens.
void CameraResetWidget::on_cancelButton_clicked()
{
    emit buttonClicked();
}

void CameraResetWidget::changeEvent(QEvent* event)
{
    // Only texts set in retranslateUi are renewed; other changes, such as of style or enabled
    // state, are left to the base class.
    if (event->type() == QEvent::LanguageChange)
        m_form->retranslateUi(this);
    QWidget::changeEvent(event);
}
