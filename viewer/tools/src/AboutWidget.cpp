/*
 * Builds a frameless, translucent about box in code and keeps it usable without a system title
 * bar. The constructor lets Form create and style the widgets, then hooks the close button and
 * installs this dialog as event filter on the title strip, so that mouse events there move the
 * window. Painting adds a soft outline around the inner panel, and a language change fetches the
 * translated texts again. Form must be set up before anything else runs, because the filter and
 * the text updates go through its pointers.
 */
#include "AboutWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QtMath>

namespace {

const char kLogo[] = ":/Resources/icons/ZUR3DLogo.ico";
const char kMaker[] = "Kiv Vision Technology Co., Ltd.";
const char kWebsite[] = "https://kiv.example.com";

} // namespace

// Holds plain pointers only: the widgets belong to their Qt parents, and so in the end to the
// dialog, and Form deletes none of them.
struct AboutWidget::Form {
    QWidget* wdgBackground = nullptr;
    QWidget* wdgTitle = nullptr;
    QLabel* lbTitleIcon = nullptr;
    QLabel* lbTitle = nullptr;
    QPushButton* btnClose = nullptr;
    QWidget* wdgContext = nullptr;
    QLabel* lbContextIcon = nullptr;
    QLabel* lbProductName = nullptr;
    QLabel* lbVersion = nullptr;
    QLabel* lbCompany = nullptr;
    QLabel* lbWebsite = nullptr;

    // Runs once, from the constructor. Object names matter here, because the style sheet at the
    // end finds its widgets by them.
    void setupUi(QDialog* box)
    {
        if (box->objectName().isEmpty())
            box->setObjectName(QStringLiteral("AboutWidget"));
        box->setFixedSize(416, 285);
        // The outer layout keeps the style's default margins, which leave a band around
        // wdgBackground for the outline drawn in paintEvent.
        auto* outer = new QGridLayout(box);
        outer->setSpacing(5);
        wdgBackground = new QWidget(box);
        wdgBackground->setObjectName(QStringLiteral("wdgBackground"));
        outer->addWidget(wdgBackground, 0, 0);
        auto* grid = new QGridLayout(wdgBackground);
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);

        wdgTitle = new QWidget(wdgBackground);
        wdgTitle->setObjectName(QStringLiteral("wdgTitle"));
        wdgTitle->setFixedHeight(32);
        auto* titleGrid = new QGridLayout(wdgTitle);
        titleGrid->setSpacing(6);
        titleGrid->setContentsMargins(8, 0, 0, 0);
        auto* titleRow = new QHBoxLayout();
        titleRow->setSpacing(5);
        lbTitleIcon = new QLabel(wdgTitle);
        lbTitleIcon->setObjectName(QStringLiteral("lbTitleIcon"));
        lbTitleIcon->setFixedSize(24, 24);
        lbTitle = new QLabel(wdgTitle);
        lbTitle->setObjectName(QStringLiteral("lbTitle"));
        btnClose = new QPushButton(wdgTitle);
        btnClose->setObjectName(QStringLiteral("btnClose"));
        btnClose->setFixedSize(50, 32);
        titleRow->addWidget(lbTitleIcon);
        titleRow->addWidget(lbTitle);
        // The expanding spacer takes up all spare width and so holds the close button at the right
        // edge.
        titleRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        titleRow->addWidget(btnClose);
        titleGrid->addLayout(titleRow, 0, 0);
        grid->addWidget(wdgTitle, 0, 0);

        wdgContext = new QWidget(wdgBackground);
        wdgContext->setObjectName(QStringLiteral("wdgContext"));
        QPalette palette = wdgContext->palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            palette.setColor(role, QColor(240, 240, 240));
        wdgContext->setPalette(palette);
        auto* context = new QVBoxLayout(wdgContext);
        context->setSpacing(0);
        // This spacer and the one below the version label share the spare height, which centres
        // the icon and names and pushes the maker lines to the bottom.
        context->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        auto* iconRow = new QHBoxLayout();
        lbContextIcon = new QLabel(wdgContext);
        lbContextIcon->setObjectName(QStringLiteral("lbContextIcon"));
        lbContextIcon->setFixedSize(48, 48);
        lbContextIcon->setScaledContents(true);
        iconRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        iconRow->addWidget(lbContextIcon);
        iconRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        context->addLayout(iconRow);
        context->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
        lbProductName = new QLabel(wdgContext);
        lbProductName->setObjectName(QStringLiteral("lbProductName"));
        lbProductName->setAlignment(Qt::AlignCenter);
        lbVersion = new QLabel(wdgContext);
        lbVersion->setObjectName(QStringLiteral("lbVersion"));
        lbVersion->setAlignment(Qt::AlignCenter);
        // The version text comes from the caller through setVersion, so it is shown literally and
        // not interpreted as markup.
        lbVersion->setTextFormat(Qt::PlainText);
        context->addWidget(lbProductName);
        context->addWidget(lbVersion);
        context->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        auto* makerColumn = new QVBoxLayout();
        makerColumn->setSpacing(5);
        lbCompany = new QLabel(wdgContext);
        lbCompany->setObjectName(QStringLiteral("lbCompany"));
        lbWebsite = new QLabel(wdgContext);
        lbWebsite->setObjectName(QStringLiteral("lbWebsite"));
        // Without this a click on the link would only emit linkActivated and open no browser.
        lbWebsite->setOpenExternalLinks(true);
        lbWebsite->setTextFormat(Qt::RichText);
        makerColumn->addWidget(lbCompany);
        makerColumn->addWidget(lbWebsite);
        context->addLayout(makerColumn);
        grid->addWidget(wdgContext, 1, 0);

