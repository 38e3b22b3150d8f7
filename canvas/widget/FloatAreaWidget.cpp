/*
 * Lays out a transparent strip of zoom and window buttons with a tip label, and passes each
 * button's click on through a member of the widget. The constructor does all the building: buttons
 * first, then the nested layouts that place them, then the connections. Because the strip lies
 * over other widgets, its mouse move handler hands moves on to whatever is beneath it in the same
 * parent.
 */
#include "FloatAreaWidget.h"

#include "CanvasResources.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSpacerItem>
#include <QToolButton>

namespace {

// The parent owns the button. The policy applies to both directions, and the size may range from 0
// to 64 pixels whatever icon size is asked for.
QToolButton* makeButton(QWidget* parent, const char* icon, int iconSize, QSizePolicy::Policy policy, bool dots)
{
    auto* button = new QToolButton(parent);
    button->setSizePolicy(policy, policy);
    button->setMinimumSize(0, 0);
    button->setMaximumSize(64, 64);
    QIcon pixmaps;
    pixmaps.addFile(QStringLiteral(":/Resources/FloatAreaWidget/") + QLatin1String(icon), QSize(), QIcon::Normal,
                    QIcon::Off);
    button->setIcon(pixmaps);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setText(dots ? QCoreApplication::translate("FloatAreaWidget", "...") : QString());
    return button;
}

// Created without a parent: the layout it is added to takes ownership, so each row has to be added
// to one.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout();
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

FloatAreaWidget::FloatAreaWidget(QWidget* parent)
    : QWidget(parent)
{
    // The button icons are read from Qt resource paths, so this stands before the first
    // makeButton().
    initCanvasResources();
    setObjectName(QStringLiteral("FloatAreaWidget"));
    resize(430, 68);
    // A style sheet without a selector also reaches the child widgets.
    setStyleSheet(QStringLiteral("background-color: transparent"));
    setWindowTitle(QCoreApplication::translate("FloatAreaWidget", "FloatAreaWidget"));

    m_floatBtn = makeButton(this, "close.png", 66, QSizePolicy::Preferred, true);
    m_floatBtn->setStyleSheet(QStringLiteral("background-color: transparent"));
    m_intoBtn = makeButton(this, "reset.png", 66, QSizePolicy::Expanding, true);
    m_intoBtn->setPopupMode(QToolButton::DelayedPopup);
    m_intoBtn->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_zoominBtn = makeButton(this, "zoomIn.png", 66, QSizePolicy::Preferred, true);
    m_zoomoutBtn = makeButton(this, "zoomOut.png", 66, QSizePolicy::Preferred, true);
    m_adaptBtn = makeButton(this, "zoomFit.png", 64, QSizePolicy::Preferred, false);
    m_picturesizeBtn = makeButton(this, "zoomOrigin.png", 64, QSizePolicy::Preferred, false);
    m_tipLabel = new QLabel(this);

    QHBoxLayout* first = row(0);
    first->addWidget(m_floatBtn);
    first->addWidget(m_intoBtn);
    QHBoxLayout* second = row(0);
    second->addWidget(m_zoominBtn);
    second->addWidget(m_zoomoutBtn);
    QHBoxLayout* third = row(6);
    third->addWidget(m_adaptBtn);
    third->addWidget(m_picturesizeBtn);
    QHBoxLayout* buttons = row(6);
    buttons->addLayout(first);
    buttons->addLayout(second);
    buttons->addLayout(third);
    // Passing this installs the layout on the widget; the rows added to it are then owned through
    // it.
    auto* outer = new QHBoxLayout(this);
    outer->setSpacing(6);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(buttons);
    // Takes up spare width, which keeps the tip label at the right end.
    outer->addItem(new QSpacerItem(196, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addWidget(m_tipLabel);

    connect(m_floatBtn, &QToolButton::clicked, this, &FloatAreaWidget::floatBtnClicked);
    connect(m_intoBtn, &QToolButton::clicked, this, &FloatAreaWidget::intoBtnClicked);
    connect(m_zoominBtn, &QToolButton::clicked, this, &FloatAreaWidget::zoomInClicked);
    connect(m_zoomoutBtn, &QToolButton::clicked, this, &FloatAreaWidget::zoomOutClicked);
    connect(m_adaptBtn, &QToolButton::clicked, this, &FloatAreaWidget::adaptClicked);
    connect(m_picturesizeBtn, &QToolButton::clicked, this, &FloatAreaWidget::fitClicked);

    // Hidden widgets take no room in the layout, so the strip begins with the zoom buttons until
    // setIntoBtnVisible(true) makes space for m_intoBtn.
    m_floatBtn->hide();
    m_intoBtn->hide();
    m_tipLabel->hide();
    // Without tracking, moves would arrive only while a button is held, and plain hovering would
    // not be forwarded.
    setMouseTracking(true);
}

void FloatAreaWidget::setTipText(const QString& text) { m_tipLabel->setText(text); }
void FloatAreaWidget::setIntoBtnVisible(bool visible) { m_intoBtn->setVisible(visible); }

// Positions go through the parent's coordinates. With this widget at (10, 20), a move at (5, 5) is
// (15, 25) in the parent, and a sibling at (0, 10) gets it as (15, 15).
void FloatAreaWidget::mouseMoveEvent(QMouseEvent* event)
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // childAt() skips widgets with this attribute, so it finds what lies beneath instead of this
    // strip. It is cleared again at the end, or the strip would stop receiving mouse events.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    const QPoint inParent = mapToParent(event->pos());
    QWidget* child = parent->childAt(inParent);
    if (child && child != this) {
        const QPoint local = child->mapFrom(parent, inParent);
        // postEvent() takes ownership and delivers later, so the event must be on the heap. It
        // carries no buttons or modifiers, so the receiver sees a plain hover even during a drag.
        QApplication::postEvent(child, new QMouseEvent(event->type(), local, child->mapToGlobal(local), Qt::NoButton,
                                                       Qt::NoButton, Qt::NoModifier));
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}
