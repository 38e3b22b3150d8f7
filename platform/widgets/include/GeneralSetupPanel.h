#pragma once

#include "CSkinnedWindow.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace KIVNS {

// Settings dialog of the program: where and how grabbed images are saved
// (tab 0), the frame buffers and the 2D (intensity) options (tab 1). The
// values are kept by DeviceLogic's stored parameters; Confirm stores them,
// all at once, and closes the dialog; Cancel and the close button drop the
// changes. Values that cannot be stored are stored none of them: an error
// box says so and why, and the dialog stays open with the operator's values.
class KIV_EXPORT GeneralSetupPanel : public CSkinnedWindow {
    Q_OBJECT
public:
    // Keys of the stored parameters.
    enum Key {
        KeySaveFolder = 100,
        KeySaveFormat = 101,
        KeyBufferCount = 102,
        KeySaveIntensity = 103,
        KeyIntensityFormat = 104
    };

    // Chooses the image folder (the folder dialog by default); tests answer
    // it instead of the user. An empty result keeps the folder.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& current)>;

    explicit GeneralSetupPanel(QWidget* parent = nullptr);
    ~GeneralSetupPanel() override;

    void set2DCommonConfigEnable(bool enable);
    bool is2DCommonConfigEnabled() const;
    // Out-of-range indexes are ignored.
    void setCurrentTabIndex(int index);
    int currentTabIndex() const;

    static QStringList saveFormats();
    static QStringList intensityFormats();
    static void setFolderChooser(FolderChooser chooser);

public slots:
    void accept() override;

private:
    void load();

    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_folder = nullptr;
    QComboBox* m_format = nullptr;
    QSpinBox* m_buffers = nullptr;
    QGroupBox* m_group2D = nullptr;
    QCheckBox* m_saveIntensity = nullptr;
    QComboBox* m_intensityFormat = nullptr;
};

} // namespace KIVNS