        box->setStyleSheet(QStringLiteral(
            "#wdgBackground{background: rgb(255, 255, 255);border-radius: 5px;}"
            "#wdgContext{background: rgb(240,240,240);border-bottom-left-radius: 5px;"
            "border-bottom-right-radius: 5px;}"
            "#lbTitleIcon{image: url(:/Resources/icons/ZURLogoNew.ico);}"
            "#lbContextIcon{image: url(:/Resources/icons/ZUR2DLogo.png);}"
            "#btnClose{border: none;image: url(:/Resources/icons/about/normal.png);}"
            "#btnClose:hover{image: url(:/Resources/icons/about/hover.png);}"
            "#btnClose:pressed{image: url(:/Resources/icons/about/click.png);}"
            "#lbProductName{font-size: 16px;line-height: 22px;color: #0F1627;font-weight: 400;}"
            "#lbVersion, #lbCompany, #lbWebsite{font-size: 12px;line-height: 20px;color: #0F1627;"
            "font-weight: 400;}"));
        // Comes last because it writes to labels that must all exist by now.
        retranslateUi(box);
    }

    // Sets every text that depends on the language. The version label is left out on purpose of
    // order: what setVersion put there survives a language change.
    void retranslateUi(QDialog* box)
    {
        box->setWindowTitle(QCoreApplication::translate("AboutWidget", "Dialog"));
        lbTitle->setText(QCoreApplication::translate("AboutWidget", "About"));
        lbProductName->setText(QCoreApplication::translate("AboutWidget", "Morvane"));
        lbCompany->setText(QCoreApplication::translate("AboutWidget", "Software enterprise: ")
                           + QLatin1String(kMaker));
        // Both arguments go into one arg call, so a percent sign with a digit in the translated
        // word is not taken for a placeholder; %2 appears twice and is filled in both as target
        // and as visible text.
        lbWebsite->setText(QStringLiteral("<p>%1\uFF1A<a href=\"%2\"><span style=\"text-decoration: underline; "
                                          "color:#4BD295;\">%2</span></a></p>")
                               .arg(QCoreApplication::translate("AboutWidget", "Website"),
                                    QLatin1String(kWebsite)));
    }
};

AboutWidget::AboutWidget(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), m_form(std::make_unique<Form>())
{
    m_form->setupUi(this);
    m_form->lbVersion->setText(QStringLiteral("V1.3.0.0Alp (Qt5.9.3)"));
    // Lets the desktop show through wherever nothing is painted, which the rounded corners and the
    // faded outline need.
    setAttribute(Qt::WA_TranslucentBackground);
    // The dialog deletes itself once closed, so it must be created with new and its pointer not
    // used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    m_form->wdgTitle->installEventFilter(this);
    connect(m_form->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    const QPixmap logo(QString::fromLatin1(kLogo));
    // If the resource cannot be loaded, the labels get no pixmap and keep just the images named in
    // the style sheet.
    if (!logo.isNull()) {
        m_form->lbTitleIcon->setPixmap(logo.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        m_form->lbContextIcon->setPixmap(logo);
    }
    m_form->lbProductName->setText(QStringLiteral("Morvane"));
}

// Defined here because Form is complete only in this file, and destroying m_form needs the full
// type.
AboutWidget::~AboutWidget() = default;

// Replaces the whole label text, with the Qt suffix added: "V2.0" shows as "V2.0 (Qt5.9.3)".
void AboutWidget::setVersion(const QString& version)
{
    m_form->lbVersion->setText(version + QStringLiteral(" (Qt5.9.3)"));
}

// Drags the window by its title strip. A press stores the pointer and window positions, and each
// move sets the window to its stored position plus the pointer's total travel: window at
// (100,100), press at (150,110), pointer now at (170,105) gives (120,95). Global coordinates are
// needed because local ones shift along with the moving window. Every event still goes on to the
// base class.
bool AboutWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form->wdgTitle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_dragging = true;
            m_pressGlobalPos = static_cast<QMouseEvent*>(event)->globalPos();
            m_windowPos = pos();
            break;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            break;
        case QEvent::MouseMove:
            if (m_dragging)
                move(m_windowPos + (static_cast<QMouseEvent*>(event)->globalPos() - m_pressGlobalPos));
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AboutWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // Draws five nested outlines from the inside out, each one pixel larger and fainter. The alpha
    // is 100 - 50 * sqrt(i), cut to an integer: insets 5, 4, 3, 2, 1 get 100, 50, 29, 13, 0. A
    // sixth pass would give a negative alpha.
    for (int i = 0; i < 5; ++i) {
        const int inset = 5 - i;
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset), 5, 5);
        painter.setPen(QColor(45, 45, 45, static_cast<int>(100 - 50 * qSqrt(i))));
        painter.drawPath(path);
    }
}

void AboutWidget::changeEvent(QEvent* event)
{
    // Qt sends this event when a translator is installed or removed; texts already set do not
    // change by themselves.
    if (event->type() == QEvent::LanguageChange)
        m_form->retranslateUi(this);
    QDialog::changeEvent(event);
}
