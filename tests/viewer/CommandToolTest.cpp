/*
 * Checks the shared CommandTool object against two tables, whose rows name a member by pointer
 * together with the texts and states expected of it. One test walks the tables right after
 * construction, and another walks them again once a Chinese catalogue is installed and
 * retranslate() has run. The fixture releases the instance after each of its tests, so the next
 * one starts from a newly built object. The help document tests need no instance: they call the
 * static collectHelpDocuments() on a temporary folder and on the help folder beside the program.
 */
#include "CLanguageToolWidget.h"
#include "CToolWidget.h"
#include "CommandTool.h"

#include "TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// The pointer to member lets one loop check differently named widgets: tool->*(c.member) picks the
// widget of the row.
struct ToolCase {
    CToolWidget* CommandTool::*member;
    const char* text;
    // UTF-8 text expected once the Chinese catalogue is in use. Where it equals the English text,
    // as for "Import Image", the text has to stay English under that catalogue.
    const char* chinese;
    bool arrow;
};

struct ActionCase {
    QAction* CommandTool::*member;
    const char* text;
    const char* chinese;
    // Compared with the icon being non-null, so a row with false also fails if an icon turns up.
    bool hasIcon;
    // False in two rows, the bandwidth manager and the firmware upgrade.
    bool enabled;
};

const ToolCase kTools[] = {
    {&CommandTool::m_menuTool, "Menu", "菜单", false},
    {&CommandTool::m_importAttributeTool, "Import Attribute", "导入属性", false},
    {&CommandTool::m_exportAttributeTool, "Export Attribute", "导出属性", false},
    {&CommandTool::m_exportXmlTool, "Export XML", "导出XML", false},
    {&CommandTool::m_layoutTool, "Layout", "布局", true},
    {&CommandTool::m_fullScreenTool, "Full Screen", "全屏", false},
    {&CommandTool::m_logTool, "Log", "日志", false},
    {&CommandTool::m_statisticsTool, "Statistics", "统计", false},
    {&CommandTool::m_saveSettingTool, "Save Setting", "保存设置", false},
    {&CommandTool::m_importImageTool, "Import Image", "Import Image", false},
    {&CommandTool::m_monitorTool, "Monitor", "监视", false},
    {&CommandTool::m_helpTool, "Help", "帮助", true},
};

const ActionCase kActions[] = {
    {&CommandTool::m_fileAction, "File", "文件", true, true},
    {&CommandTool::m_viewAction, "View", "视图", true, true},
    {&CommandTool::m_settingAction, "Setting", "设置", true, true},
    {&CommandTool::m_toolsAction, "Tools", "工具", true, true},
    {&CommandTool::m_helpAction, "Help", "帮助", true, true},
    {&CommandTool::m_importAttributeAction, "Import Attribute", "导入属性", false, true},
    {&CommandTool::m_exportAttributeAction, "Export Attribute", "导出属性", false, true},
    {&CommandTool::m_importImageAction, "Import Image", "Import Image", false, true},
    {&CommandTool::m_exportGenICamXmlAction, "Export GenICam XML", "导出GenICam XML", false, true},
    {&CommandTool::m_deviceListAction, "Device List", "设备列表", true, true},
    {&CommandTool::m_deviceDetailAction, "Device Detail", "设备详情", true, true},
    {&CommandTool::m_paramSettingAction, "Param Setting", "参数设置", true, true},
    {&CommandTool::m_allAttributeAction, "All Attribute", "全部属性", true, true},
    {&CommandTool::m_saveSettingAction, "Save Setting", "保存设置", false, true},
    {&CommandTool::m_videoAction, "Video", "视频", false, true},
    {&CommandTool::m_cacheOptionAction, "Cache Option", "缓存选项", false, true},
    {&CommandTool::m_projectSettingAction, "Project Setting", "工程设置", false, true},
    {&CommandTool::m_cameraResetAction, "", "", false, true},
    {&CommandTool::m_driverManagerAction, "Driver Manager", "驱动管理", false, true},
    {&CommandTool::m_bandwidthManagerAction, "Bandwidth Manager", "带宽管理", false, false},
    {&CommandTool::m_nicPropertySettingsAction, "NIC Property Settings", "网卡属性设置", false, true},
    {&CommandTool::m_logAction, "Log", "日志", false, true},
    {&CommandTool::m_statisticsAction, "Statistics", "统计", false, true},
    {&CommandTool::m_firmwareUpgradeAction, "Firmware Upgrade", "固件升级", false, false},
    {&CommandTool::m_ipConfigAction, "IP Config", "IP配置", false, true},
    {&CommandTool::m_singleLayoutAction, "Single Layout", "单画面", true, true},
    {&CommandTool::m_twoLayoutAction, "Two Layout", "二画面", true, true},
    {&CommandTool::m_fourLayoutAction, "Four Layout", "四画面", true, true},
    {&CommandTool::m_nineLayoutAction, "Nine Layout", "九画面", true, true},
    {&CommandTool::m_sixteenLayoutAction, "Sixteen Layout", "十六画面", true, true},
    {&CommandTool::m_aboutAction, "About", "关于", false, true},
    {&CommandTool::m_helpDocumentAction, "Help Document", "帮助文档", false, true},
};

class CommandToolFixture : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so texts changed or translated by one test never reach
    // the next.
    void TearDown() override { CommandTool::release(); }
};

} // namespace

