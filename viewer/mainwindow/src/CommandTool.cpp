/*
 * Creates the tool bar buttons and menu actions once and keeps them in a single shared object.
 * instance() builds that object on the first call and release() destroys it together with what it
 * made. The constructor gives plain English texts; retranslate() replaces them through tr() and
 * has to be called after each change of translator. Help documents are found once, during
 * construction, and keep their file names as texts. Nothing is connected here: the actions and
 * buttons only carry texts, icons and states for whoever uses them.
 */
#include "CommandTool.h"

#include "CLanguageToolWidget.h"
#include "CToolWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>

CommandTool* CommandTool::s_instance = nullptr;

namespace {

QMutex g_instanceMutex;

// The tool gets no parent here, so ~CommandTool() has to delete it.
CToolWidget* makeTool(const char* picture, const char* text)
{
    return new CToolWidget(QPixmap(QString::fromLatin1(picture)), QString::fromLatin1(text));
}

// A null icon path leaves the action without an icon. Like the tools, the action has no parent and
// is deleted by ~CommandTool().
QAction* makeAction(const char* text, const char* icon = nullptr)
{
    auto* action = new QAction(QString::fromLatin1(text), nullptr);
    if (icon)
        action->setIcon(QIcon(QString::fromLatin1(icon)));
    return action;
}

} // namespace

// The first call runs the constructor, which makes widgets and asks for the application's folder.
// It therefore has to come from the GUI thread once the QApplication exists.
CommandTool* CommandTool::instance()
{
    if (!s_instance) {
        QMutexLocker lock(&g_instanceMutex);
        if (!s_instance)
            s_instance = new CommandTool;
    }
    return s_instance;
}

// Pointers to the tools and actions handed out before this call dangle after it. Without an
// instance it does nothing, and a later instance() builds a fresh set with the English texts
// again.
void CommandTool::release()
{
    delete s_instance;
    s_instance = nullptr;
}

