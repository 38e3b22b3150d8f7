/*
 * Builds one of the window's pop-up menus from the shared actions of CommandTool, shows it and
 * waits until it closes. The kind picks the contents: 0 the main menu with its submenus, 1 the
 * layouts, 2 the help entries. The menus are made anew for each call and deleted afterwards; the
 * actions are only added to them, not owned by them, and so remain.
 */
#include "ToolMenus.h"

#include "CommandTool.h"
#include "CustomStyle.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QWidget>

void ToolMenus::exec(QWidget& window, int kind, QAction* currentLayout, QPoint at)
{
    CommandTool* t = CommandTool::instance();
    auto* top = new QMenu(&window);
    // The style lives as long as the menus that use it.
    auto* style = new CustomStyle;
    style->setParent(top);
    style->setIconSize(24);
    QList<QMenu*> built{top};

    // Hangs a new menu under owner and records it in built, so that it is deleted with the others
    // at the end.
    const auto subMenu = [&window, &built](const char* name, const QList<QAction*>& entries, QAction* owner) {
        auto* menu = new QMenu(&window);
        menu->setObjectName(QString::fromLatin1(name));
        menu->addActions(entries);
        owner->setMenu(menu);
        built << menu;
    };
    const auto documentMenu = [&] { subMenu("document", t->m_helpDocumentActions, t->m_helpDocumentAction); };

    if (kind == 0) {
        top->setObjectName(QStringLiteral("menu"));
        top->setStyle(style);
        top->addActions({t->m_fileAction, t->m_viewAction, t->m_settingAction, t->m_toolsAction, t->m_helpAction});
        subMenu("file", {t->m_importAttributeAction, t->m_exportAttributeAction, t->m_exportGenICamXmlAction},
                t->m_fileAction);
        for (QAction* view : {t->m_deviceListAction, t->m_deviceDetailAction, t->m_paramSettingAction,
                              t->m_allAttributeAction})
            view->setCheckable(true);
        subMenu("view",
                {t->m_deviceListAction, t->m_deviceDetailAction, t->m_paramSettingAction, t->m_allAttributeAction},
                t->m_viewAction);
        subMenu("setting", {t->m_nicPropertySettingsAction, t->m_saveSettingAction}, t->m_settingAction);
        subMenu("tool", {t->m_ipConfigAction, t->m_logAction, t->m_statisticsAction, t->m_firmwareUpgradeAction},
                t->m_toolsAction);
        subMenu("about", {t->m_aboutAction, t->m_helpDocumentAction}, t->m_helpAction);
        documentMenu();
    } else if (kind == 1) {
        top->setObjectName(QStringLiteral("layout"));
        top->setStyle(style);
        top->addActions({t->m_singleLayoutAction, t->m_twoLayoutAction, t->m_fourLayoutAction});
        // Null marks no layout; otherwise the current one is ticked and highlighted when the menu
        // opens.
        if (currentLayout) {
            currentLayout->setChecked(true);
            top->setActiveAction(currentLayout);
        }
    } else if (kind == 2) {
        top->setObjectName(QStringLiteral("about"));
        top->addActions({t->m_aboutAction, t->m_helpDocumentAction});
        documentMenu();
    }

    // Takes in every menu below the window, not just those built here. The flags are set before
    // exec() because changing them hides a widget. A menu's earlier effect is deleted when a new
    // one is set, so shadows do not pile up over repeated calls.
    for (QMenu* menu : window.findChildren<QMenu*>()) {
        menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        menu->setAttribute(Qt::WA_TranslucentBackground);
        auto* shadow = new QGraphicsDropShadowEffect(&window);
        shadow->setOffset(0, 0);
        shadow->setColor(QColor(QStringLiteral("#444444")));
        shadow->setBlurRadius(5);
        menu->setGraphicsEffect(shadow);
    }

    // Blocks until the menu closes; only then may the menus be scheduled for deletion.
    top->exec(at);
    for (QMenu* menu : built)
        menu->deleteLater();
}
