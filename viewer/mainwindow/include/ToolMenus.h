#pragma once

#include <QPoint>

class QAction;
class QWidget;

// The menus of the command tool bar's menu, layout and help buttons, built
// from CommandTool's actions as children of the window.
class ToolMenus {
public:
    // Shows the menu of `kind` (0 the main menu, 1 the layouts with
    // `currentLayout` marked, 2 help) at `at`; returns when it closed.
    static void exec(QWidget& window, int kind, QAction* currentLayout, QPoint at);
};
