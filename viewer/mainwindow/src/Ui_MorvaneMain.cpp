/*
 * Builds the main window's widgets and layouts in code. Inside the background widget a grid stacks
 * the title bar, a thin line, the tool strip, the work area and the footer. setupUi() creates
 * everything and stores the pointers in members, then calls retranslateUi(), which sets the texts
 * and can be called again after a language change. It uses those members, so setupUi() has to run
 * first.
 */
#include "Ui_MorvaneMain.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Makes a 50 by 30 button whose picture changes with the pointer. The name is both object name and
// style sheet selector, so the rules touch this button alone. The picture is a folder name: "min"
// leads to :/Resources/icons/title/min/normal.png, which MorvaneIconPainter writes. A new folder
// needs normal, hover and click pictures.
QPushButton* titleButton(QWidget* parent, const char* name, const char* picture)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(50, 30);
    button->setMaximumSize(50, 30);
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    button->setFont(font);
    // Clicking a title button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    const QString id = QString::fromLatin1(name);
    const QString folder = QString::fromLatin1(picture);
    // A pressed button is normally hovered too; both rules then match with equal weight and the
    // later one wins, so :pressed has to stay last. The two-argument arg() fills each %1 and %2 in
    // one pass.
    button->setStyleSheet(QStringLiteral("QPushButton#%1\n{\n\timage: url(:/Resources/icons/title/%2/normal.png);\n}\n"
                                         "QPushButton#%1:hover\n{\n\timage: url(:/Resources/icons/title/%2/hover.png);\n}\n"
                                         "QPushButton#%1:pressed\n{\n\timage: url(:/Resources/icons/title/%2/click.png);\n}")
                              .arg(id, folder));
    return button;
}

} // namespace