CommandTool::CommandTool()
{
    m_menuTool = makeTool(":/Resources/icons/tools/menu/normal.png", "Menu");
    m_importAttributeTool = makeTool(":/Resources/icons/tools/importConfig/normal.png", "Import Attribute");
    m_exportAttributeTool = makeTool(":/Resources/icons/tools/exportConfig/normal.png", "Export Attribute");
    m_exportXmlTool = makeTool(":/Resources/icons/tools/exportConfig/normal.png", "Export XML");
    m_layoutTool = makeTool(":/Resources/icons/tools/layout/single_normal.png", "Layout");
    m_fullScreenTool = makeTool(":/Resources/icons/tools/fullScreen/normal.png", "Full Screen");
    m_logTool = makeTool(":/Resources/icons/tools/log/normal.png", "Log");
    m_statisticsTool = makeTool(":/Resources/icons/tools/deviceStatus/normal.png", "Statistics");
    m_saveSettingTool = makeTool(":/Resources/icons/saveImageSet/normal.png", "Save Setting");
    m_importImageTool = makeTool(":/Resources/icons/importImage/normal.png", "Import Image");
    m_monitorTool = makeTool(":/Resources/icons/tools/monitor/normal.png", "Monitor");
    m_helpTool = makeTool(":/Resources/icons/tools/help/normal.png", "Help");

    m_languageTool = new CLanguageToolWidget;

    // The same check mark serves the four view actions whose "Status" is set to true below, so
    // icon and property agree from the start.
    const char* const check = ":/Resources/icons/tools/checkBox/select.png";
    m_fileAction = makeAction("File", ":/Resources/icons/menu/file.png");
    m_viewAction = makeAction("View", ":/Resources/icons/menu/view.png");
    m_settingAction = makeAction("Setting", ":/Resources/icons/menu/setting.png");
    m_toolsAction = makeAction("Tools", ":/Resources/icons/menu/tool.png");
    m_helpAction = makeAction("Help", ":/Resources/icons/tools/help/normal.png");
    m_importAttributeAction = makeAction("Import Attribute");
    m_exportAttributeAction = makeAction("Export Attribute");
    m_importImageAction = makeAction("Import Image");
    m_exportGenICamXmlAction = makeAction("Export GenICam XML");
    m_deviceListAction = makeAction("Device List", check);
    m_deviceDetailAction = makeAction("Device Detail", check);
    m_paramSettingAction = makeAction("Param Setting", check);
    m_allAttributeAction = makeAction("All Attribute", check);
    m_saveSettingAction = makeAction("Save Setting");
    m_videoAction = makeAction("Video");
    m_cacheOptionAction = makeAction("Cache Option");
    m_projectSettingAction = makeAction("Project Setting");
    m_cameraResetAction = makeAction("");
    m_driverManagerAction = makeAction("Driver Manager");
    m_bandwidthManagerAction = makeAction("Bandwidth Manager");
    m_nicPropertySettingsAction = makeAction("NIC Property Settings");
    m_logAction = makeAction("Log");
    m_statisticsAction = makeAction("Statistics");
    m_firmwareUpgradeAction = makeAction("Firmware Upgrade");
    m_ipConfigAction = makeAction("IP Config");
    m_singleLayoutAction = makeAction("Single Layout", ":/Resources/icons/tools/layout/single_normal.png");
    m_twoLayoutAction = makeAction("Two Layout", ":/Resources/icons/tools/layout/two_normal.png");
    m_fourLayoutAction = makeAction("Four Layout", ":/Resources/icons/tools/layout/four_normal.png");
    m_nineLayoutAction = makeAction("Nine Layout", ":/Resources/icons/tools/layout/nine_normal.png");
    m_sixteenLayoutAction = makeAction("Sixteen Layout", ":/Resources/icons/tools/layout/sixteen_normal.png");
    m_aboutAction = makeAction("About");
    m_helpDocumentAction = makeAction("Help Document");

    // The other tools keep their arrow hidden, as CToolWidget creates it.
    m_layoutTool->setArrowVisible(true);
    m_helpTool->setArrowVisible(true);

    for (QAction* view : {m_deviceListAction, m_deviceDetailAction, m_paramSettingAction, m_allAttributeAction})
        view->setProperty("Status", true);

    // The trailing slash is needed: collectHelpDocuments() joins folder and file name without
    // adding one.
    m_helpDocumentActions = collectHelpDocuments(QCoreApplication::applicationDirPath() + QStringLiteral("/help/"));

    // These two stay greyed out until some caller enables them.
    m_bandwidthManagerAction->setEnabled(false);
    m_firmwareUpgradeAction->setEnabled(false);
}

CommandTool::~CommandTool()
{
    // The lists are kept by hand: a tool or action added to the constructor has to be added here
    // as well, or it is not deleted.
    const QList<QWidget*> widgets{m_menuTool,      m_importAttributeTool, m_exportAttributeTool, m_exportXmlTool,
                                  m_layoutTool,    m_fullScreenTool,      m_logTool,             m_statisticsTool,
                                  m_saveSettingTool, m_importImageTool,   m_monitorTool,         m_helpTool,
                                  m_languageTool};
    qDeleteAll(widgets);
    const QList<QAction*> actions{
        m_fileAction,          m_viewAction,           m_settingAction,        m_toolsAction,
        m_helpAction,          m_importAttributeAction, m_exportAttributeAction, m_importImageAction,
        m_exportGenICamXmlAction, m_deviceListAction,  m_deviceDetailAction,   m_paramSettingAction,
        m_allAttributeAction,  m_saveSettingAction,    m_videoAction,          m_cacheOptionAction,
        m_projectSettingAction, m_cameraResetAction,   m_driverManagerAction,  m_bandwidthManagerAction,
        m_nicPropertySettingsAction, m_logAction,      m_statisticsAction,     m_firmwareUpgradeAction,
        m_ipConfigAction,      m_singleLayoutAction,   m_twoLayoutAction,      m_fourLayoutAction,
        m_nineLayoutAction,    m_sixteenLayoutAction,  m_aboutAction,          m_helpDocumentAction};
    qDeleteAll(actions);
    // The number of documents depends on the help folder, so they have their own list instead of
    // named members.
    qDeleteAll(m_helpDocumentActions);
    m_helpDocumentActions.clear();
}