TEST_F(CommandToolFixture, ConstructionTexts_IconsAndStates)
{
    // The second call has to return the same pointer, since the instance is shared until
    // release().
    CommandTool* tool = CommandTool::instance();
    EXPECT_EQ(CommandTool::instance(), tool);
    for (const ToolCase& c : kTools) {
        CToolWidget* w = tool->*(c.member);
        // An ASSERT, because the lines below dereference the widget; the texts and states use
        // EXPECT so that one wrong row does not hide the others.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(w->isArrowVisible(), c.arrow) << c.text;
        // Without a parent, no other QObject deletes the widget along with itself.
        EXPECT_EQ(w->parent(), nullptr);
    }
    for (const ActionCase& c : kActions) {
        QAction* a = tool->*(c.member);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(!a->icon().isNull(), c.hasIcon) << c.text;
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.text;
        // No action in the table is checkable; four of them carry a "Status" property instead,
        // checked below.
        EXPECT_FALSE(a->isCheckable()) << c.text;
        EXPECT_EQ(a->parent(), nullptr);
    }
    for (QAction* view : {tool->m_deviceListAction, tool->m_deviceDetailAction, tool->m_paramSettingAction,
                          tool->m_allAttributeAction})
        EXPECT_TRUE(view->property("Status").toBool());
    // property() returns an invalid QVariant for a name that was never set, so this asks for no
    // "Status" at all, not for one that is false.
    EXPECT_EQ(tool->m_fileAction->property("Status"), QVariant());
}

TEST_F(CommandToolFixture, ReleaseMakesTheNextRequestBuildAFreshOne)
{
    CommandTool* first = CommandTool::instance();
    // The changed text marks the first instance. Comparing addresses would prove nothing, because
    // a new object may be given the address of a freed one.
    first->m_menuTool->setText("changed");
    CommandTool::release();
    CommandTool* second = CommandTool::instance();
    EXPECT_EQ(second->m_menuTool->text(), "Menu");
}

TEST_F(CommandToolFixture, RetranslateFollowsTheInstalledCatalogue)
{
    CommandTool* tool = CommandTool::instance();
    QTranslator zh;
    // The catalogue has to lie beside the program. Without it the test stops here, before a
    // translator is installed.
    ASSERT_TRUE(zh.load(QCoreApplication::applicationDirPath() + "/Morvane_zh.qm"));
    QCoreApplication::installTranslator(&zh);
    // A QAction keeps its text as a plain string, so installing a translator does not alter it;
    // the texts have to be set again.
    tool->retranslate();
    for (const ToolCase& c : kTools)
        EXPECT_EQ((tool->*(c.member))->text(), QString::fromUtf8(c.chinese)) << c.text;
    for (const ActionCase& c : kActions)
        EXPECT_EQ((tool->*(c.member))->text(), QString::fromUtf8(c.chinese)) << c.text;
    // With the catalogue gone, the next retranslate() has to fall back to the English source
    // texts, which shows that it looks them up anew on each call.
    QCoreApplication::removeTranslator(&zh);

    tool->retranslate();
    EXPECT_EQ(tool->m_menuTool->text(), "Menu");
    // This text differs from the one in kActions: construction gives "Bandwidth Manager",
    // retranslate() gives "Bandwidth Manage". A loop over kActions with its English texts would
    // therefore fail at this row.
    EXPECT_EQ(tool->m_bandwidthManagerAction->text(), "Bandwidth Manage");
    EXPECT_EQ(tool->m_importImageTool->text(), "Import Image");
}

// Of the four entries made here just Manual.PDF may be listed: notes.txt has the wrong suffix,
// .hidden.pdf is a hidden file and folder.pdf is a directory.
TEST(HelpDocuments, OnlyPdfFilesWhateverTheSuffixCase)
{
    kivtest::TempDir dir;
    // The closing slash matters, as the expected filePath is the folder and the file name joined
    // with nothing between them.
    const QString folder = QString::fromStdString(dir.path()) + "/";
    kivtest::writeFileBytes(dir.file("Manual.PDF"), "%PDF-1.4");
    kivtest::writeFileBytes(dir.file("notes.txt"), "text");
    kivtest::writeFileBytes(dir.file(".hidden.pdf"), "%PDF-1.4");
    ASSERT_TRUE(QDir(folder).mkdir("folder.pdf"));

    const QList<QAction*> docs = CommandTool::collectHelpDocuments(folder);
    ASSERT_EQ(docs.size(), 1);
    EXPECT_EQ(docs[0]->text(), "Manual.PDF");
    EXPECT_EQ(docs[0]->property("filePath").toString(), folder + "Manual.PDF");
    // The actions belong to the caller, which has to delete them.
    qDeleteAll(docs);

    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(CommandTool::collectHelpDocuments(folder + "missing/").isEmpty());
}

// The user guide is written at build time into help/ beside the program and
// is offered under Help.
TEST(HelpDocuments, TheUserGuideIsShippedAndListed)
{
    const QString folder = QCoreApplication::applicationDirPath() + "/help/";
    const QList<QAction*> docs = CommandTool::collectHelpDocuments(folder);
    QStringList names;
    for (QAction* a : docs)
        names << a->text();
    qDeleteAll(docs);
    EXPECT_TRUE(names.contains("Morvane User Guide.pdf")) << names.join(",").toStdString();
    const std::string pdf = kivtest::readFileBytes((folder + "Morvane User Guide.pdf").toStdString());
    // rfind() with position 0 can match at the very start only, so 0 means that the file begins
    // with the PDF mark.
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    // A guide of several pages, not an empty document.
    size_t pages = 0;
    // The line break in the search text keeps "/Type /Pages", the page tree, out of the count.
    // Starting again at at + 1 steps past the last hit.
    for (size_t at = pdf.find("/Type /Page\n"); at != std::string::npos; at = pdf.find("/Type /Page\n", at + 1))
        ++pages;
    EXPECT_GE(pages, 2u);
}