void Ui_MorvaneMain::setupUi(QMainWindow* mainWindow)
{
    // A name the caller has already given is kept.
    if (mainWindow->objectName().isEmpty())
        mainWindow->setObjectName(QStringLiteral("MorvaneMain"));
    mainWindow->resize(1300, 800);
    mainWindow->setStyleSheet(QString());
    mainWindow->setIconSize(QSize(24, 24));

    centralWidget = new QWidget(mainWindow);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setStyleSheet(QString());
    // Passing the widget installs the layout on it; layouts made below without a parent get one
    // through addLayout().
    gridLayout_2 = new QGridLayout(centralWidget);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(0);
    gridLayout_2->setContentsMargins(0, 0, 0, 0);

    wdgBackground = new QWidget(centralWidget);
    wdgBackground->setObjectName(QStringLiteral("wdgBackground"));
    wdgBackground->setStyleSheet(QString());
    gridLayout_4 = new QGridLayout(wdgBackground);
    gridLayout_4->setObjectName(QStringLiteral("gridLayout_4"));
    gridLayout_4->setSpacing(0);
    gridLayout_4->setContentsMargins(0, 0, 0, 0);

    wdgWorks = new QWidget(wdgBackground);
    wdgWorks->setObjectName(QStringLiteral("wdgWorks"));
    wdgWorks->setStyleSheet(QString());
    gridLayout_4->addWidget(wdgWorks, 4, 0, 1, 2);

    wdgFooterStrip = new QWidget(wdgBackground);
    wdgFooterStrip->setObjectName(QStringLiteral("wdgFooterStrip"));
    // Equal minimum and maximum heights pin the footer at 30 pixels while its width can grow.
    wdgFooterStrip->setMinimumSize(0, 30);
    wdgFooterStrip->setMaximumSize(16777215, 30);
    wdgFooterStrip->setStyleSheet(QStringLiteral("background-color:green;"));
    gridLayout_4->addWidget(wdgFooterStrip, 5, 0, 1, 2);

    wdgTitle = new QWidget(wdgBackground);
    wdgTitle->setObjectName(QStringLiteral("wdgTitle"));
    QSizePolicy titlePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titlePolicy.setHorizontalStretch(0);
    titlePolicy.setVerticalStretch(0);
    titlePolicy.setHeightForWidth(wdgTitle->sizePolicy().hasHeightForWidth());
    wdgTitle->setSizePolicy(titlePolicy);
    wdgTitle->setMinimumSize(1000, 33);
    wdgTitle->setMaximumSize(16777215, 32);
    // Set on the parent, this removes the border of the title buttons; their own sheets add only
    // the pictures.
    wdgTitle->setStyleSheet(QStringLiteral("QPushButton{border:none;}"));
    gridLayout = new QGridLayout(wdgTitle);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(6);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(4, 4, 4, 3);

    lbAppIcon = new QLabel(wdgTitle);
    lbAppIcon->setObjectName(QStringLiteral("lbAppIcon"));
    QSizePolicy iconPolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    iconPolicy.setHorizontalStretch(0);
    iconPolicy.setVerticalStretch(0);
    lbAppIcon->setSizePolicy(iconPolicy);
    lbAppIcon->setMinimumSize(24, 24);
    lbAppIcon->setMaximumSize(24, 24);
    lbAppIcon->setStyleSheet(QStringLiteral("background-color:green;\n"));
    lbAppIcon->setScaledContents(true);
    lbAppIcon->setMargin(0);
    horizontalLayout->addWidget(lbAppIcon);

    lbAppName = new QLabel(wdgTitle);
    lbAppName->setObjectName(QStringLiteral("lbAppName"));
    lbAppName->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    lbAppName->setMargin(2);
    horizontalLayout->addWidget(lbAppName);
    horizontalLayout_3->addLayout(horizontalLayout);

    // The expanding spacer takes the spare width, which keeps the icon and name at the left and
    // the buttons at the right.
    titleSpacer = new QSpacerItem(718, 57, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_3->addItem(titleSpacer);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    btnMin = titleButton(wdgTitle, "btnMin", "min");
    btnMin->setAutoDefault(true);
    btnMin->setFlat(false);
    horizontalLayout_2->addWidget(btnMin);
    btnMax = titleButton(wdgTitle, "btnMax", "max");
    btnMax->setContextMenuPolicy(Qt::DefaultContextMenu);
    btnMax->setInputMethodHints(Qt::ImhNone);
    // Checkable, so the button holds a state between clicks; the rules from titleButton() do not
    // show that state.
    btnMax->setCheckable(true);
    horizontalLayout_2->addWidget(btnMax);
    btnClose = titleButton(wdgTitle, "btnClose", "close");
    horizontalLayout_2->addWidget(btnClose);
    horizontalLayout_3->addLayout(horizontalLayout_2);

    verticalLayout->addLayout(horizontalLayout_3);
    gridLayout->addLayout(verticalLayout, 0, 0, 1, 1);
    gridLayout_4->addWidget(wdgTitle, 0, 0, 1, 2);

    titleLine = new QFrame(wdgBackground);
    titleLine->setObjectName(QStringLiteral("titleLine"));
    QFont lineFont;
    lineFont.setFamily(QStringLiteral("Arial"));
    lineFont.setPointSize(1);
    lineFont.setBold(false);
    lineFont.setWeight(50);
    titleLine->setFont(lineFont);
    titleLine->setLayoutDirection(Qt::LeftToRight);
    titleLine->setStyleSheet(QStringLiteral("background-color:rgba(223,223,223,30%);"));
    titleLine->setFrameShape(QFrame::HLine);
    titleLine->setFrameShadow(QFrame::Raised);
    gridLayout_4->addWidget(titleLine, 1, 0, 1, 1);

    wdgTool = new QWidget(wdgBackground);
    wdgTool->setObjectName(QStringLiteral("wdgTool"));
    wdgTool->setMinimumSize(0, 60);
    wdgTool->setMaximumSize(16777215, 60);
    QFont toolFont;
    toolFont.setFamily(QStringLiteral("Arial"));
    wdgTool->setFont(toolFont);
    wdgTool->setStyleSheet(QStringLiteral("background-color:#F0F0F0;"));
    gridLayout_3 = new QGridLayout(wdgTool);
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    gridLayout_3->setSpacing(0);
    gridLayout_3->setContentsMargins(0, 0, 0, 0);
    // The row starts empty: setupUi() puts no widget into it.
    wdgToolHLayout = new QHBoxLayout();
    wdgToolHLayout->setObjectName(QStringLiteral("wdgToolHLayout"));
    wdgToolHLayout->setSpacing(0);
    gridLayout_3->addLayout(wdgToolHLayout, 0, 0, 1, 1);
    gridLayout_4->addWidget(wdgTool, 2, 0, 1, 1);

    gridLayout_2->addWidget(wdgBackground, 0, 0, 1, 1);
    mainWindow->setCentralWidget(centralWidget);

    retranslateUi(mainWindow);
    // Connects slots of the window with names such as on_btnMin_clicked to its children. It has to
    // come after the object names are set, and renaming a widget breaks such a connection.
    QMetaObject::connectSlotsByName(mainWindow);
}

void Ui_MorvaneMain::retranslateUi(QMainWindow* mainWindow)
{
    // Translations are looked up by this context and the source text, so changing either one loses
    // the existing translation.
    mainWindow->setWindowTitle(QCoreApplication::translate("MorvaneMain", "MorvaneMain"));
    lbAppIcon->setText(QString());
    lbAppName->setText(QCoreApplication::translate("MorvaneMain", " Morvane"));
    btnMin->setText(QString());
    btnMax->setText(QString());
    btnClose->setText(QString());
}
