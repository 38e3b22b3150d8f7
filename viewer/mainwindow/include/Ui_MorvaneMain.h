#pragma once

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

// Static widget tree of the main window: title bar, separator, tool strip,
// work area and status strip. Widgets belong to the window through Qt parents.
class Ui_MorvaneMain {
public:
    QWidget* centralWidget = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QWidget* wdgBackground = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QWidget* wdgWorks = nullptr;
    QWidget* wdgFooterStrip = nullptr;
    QWidget* wdgTitle = nullptr;
    QGridLayout* gridLayout = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* lbAppIcon = nullptr;
    QLabel* lbAppName = nullptr;
    QSpacerItem* titleSpacer = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QPushButton* btnMin = nullptr;
    QPushButton* btnMax = nullptr;
    QPushButton* btnClose = nullptr;
    QFrame* titleLine = nullptr;
    QWidget* wdgTool = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QHBoxLayout* wdgToolHLayout = nullptr;

    void setupUi(QMainWindow* mainWindow);
    void retranslateUi(QMainWindow* mainWindow);
};
