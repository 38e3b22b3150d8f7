/*
 * Draws a tool bar button: an icon above a text, with an optional pull-down arrow beside the text.
 * The mouse handlers choose m_currentColor and ask for a repaint, and paintEvent fills the
 * background with it beneath the translucent labels. m_pressed links press and release, so
 * clicked() needs both of them with no leave in between.
 */
#include "CToolWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

// Plain pointers: the tool owns these widgets as their parent, so freeing Form deletes none of
// them.
struct CToolWidget::Form {
    QLabel* lbIcon = nullptr;
    QLabel* lbText = nullptr;
    QWidget* wdgIcon = nullptr;
    QLabel* lbDownIcon = nullptr;

    void setupUi(QWidget* owner)
    {
        if (owner->objectName().isEmpty())
            owner->setObjectName(QStringLiteral("CToolWidget"));
        owner->resize(87, 60);
        // A longer text can widen the tool to 128 at most; the height stops at 60.
        owner->setMaximumSize(128, 60);
        owner->setStyleSheet(QString());

        lbIcon = new QLabel(owner);
        lbIcon->setObjectName(QStringLiteral("lbIcon"));
        lbIcon->setFixedSize(25, 25);
        lbIcon->setStyleSheet(QStringLiteral("background-color:gray;"));
        lbIcon->setScaledContents(true);
        lbIcon->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);

        lbText = new QLabel(owner);
        lbText->setObjectName(QStringLiteral("lbText"));
        lbText->setFrameShape(QFrame::NoFrame);
        lbText->setLayoutDirection(Qt::LeftToRight);
        lbText->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);

        wdgIcon = new QWidget(owner);
        wdgIcon->setObjectName(QStringLiteral("wdgIcon"));
        lbDownIcon = new QLabel(wdgIcon);
        lbDownIcon->setObjectName(QStringLiteral("lbDownIcon"));
        lbDownIcon->setFixedSize(8, 6);
        lbDownIcon->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignBottom);
    }
};

CToolWidget::CToolWidget(const QPixmap& pixmap, const QString& text)
    : QWidget(nullptr)
    , m_form(std::make_unique<Form>())
    , m_pixmap(pixmap)
    , m_text(text)
{
    m_form->setupUi(this);
    m_form->lbIcon->setAttribute(Qt::WA_TranslucentBackground);
    m_form->lbText->setAttribute(Qt::WA_TranslucentBackground);
    m_form->wdgIcon->setAttribute(Qt::WA_TranslucentBackground);

    m_form->lbDownIcon->setPixmap(QPixmap(QStringLiteral(":/Resources/icons/tools/pullDownIcon/normal.png")));
    // Hidden explicitly, so that isArrowVisible() answers false until setArrowVisible(true) is
    // called.
    m_form->wdgIcon->hide();

    auto* upper = new QHBoxLayout;
    upper->setContentsMargins(0, 0, 0, 0);
    upper->addWidget(m_form->lbIcon);

    auto* arrowColumn = new QVBoxLayout(m_form->wdgIcon);
    arrowColumn->setContentsMargins(0, 4, 0, 2);
    arrowColumn->addItem(new QSpacerItem(8, 2, QSizePolicy::Minimum, QSizePolicy::Fixed));
    arrowColumn->addWidget(m_form->lbDownIcon);

    auto* lower = new QHBoxLayout;
    lower->setContentsMargins(0, 0, 0, 0);
    lower->addWidget(m_form->lbText);
    lower->addWidget(m_form->wdgIcon);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 4, 5, 4);
    column->addLayout(upper);
    column->addSpacing(3);
    column->addLayout(lower);

    m_form->lbIcon->setPixmap(m_pixmap);
    m_form->lbText->setText(m_text);
}

// Defaulted here, where Form is a complete type, because the unique_ptr has to delete it.
CToolWidget::~CToolWidget() = default;

void CToolWidget::setText(const QString& text)
{
    m_text = text;
    m_form->lbText->setText(text);
}

void CToolWidget::setArrowVisible(bool visible)
{
    m_form->wdgIcon->setVisible(visible);
}

bool CToolWidget::isArrowVisible() const
{
    // isHidden() tells the flag set on the arrow itself; isVisible() would also be false while the
    // tool or its window is not shown yet.
    return !m_form->wdgIcon->isHidden();
}

void CToolWidget::enterEvent(QEvent* event)
{
    m_currentColor = m_hoverColor;
    update();
    QWidget::enterEvent(event);
}

void CToolWidget::leaveEvent(QEvent* event)
{
    m_currentColor = m_normalColor;
    // A press that is followed by a leave no longer counts as a click.
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void CToolWidget::mousePressEvent(QMouseEvent* event)
{
    m_currentColor = m_pressColor;
    update();
    m_pressed = true;
    QWidget::mousePressEvent(event);
}

void CToolWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_currentColor = m_normalColor;
    update();
    if (m_pressed) {
        // Cleared before the signal, so a slot that leads back here finds no press pending.
        m_pressed = false;
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

void CToolWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The outline has the fill's colour, so no border shows; width 0 means one pixel at any scale.
    painter.setPen(QPen(m_currentColor, 0));
    painter.setBrush(QBrush(m_currentColor, Qt::SolidPattern));
    painter.drawRect(event->rect());
    painter.end();
    QWidget::paintEvent(event);
}
