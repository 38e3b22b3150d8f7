/*
 * Settings dialog for how images are saved and how many frame buffers are used. The constructor
 * builds two tabs and then fills them through load(), which reads the settings kept by DeviceLogic
 * and puts a default where a value is missing or unknown. Edits stay in the widgets until accept()
 * checks the folder and writes the whole set in one call. The dialog closes as accepted only if
 * that write succeeds; Cancel and the close button leave without writing.
 */
#include "GeneralSetupPanel.h"

#include "CNoticePopup.h"
#include "DeviceLogic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

namespace KIVNS {

namespace {

// Used when the stored buffer count does not read as a whole number.
constexpr int kDefaultBuffers = 8;

QString stored(GeneralSetupPanel::Key key)
{
    // The bytes are taken as UTF-8, matching accept(), which writes them with toUtf8(); a folder
    // name with other than ASCII letters depends on both sides agreeing.
    const std::string v = DeviceLogic::GetParamterInfo(DeviceLogic::PARAMETER_INFO(key));
    return QString::fromUtf8(v.data(), int(v.size()));
}

GeneralSetupPanel::FolderChooser& folderChooserSlot()
{
    // One chooser shared by all panels, made on first use. While it is empty, the browse button
    // opens Qt's own folder dialog.
    static GeneralSetupPanel::FolderChooser chooser;
    return chooser;
}

} // namespace

GeneralSetupPanel::GeneralSetupPanel(QWidget* parent)
    : CSkinnedWindow(parent)
{
    setText(tr("Settings"));
    setIconHidden(true);
    setAdjustDialogSizeEnable(false);
    resize(480, 320);
    connect(this, &CSkinnedWindow::onCloseButtonClicked, this, &QDialog::reject);

    m_tabs = new QTabWidget(contentArea());
    m_tabs->setObjectName(QStringLiteral("tabSettings"));

    auto* savePage = new QWidget(m_tabs);
    auto* saveForm = new QFormLayout(savePage);
    m_folder = new QLineEdit(savePage);
    m_folder->setObjectName(QStringLiteral("editSaveFolder"));
    auto* browse = new QPushButton(tr("Browse..."), savePage);
    browse->setObjectName(QStringLiteral("btnBrowseFolder"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const FolderChooser& chooser = folderChooserSlot();
        const QString dir = chooser ? chooser(this, m_folder->text())
                                    : QFileDialog::getExistingDirectory(this, tr("Image folder"), m_folder->text());
        // An empty result means that no folder was chosen, so the text in the field is kept.
        if (!dir.isEmpty())
            m_folder->setText(QDir::toNativeSeparators(dir));
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browse);
    m_format = new QComboBox(savePage);
    m_format->setObjectName(QStringLiteral("comboSaveFormat"));
    // The entries are shown untranslated because accept() stores the current text as the setting
    // and load() looks it up in the same list.
    m_format->addItems(saveFormats());
    saveForm->addRow(tr("Image folder"), folderRow);
    saveForm->addRow(tr("Range image format"), m_format);
    m_tabs->addTab(savePage, tr("Save"));

    auto* videoPage = new QWidget(m_tabs);
    auto* videoLayout = new QVBoxLayout(videoPage);
    auto* videoForm = new QFormLayout;
    m_buffers = new QSpinBox(videoPage);
    m_buffers->setObjectName(QStringLiteral("spinBufferCount"));
    // setValue() clamps to this range, so a stored count of 100 is shown as 64, and 64 is what the
    // next confirm writes.
    m_buffers->setRange(2, 64);
    videoForm->addRow(tr("Frame buffers"), m_buffers);
    m_group2D = new QGroupBox(tr("2D common config"), videoPage);
    m_group2D->setObjectName(QStringLiteral("group2DCommon"));
    auto* form2D = new QFormLayout(m_group2D);
    m_saveIntensity = new QCheckBox(tr("Save the intensity image with the range image"), m_group2D);
    m_saveIntensity->setObjectName(QStringLiteral("checkSaveIntensity"));
    m_intensityFormat = new QComboBox(m_group2D);
    m_intensityFormat->setObjectName(QStringLiteral("comboIntensityFormat"));
    m_intensityFormat->addItems(intensityFormats());
    form2D->addRow(m_saveIntensity);
    form2D->addRow(tr("Intensity image format"), m_intensityFormat);
    videoLayout->addLayout(videoForm);
    videoLayout->addWidget(m_group2D);
    videoLayout->addStretch(1);
    m_tabs->addTab(videoPage, tr("Video / Cache"));

    auto* confirm = new QPushButton(tr("Confirm"), contentArea());
    confirm->setObjectName(QStringLiteral("btnConfirm"));
    auto* cancel = new QPushButton(tr("Cancel"), contentArea());
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(confirm, &QPushButton::clicked, this, &GeneralSetupPanel::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);

    // The cast is unchecked: contentArea() must already have a layout, and it must be a
    // QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(contentArea()->layout());
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);

    // The 2D group starts disabled until a caller enables it. Its values are loaded and stored all
    // the same.
    set2DCommonConfigEnable(false);
    // Must come after the widgets and the spin box range are set up, since load() writes into
    // them.
    load();
}

GeneralSetupPanel::~GeneralSetupPanel() = default;

void GeneralSetupPanel::setFolderChooser(FolderChooser chooser)
{
    folderChooserSlot() = std::move(chooser);
}

QStringList GeneralSetupPanel::saveFormats()
{
    // The first entry is also the fallback in load(), so a change of order changes the default.
    return {QStringLiteral("tif"), QStringLiteral("png"), QStringLiteral("csv"), QStringLiteral("pcd")};
}

QStringList GeneralSetupPanel::intensityFormats()
{
    return {QStringLiteral("bmp"), QStringLiteral("png"), QStringLiteral("jpg")};
}

void GeneralSetupPanel::load()
{
    const QString folder = stored(KeySaveFolder);
    m_folder->setText(folder.isEmpty() ? QDir::toNativeSeparators(QDir::homePath()) : folder);
    // indexOf() gives -1 for a format not in the list, and max() turns that into 0: "pcd" selects
    // entry 3, while an unknown "xyz" selects entry 0, "tif".
    m_format->setCurrentIndex(std::max(0, saveFormats().indexOf(stored(KeySaveFormat))));
    bool ok = false;
    const int buffers = stored(KeyBufferCount).toInt(&ok);
    // toInt() clears ok for text that is missing or not a number, and the default of 8 is then
    // shown.
    m_buffers->setValue(ok ? buffers : kDefaultBuffers);
    m_saveIntensity->setChecked(stored(KeySaveIntensity) == QLatin1String("1"));
    m_intensityFormat->setCurrentIndex(std::max(0, intensityFormats().indexOf(stored(KeyIntensityFormat))));
}

void GeneralSetupPanel::accept()
{
    // Images saved into a folder that does not exist would be lost: the
    // operator chooses again before anything is stored.
    const QString folder = m_folder->text().trimmed();
    // The field holds native separators, while Qt's file classes expect forward slashes. The
    // conversion serves this check alone; the folder is stored as the operator sees it.
    if (folder.isEmpty() || !QFileInfo(QDir::fromNativeSeparators(folder)).isDir()) {
        // The folder field is on the first tab, which has to be in front for the focus set below
        // to be of use.
        m_tabs->setCurrentIndex(0);
        CNoticePopup box(tr("Error"), tr("The image folder \"%1\" does not exist. Choose an existing folder.").arg(folder),
                         3, this);
        box.setButtonHidden(1, true);
        box.setButtonText(0, tr("Confirm"));
        box.exec();
        m_folder->setFocus();
        return;
    }
    // All of them, or none: settings kept in part would read as neither
    // the old ones nor the operator's.
    const std::pair<Key, QString> values[] = {
        {KeySaveFolder, folder},
        {KeySaveFormat, m_format->currentText()},
        {KeyBufferCount, QString::number(m_buffers->value())},
        {KeySaveIntensity, m_saveIntensity->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {KeyIntensityFormat, m_intensityFormat->currentText()},
    };
    // This local hides the stored() helper for the rest of the method.
    std::vector<std::pair<DeviceLogic::PARAMETER_INFO, std::string>> stored;
    for (const auto& [key, value] : values)
        stored.emplace_back(DeviceLogic::PARAMETER_INFO(key), value.toUtf8().toStdString());
    std::string why;
    // One call for the whole set, so that DeviceLogic can take or refuse it as a unit. Its reason
    // for a refusal, if it gives one, goes on a second line of the message.
    if (DeviceLogic::SetParamterInfos(stored, &why) != DeviceLogic::DL_OK) {
        // The dialog stays open with the operator's values, to confirm
        // again once the settings can be written, or to cancel.
        QString text = tr("Settings could not be saved!");
        if (!why.empty())
            text += QLatin1Char('\n') + QString::fromUtf8(why.data(), int(why.size()));
        CNoticePopup box(tr("Error"), text, 3, this);
        box.setButtonHidden(1, true);
        box.setButtonText(0, tr("Confirm"));
        box.exec();
        return;
    }
    // Reached only after the write succeeded; this is the step that closes the dialog as accepted.
    CSkinnedWindow::accept();
}

void GeneralSetupPanel::set2DCommonConfigEnable(bool enable)
{
    m_group2D->setEnabled(enable);
}

bool GeneralSetupPanel::is2DCommonConfigEnabled() const
{
    // Qt also reports a widget as disabled while one of its parents is, so this can be false after
    // set2DCommonConfigEnable(true).
    return m_group2D->isEnabled();
}

void GeneralSetupPanel::setCurrentTabIndex(int index)
{
    // An index outside the tabs is ignored and the current tab stays.
    if (index >= 0 && index < m_tabs->count())
        m_tabs->setCurrentIndex(index);
}

int GeneralSetupPanel::currentTabIndex() const
{
    return m_tabs->currentIndex();
}

} // namespace KIVNS
