/*
 * Gives dialogs a title bar and border of their own in place of the system frame, with a content
 * area that a subclass fills in centerWidget() or an owner fills through contentArea(). The
 * constructor builds the parts, and the first Polish event calls centerWidget() once. An event
 * filter on the title bar turns mouse events into moving and maximising the window. The close
 * button does no more than emit onCloseButtonClicked, so whoever uses the window must connect that
 * to something that closes it.
 */
#include "CSkinnedWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace KIVNS {

namespace {

CSkinnedWindow::TestHook& testHookSlot()
{
    static CSkinnedWindow::TestHook hook;
    return hook;
}

QToolButton* makeTitleButton(QWidget* parent, const QString& glyph, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(glyph);
    b->setAutoRaise(true);
    // Clicking a title button must not take the keyboard focus from the content.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(28, 24);
    return b;
}

} // namespace

CSkinnedWindow::CSkinnedWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    auto* outer = new QVBoxLayout(this);
    // The one pixel margin keeps the child widgets off the border that paintEvent() draws.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("wdgSkinTitle"));
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    m_titleBar->setStyleSheet(QStringLiteral(
        "#wdgSkinTitle{background:#2B2F36;}"
        "QLabel{color:#FFFFFF;font-size:14px;}"
        "QToolButton{color:#FFFFFF;border:none;font-size:14px;}"
        "QToolButton:hover{background:#4B5260;}"
        "QToolButton#btnSkinClose:hover{background:#D9383A;}"));
    m_titleBar->setFixedHeight(32);
    auto* titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setContentsMargins(8, 0, 4, 0);
    titleLayout->setSpacing(6);
    m_iconLabel = new QLabel(m_titleBar);
    m_iconLabel->setObjectName(QStringLiteral("lbSkinIcon"));
    m_iconLabel->setFixedSize(20, 20);
    m_iconLabel->setScaledContents(true);
    m_titleLabel = new QLabel(m_titleBar);
    m_titleLabel->setObjectName(QStringLiteral("lbSkinTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_minButton = makeTitleButton(m_titleBar, QStringLiteral("\u2013"), "btnSkinMin");
    m_maxButton = makeTitleButton(m_titleBar, QStringLiteral("\u25A1"), "btnSkinMax");
    m_closeButton = makeTitleButton(m_titleBar, QStringLiteral("\u2715"), "btnSkinClose");
    titleLayout->addWidget(m_iconLabel);
    titleLayout->addWidget(m_titleLabel, 1);
    titleLayout->addWidget(m_minButton);
    titleLayout->addWidget(m_maxButton);
    titleLayout->addWidget(m_closeButton);
    // The bar is a plain QWidget, so its mouse events are handled in eventFilter() of this window.
    m_titleBar->installEventFilter(this);

    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("wdgSkinContent"));
    auto* areaLayout = new QVBoxLayout(m_area);
    areaLayout->setContentsMargins(8, 8, 8, 8);

    outer->addWidget(m_titleBar);
    outer->addWidget(m_area, 1);

    connect(m_closeButton, &QToolButton::clicked, this, &CSkinnedWindow::onCloseButtonClicked);
    connect(m_minButton, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(m_maxButton, &QToolButton::clicked, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    updateButtons();
}

CSkinnedWindow::~CSkinnedWindow() = default;

void CSkinnedWindow::setButtonTypes(int flags)
{
    // Unknown bits are dropped, so buttonTypes() reports just the flags that have a button.
    m_buttonTypes = flags & (CloseButton | MinimizeButton | MaximizeButton);
    updateButtons();
}

int CSkinnedWindow::buttonTypes() const
{
    return m_buttonTypes;
}

void CSkinnedWindow::setText(const QString& title)
{
    // The label is what the user sees on the window; the window title is still needed for the
    // system, such as its task bar.
    m_titleLabel->setText(title);
    setWindowTitle(title);
}

QString CSkinnedWindow::text() const
{
    return m_titleLabel->text();
}

void CSkinnedWindow::setIcon(const QPixmap& icon)
{
    m_iconLabel->setPixmap(icon);
    setWindowIcon(QIcon(icon));
}

void CSkinnedWindow::setIconHidden(bool hidden)
{
    m_iconLabel->setHidden(hidden);
}

bool CSkinnedWindow::isIconHidden() const
{
    return m_iconLabel->isHidden();
}

void CSkinnedWindow::setAdjustDialogSizeEnable(bool enable)
{
    m_adjustSize = enable;
}

bool CSkinnedWindow::isAdjustDialogSizeEnabled() const
{
    return m_adjustSize;
}

QWidget* CSkinnedWindow::contentArea() const
{
    return m_area;
}

int CSkinnedWindow::exec()
{
    // show() polishes the window first, so centerWidget() has already filled the area when the
    // hook runs. The hook's return value becomes both the dialog result and the return value.
    if (const TestHook& hook = testHookSlot()) {
        show();
        const int code = hook(*this);
        done(code);
        return code;
    }
    return QDialog::exec();
}

void CSkinnedWindow::setTestHook(TestHook hook)
{
    testHookSlot() = std::move(hook);
}

// Empty on purpose for windows whose content is added from outside; a subclass overrides it and is
// handed the content area.
void CSkinnedWindow::centerWidget(QWidget*) {}

bool CSkinnedWindow::event(QEvent* e)
{
    // Polish comes before the first show, when the subclass is complete, so
    // its override of centerWidget is the one that runs.
    if (e->type() == QEvent::Polish && !m_contentPlaced) {
        // Polish can come again, for example after a style change; the flag keeps the content from
        // being placed twice.
        m_contentPlaced = true;
        centerWidget(m_area);
    }
    return QDialog::event(e);
}

bool CSkinnedWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_titleBar) {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            // A maximised window is not dragged.
            if (me->button() == Qt::LeftButton && !isMaximized()) {
                m_dragging = true;
                // Remembers where in the frame it was gripped: with the frame at (100, 50) and a
                // press at (130, 60) the offset is (30, 10), so a move to (230, 160) puts the
                // frame at (200, 150).
                m_dragOffset = me->globalPos() - frameGeometry().topLeft();
            }
            break;
        }
        case QEvent::MouseMove:
            if (m_dragging)
                move(static_cast<QMouseEvent*>(e)->globalPos() - m_dragOffset);
            break;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            break;
        case QEvent::MouseButtonDblClick:
            // Clicks the button rather than repeating its toggle, and only if the window offers
            // maximising. Qt sends this event in place of the second press, so no drag begins.
            if (m_buttonTypes & MaximizeButton)
                m_maxButton->click();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CSkinnedWindow::showEvent(QShowEvent* e)
{
    // Shrinks or grows the window to its layout when it is shown, which overrides a size set
    // beforehand.
    if (m_adjustSize)
        adjustSize();
    QDialog::showEvent(e);
}

void CSkinnedWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF0, 0xF0, 0xF0));
    p.setPen(QColor(0x2B, 0x2F, 0x36));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CSkinnedWindow::updateButtons()
{
    m_closeButton->setVisible(m_buttonTypes & CloseButton);
    m_minButton->setVisible(m_buttonTypes & MinimizeButton);
    m_maxButton->setVisible(m_buttonTypes & MaximizeButton);
}

} // namespace KIVNS
