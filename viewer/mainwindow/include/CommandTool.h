/*
 * Gathers the main window's tool buttons, language chooser and actions in one shared object,
 * reached through instance(). Its public pointers are used directly, with no accessor between, so
 * a caller works on the real widgets and actions. Constructor and destructor are private, so only
 * the class itself can make or end the object.
 */
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

// Pointers need no full type here; code that calls into one of these objects has to include its
// header.
class CLanguageToolWidget;
class CToolWidget;
class QAction;

// Owner of the main window's tool buttons, language chooser and actions,
// one per process, from the first request until the main window releases it.
class CommandTool {
    // Provides tr() without deriving from QObject; translations are looked up under the context
    // "CommandTool", so a renamed context loses them.
    Q_DECLARE_TR_FUNCTIONS(CommandTool)

public:
    static CommandTool* instance();
    // A pointer kept from instance() must not be used after this.
    static void release();

    CommandTool(const CommandTool&) = delete;
    CommandTool& operator=(const CommandTool&) = delete;

    void retranslate();

    // One action per PDF file of the folder, in the order the file system
    // lists them; text the file name, property "filePath" the full path.
    static QList<QAction*> collectHelpDocuments(const QString& folder);

    // The members below start out null.
    CToolWidget* m_menuTool = nullptr;
    CToolWidget* m_importAttributeTool = nullptr;
    CToolWidget* m_exportAttributeTool = nullptr;
    CToolWidget* m_exportXmlTool = nullptr;
    CToolWidget* m_layoutTool = nullptr;
    CToolWidget* m_fullScreenTool = nullptr;
    CToolWidget* m_logTool = nullptr;
    CToolWidget* m_statisticsTool = nullptr;
    CToolWidget* m_saveSettingTool = nullptr;
    CToolWidget* m_importImageTool = nullptr;
    CToolWidget* m_monitorTool = nullptr;
    CToolWidget* m_helpTool = nullptr;

    CLanguageToolWidget* m_languageTool = nullptr;

    QAction* m_fileAction = nullptr;
    QAction* m_viewAction = nullptr;
    QAction* m_settingAction = nullptr;
    QAction* m_toolsAction = nullptr;
    QAction* m_helpAction = nullptr;
    QAction* m_importAttributeAction = nullptr;
    QAction* m_exportAttributeAction = nullptr;
    QAction* m_importImageAction = nullptr;
    QAction* m_exportGenICamXmlAction = nullptr;
    QAction* m_deviceListAction = nullptr;
    QAction* m_deviceDetailAction = nullptr;
    QAction* m_paramSettingAction = nullptr;
    QAction* m_allAttributeAction = nullptr;
    QAction* m_saveSettingAction = nullptr;
    QAction* m_videoAction = nullptr;
    QAction* m_cacheOptionAction = nullptr;
    QAction* m_projectSettingAction = nullptr;
    QAction* m_cameraResetAction = nullptr;
    QAction* m_driverManagerAction = nullptr;
    QAction* m_bandwidthManagerAction = nullptr;
    QAction* m_nicPropertySettingsAction = nullptr;
    QAction* m_logAction = nullptr;
    QAction* m_statisticsAction = nullptr;
    QAction* m_firmwareUpgradeAction = nullptr;
    QAction* m_ipConfigAction = nullptr;
    QAction* m_singleLayoutAction = nullptr;
    QAction* m_twoLayoutAction = nullptr;
    QAction* m_fourLayoutAction = nullptr;
    QAction* m_nineLayoutAction = nullptr;
    QAction* m_sixteenLayoutAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_helpDocumentAction = nullptr;

    // A list rather than single members, since the number of PDF files is known only at run time.
    QList<QAction*> m_helpDocumentActions;

private:
    CommandTool();
    ~CommandTool();

    static CommandTool* s_instance;
};