// Returns one action for each PDF directly inside the folder; subfolders are not searched. The
// caller owns the actions. A folder that does not exist gives an empty list, the same as one
// without PDFs.
QList<QAction*> CommandTool::collectHelpDocuments(const QString& folder)
{
    QList<QAction*> documents;
    QDir dir(folder);
    if (!dir.exists())
        return documents;
    // Unsorted: the actions come in the order the file system reports, which can differ between
    // machines.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // The suffix is what follows the last dot, compared in lower case: "Guide.v2.PDF" gives
        // "pdf" and is taken, "Guide.pdf.txt" gives "txt" and is skipped. A folder named "old.pdf"
        // is skipped because it is not a file.
        if (!entry.isFile() || entry.suffix().toLower() != QLatin1String("pdf"))
            continue;
        auto* action = new QAction(entry.fileName(), nullptr);
        // Carries the full path to whoever opens the document: the folder "/app/help/" and
        // "Guide.pdf" give "/app/help/Guide.pdf".
        action->setProperty("filePath", folder + entry.fileName());
        documents.append(action);
    }
    return documents;
}

// tr() looks a text up at the moment of the call, so texts already set do not follow a newly
// installed translator by themselves. The string given to tr() is the lookup key: changing it here
// without changing the translation file brings back the English text.
void CommandTool::retranslate()
{
    m_menuTool->setText(tr("Menu"));
    m_importAttributeTool->setText(tr("Import Attribute"));
    m_exportAttributeTool->setText(tr("Export Attribute"));
    m_exportXmlTool->setText(tr("Export XML"));
    m_layoutTool->setText(tr("Layout"));
    m_fullScreenTool->setText(tr("Full Screen"));
    m_logTool->setText(tr("Log"));
    m_statisticsTool->setText(tr("Statistics"));
    m_saveSettingTool->setText(tr("Save Setting"));
    m_monitorTool->setText(tr("Monitor"));
    m_helpTool->setText(tr("Help"));

    m_fileAction->setText(tr("File"));
    m_viewAction->setText(tr("View"));
    m_settingAction->setText(tr("Setting"));
    m_toolsAction->setText(tr("Tools"));
    m_helpAction->setText(tr("Help"));
    m_importAttributeAction->setText(tr("Import Attribute"));
    m_exportAttributeAction->setText(tr("Export Attribute"));
    m_exportGenICamXmlAction->setText(tr("Export GenICam XML"));
    m_deviceListAction->setText(tr("Device List"));
    m_deviceDetailAction->setText(tr("Device Detail"));
    m_paramSettingAction->setText(tr("Param Setting"));
    m_allAttributeAction->setText(tr("All Attribute"));
    m_saveSettingAction->setText(tr("Save Setting"));
    m_videoAction->setText(tr("Video"));
    m_cacheOptionAction->setText(tr("Cache Option"));
    m_projectSettingAction->setText(tr("Project Setting"));
    m_driverManagerAction->setText(tr("Driver Manager"));
    m_bandwidthManagerAction->setText(tr("Bandwidth Manage"));
    m_nicPropertySettingsAction->setText(tr("NIC Property Settings"));
    m_logAction->setText(tr("Log"));
    m_statisticsAction->setText(tr("Statistics"));
    m_firmwareUpgradeAction->setText(tr("Firmware Upgrade"));
    m_ipConfigAction->setText(tr("IP Config"));
    m_singleLayoutAction->setText(tr("Single Layout"));
    m_twoLayoutAction->setText(tr("Two Layout"));
    m_fourLayoutAction->setText(tr("Four Layout"));
    m_nineLayoutAction->setText(tr("Nine Layout"));
    m_sixteenLayoutAction->setText(tr("Sixteen Layout"));
    m_aboutAction->setText(tr("About"));
    m_helpDocumentAction->setText(tr("Help Document"));
}
